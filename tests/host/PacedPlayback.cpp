/*
 * Plays a looping stereo signal through a plug-in instance on its own thread, one block per block
 * length of wall time. start launches run and stop clears the running flag and joins; the
 * destructor stops. Each pass fills a block from the loop, processes it, records output until the
 * record buffer is full, and updates atomics for peak, finiteness and block count that another
 * thread may read during playback.
 */
#include "host/PacedPlayback.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace host
{
PacedPlayback::PacedPlayback (juce::AudioPluginInstance& i, signals::Stereo signal, double rate, int block,
                              int recordSamples)
    : instance (i), loop (std::move (signal)), sampleRate (rate), blockSize (block)
{
    jassert (loop.size() > 0 && blockSize > 0);
    // A negative recordSamples records nothing.
    recorded.resize (std::max (recordSamples, 0));
}

PacedPlayback::~PacedPlayback() { stop(); }

void PacedPlayback::start()
{
    // A second start while running is a no-op.
    if (running.exchange (true))
        return;

    thread = std::thread ([this] { run(); });
}

void PacedPlayback::stop()
{
    running = false;

    if (thread.joinable())
        thread.join();
}

void PacedPlayback::run()
{
    using clock = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    auto due = clock::now();

    while (running.load())
    {
        for (int n = 0; n < blockSize; ++n)
        {
            buffer.setSample (0, n, loop.left[(size_t) position]);
            buffer.setSample (1, n, loop.right[(size_t) position]);
            // Wraps so the signal repeats; a loop whose length is not a block multiple crosses its
            // seam mid-block.
            position = (position + 1) % loop.size();
        }

        instance.processBlock (buffer, midi);
        midi.clear();

        float blockPeak = 0.0f;
        bool blockFinite = true;

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
            {
                const float x = buffer.getSample (ch, n);
                blockFinite = blockFinite && std::isfinite (x);
                blockPeak = std::max (blockPeak, std::abs (x));
            }

        // Once false, finite never returns to true.
        if (! blockFinite)
            finite = false;

        const int alreadyRecorded = recordedCount.load();
        // Recording stops when the buffer is full; recordedCount is stored only after the samples
        // are written, so a reader trusting the count reads written samples.
        const int toRecord = std::min (blockSize, recorded.size() - alreadyRecorded);

        for (int n = 0; n < toRecord; ++n)
        {
            recorded.left[(size_t) (alreadyRecorded + n)] = buffer.getSample (0, n);
            recorded.right[(size_t) (alreadyRecorded + n)] = buffer.getSample (1, n);
        }

        if (toRecord > 0)
            recordedCount.store (alreadyRecorded + toRecord);

        // run is the only writer of peak.
        if (blockPeak > peak.load())
            peak = blockPeak;

        blocks.fetch_add (1);

        // The next block is due one block length after this one was; a thread that fell far
        // behind (a stalled machine) starts a new schedule instead of catching up in a burst.
        due += std::chrono::duration_cast<clock::duration> (blockDuration);
        const auto now = clock::now();

        // Behind by more than 200 ms, for example after a 1 s stall, the schedule restarts from
        // now rather than running blocks back to back.
        if (now - due > std::chrono::milliseconds (200))
            due = now;

        std::this_thread::sleep_until (due);
    }
}
} // namespace host
