// Mode switches as a host makes them: parameter changes between blocks while audio plays. A
// ceiling-mode switch applies to the audio entering from then on: every sample leaves within the
// limit of the rule it came in under, nothing clicks or dips on material that needs no limiting,
// no over is counted, DELTA (what the LOUD section and the limiter remove) stays silent through a
// switch that removes nothing, and once the fades are over nothing of the switch remains.

#include <gtest/gtest.h>

#include "engine/FilterPrimitives.h"
#include "support/AccurateTruePeak.h"
#include "support/Measures.h"
#include "support/MixSignals.h"
#include "support/ProcessorRig.h"
#include "support/Signals.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <vector>

namespace
{
constexpr int hostBlock = 64;

enum class Material
{
    whiteNoise,
    squareWaves,
    denseMix
};

const char* materialName (Material material)
{
    switch (material)
    {
        case Material::whiteNoise: return "white noise";
        case Material::squareWaves: return "naive squares";
        case Material::denseMix: return "dense mix";
    }

    return "?";
}

signals::Stereo makeMaterial (Material material, double rate, int n)
{
    switch (material)
    {
        case Material::whiteNoise:
        {
            signals::Stereo s;
            s.left = signals::whiteNoise (n, signals::dbToGain (-3.0), 303);
            s.right = signals::whiteNoise (n, signals::dbToGain (-3.0), 304);
            return s;
        }
        case Material::squareWaves: return signals::naiveSquareWaves (rate, n, -3.0);
        case Material::denseMix: return signals::denseMix (rate, n, -3.0, 202);
    }

    return {};
}

// Processes `signal` in host blocks, writing `id` to the value `at (blockStart)` before each block.
template <typename ValueAt>
void processSwitching (TaloqAudioProcessor& p, signals::Stereo& signal, const char* id, ValueAt&& at, int block = hostBlock)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < signal.size(); start += block)
    {
        rig::setParameter (p, id, at (start));
        const int n = std::min (block, signal.size() - start);
        float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        juce::AudioBuffer<float> view (channels, 2, n);
        p.processBlock (view, midi);
    }
}
// 0 (TRUE PEAK or CLIENT) for `lead` samples, then 1 and 0 alternating every `stretch` samples.
auto alternating (int lead, int stretch)
{
    return [lead, stretch] (int start) { return start < lead ? 0.0f : (float) (1 - ((start - lead) / stretch) % 2); };
}

// Energy above 4 kHz of both channels at each sample: the output through an 8th-order
// Butterworth high-pass, squared.
std::vector<double> energyAbove4k (const signals::Stereo& s, double rate)
{
    std::vector<double> energy ((size_t) s.size(), 0.0);

    for (const auto* channel : { &s.left, &s.right })
    {
        BiquadSection first[2], second[2];
        designButterworth4 (first, rate, 4000.0, true);
        designButterworth4 (second, rate, 4000.0, true);

        for (size_t i = 0; i < energy.size(); ++i)
        {
            double y = (*channel)[i];
            for (auto* section : { &first[0], &first[1], &second[0], &second[1] })
                y = section->process (y);
            energy[i] += y * y;
        }
    }

    return energy;
}

// Fades a signal in over `samples` with a raised cosine, so that its onset asks nothing of the
// limiter.
void fadeIn (signals::Stereo& s, int samples)
{
    for (int i = 0; i < std::min (samples, s.size()); ++i)
    {
        const auto gain = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / samples));
        s.left[(size_t) i] *= gain;
        s.right[(size_t) i] *= gain;
    }
}

double meanOf (const std::vector<double>& v, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += v[(size_t) i];
    return sum / std::max (1, to - from);
}
} // namespace

// The ceiling rule each output sample must have been limited under: the mode the host had set
// where a host that compensates the latency places the sample, one latency before it leaves.
// `modeAt` gives the mode of the host block starting at a position (0 TRUE PEAK, 1 SAMPLE PEAK).
template <typename ModeAt>
std::vector<bool> rulesOfOutput (const TaloqAudioProcessor& p, int n, ModeAt&& modeAt)
{
    const int latency = p.getLatencySamples();
    std::vector<bool> truePeakRule ((size_t) n);

    for (int j = 0; j < n; ++j)
    {
        const int entered = std::max (0, j - latency);
        truePeakRule[(size_t) j] = modeAt (entered / hostBlock * hostBlock) < 0.5f;
    }

    return truePeakRule;
}

// TRUE PEAK and SAMPLE PEAK alternate every 50 ms (rounded to host blocks), or at every host
// block, on material driven hard into the limiter. A switch applies to the audio entering from
// then on, so every output sample is judged by the rule the host had set where it places the
// sample: over each stretch of samples that came in under TRUE PEAK, from the interval before
// its first sample to the one after its last, the accurate reference (32x) reads the output at
// or below the ceiling, as it does in the steady state; no sample that came in under SAMPLE PEAK
// passes the sample-peak threshold. Switching at every block keeps samples of both rules in the
// look-ahead, in the detector's history and in the sliding window at once.
TEST (CeilingModeSwitch, TheCeilingHoldsWhereTheHostPutsTheSwitch)
{
    constexpr double seconds = 1.2;
    constexpr double leadSeconds = 0.2; // steady TRUE PEAK before the first switch

    struct Case
    {
        Material material;
        double rate;
        float loudDb, ceilingDb;
        bool everyBlock;
    };

    std::vector<Case> cases;

    for (auto material : { Material::whiteNoise, Material::squareWaves, Material::denseMix })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (float loudDb : { 12.0f, 24.0f })
            {
                for (float ceilingDb : { -1.0f, -0.3f })
                    cases.push_back ({ material, rate, loudDb, ceilingDb, false });

                // On the broadband materials a rule read from the wrong frames, or written at the
                // wrong moment, shows at once.
                if (material != Material::squareWaves)
                    cases.push_back ({ material, rate, loudDb, -1.0f, true });
            }

    for (const auto& c : cases)
    {
        const auto material = c.material;
        const double rate = c.rate;
        const float loudDb = c.loudDb, ceilingDb = c.ceilingDb;
        SCOPED_TRACE (testing::Message() << materialName (material) << ", " << rate << " Hz, LOUD +" << loudDb
                                         << " dB, ceiling " << ceilingDb << " dB, switching "
                                         << (c.everyBlock ? "every block" : "every 50 ms"));

        auto p = rig::makePrepared (rate, hostBlock);
        rig::setParameter (*p, ParamIDs::loudness, loudDb);
        rig::setParameter (*p, ParamIDs::ceiling, ceilingDb);

        const int n = (int) (seconds * rate);
        const int lead = (int) (leadSeconds * rate) / hostBlock * hostBlock;
        const int stretch = c.everyBlock ? hostBlock : (int) std::lround (0.05 * rate / hostBlock) * hostBlock;
        auto output = makeMaterial (material, rate, n);

        const auto modeAt = alternating (lead, stretch); // SAMPLE PEAK first after the lead
        processSwitching (*p, output, ParamIDs::ceilingMode, modeAt);
        const auto truePeakRule = rulesOfOutput (*p, n, modeAt);

        const float samplePeakThreshold = juce::Decibels::decibelsToGain (ceilingDb - 0.01f);
        double worstTruePeakOverDb = -100.0;
        float worstSamplePeak = 0.0f;
        int truePeakStretches = 0;

        for (int from = lead; from < n;)
        {
            int to = from;
            while (to < n && truePeakRule[(size_t) to] == truePeakRule[(size_t) from])
                ++to;

            if (truePeakRule[(size_t) from])
            {
                // The interval before the first sample counts as its predecessor's.
                const double tp = accurate::truePeak (output.left, output.right, from - 1, to);
                worstTruePeakOverDb = std::max (worstTruePeakOverDb, measures::gainToDb (tp) - ceilingDb);
                ++truePeakStretches;
            }
            else
            {
                for (int i = from; i < to; ++i)
                    worstSamplePeak = std::max ({ worstSamplePeak, std::abs (output.left[(size_t) i]),
                                                  std::abs (output.right[(size_t) i]) });
            }

            from = to;
        }

        ASSERT_GE (truePeakStretches, 8);
        EXPECT_LE (worstTruePeakOverDb, 0.0) << "true peak over the ceiling in a TRUE PEAK stretch";
        EXPECT_GT (worstTruePeakOverDb, -1.0) << "the drive must reach the ceiling";
        EXPECT_LE (worstSamplePeak, std::nextafter (samplePeakThreshold, 2.0f))
            << "sample peak over the threshold in a SAMPLE PEAK stretch by "
            << measures::gainToDb (worstSamplePeak / samplePeakThreshold) << " dB";
    }
}

// Sines that need no limiting, through the whole chain with the bus and tone stages at rest,
// while TRUE PEAK and SAMPLE PEAK alternate every 200 ms: a switch changes only the guard
// filter's share of the detection signal, which fades over a few milliseconds. From each switch
// until one latency and 20 ms after it, the energy above 4 kHz stays within 3 dB of the settled
// rest of the stretch: no click, no dip, at either kind of switch.
TEST (CeilingModeSwitch, NoClickOnMaterialThatNeedsNoLimiting)
{
    // After LOUD's drive, 1.5 dB under the ceiling: at the upper band clipper's knee, while the
    // bass sines are shaped by the low band's clipper, which sits lower still. The limiter,
    // 0.15 dB under the ceiling, has nothing to do.
    constexpr double drivenUnderCeilingDb = 1.5;
    constexpr double clickToleranceDb = 3.0;

    // A pure sine's settled energy above 4 kHz is rounding noise, 120 to 150 dB under it. Below
    // 100 dB under the sine (less than a 16-bit master's dither puts there) energy counts as
    // silence, so that the comparison is between things that could be heard.
    constexpr double silenceUnderSineDb = 100.0;

    for (double frequency : { 60.0, 110.0, 440.0 })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (float loudDb : { 0.0f, 9.0f, 12.0f })
                for (float ceilingDb : { -1.0f, -0.3f })
                {
                    SCOPED_TRACE (testing::Message() << frequency << " Hz at " << rate << " Hz, LOUD +" << loudDb
                                                     << " dB, ceiling " << ceilingDb << " dB");

                    auto p = rig::makePrepared (rate, hostBlock);
                    rig::setNeutral (*p);
                    rig::setParameter (*p, ParamIDs::loudness, loudDb);
                    rig::setParameter (*p, ParamIDs::ceiling, ceilingDb);

                    const int lead = (int) (0.4 * rate) / hostBlock * hostBlock;
                    const int stretch = (int) std::lround (0.2 * rate / hostBlock) * hostBlock;
                    const int switches = 4;
                    const int n = lead + switches * stretch;
                    const double amplitude = signals::dbToGain (ceilingDb - drivenUnderCeilingDb - loudDb);
                    auto output = signals::stereoSine (frequency, rate, n, amplitude);
                    fadeIn (output, (int) (0.05 * rate));

                    processSwitching (*p, output, ParamIDs::ceilingMode, alternating (lead, stretch));
                    EXPECT_EQ (p->stageReductionPeakDb[5].load(), 0.0f) << "the limiter must have nothing to do";

                    const auto energy = energyAbove4k (output, rate);
                    const double silence = 2.0 * 0.5 * amplitude * amplitude * std::pow (10.0, -silenceUnderSineDb / 10.0);
                    const int transition = p->getLatencySamples() + (int) (0.02 * rate);
                    double worstDb = -100.0;

                    for (int k = 0; k < switches; ++k)
                    {
                        const int at = lead + k * stretch;
                        const double around = std::max (silence, meanOf (energy, at, at + transition));
                        const double settled = std::max (silence, meanOf (energy, at + transition, at + stretch));
                        worstDb = std::max (worstDb, 10.0 * std::log10 (around / settled));
                    }

                    EXPECT_LE (worstDb, clickToleranceDb);
                }
}

// Sines driven hard into LOUD and the limiter, which hold them under a ceiling of 0 dBTP in
// both modes (neither steady mode counts an over), while TRUE PEAK and SAMPLE PEAK alternate
// every 50 ms: every sample leaves within the limit of its own rule, so the switches by
// themselves count no over either.
TEST (CeilingModeSwitch, SwitchesCountNoOvers)
{
    for (double frequency : { 100.0, 1000.0 })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (float ceilingDb : { 0.0f, -0.3f })
            {
                SCOPED_TRACE (testing::Message() << frequency << " Hz at " << rate << " Hz, ceiling " << ceilingDb << " dB");
                const int n = (int) (1.2 * rate);
                const int lead = (int) (0.2 * rate) / hostBlock * hostBlock;
                const int stretch = (int) std::lround (0.05 * rate / hostBlock) * hostBlock;

                auto oversWith = [&] (auto modeAt) {
                    auto p = rig::makePrepared (rate, hostBlock);
                    rig::setParameter (*p, ParamIDs::loudness, 12.0f);
                    rig::setParameter (*p, ParamIDs::ceiling, ceilingDb);
                    auto signal = signals::stereoSine (frequency, rate, n, 0.5);
                    processSwitching (*p, signal, ParamIDs::ceilingMode, modeAt);
                    return p->overCount.load();
                };

                ASSERT_EQ (oversWith ([] (int) { return 0.0f; }), 0) << "steady TRUE PEAK";
                ASSERT_EQ (oversWith ([] (int) { return 1.0f; }), 0) << "steady SAMPLE PEAK";
                EXPECT_EQ (oversWith (alternating (lead, stretch)), 0) << "switching every 50 ms";
            }
}

// Sines 2 dB under the ceiling, which nothing limits, every colouring stage at rest, LOUD at
// 0 dB: DELTA has nothing to play, and a change of ceiling mode, which fades the guard filter's
// share of the signal in or out, fades the delta's copy of it alike. Through TRUE PEAK / SAMPLE
// PEAK switches about every 100 ms the delta stays exactly silent, whatever blocks the host
// sends: from single samples to blocks far longer than the limiter's look-ahead, blocks as long
// as the processor was prepared for, and longer ones that it splits.
TEST (CeilingModeSwitch, DeltaStaysSilentWhereNothingIsLimited)
{
    const struct
    {
        double rate;
        int prepared, block;
    } cases[] = {
        { 22050.0, 1, 1 },       { 22050.0, 512, 512 },    { 44100.0, 64, 64 },     { 44100.0, 512, 200 },
        { 44100.0, 512, 512 },   { 44100.0, 2048, 1024 },  { 48000.0, 480, 480 },   { 48000.0, 1024, 1024 },
        { 48000.0, 4096, 4096 }, { 96000.0, 512, 1500 },   { 96000.0, 2048, 2048 }, { 192000.0, 64, 1 },
        { 192000.0, 4096, 1024 }, { 384000.0, 4096, 4096 }, { 384000.0, 512, 4096 },
    };

    for (const auto& c : cases)
        for (double frequency : { 440.0, 5000.0, std::min (15000.0, 0.4 * c.rate) })
        {
            SCOPED_TRACE (testing::Message() << frequency << " Hz at " << c.rate << " Hz, blocks of " << c.block
                                             << ", prepared for " << c.prepared);
            constexpr float ceilingDb = -1.0f;
            auto p = rig::makePrepared (c.rate, c.prepared);
            rig::setNeutral (*p);
            rig::setParameter (*p, ParamIDs::loudness, 0.0f);
            rig::setParameter (*p, ParamIDs::ceiling, ceilingDb);
            p->deltaListen.exchange (true);

            // Switches at the first block start after each 100 ms, four each way.
            const int stretch = (int) std::ceil (0.1 * c.rate / c.block) * c.block;
            const int lead = (int) std::ceil (0.2 * c.rate / c.block) * c.block;
            const int n = lead + 8 * stretch;
            const double amplitude = signals::dbToGain (ceilingDb - 2.0);
            auto output = signals::stereoSine (frequency, c.rate, n, amplitude);
            fadeIn (output, (int) (0.05 * c.rate));
            processSwitching (*p, output, ParamIDs::ceilingMode, alternating (lead, stretch), c.block);
            ASSERT_EQ (p->stageReductionPeakDb[5].load(), 0.0f) << "the limiter must have nothing to do";

            double deltaPeak = 0.0;
            for (int i = lead; i < n; ++i)
                deltaPeak = std::max ({ deltaPeak, (double) std::abs (output.left[(size_t) i]),
                                        (double) std::abs (output.right[(size_t) i]) });

            EXPECT_EQ (deltaPeak, 0.0) << "DELTA at " << measures::gainToDb (deltaPeak / amplitude) << " dB re the sine";
        }
}

// A ceiling-mode switch reaches the output where a host that compensates the reported latency
// puts it: the first output sample that differs from an instance that never switched is the one
// that entered at the switch, exactly one latency after it. Samples already on their way keep
// their rule. A 5 kHz sine under the ceiling, which nothing limits, shows the switch in the
// first step of the guard crossfade; the switch falls at the start of a host block or inside the
// processor's pieces of a longer one.
TEST (CeilingModeSwitch, TheFirstSampleASwitchChangesLeavesOneLatencyLater)
{
    const struct
    {
        double rate;
        int prepared, block;
    } cases[] = { { 44100.0, 64, 64 }, { 48000.0, 512, 512 }, { 96000.0, 256, 1000 }, { 192000.0, 1024, 1024 } };

    for (const auto& c : cases)
        for (bool toSamplePeak : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.block << ", to "
                                             << (toSamplePeak ? "SAMPLE PEAK" : "TRUE PEAK"));
            const int switchAt = (int) std::ceil (0.2 * c.rate / c.block) * c.block;
            const int n = switchAt + (int) (0.05 * c.rate);
            auto programme = signals::stereoSine (5000.0, c.rate, n, 0.5);
            fadeIn (programme, (int) (0.05 * c.rate));

            auto run = [&] (bool switching, int& latency) {
                auto p = rig::makePrepared (c.rate, c.prepared);
                rig::setNeutral (*p);
                rig::setParameter (*p, ParamIDs::ceiling, -1.0f);
                auto signal = programme;
                const float before = toSamplePeak ? 0.0f : 1.0f;
                processSwitching (
                    *p, signal, ParamIDs::ceilingMode,
                    [&] (int start) { return switching && start >= switchAt ? 1.0f - before : before; }, c.block);
                EXPECT_EQ (p->stageReductionPeakDb[5].load(), 0.0f) << "the limiter must have nothing to do";
                latency = p->getLatencySamples();
                return signal;
            };

            int latency = 0;
            const auto switched = run (true, latency);
            const auto steady = run (false, latency);

            int firstDifference = -1;
            for (int i = 0; i < n && firstDifference < 0; ++i)
                if (switched.left[(size_t) i] != steady.left[(size_t) i] || switched.right[(size_t) i] != steady.right[(size_t) i])
                    firstDifference = i;

            ASSERT_GT (latency, 0);
            EXPECT_EQ (firstDifference - switchAt, latency);
        }
}

// After switches, once the fades are over, nothing of them remains: 2 s after the last
// ceiling-mode or CLIENT / PRE-MASTER switch the limiter has let go entirely and the output is
// bit for bit that of an instance that never switched. Through the switches a 5 kHz sine is 3 dB
// over the ceiling, so the limiter reduces it, by a different amount under each rule and mode;
// at the last switch it falls to 1.5 dB under the ceiling, and both instances release from
// different gains. The limiter's gains and fades must come to rest exactly at 1 or 0, not a
// rounding step short of it, where a release in single precision stalls.
TEST (ModeSwitch, SettlesExactlyAfterTheLastSwitch)
{
    struct Case
    {
        const char* id;
        const char* name;
    };

    for (const auto& c : { Case { ParamIDs::ceilingMode, "ceiling mode" }, Case { ParamIDs::outputMode, "output mode" } })
        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << rate << " Hz");

            const int lead = (int) (0.2 * rate) / hostBlock * hostBlock;
            const int stretch = (int) std::lround (0.1 * rate / hostBlock) * hostBlock;
            const int lastSwitch = lead + 3 * stretch; // four switches, the last back to where it started
            const int settled = lastSwitch + (int) (2.0 * rate);
            const int n = settled + (int) (0.2 * rate);
            auto programme = signals::stereoSine (5000.0, rate, n, signals::dbToGain (-2.5));
            fadeIn (programme, (int) (0.05 * rate));

            for (int i = 0; i < lastSwitch; ++i)
            {
                programme.left[(size_t) i] *= (float) signals::dbToGain (4.5);
                programme.right[(size_t) i] *= (float) signals::dbToGain (4.5);
            }

            auto run = [&] (bool switching) {
                auto p = rig::makePrepared (rate, hostBlock);
                rig::setNeutral (*p);
                rig::setParameter (*p, ParamIDs::loudness, 0.0f);
                rig::setParameter (*p, ParamIDs::ceiling, -1.0f);
                auto signal = programme;
                processSwitching (*p, signal, c.id, [&] (int start) {
                    return switching && start >= lead && start < lastSwitch ? (float) (1 - ((start - lead) / stretch) % 2)
                                                                            : 0.0f;
                });
                EXPECT_LT (p->stageReductionPeakDb[5].load(), -0.5f) << "the limiter must reduce the loud part";
                EXPECT_EQ (p->truePeakLimiter.reductionDb, 0.0f) << "the limiter must have let go entirely";
                return signal;
            };

            const auto switched = run (true);
            const auto steady = run (false);

            int firstDifference = -1;
            for (int i = settled; i < n && firstDifference < 0; ++i)
                if (switched.left[(size_t) i] != steady.left[(size_t) i] || switched.right[(size_t) i] != steady.right[(size_t) i])
                    firstDifference = i;


            EXPECT_EQ (firstDifference, -1) << "differs " << (firstDifference - lastSwitch) / rate
                                            << " s after the last switch by "
                                            << std::abs (switched.left[(size_t) std::max (0, firstDifference)]
                                                         - steady.left[(size_t) std::max (0, firstDifference)]);
        }
}

// A -6 dBFS sine that nothing limits, with every colouring stage at rest and the ceiling at
// 0 dB: DELTA has nothing to play. CLIENT and PRE-MASTER alternate every 100 ms; through every
// switch the delta stays at least 60 dB below the sine.
TEST (OutputModeSwitch, DeltaStaysSilentWhereNothingIsLimited)
{
    constexpr double seconds = 1.0;
    constexpr double amplitude = 0.5;

    for (double rate : { 48000.0, 96000.0 })
        for (double frequency : { 5000.0, 15000.0 })
        {
            SCOPED_TRACE (testing::Message() << frequency << " Hz at " << rate << " Hz");

            auto p = rig::makePrepared (rate, hostBlock);
            rig::setNeutral (*p);
            rig::setParameter (*p, ParamIDs::ceiling, 0.0f);
            p->deltaListen.exchange (true);

            const int n = (int) (seconds * rate);
            const int lead = (int) (0.2 * rate) / hostBlock * hostBlock;
            const int stretch = (int) std::lround (0.1 * rate / hostBlock) * hostBlock;
            auto output = signals::stereoSine (frequency, rate, n, amplitude);

            processSwitching (*p, output, ParamIDs::outputMode, alternating (lead, stretch));

            ASSERT_EQ (p->stageReductionPeakDb[5].load(), 0.0f) << "the limiter must have nothing to do";

            double deltaPeak = 0.0;
            for (int i = lead; i < n; ++i)
                deltaPeak = std::max ({ deltaPeak, (double) std::abs (output.left[(size_t) i]),
                                        (double) std::abs (output.right[(size_t) i]) });

            EXPECT_LE (measures::gainToDb (deltaPeak / amplitude), -60.0);
        }
}
