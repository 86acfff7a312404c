#include "bench/Bench.h"

#include "engine/TaloqAudioProcessor.h"
#include "support/MixSignals.h"
#include "support/ProcessorRig.h"
#include "support/Signals.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

// Not a timing: a fingerprint of what the whole processor does. A fixed programme runs through
// processBlock at several rates and settings, and every output sample and every published value
// of every block is folded into a 64-bit FNV-1a hash, one line per case. Comparing the lines
// before and after a change shows whether the change left the audio and the meters bit for bit
// as they were. The programme never needs the input sanitiser's repairs (finite, within +-64).
namespace
{
struct Setting
{
    const char* name;
    void (*apply) (TaloqAudioProcessor&);
};

void defaults (TaloqAudioProcessor&) {}

void samplePeak (TaloqAudioProcessor& p)
{
    rig::setParameter (p, ParamIDs::ceilingMode, 1.0f);
}

void coloured (TaloqAudioProcessor& p)
{
    rig::setParameter (p, ParamIDs::loudness, 9.0f);
    rig::setParameter (p, ParamIDs::ceiling, -0.7f);
    rig::setParameter (p, ParamIDs::punch, 85.0f);
    rig::setParameter (p, ParamIDs::compression, 70.0f);
    rig::setParameter (p, ParamIDs::smile, 45.0f);
    rig::setParameter (p, ParamIDs::space, 65.0f);
    rig::setParameter (p, ParamIDs::clarity, 90.0f);
    rig::setParameter (p, ParamIDs::focus, 95.0f);
}

void colouredSamplePeak (TaloqAudioProcessor& p)
{
    coloured (p);
    samplePeak (p);
}

void preMaster (TaloqAudioProcessor& p)
{
    rig::setParameter (p, ParamIDs::outputMode, 1.0f);
}

void colouredDelta (TaloqAudioProcessor& p)
{
    coloured (p);
    p.deltaListen.exchange (true);
}

void colouredSamplePeakDelta (TaloqAudioProcessor& p)
{
    colouredSamplePeak (p);
    p.deltaListen.exchange (true);
}

const Setting settings[] = {
    { "defaults, true peak", defaults },
    { "defaults, sample peak", samplePeak },
    { "coloured, true peak", coloured },
    { "coloured, sample peak", colouredSamplePeak },
    { "pre-master", preMaster },
    { "coloured, TP, delta", colouredDelta },
    { "coloured, SP, delta", colouredSamplePeakDelta },
};

struct Fnv
{
    std::uint64_t value = 1469598103934665603ull;

    void add (const void* data, size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < bytes; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }
};

// Eight seconds: a dense mix peaking at +2 dBFS (hot enough to clip at default settings), then
// quiet pink noise (the dynamics and the
// level match move), with MATCH LEVEL switched on after two seconds.
void hashCase (double rate, const Setting& setting)
{
    constexpr int blockSize = 512;
    const int half = (int) (4.0 * rate);

    auto programme = signals::denseMix (rate, half, 2.0, 77u);
    const auto quiet = signals::stereoPinkNoise (half, 0.02, 78u);
    programme.left.insert (programme.left.end(), quiet.left.begin(), quiet.left.end());
    programme.right.insert (programme.right.end(), quiet.right.begin(), quiet.right.end());

    auto processor = std::make_unique<TaloqAudioProcessor>();
    setting.apply (*processor);
    rig::prepare (*processor, rate, blockSize);

    Fnv audio, published;
    const int matchAt = (int) (2.0 * rate);

    rig::process (*processor, programme, blockSize, [&] (int start, int n) {
        if (start <= matchAt && matchAt < start + n)
            processor->startLevelMatch();

        const auto values = rig::publishedValues (*processor);
        published.add (values.data(), values.size() * sizeof (float));
    });

    audio.add (programme.left.data(), programme.left.size() * sizeof (float));
    audio.add (programme.right.data(), programme.right.size() * sizeof (float));

    char line[160];
    std::snprintf (line, sizeof (line), "hash %6d Hz, %-22s audio %016llx  published %016llx", (int) rate, setting.name,
                   (unsigned long long) audio.value, (unsigned long long) published.value);
    bench::printLine (line);
}
} // namespace

TALOQ_BENCH (ChainHash)
{
    juce::ScopedJuceInitialiser_GUI framework;

    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const auto& setting : settings)
            hashCase (rate, setting);
}
