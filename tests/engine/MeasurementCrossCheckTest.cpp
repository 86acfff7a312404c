// The loudness meter and the true-peak detector against an independent implementation
// (libebur128) on programme-like material: noise, tone mixes with level changes, and bursts
// separated by long quiet gaps that exercise both gates.

#include <gtest/gtest.h>

#include "engine/LoudnessMeter.h"
#include "engine/TruePeakDetector.h"
#include "support/Ebur128Reference.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double loudnessAgreementLu = 0.05;
constexpr double truePeakAgreementDb = 0.3; // the reference interpolates 4x (2x at 96 kHz), we 8x (4x)
constexpr double pi = 3.141592653589793238462643383279502884;

struct Programme
{
    std::string name;
    signals::Stereo audio;
};

// Independent pink noise on both channels at about -20 dBFS RMS.
Programme pinkNoise (double rate)
{
    return { "pink noise", signals::stereoPinkNoise ((int) (8.0 * rate), 0.1, 2024u) };
}

// Different tone mixes on the two channels, changing level every 1.3 s (steps of up to 36 dB).
Programme toneMix (double rate)
{
    const double levelsDb[] = { -12.0, -30.0, -18.0, -45.0, -9.0, -24.0, -15.0 };
    const int n = (int) (9.0 * rate), step = (int) (1.3 * rate);
    Programme p { "tone mix with level changes", {} };
    p.audio.resize (n);

    for (int i = 0; i < n; ++i)
    {
        const double g = signals::dbToGain (levelsDb[(i / step) % 7]);
        const double t = i / rate;
        p.audio.left[(size_t) i] = (float) (g * (0.5 * std::sin (2 * pi * 220.0 * t) + 0.3 * std::sin (2 * pi * 1500.0 * t)
                                                 + 0.2 * std::sin (2 * pi * 4000.0 * t + 1.0)));
        p.audio.right[(size_t) i] = (float) (g * (0.6 * std::sin (2 * pi * 330.0 * t + 0.5) + 0.4 * std::sin (2 * pi * 2500.0 * t)));
    }

    return p;
}

// One-second noise bursts with 2.5 s gaps: digital silence, noise under the absolute gate
// (-75 dBFS) and noise about 25 LU down (under the relative gate).
Programme quietGaps (double rate)
{
    const int burst = (int) rate, gap = (int) (2.5 * rate);
    const double gapRms[] = { 0.0, signals::dbToGain (-75.0), signals::dbToGain (-40.0), 0.0 };
    Programme p { "bursts with quiet gaps", {} };
    std::uint32_t seed = 99u;

    for (double rms : gapRms)
    {
        const auto loud = signals::stereoPinkNoise (burst, 0.2, seed++);
        const auto quiet = signals::stereoPinkNoise (gap, rms > 0.0 ? rms : 1.0, seed++);

        for (int i = 0; i < burst; ++i)
        {
            p.audio.left.push_back (loud.left[(size_t) i]);
            p.audio.right.push_back (loud.right[(size_t) i]);
        }

        for (int i = 0; i < gap; ++i)
        {
            p.audio.left.push_back (rms > 0.0 ? quiet.left[(size_t) i] : 0.0f);
            p.audio.right.push_back (rms > 0.0 ? quiet.right[(size_t) i] : 0.0f);
        }
    }

    return p;
}

float floorAt70 (double lufs) { return (float) std::max (lufs, -70.0); }

class MeasurementCrossCheck : public testing::TestWithParam<double>
{
};
} // namespace

TEST_P (MeasurementCrossCheck, LoudnessAgreesWithLibebur128AtEveryBlock)
{
    const double rate = GetParam();

    for (const auto& p : { pinkNoise (rate), toneMix (rate), quietGaps (rate) })
    {
        SCOPED_TRACE (p.name);
        LoudnessMeter meter, mono;
        meter.prepare (rate);
        mono.prepare (rate);
        Ebur128Reference reference (rate, Ebur128Reference::modeMomentary | Ebur128Reference::modeShortTerm
                                              | Ebur128Reference::modeIntegrated);
        Ebur128Reference monoReference (rate, Ebur128Reference::modeMomentary | Ebur128Reference::modeShortTerm
                                                  | Ebur128Reference::modeIntegrated);

        const int block = meter.blockLength;
        const float* l = p.audio.left.data();
        const float* r = p.audio.right.data();

        for (int start = 0; start + block <= p.audio.size(); start += block)
        {
            meter.processStereo (l + start, r + start, block);
            reference.add (l + start, r + start, block);
            // A mono feed reads as the same signal on both channels.
            mono.processMono (l + start, block);
            monoReference.add (l + start, l + start, block);

            const auto blocks = meter.blocksCompleted;
            SCOPED_TRACE (testing::Message() << "block " << blocks);

            if (blocks >= 4) // the reference's windows are full from here on
            {
                ASSERT_NEAR (meter.momentaryLufs, floorAt70 (reference.momentaryLufs()), loudnessAgreementLu);
                ASSERT_NEAR (meter.integratedLufs, floorAt70 (reference.integratedLufs()), loudnessAgreementLu);
                ASSERT_NEAR (mono.momentaryLufs, floorAt70 (monoReference.momentaryLufs()), loudnessAgreementLu);
                ASSERT_NEAR (mono.integratedLufs, floorAt70 (monoReference.integratedLufs()), loudnessAgreementLu);
            }

            if (blocks >= 30)
            {
                ASSERT_NEAR (meter.shortTermLufs, floorAt70 (reference.shortTermLufs()), loudnessAgreementLu);
                ASSERT_NEAR (mono.shortTermLufs, floorAt70 (monoReference.shortTermLufs()), loudnessAgreementLu);
            }
        }

        // The programmes are long enough to have filled both windows and gated something.
        EXPECT_GE (meter.blocksCompleted, 80u);
        EXPECT_GT (meter.integratedLufs, -40.0f);
    }
}

TEST_P (MeasurementCrossCheck, TruePeakAgreesWithLibebur128)
{
    const double rate = GetParam();

    for (const auto& p : { pinkNoise (rate), toneMix (rate), quietGaps (rate) })
    {
        SCOPED_TRACE (p.name);
        TruePeakDetector detector;
        detector.prepare (rate);
        float ours = 0.0f;

        for (int i = 0; i < p.audio.size(); ++i)
            ours = std::max (ours, detector.measure (p.audio.left[(size_t) i], p.audio.right[(size_t) i]));

        for (int i = 0; i < 64; ++i) // the last frames reach the compared positions
            ours = std::max (ours, detector.measure (0.0f, 0.0f));

        Ebur128Reference reference (rate, Ebur128Reference::modeTruePeak);
        reference.add (p.audio.left.data(), p.audio.right.data(), p.audio.size());

        const double samplePeak = std::max (measures::peak (p.audio.left), measures::peak (p.audio.right));
        EXPECT_GE (ours, samplePeak);
        EXPECT_NEAR (measures::gainToDb (ours), reference.truePeakDb(), truePeakAgreementDb);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, MeasurementCrossCheck, testing::Values (44100.0, 48000.0, 96000.0));
