#include <gtest/gtest.h>

#include "engine/FilterPrimitives.h"
#include "engine/GlueCompressor.h"
#include "support/DynamicsSignals.h"
#include "support/Measures.h"
#include "support/StageRunner.h"
#include "support/StereoMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

GlueCompressor makeGlue (float punch, double sampleRate = rate)
{
    // The processor's prepareToPlay order.
    GlueCompressor glue;
    glue.prepare (sampleRate);
    glue.reset();
    glue.setAmount (punch);
    return glue;
}

// A mix-like programme: pink noise stepping between levels, so the stage compresses, releases
// and holds in turn.
signals::Stereo programme (double seconds)
{
    return signals::pinkNoiseWithLevelSteps (rate, seconds, 0.7, { -18.0, -30.0, -12.0, -24.0 }, 7u);
}
} // namespace

using measures::bitIdentical;
using measures::gainDbPerSample;

TEST (GlueCompressor, DigitalSilenceIsNeverTouched)
{
    for (float punch : { 50.0f, 100.0f })
    {
        SCOPED_TRACE (punch);
        auto glue = makeGlue (punch);
        signals::Stereo audio;
        signals::appendSilence (audio, rate, 5.0);

        bool readoutAlwaysZero = true;
        stages::processInBlocks (glue, audio, blockSize, [&] (int, int) { readoutAlwaysZero &= glue.reductionDb == 0.0f; });

        EXPECT_TRUE (readoutAlwaysZero);
        EXPECT_FALSE (glue.tracker.started);
        EXPECT_EQ (measures::peak (audio.left), 0.0);
        EXPECT_EQ (measures::peak (audio.right), 0.0);
    }
}

// A steady tone from the start: the warm-up makes the reference the tone's own mean square, so
// the detector level sits 0 dB from the reference, i.e. (5 + 3 max(2a - 1, 0)) dB above the
// threshold - well above the 3 dB half-knee, so the knee output equals that excess. The wanted
// reduction is then w x 0.5 x excess with w = min(2a, 1), and once the slow envelope has settled
// fast and slow envelopes both sit on it:
//   25 %: 0.5 x 0.5 x 5   = 1.25 dB     50 %: 1 x 0.5 x 5 = 2.5 dB
//   75 %: 1 x 0.5 x 6.5   = 3.25 dB    100 %: 1 x 0.5 x 8 = 4 dB (threshold 8 dB below)
// The result must not depend on the tone's absolute level, since the threshold rides on it.
TEST (GlueCompressor, SteadyToneSettlesAtTheReductionOfItsAmount)
{
    constexpr double toleranceDb = 0.05;

    struct Case
    {
        float punch;
        double levelDbfs;
        double expectedReductionDb;
    };

    const Case cases[] = { { 25.0f, -12.0, 1.25 }, { 50.0f, -12.0, 2.5 }, { 50.0f, -40.0, 2.5 },
                           { 50.0f, -3.0, 2.5 },   { 75.0f, -12.0, 3.25 }, { 100.0f, -12.0, 4.0 },
                           { 100.0f, -30.0, 4.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.punch << " % at " << c.levelDbfs << " dBFS");
        auto glue = makeGlue (c.punch);

        signals::Stereo input;
        signals::appendQuadratureTone (input, rate, 4.0, c.levelDbfs, 1000.0);
        auto output = input;
        stages::processInBlocks (glue, output, blockSize);

        EXPECT_NEAR (measures::gainDbOverLast (input, output, (int) (0.25 * rate)), -c.expectedReductionDb, toleranceDb);
        EXPECT_NEAR (glue.reductionDb, -c.expectedReductionDb, toleranceDb);
    }
}

// The static curve around the threshold. With the tracker's rise and fall switched off after
// warm-up, the reference stays exactly at the mean square of the warm-up tone; a later tone d dB
// away from it is then x = d + 5 dB above the threshold at 50 %, and the settled reduction is
// 0.5 x k(x) with the 6 dB soft knee k(x) = 0 below -3, (x + 3)^2 / 12 inside, x above 3.
TEST (GlueCompressor, SoftKneeAroundTheThreshold)
{
    constexpr double toleranceDb = 0.02;

    struct Case
    {
        double offsetDb;   // tone level relative to the reference
        double reductionDb; // 0.5 x k(offset + 5)
    };

    const Case cases[] = { { -10.0, 0.0 },      { -8.0, 0.0 },         { -6.0, 4.0 / 24.0 }, { -5.0, 9.0 / 24.0 },
                           { -3.0, 25.0 / 24.0 }, { -2.0, 36.0 / 24.0 }, { 3.0, 4.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offsetDb);
        // Warm up at 0 % (no reduction builds up), then hold the reference still.
        auto glue = makeGlue (0.0f);
        glue.tracker.upCoeff = 0.0f;
        glue.tracker.downCoeff = 0.0f;

        signals::Stereo warmup;
        signals::appendQuadratureTone (warmup, rate, 1.6, -20.0);
        stages::processInBlocks (glue, warmup, blockSize);

        // Let the 30 ms detector level settle on the new tone before switching the amount on,
        // so no reduction is left over from the level change.
        signals::Stereo input;
        signals::appendQuadratureTone (input, rate, 2.8, -20.0 + c.offsetDb);
        auto output = input;
        const int switchAt = (int) (0.3 * rate);
        stages::processInBlocks (glue, output, blockSize, [&] (int start, int n) {
            if (start < switchAt && start + n >= switchAt)
                glue.setAmount (50.0f);
        });

        EXPECT_NEAR (measures::gainDbOverLast (input, output, (int) (0.25 * rate)), -c.reductionDb, toleranceDb);
    }
}

// Signal after silence: nothing happens before the first 16-sample block has ended with signal,
// and then the weight rises over 0.4 s instead of switching on: 50 ms in, the reduction is a
// small part of what the same tone wants once the fade is complete (2.5 dB; without the fade
// the envelopes would already apply well over 1 dB).
TEST (GlueCompressor, SignalAfterSilenceFadesIn)
{
    auto glue = makeGlue (50.0f);
    signals::Stereo input;
    signals::appendSilence (input, rate, 1.0);
    const int onset = input.size();
    signals::appendQuadratureTone (input, rate, 0.05, -12.0);
    auto output = input;
    stages::processInBlocks (glue, output, 5);

    // The onset is block-aligned (1 s = 3000 blocks); the sample that completes the first block
    // is the first that may change.
    EXPECT_TRUE (std::memcmp (input.left.data(), output.left.data(), (size_t) (onset + 15) * sizeof (float)) == 0);
    EXPECT_TRUE (std::memcmp (input.right.data(), output.right.data(), (size_t) (onset + 15) * sizeof (float)) == 0);
    EXPECT_GT (glue.reductionDb, -0.4f);
    EXPECT_LT (glue.reductionDb, 0.0f);
}

// The reduction's movement. With detector and tracker settled at 0 % on a steady tone, a switch
// to 100 % makes the wanted reduction jump to 4 dB (0.5 x 8 dB over the threshold) and stay
// there. Then fast = 4 (1 - e^(-t / 30 ms)), slow = 4 (1 - e^(-t / 200 ms)) and the applied
// r = slow + 0.5 (fast - slow):
//   30 ms:  slow 0.5572, fast 2.5285 -> 1.5428 dB
//   200 ms: slow 2.5285, fast 3.9949 -> 3.2617 dB
// Switching back to 0 % drops the wanted reduction to 0; the fast envelope falls below the slow
// one at once, so r = slow = 4 e^(-t / 1.5 s): 1.4715 dB after 1.5 s.
TEST (GlueCompressor, ReductionFollowsItsEnvelopes)
{
    constexpr double toleranceDb = 0.02;

    auto glue = makeGlue (0.0f);
    signals::Stereo input;
    signals::appendQuadratureTone (input, rate, 7.5, -12.0);
    auto output = input;

    const int attackAt = (int) (2.0 * rate);
    const int releaseAt = (int) (6.0 * rate);
    stages::processInBlocks (glue, output, 1, [&] (int at, int) {
        if (at + 1 == attackAt)
            glue.setAmount (100.0f);
        if (at + 1 == releaseAt)
            glue.setAmount (0.0f);
    });

    const auto reductionAt = [&] (int index) { return -gainDbPerSample (input, output, index, index + 1)[0]; };

    // Sample attackAt + n has had n + 1 envelope steps.
    EXPECT_NEAR (reductionAt (attackAt + 1440 - 1), 1.5428, toleranceDb);
    EXPECT_NEAR (reductionAt (attackAt + 9600 - 1), 3.2617, toleranceDb);
    EXPECT_NEAR (reductionAt (releaseAt - 1), 4.0, toleranceDb);
    EXPECT_NEAR (reductionAt (releaseAt + 72000 - 1), 1.4715, toleranceDb);
}

TEST (GlueCompressor, PunchZeroPassesAudioBitIdentical)
{
    // From the start: nothing is ever touched, not even multiplied by 1.
    {
        auto glue = makeGlue (0.0f);
        const auto input = programme (6.0);
        auto output = input;
        stages::processInBlocks (glue, output, blockSize);
        EXPECT_TRUE (bitIdentical (input, output));
        EXPECT_EQ (glue.reductionDb, 0.0f);
    }

    // Turned down to 0 during playback while reducing: once both envelopes have released below
    // 1e-6 dB (about 22 s of the 1.5 s release from 2.5 dB) the output is the input again.
    {
        auto glue = makeGlue (50.0f);
        signals::Stereo input;
        signals::appendQuadratureTone (input, rate, 3.0, -12.0);
        auto output = input;
        stages::processInBlocks (glue, output, blockSize);
        ASSERT_LT (glue.reductionDb, -2.0f);

        glue.amount.setTargetValue (0.0f);
        signals::Stereo rest;
        signals::appendQuadratureTone (rest, rate, 30.0, -12.0);
        auto restOut = rest;
        stages::processInBlocks (glue, restOut, blockSize);

        const int lastSeconds = (int) (5.0 * rate);
        EXPECT_TRUE (bitIdentical (rest, restOut, rest.size() - lastSeconds));
        EXPECT_EQ (glue.fastEnvDb, 0.0f);
        EXPECT_EQ (glue.slowEnvDb, 0.0f);
        EXPECT_EQ (glue.reductionDb, 0.0f);
        EXPECT_FALSE (std::signbit (glue.reductionDb));
    }
}

TEST (GlueCompressor, NonFinitePunchActsAsHalf)
{
    const auto input = programme (4.0);
    auto expected = input;
    auto atHalf = makeGlue (50.0f);
    stages::processInBlocks (atHalf, expected, blockSize);

    for (float punch : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (punch);
        auto glue = makeGlue (punch);
        EXPECT_EQ (glue.amount.getTargetValue(), 0.5f);

        auto output = input;
        stages::processInBlocks (glue, output, blockSize);
        EXPECT_TRUE (bitIdentical (expected, output));
    }
}

// A pair whose sum is not finite is passed through and leaves no trace: processing a programme
// with such a pair spliced in gives, around it, exactly the output of the programme without it.
TEST (GlueCompressor, NonFinitePairIsPassedThroughWithoutTouchingState)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Pair
    {
        float left, right;
    };

    // The last pair is finite on its own, but its sum overflows.
    const Pair pairs[] = { { nan, 0.3f }, { 0.3f, inf }, { -inf, inf }, { 3.0e38f, 3.0e38f } };

    signals::Stereo input;
    signals::appendQuadratureTone (input, rate, 3.0, -12.0);
    const int spliceAt = input.size() - 1000; // well into steady reduction

    auto reference = input;
    auto plain = makeGlue (50.0f);
    stages::processInBlocks (plain, reference, blockSize);

    for (const auto& pair : pairs)
    {
        SCOPED_TRACE (testing::Message() << pair.left << ", " << pair.right);
        auto spliced = input;
        spliced.left.insert (spliced.left.begin() + spliceAt, pair.left);
        spliced.right.insert (spliced.right.begin() + spliceAt, pair.right);

        auto glue = makeGlue (50.0f);
        stages::processInBlocks (glue, spliced, blockSize);

        const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
        EXPECT_TRUE (sameBits (spliced.left[(size_t) spliceAt], pair.left));
        EXPECT_TRUE (sameBits (spliced.right[(size_t) spliceAt], pair.right));

        spliced.left.erase (spliced.left.begin() + spliceAt);
        spliced.right.erase (spliced.right.begin() + spliceAt);
        EXPECT_TRUE (bitIdentical (reference, spliced));
        EXPECT_EQ (glue.reductionDb, plain.reductionDb);
    }
}

// The amount ramps over 80 ms and the reduction moves only through its envelopes, so turning
// the knob never steps the gain. For a steady tone the wanted reduction is at most 4 dB, and per
// sample the slow envelope moves at most 4 dB x 1/9600 (200 ms attack) and the fast one
// 4 dB x 1/1440 (30 ms): r = slow + 0.5 max(fast - slow, 0) moves less than 0.0025 dB per sample.
TEST (GlueCompressor, AmountChangesNeverStepTheGain)
{
    constexpr double maxStepDb = 0.0025;

    struct Case
    {
        float from, to;
    };

    const Case cases[] = { { 0.0f, 100.0f }, { 100.0f, 0.0f }, { 50.0f, 100.0f }, { 25.0f, 75.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        auto glue = makeGlue (c.from);

        signals::Stereo input;
        signals::appendQuadratureTone (input, rate, 4.0, -12.0);
        const int changeAt = (int) (3.0 * rate);

        // Odd block sizes, so block boundaries fall everywhere.
        auto output = input;
        stages::processInBlocks (glue, output, 37, [&] (int start, int n) {
            if (start < changeAt && start + n >= changeAt)
                glue.amount.setTargetValue (normalisePercent (c.to, 0.5f));
        });

        const auto gains = gainDbPerSample (input, output, (int) (2.5 * rate), input.size());
        double largestStep = 0.0;
        for (size_t i = 1; i < gains.size(); ++i)
            largestStep = std::max (largestStep, std::abs (gains[i] - gains[i - 1]));

        EXPECT_LT (largestStep, maxStepDb);
        // The change did happen: the settled reductions of the two amounts differ by over 1 dB.
        EXPECT_GT (std::abs (gains.back() - gains.front()), 1.0);
    }
}

TEST (GlueCompressor, OutputDoesNotDependOnBlockSize)
{
    const auto input = programme (5.0);
    auto whole = input;
    auto glue = makeGlue (80.0f);
    stages::processInBlocks (glue, whole, whole.size());

    for (int size : { 1, 13, 512, 4096 })
    {
        SCOPED_TRACE (size);
        auto pieces = input;
        auto other = makeGlue (80.0f);
        stages::processInBlocks (other, pieces, size);
        EXPECT_TRUE (bitIdentical (whole, pieces));
    }
}

// A rate that is not finite or below 8 kHz is designed as 48 kHz; at other rates the same
// steady tone still settles at the same reduction (the time constants scale with the rate).
TEST (GlueCompressor, SampleRateFallbackAndOtherRates)
{
    const auto input = programme (3.0);
    auto expected = input;
    auto at48k = makeGlue (50.0f, 48000.0);
    stages::processInBlocks (at48k, expected, blockSize);

    for (double badRate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                            -44100.0, 7999.0 })
    {
        SCOPED_TRACE (badRate);
        auto glue = makeGlue (50.0f, badRate);
        EXPECT_EQ (glue.sampleRate, 48000.0);
        auto output = input;
        stages::processInBlocks (glue, output, blockSize);
        EXPECT_TRUE (bitIdentical (expected, output));
    }

    for (double otherRate : { 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (otherRate);
        auto glue = makeGlue (50.0f, otherRate);
        signals::Stereo tone;
        signals::appendQuadratureTone (tone, otherRate, 4.0, -12.0);
        auto output = tone;
        stages::processInBlocks (glue, output, blockSize);
        EXPECT_NEAR (glue.reductionDb, -2.5f, 0.05f);
    }
}

// The detector ignores sub-bass: a 20 Hz component sits 16 dB down the 50 Hz Butterworth
// high-pass, a 200 Hz tone passes. A 20 Hz burst 6 dB louder than a settled 200 Hz tone would,
// through a full-band detector, raise the level 7 dB over the threshold and half of that as
// reduction within half a second; through the high-pass it adds about 0.4 dB of level.
TEST (GlueCompressor, DetectorIgnoresSubBass)
{
    const auto reductionAfterBurst = [] (bool withSubBass) {
        auto glue = makeGlue (100.0f);
        signals::Stereo audio;
        signals::appendQuadratureTone (audio, rate, 3.5, -12.0, 200.0);
        if (withSubBass)
        {
            signals::Stereo sub;
            signals::appendQuadratureTone (sub, rate, 3.5, -6.0, 20.0);
            for (int i = (int) (3.0 * rate); i < audio.size(); ++i)
            {
                audio.left[(size_t) i] += sub.left[(size_t) i];
                audio.right[(size_t) i] += sub.right[(size_t) i];
            }
        }
        stages::processInBlocks (glue, audio, blockSize);
        return glue.reductionDb;
    };

    const float toneOnly = reductionAfterBurst (false);
    ASSERT_NEAR (toneOnly, -4.0f, 0.05f);
    EXPECT_NEAR (reductionAfterBurst (true), toneOnly, 0.5f);
}

// GLUE's own numbers, measured through the stage. The detector hears a 50 Hz Butterworth
// high-pass: its level of a steady quadrature tone (whose two channels' powers add to a constant)
// sits |H(f)|^2 below the tone's power. The fast envelope releases with 60 ms: once a short loud
// burst has gone and the wanted reduction is back at 0, it falls by e every 60 ms.
TEST (GlueCompressor, DetectorCornerAndFastReleaseAreWhatTheStageIsBuiltOn)
{
    // The detector: level of a -12 dBFS tone relative to its power, at 48 and 96 kHz, against
    // |H|^2 = w^4 / ((1 - w^2)^2 + 2 w^2) with w = f / 50 Hz.
    struct DetectorRow
    {
        double frequencyHz, expectedDb;
    };

    for (double sampleRate : { 48000.0, 96000.0 })
        for (const DetectorRow row : { DetectorRow { 25.0, -12.304 }, DetectorRow { 50.0, -3.010 }, DetectorRow { 100.0, -0.263 },
                                       DetectorRow { 1000.0, 0.0 } })
        {
            SCOPED_TRACE (testing::Message() << row.frequencyHz << " Hz at " << sampleRate << " Hz");
            auto glue = makeGlue (0.0f, sampleRate);
            signals::Stereo tone;
            signals::appendQuadratureTone (tone, sampleRate, 1.0, -12.0, row.frequencyHz);
            stages::processInBlocks (glue, tone, blockSize);
            const double tonePower = 0.5 * std::pow (10.0, -12.0 / 10.0);
            EXPECT_NEAR (10.0 * std::log10 (glue.levelMs / tonePower), row.expectedDb, 0.02);
        }

    // The fast release: 3 s at -30 dBFS (the reference), 100 ms at -6 dBFS, then silence.
    auto glue = makeGlue (100.0f);
    signals::Stereo audio;
    signals::appendQuadratureTone (audio, rate, 3.0, -30.0);
    signals::appendQuadratureTone (audio, rate, 0.1, -6.0);
    const int stop = audio.size();
    signals::appendSilence (audio, rate, 0.5);

    const int first = stop + (int) (0.3 * rate), second = stop + (int) (0.45 * rate);
    float atFirst = 0.0f, atSecond = 0.0f;
    stages::processInBlocks (glue, audio, 480, [&] (int start, int n) {
        if (start + n == first)
            atFirst = glue.fastEnvDb;
        if (start + n == second)
            atSecond = glue.fastEnvDb;
    });

    ASSERT_GT (atSecond, 1.0e-3f);
    EXPECT_NEAR ((second - first) / rate / std::log (atFirst / atSecond), 0.06, 0.06 * 0.01);
}
