#pragma once

#include "support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace host
{
// Plays a signal round and round through a hosted instance on a thread of its own, one block at a
// time at the pace a sound card would ask for them (block size / sample rate), as a host's audio
// thread does while the plug-in's window is open on the message thread. The instance must be
// prepared for the rate and block size given.
class PacedPlayback
{
public:
    // With `recordSamples` above 0 it also keeps the first that many samples of what comes out,
    // the output the host receives, for measuring it independently.
    PacedPlayback (juce::AudioPluginInstance& instance, signals::Stereo loop, double sampleRate, int blockSize,
                   int recordSamples = 0);
    ~PacedPlayback();

    PacedPlayback (const PacedPlayback&) = delete;
    PacedPlayback& operator= (const PacedPlayback&) = delete;

    void start();
    void stop();

    std::int64_t blocksProcessed() const { return blocks.load(); }
    float outputPeak() const { return peak.load(); }         // largest |sample| that came out
    bool outputFinite() const { return finite.load(); }      // no NaN or infinity came out

    // The recorded output: its first recordedSamples() samples are final and may be read while
    // the playback runs.
    int recordedSamples() const { return recordedCount.load(); }
    const signals::Stereo& recording() const { return recorded; }

private:
    void run();

    juce::AudioPluginInstance& instance;
    const signals::Stereo loop;
    const double sampleRate;
    const int blockSize;

    std::thread thread;
    std::atomic<bool> running { false };
    std::atomic<std::int64_t> blocks { 0 };
    std::atomic<float> peak { 0.0f };
    std::atomic<bool> finite { true };
    signals::Stereo recorded;
    std::atomic<int> recordedCount { 0 };
};
} // namespace host
