#include <gtest/gtest.h>

#include "engine/BassHarmonics.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;

// How far a settled harmonic may sit from its target, relative to the low-band envelope. What the
// demodulation reads as "already there" for a pure sine is subtracted from every target: the 12 Hz
// smoothing leaves -55 dB of ripple on the 2nd harmonic's reading, and the all-pass pair, a third
// of a degree off quadrature at 60 Hz, puts about -46 dB on the 3rd's. A wrong weight, curve or
// amount is off by -30 dB or more.
constexpr double targetToleranceDb = -44.0;
constexpr double phaseToleranceDegrees = 2.0;

// The 5 ms smoothing leaves a ripple of about 0.1 Hz on the estimate at the fundamental.
constexpr double estimateToleranceHz = 0.15;

// Runs the stage over [start, end) of `s` in blocks of `blockSize`, in place.
void processInBlocks (BassHarmonics& stage, signals::Stereo& s, int blockSize, int start = 0, int end = -1)
{
    if (end < 0)
        end = s.size();

    for (int pos = start; pos < end; pos += blockSize)
    {
        const int n = std::min (blockSize, end - pos);
        float* channels[2] = { s.left.data() + pos, s.right.data() + pos };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        stage.process (buffer);
    }
}

// What the processor's prepareToPlay does with the stage.
void prepareStage (BassHarmonics& stage, double rate, float amount)
{
    stage.prepare (rate);
    stage.reset();
    stage.snapAmountToTarget();
    stage.setAmount (amount);
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

bool bitIdentical (const signals::Stereo& a, const signals::Stereo& b)
{
    return bitIdentical (a.left, b.left) && bitIdentical (a.right, b.right);
}

std::vector<float> difference (const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> d (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        d[i] = out[i] - in[i];
    return d;
}

double wrapRadians (double x)
{
    return std::remainder (x, 2.0 * pi);
}

// Frequency response, at f, of the path from the mid to the in-phase branch: the 4th-order
// Linkwitz-Riley low-pass at 120 Hz (two trapezoidal Butterworth sections, i.e. the bilinear
// transform of 1 / (s^2 + sqrt2 s + 1) squared) followed by the in-phase all-pass chain.
std::complex<double> inPhaseResponse (double f, double rate)
{
    const auto zInv = std::polar (1.0, -2.0 * pi * f / rate);
    const auto s = (1.0 - zInv) / ((1.0 + zInv) * std::tan (pi * 120.0 / rate));
    const auto butterworth2 = 1.0 / (s * s + std::sqrt (2.0) * s + 1.0);
    auto h = butterworth2 * butterworth2;

    for (double pole : { 2.692449, 20.867409, 96.547429, 398.358528, 986.97727 })
    {
        const double t = std::tan (pi * pole / rate);
        const double c = (t - 1.0) / (t + 1.0);
        h *= (c + zInv) / (1.0 + c * zInv);
    }

    return h;
}

// A stereo programme: the same bass sine in both channels plus independent pink noise.
signals::Stereo bassWithWideNoise (double rate, int n, double bassHz, double bassAmplitude)
{
    auto s = signals::stereoSine (bassHz, rate, n, bassAmplitude);
    const auto noiseL = signals::pinkNoise (n, 0.1, 11);
    const auto noiseR = signals::pinkNoise (n, 0.1, 23);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] += noiseL[(size_t) i];
        s.right[(size_t) i] += noiseR[(size_t) i];
    }
    return s;
}
} // namespace

// ---- Weighting curve ----------------------------------------------------------------------------

TEST (BassHarmonicsWeight, IsButterworthHighPassAt144TimesLowPassAt700)
{
    struct Case
    {
        double hz, expected;
    };

    // Corner values of the two 2nd-order Butterworth magnitudes and the curve's plateau.
    for (const Case c : { Case { 0.0, 0.0 }, Case { 100.0, 0.4343 }, Case { 144.0, 0.7065 },
                          Case { 317.5, 0.9594 }, Case { 700.0, 0.7065 }, Case { 2000.0, 0.1216 } })
    {
        SCOPED_TRACE (c.hz);
        EXPECT_NEAR (BassHarmonics::harmonicWeight (c.hz), c.expected, 1.0e-4);
    }
}

// ---- A settled bass note ------------------------------------------------------------------------

struct SettleCase
{
    double rate;
    float amount;
};

class BassHarmonicsSettle : public ::testing::TestWithParam<SettleCase>
{
};

// A pure 60 Hz sine: the estimate settles at 60 Hz, harmonics 2..5 appear at their targets relative
// to the low-band envelope, locked in phase to k times the in-phase branch, and the fundamental
// itself is left alone.
TEST_P (BassHarmonicsSettle, PureSineGetsWeightedHarmonicsInPhase)
{
    const auto [rate, amount] = GetParam();
    const double f0 = 60.0;
    const double amplitude = 0.5;
    const int n = (int) (2.5 * rate);
    const int settled = (int) (1.5 * rate);

    BassHarmonics stage;
    prepareStage (stage, rate, amount);

    auto s = signals::stereoSine (f0, rate, n, amplitude);
    const auto in = s;
    processInBlocks (stage, s, 512);

    EXPECT_NEAR (stage.fundamentalHz, f0, estimateToleranceHz);
    EXPECT_TRUE (bitIdentical (s.left, s.right));

    const auto added = difference (s.left, in.left);
    const auto h = inPhaseResponse (f0, rate);
    const double envelope = amplitude * std::abs (h);

    // The sine is amplitude x sin(w n) = amplitude x cos(w n - pi/2), so the in-phase branch has
    // phase arg(h) - pi/2 and harmonic k, envelope x amp x cos(k theta), has (in sine terms)
    // phase k (arg(h) - pi/2) + pi/2.
    const double thetaPhase = std::arg (h) - pi / 2.0;

    // Relative targets at full amount: 0.25 x weight_k x w(k f0); for 120 and 180 Hz these are
    // 0.1425 and 0.1471.
    const double fullTargets[4] = { 0.1425, 0.1471, 0.25 * 0.45 * BassHarmonics::harmonicWeight (240.0),
                                    0.25 * 0.3 * BassHarmonics::harmonicWeight (300.0) };

    for (int k = 2; k <= 5; ++k)
    {
        SCOPED_TRACE (k);
        const auto c = measures::component (added.data() + settled, n - settled, k * f0, rate);
        const double relative = c.amplitude / envelope;
        EXPECT_NEAR (relative, fullTargets[k - 2] * amount, signals::dbToGain (targetToleranceDb));

        const double expectedPhase = k * thetaPhase + pi / 2.0;
        EXPECT_NEAR (wrapRadians (c.phaseRadians - expectedPhase) * 180.0 / pi, 0.0, phaseToleranceDegrees);
    }

    const auto fundamental = measures::component (added.data() + settled, n - settled, f0, rate);
    EXPECT_LT (measures::gainToDb (fundamental.amplitude / amplitude), -50.0);
}

INSTANTIATE_TEST_SUITE_P (BassHarmonics, BassHarmonicsSettle,
                          ::testing::Values (SettleCase { 48000.0, 1.0f }, SettleCase { 44100.0, 1.0f },
                                             SettleCase { 96000.0, 1.0f }, SettleCase { 48000.0, 0.5f },
                                             SettleCase { 48000.0, 0.25f }),
                          [] (const auto& info)
                          {
                              return std::to_string ((int) info.param.rate) + "Hz_amount"
                                     + std::to_string ((int) (info.param.amount * 100.0f));
                          });

TEST (BassHarmonics, FundamentalEstimateFollowsTheBassAndStopsAt400Hz)
{
    const double rate = 48000.0;

    struct Case
    {
        double toneHz, expectedHz;
    };

    for (const Case c : { Case { 30.0, 30.0 }, Case { 60.0, 60.0 }, Case { 100.0, 100.0 }, Case { 150.0, 150.0 },
                          Case { 600.0, 400.0 } })
    {
        SCOPED_TRACE (c.toneHz);
        BassHarmonics stage;
        prepareStage (stage, rate, 1.0f);
        auto s = signals::stereoSine (c.toneHz, rate, (int) (0.8 * rate), 0.5);
        processInBlocks (stage, s, 512);
        EXPECT_NEAR (stage.fundamentalHz, c.expectedHz, estimateToleranceHz);
    }
}

// ---- What the programme already has ------------------------------------------------------------

// 60 Hz with a 120 Hz component at 0.1: relative to the 0.47 envelope that is 0.21, above the
// 0.1425 target, so the 2nd harmonic gets nothing while the 3rd still does.
TEST (BassHarmonics, ExistingSecondHarmonicGetsNoneAdded)
{
    const double rate = 48000.0;
    const int n = (int) (2.5 * rate);
    const int settled = (int) (1.5 * rate);
    const int blockSize = 512;

    auto s = signals::stereoSine (60.0, rate, n, 0.5);
    const auto second = signals::sine (120.0, rate, n, 0.1, 0.7);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] += second[(size_t) i];
        s.right[(size_t) i] += second[(size_t) i];
    }
    const auto in = s;

    BassHarmonics stage;
    prepareStage (stage, rate, 1.0f);

    for (int pos = 0; pos < n; pos += blockSize)
    {
        processInBlocks (stage, s, blockSize, pos, std::min (n, pos + blockSize));
        if (pos >= (int) (0.5 * rate))
            ASSERT_EQ (stage.harmonicAmp[0], 0.0) << "at sample " << pos;
    }

    const auto before = measures::component (in.left.data() + settled, n - settled, 120.0, rate);
    const auto after = measures::component (s.left.data() + settled, n - settled, 120.0, rate);
    // Only the 3rd harmonic's synthesis, bent slightly by the 120 Hz in the low band, reaches 120 Hz.
    EXPECT_NEAR (measures::gainToDb (after.amplitude / before.amplitude), 0.0, 0.5);

    const auto added = difference (s.left, in.left);
    const auto third = measures::component (added.data() + settled, n - settled, 180.0, rate);
    EXPECT_GT (third.amplitude, 0.02);
}

// A 100 Hz note whose 2nd harmonic is present but below target: the addition takes that
// harmonic's phase, whatever it is, so the two add up instead of cancelling.
TEST (BassHarmonics, AdditionFollowsTheExistingHarmonicsPhase)
{
    const double rate = 48000.0;
    const int n = (int) (2.5 * rate);
    const int settled = (int) (1.5 * rate);

    for (double psi : { 0.0, 0.7, 2.0, -2.5 })
    {
        SCOPED_TRACE (psi);
        auto s = signals::stereoSine (100.0, rate, n, 0.5);
        const auto second = signals::sine (200.0, rate, n, 0.04, psi);
        for (int i = 0; i < n; ++i)
        {
            s.left[(size_t) i] += second[(size_t) i];
            s.right[(size_t) i] += second[(size_t) i];
        }
        const auto in = s;

        BassHarmonics stage;
        prepareStage (stage, rate, 1.0f);
        processInBlocks (stage, s, 512);

        const auto added = difference (s.left, in.left);
        const auto a = measures::component (added.data() + settled, n - settled, 200.0, rate);
        const auto out = measures::component (s.left.data() + settled, n - settled, 200.0, rate);

        EXPECT_GT (a.amplitude, 0.01);
        EXPECT_NEAR (wrapRadians (a.phaseRadians - psi) * 180.0 / pi, 0.0, 5.0);
        EXPECT_GT (out.amplitude, 0.99 * (0.04 + a.amplitude));
    }
}

// ---- Stereo, silence, idle ---------------------------------------------------------------------

TEST (BassHarmonics, SideSignalIsNeverChanged)
{
    const double rate = 48000.0;
    const int n = (int) rate;
    auto s = bassWithWideNoise (rate, n, 55.0, 0.4);
    const auto in = s;

    BassHarmonics stage;
    prepareStage (stage, rate, 1.0f);
    processInBlocks (stage, s, 480);

    // The same float is added to both channels; only each channel's own rounding (half an ulp of
    // a sample below 2) can differ.
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double sideIn = (double) in.left[(size_t) i] - in.right[(size_t) i];
        const double sideOut = (double) s.left[(size_t) i] - s.right[(size_t) i];
        worst = std::max (worst, std::abs (sideOut - sideIn));
    }
    EXPECT_LE (worst, 2.5e-7);

    const auto added = difference (s.left, in.left);
    EXPECT_GT (measures::rms (added.data() + n / 2, n / 2), 0.01);
}

TEST (BassHarmonics, SilenceAddsNothing)
{
    const double rate = 48000.0;
    BassHarmonics stage;
    prepareStage (stage, rate, 1.0f);

    signals::Stereo silence;
    silence.resize ((int) rate);
    auto s = silence;
    processInBlocks (stage, s, 512);
    EXPECT_TRUE (bitIdentical (s, silence));

    // After a note, once its low band has rung out, silence passes exactly again.
    const int n = (int) (2.0 * rate);
    auto note = signals::stereoSine (60.0, rate, n, 0.5);
    std::fill (note.left.begin() + n / 4, note.left.end(), 0.0f);
    std::fill (note.right.begin() + n / 4, note.right.end(), 0.0f);
    processInBlocks (stage, note, 512);

    const int tail = n / 4 + (int) (0.5 * rate);
    EXPECT_GT (measures::peak (note.left.data(), n / 4), 0.5); // the note did get harmonics
    EXPECT_EQ (measures::peak (note.left.data() + tail, n - tail), 0.0);
    EXPECT_EQ (measures::peak (note.right.data() + tail, n - tail), 0.0);
}

// With no low band at all the phase steps carry no frequency; the estimate must stay where it is
// rather than collapse to atan2(0, 0) = 0.
TEST (BassHarmonics, EstimateHoldsWhileThereIsNoLowBand)
{
    BassHarmonics stage;
    prepareStage (stage, 48000.0, 1.0f);
    stage.fundamentalHz = 73.0;

    signals::Stereo silence;
    silence.resize (4800);
    processInBlocks (stage, silence, 512);
    EXPECT_EQ (stage.fundamentalHz, 73.0);
}

TEST (BassHarmonics, IdleAtZeroAmountIsBitIdentical)
{
    const double rate = 48000.0;
    const int n = (int) rate;
    const auto in = bassWithWideNoise (rate, n, 50.0, 0.5);

    BassHarmonics stage;
    prepareStage (stage, rate, 0.0f);
    auto s = in;
    processInBlocks (stage, s, 512);
    EXPECT_TRUE (stage.idle);
    EXPECT_TRUE (bitIdentical (s, in));
}

// Turning focus down fades the harmonics over the 80 ms ramp, then the stage goes idle (bit
// identical) and, turned up again, starts from exactly the state of a freshly reset stage.
TEST (BassHarmonics, RampToZeroGoesIdleAndRestartsClean)
{
    const double rate = 48000.0;
    const int blockSize = 480;
    const int rampSamples = (int) (0.08 * rate);

    BassHarmonics stage;
    prepareStage (stage, rate, 1.0f);
    auto warm = bassWithWideNoise (rate, (int) rate, 50.0, 0.5);
    processInBlocks (stage, warm, blockSize);

    stage.amount.setTargetValue (0.0f);
    auto fade = bassWithWideNoise (rate, rampSamples + 10 * blockSize, 50.0, 0.5);
    const auto fadeIn = fade;
    processInBlocks (stage, fade, blockSize);

    // Still adding early in the ramp, less later, nothing once it is over.
    const auto added = difference (fade.left, fadeIn.left);
    const double early = measures::rms (added.data(), blockSize);
    const double late = measures::rms (added.data() + rampSamples - blockSize, blockSize);
    EXPECT_GT (early, 0.01);
    EXPECT_LT (late, 0.25 * early);
    EXPECT_TRUE (stage.idle);
    EXPECT_EQ (measures::maxAbsDifference (fade.left.data() + rampSamples, fadeIn.left.data() + rampSamples,
                                           fade.size() - rampSamples),
               0.0);

    // Back on: identical to a fresh stage ramping up from 0 on the same programme.
    BassHarmonics fresh;
    prepareStage (fresh, rate, 0.0f);
    auto again = bassWithWideNoise (rate, (int) rate, 45.0, 0.5);
    auto reference = again;

    stage.amount.setTargetValue (0.7f);
    fresh.amount.setTargetValue (0.7f);
    processInBlocks (stage, again, blockSize);
    processInBlocks (fresh, reference, blockSize);
    EXPECT_TRUE (bitIdentical (again, reference));
    EXPECT_FALSE (bitIdentical (again, bassWithWideNoise (rate, (int) rate, 45.0, 0.5)));
}

// ---- Bad input and settings --------------------------------------------------------------------

// A pair whose sum is not finite is passed as it is and leaves no trace in the state: the other
// samples come out exactly as if the pair had not been there.
TEST (BassHarmonics, NonFinitePairsAreLeftAloneWithoutTouchingTheState)
{
    const double rate = 48000.0;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        float left, right;
    };

    for (const Case bad : { Case { nan, 0.1f }, Case { 0.1f, nan }, Case { inf, 0.2f }, Case { -inf, inf },
                            Case { 3.0e38f, 3.0e38f } })
    {
        SCOPED_TRACE (::testing::Message() << bad.left << ", " << bad.right);

        const int n = 9600;
        const auto clean = bassWithWideNoise (rate, n, 70.0, 0.5);

        // The bad pair goes in at several places, one of them where a control update falls.
        const std::vector<int> positions = { 1000, 1023, 4801, 7000 };
        signals::Stereo dirty;
        std::vector<bool> isBad;
        for (int i = 0, p = 0; i < n; ++i)
        {
            if (p < (int) positions.size() && i == positions[(size_t) p])
            {
                dirty.left.push_back (bad.left);
                dirty.right.push_back (bad.right);
                isBad.push_back (true);
                ++p;
            }
            dirty.left.push_back (clean.left[(size_t) i]);
            dirty.right.push_back (clean.right[(size_t) i]);
            isBad.push_back (false);
        }

        BassHarmonics a, b;
        prepareStage (a, rate, 1.0f);
        prepareStage (b, rate, 1.0f);
        auto expected = clean;
        processInBlocks (a, expected, 256);
        auto got = dirty;
        processInBlocks (b, got, 256);

        signals::Stereo kept;
        for (int i = 0; i < got.size(); ++i)
        {
            if (isBad[(size_t) i])
            {
                EXPECT_EQ (std::memcmp (&got.left[(size_t) i], &bad.left, sizeof (float)), 0);
                EXPECT_EQ (std::memcmp (&got.right[(size_t) i], &bad.right, sizeof (float)), 0);
                continue;
            }
            kept.left.push_back (got.left[(size_t) i]);
            kept.right.push_back (got.right[(size_t) i]);
        }

        ASSERT_EQ (kept.size(), n);
        EXPECT_TRUE (bitIdentical (kept, expected));
        EXPECT_FALSE (bitIdentical (expected, clean)); // the stage did add something
    }
}

TEST (BassHarmonics, AmountSetterClampsAndRejectsNonFinite)
{
    const double rate = 48000.0;
    const auto in = bassWithWideNoise (rate, 9600, 60.0, 0.5);

    const auto run = [&] (float value)
    {
        BassHarmonics stage;
        prepareStage (stage, rate, value);
        EXPECT_FALSE (stage.amount.isSmoothing());
        auto s = in;
        processInBlocks (stage, s, 512);
        return s;
    };

    for (float offValue : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.5f, 0.0f })
    {
        SCOPED_TRACE (offValue);
        EXPECT_TRUE (bitIdentical (run (offValue), in));
    }

    const auto full = run (1.0f);
    EXPECT_FALSE (bitIdentical (full, in));
    EXPECT_TRUE (bitIdentical (run (2.5f), full));
}

// ---- Rates and blocks --------------------------------------------------------------------------

TEST (BassHarmonics, ControlRateIsAbout3kHz)
{
    struct Case
    {
        double rate;
        int decimation;
    };

    // 13500 / 3000 = 4.5 rounds away from zero.
    for (const Case c : { Case { 8000.0, 3 }, Case { 13500.0, 5 }, Case { 44100.0, 15 }, Case { 48000.0, 16 },
                          Case { 88200.0, 29 }, Case { 96000.0, 32 }, Case { 192000.0, 64 } })
    {
        SCOPED_TRACE (c.rate);
        BassHarmonics stage;
        stage.prepare (c.rate);
        EXPECT_EQ (stage.sampleRate, c.rate);
        EXPECT_EQ (stage.decimation, c.decimation);
    }
}

TEST (BassHarmonics, UnusableRatesFallBackTo48k)
{
    const auto in = bassWithWideNoise (48000.0, 9600, 60.0, 0.5);

    BassHarmonics reference;
    prepareStage (reference, 48000.0, 1.0f);
    auto expected = in;
    processInBlocks (reference, expected, 512);

    for (double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 0.0, -44100.0, 7999.0 })
    {
        SCOPED_TRACE (rate);
        BassHarmonics stage;
        prepareStage (stage, rate, 1.0f);
        EXPECT_EQ (stage.sampleRate, 48000.0);
        EXPECT_EQ (stage.decimation, 16);
        auto s = in;
        processInBlocks (stage, s, 512);
        EXPECT_TRUE (bitIdentical (s, expected));
    }
}

// All state lives in the sample loop, so how the host cuts the stream must not matter.
TEST (BassHarmonics, BlockSizeDoesNotChangeTheResult)
{
    const double rate = 48000.0;
    const auto in = bassWithWideNoise (rate, 12000, 80.0, 0.5);

    BassHarmonics whole;
    prepareStage (whole, rate, 0.8f);
    auto expected = in;
    processInBlocks (whole, expected, in.size());

    for (int blockSize : { 1, 7, 16, 333, 512 })
    {
        SCOPED_TRACE (blockSize);
        BassHarmonics stage;
        prepareStage (stage, rate, 0.8f);
        auto s = in;
        processInBlocks (stage, s, blockSize);
        EXPECT_TRUE (bitIdentical (s, expected));
    }
}

// ---- FOCUS's own numbers, measured through the stage --------------------------------------------

namespace
{
// Magnitude of the 120 Hz low band (two trapezoidal Butterworth sections) at f.
double lowBandGain (double f, double rate)
{
    const auto zInv = std::polar (1.0, -2.0 * pi * f / rate);
    const auto s = (1.0 - zInv) / ((1.0 + zInv) * std::tan (pi * 120.0 / rate));
    const auto butterworth2 = 1.0 / (s * s + std::sqrt (2.0) * s + 1.0);
    return std::abs (butterworth2 * butterworth2);
}

// Runs the stage over `s` one control period at a time, calling `afterEachPeriod` after each.
template <typename AfterEachPeriod>
void processPeriods (BassHarmonics& stage, signals::Stereo& s, AfterEachPeriod&& afterEachPeriod)
{
    for (int pos = 0; pos < s.size(); pos += stage.decimation)
    {
        processInBlocks (stage, s, stage.decimation, pos, std::min (s.size(), pos + stage.decimation));
        afterEachPeriod();
    }
}

signals::Stereo sinePlus (double rate, int n, double f0, double amplitude, double f1, double amplitude1)
{
    auto s = signals::stereoSine (f0, rate, n, amplitude);
    const auto second = signals::sine (f1, rate, n, amplitude1, 0.3);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] += second[(size_t) i];
        s.right[(size_t) i] += second[(size_t) i];
    }
    return s;
}
} // namespace

// One table of what FOCUS is built on, each number read from what the stage does:
// - the 120 Hz edge of the low band, from the 2nd harmonic it adds to notes around the edge
//   (the envelope it works from falls with the band's 4th-order Butterworth skirt);
// - the 4th and 5th harmonics' weights 0.45 and 0.3, from the harmonics it adds to 60 and 100 Hz;
// - the 5 ms smoothing of the pitch estimate, from how much of a 30 Hz wobble of the bass's
//   instantaneous frequency (60 Hz with a little 90 Hz) survives in the estimate;
// - the 12 Hz control low-pass, from how much of an existing 2nd harmonic it still hears when
//   that harmonic is detuned by 12 or 20 Hz (the demodulated reading turns at the detuning).
TEST (BassHarmonicsNumbers, EdgeWeightsPitchSmoothingAndControlLowPass)
{
    const double rate = 48000.0;
    const double amplitude = 0.5;

    struct Row
    {
        std::string what;
        double measuredDb, expectedDb, toleranceDb;
    };

    std::vector<Row> table;

    // Harmonics added to pure notes, relative to the note: 0.25 x weight x w(k f0) x low band.
    const double weights[4] = { 1.0, 0.7, 0.45, 0.3 };
    const struct
    {
        double f0;
        int k;
    } harmonics[] = { { 100.0, 2 }, { 120.0, 2 }, { 150.0, 2 }, { 60.0, 4 }, { 60.0, 5 }, { 100.0, 4 }, { 100.0, 5 } };

    for (const auto& h : harmonics)
    {
        BassHarmonics stage;
        prepareStage (stage, rate, 1.0f);
        const int n = (int) (2.5 * rate), settled = (int) (1.5 * rate);
        auto s = signals::stereoSine (h.f0, rate, n, amplitude);
        const auto in = s;
        processInBlocks (stage, s, 512);
        const auto added = difference (s.left, in.left);
        const double measured = measures::component (added.data() + settled, n - settled, h.k * h.f0, rate).amplitude / amplitude;
        const double expected = 0.25 * weights[h.k - 2] * BassHarmonics::harmonicWeight (h.k * h.f0) * lowBandGain (h.f0, rate);
        table.push_back ({ "harmonic " + std::to_string (h.k) + " of " + std::to_string ((int) h.f0) + " Hz",
                           measures::gainToDb (measured), measures::gainToDb (expected), 0.05 });
    }

    // Pitch smoothing: the estimate's 30 Hz wobble against the raw wobble of the analytic low band
    // (60 Hz plus a 90 Hz component at relative level a), passed through a 5 ms one-pole at the
    // control rate.
    {
        BassHarmonics stage;
        prepareStage (stage, rate, 1.0f);
        auto s = sinePlus (rate, (int) (3.0 * rate), 60.0, amplitude, 90.0, 0.1 * amplitude);
        std::vector<double> estimate;
        processPeriods (stage, s, [&] { estimate.push_back (stage.fundamentalHz); });

        const double controlRate = stage.controlRate();
        const int from = (int) estimate.size() - (int) (2.0 * controlRate); // 60 whole wobbles
        std::complex<double> sum = 0.0;
        for (int i = from; i < (int) estimate.size(); ++i)
            sum += estimate[(size_t) i] * std::polar (1.0, -2.0 * pi * 30.0 * i / controlRate);
        const double measured = 2.0 * std::abs (sum) / (double) (estimate.size() - (size_t) from);

        const double a = 0.1 * lowBandGain (90.0, rate) / lowBandGain (60.0, rate);
        std::complex<double> raw = 0.0;
        constexpr int steps = 10000;
        for (int i = 0; i < steps; ++i)
        {
            const double phase = 2.0 * pi * i / steps;
            const double frequency = 60.0 + 30.0 * (a * a + a * std::cos (phase)) / (1.0 + a * a + 2.0 * a * std::cos (phase));
            raw += frequency * std::polar (1.0, -phase);
        }
        const double k = 1.0 - std::exp (-1.0 / (0.005 * controlRate));
        const double smoothing = std::abs (k / (1.0 - (1.0 - k) * std::polar (1.0, -2.0 * pi * 30.0 / controlRate)));
        table.push_back ({ "30 Hz wobble of the pitch estimate", measures::gainToDb (measured),
                           measures::gainToDb (2.0 * std::abs (raw) / steps * smoothing), 0.15 });
    }

    // Control low-pass: a 150 Hz note with its 2nd harmonic at 0.3 of the target, detuned by 0, 12
    // and 20 Hz. What the stage still hears of it (target minus what it adds) falls as the 12 Hz
    // 4th-order Butterworth: -3.01 dB at 12 Hz, -17.8 dB at 20 Hz.
    {
        const double target = 0.25 * BassHarmonics::harmonicWeight (300.0);
        double heardInTune = 0.0;

        for (double detune : { 0.0, 12.0, 20.0 })
        {
            BassHarmonics stage;
            prepareStage (stage, rate, 1.0f);
            const double envelope = amplitude * lowBandGain (150.0, rate);
            auto s = sinePlus (rate, (int) (3.0 * rate), 150.0, amplitude, 300.0 + detune, 0.3 * target * envelope);

            double addSum = 0.0;
            int periods = 0, averaged = 0;
            const int settledPeriods = (int) (1.5 * stage.controlRate());
            processPeriods (stage, s, [&] {
                if (++periods > settledPeriods)
                {
                    // What the next period ramps to.
                    addSum += stage.harmonicAmp[0] + stage.harmonicAmpStep[0] * stage.decimation;
                    ++averaged;
                }
            });

            const double heard = target - addSum / averaged;
            if (detune == 0.0)
                heardInTune = heard;
            else
                table.push_back ({ "existing harmonic detuned by " + std::to_string ((int) detune) + " Hz",
                                   measures::gainToDb (heard / heardInTune),
                                   measures::gainToDb (1.0 / std::sqrt (1.0 + std::pow (detune / 12.0, 8.0))),
                                   detune < 15.0 ? 0.15 : 0.7 });
        }
    }

    for (const auto& row : table)
        EXPECT_NEAR (row.measuredDb, row.expectedDb, row.toleranceDb) << row.what;
}
