/*
 * Checks the shared filter helpers: percent normalising, the smooth-step curve and the biquad
 * designers with their processing step. Each designer's magnitude is compared with its analogue
 * prototype, evaluated through the same pre-warped bilinear frequency mapping the designs use. The
 * designCases table feeds both the prototype comparison and the frequency-limit test, always
 * through a two-section array. cascadeDb multiplies the complex responses of both sections, so a
 * single-section design must leave its second section passing signal unchanged.
 */
#include <gtest/gtest.h>

#include "engine/FilterPrimitives.h"
#include "support/FilterResponse.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double exactDb = 1.0e-6; // designs are exact bilinear transforms: only rounding remains

using Analog = std::function<std::complex<double> (std::complex<double> s)>;

// The analogue prototypes the designs transform (s normalised to the design frequency).
Analog lowPass (double q) { return [q] (auto s) { return 1.0 / (s * s + s / q + 1.0); }; }
// No zeros in the denominator's place: the response is 0 at DC and tends to 1 as s grows.
Analog highPass (double q) { return [q] (auto s) { return s * s / (s * s + s / q + 1.0); }; }
// At s = j the denominator reduces to j/q, equal to the numerator, so the response there is
// exactly 1 with zero phase; the band-pass centre test relies on this.
Analog bandPass (double q) { return [q] (auto s) { return (s / q) / (s * s + s / q + 1.0); }; }

// A is the square root of the linear gain. At s = j the ratio becomes (A/q)/(1/(A q)) = A², so +6
// dB gives A ≈ 1.413 and |H| ≈ 1.995, i.e. 6 dB at the centre.
Analog peaking (double gainDb, double q)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    return [=] (auto s) { return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0); };
}

Analog shelf (double gainDb, double slope, bool high)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    // Slope S sets the damping: at S = 1 the first term vanishes and invQ = sqrt(2).
    const double invQ = std::sqrt ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    const double r = std::sqrt (A) * invQ;

    // High shelf: at s = 0 this gives A x 1/A = 1 (0 dB), and as s grows it gives A x A = A², the
    // full gain.
    if (high)
        return [=] (auto s) { return A * (A * s * s + r * s + 1.0) / (s * s + r * s + A); };

    // Low shelf: A x A/1 = A² at DC and A x 1/A = 1 at high frequency. At s = j the magnitude is
    // A, half the shelf gain in dB, matching the corner check further down.
    return [=] (auto s) { return A * (s * s + r * s + A) / (A * s * s + r * s + 1.0); };
}

// Magnitude in dB of a prototype seen through the bilinear transform pre-warped at f0.
double prototypeDb (const Analog& h, double f, double f0, double rate)
{
    // Maps f onto the prototype's normalised axis. f = f0 lands exactly on omega = 1, f = 0 on 0,
    // and frequencies near Nyquist are stretched towards infinity as tan grows.
    const double omega = std::tan (pi * f / rate) / std::tan (pi * f0 / rate);
    return 20.0 * std::log10 (std::abs (h ({ 0.0, omega })));
}

// Fourth-order Butterworth magnitude on the same warped axis: |H|² = 1/(1 + ratio^8). At the
// corner ratio = 1, giving -10 log10 2 = -3.0103 dB. The high-pass form uses 1/ratio.
double butterworth4Db (double f, double fc, double rate, bool high)
{
    const double ratio = std::tan (pi * f / rate) / std::tan (pi * fc / rate);
    return -10.0 * std::log10 (1.0 + std::pow (high ? 1.0 / ratio : ratio, 8.0));
}

// One row of the design table: a label, the frequency to design at, the designer, and the dB
// magnitude it should produce at any frequency.
struct DesignCase
{
    std::string name;
    double designHz;
    std::function<void (BiquadSection (&)[2], double rate, double hz)> design; // second section stays identity unless used
    std::function<double (double f, double f0, double rate)> expectedDb;
};

// Builds a fresh table on every call, so each test gets its own designer and prototype closures.
std::vector<DesignCase> designCases()
{
    // Adapts a one-section designer to the two-section signature by writing only s[0]; s[1] keeps
    // its default-constructed state.
    auto single = [] (std::function<void (BiquadSection&, double, double)> d) {
        return [d] (BiquadSection (&s)[2], double rate, double hz) { d (s[0], rate, hz); };
    };
    // Binds a prototype so its expected dB depends only on f, f0 and rate.
    auto proto = [] (Analog h) { return [h] (double f, double f0, double rate) { return prototypeDb (h, f, f0, rate); }; };

    return {
        { "peaking +6 dB Q 1", 1000.0, single ([] (auto& s, double r, double f) { makePeakingEq (s, r, f, 6.0, 1.0); }), proto (peaking (6.0, 1.0)) },
        { "peaking -12 dB Q 0.7", 100.0, single ([] (auto& s, double r, double f) { makePeakingEq (s, r, f, -12.0, 0.7); }), proto (peaking (-12.0, 0.7)) },
        { "low shelf +6 dB S 1", 200.0, single ([] (auto& s, double r, double f) { makeShelf (s, r, f, 6.0, 1.0, false); }), proto (shelf (6.0, 1.0, false)) },
        { "low shelf -3 dB S 0.5", 80.0, single ([] (auto& s, double r, double f) { makeShelf (s, r, f, -3.0, 0.5, false); }), proto (shelf (-3.0, 0.5, false)) },
        { "high shelf -8 dB S 0.5", 5000.0, single ([] (auto& s, double r, double f) { makeShelf (s, r, f, -8.0, 0.5, true); }), proto (shelf (-8.0, 0.5, true)) },
        { "high shelf +2.5 dB S 1", 12000.0, single ([] (auto& s, double r, double f) { makeShelf (s, r, f, 2.5, 1.0, true); }), proto (shelf (2.5, 1.0, true)) },
        { "low-pass Q 0.7071", 1000.0, single ([] (auto& s, double r, double f) { designPassBiquad (s, r, f, false, std::sqrt (0.5)); }), proto (lowPass (std::sqrt (0.5))) },
        { "low-pass Q 2", 2000.0, single ([] (auto& s, double r, double f) { designPassBiquad (s, r, f, false, 2.0); }), proto (lowPass (2.0)) },
        { "high-pass Q 0.5", 100.0, single ([] (auto& s, double r, double f) { designPassBiquad (s, r, f, true, 0.5); }), proto (highPass (0.5)) },
        { "band-pass Q 3", 2000.0, single ([] (auto& s, double r, double f) { designBandPassBiquad (s, r, f, 3.0); }), proto (bandPass (3.0)) },
        { "band-pass Q 0.7", 300.0, single ([] (auto& s, double r, double f) { designBandPassBiquad (s, r, f, 0.7); }), proto (bandPass (0.7)) },
        { "Butterworth 4 low-pass", 1000.0, [] (auto& s, double r, double f) { designButterworth4 (s, r, f, false); },
          [] (double f, double f0, double r) { return butterworth4Db (f, f0, r, false); } },
        { "Butterworth 4 high-pass", 120.0, [] (auto& s, double r, double f) { designButterworth4 (s, r, f, true); },
          [] (double f, double f0, double r) { return butterworth4Db (f, f0, r, true); } },
    };
}

// The magnitude of the series pair is the product of the two complex responses, converted to dB.
double cascadeDb (const BiquadSection (&s)[2], double f, double rate)
{
    return 20.0 * std::log10 (std::abs (response::of (s[0], f, rate) * response::of (s[1], f, rate)));
}
} // namespace

TEST (FilterPrimitives, NormalisePercentMapsAndClamps)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        float value, fallback, expected;
    };

    // Non-finite inputs give the fallback. Finite inputs are clamped to 0..100 and scaled by 0.01,
    // so -5 gives 0, 250 gives 1 and 37.5 gives 37.5f x 0.01f. -0.0 compares equal to 0.0.
    const Case cases[] = {
        { inf, 0.5f, 0.5f }, { -inf, 0.5f, 0.5f }, { nan, 0.5f, 0.5f }, { nan, 0.0f, 0.0f }, { inf, 0.0f, 0.0f },
        { -5.0f, 0.5f, 0.0f }, { -0.0f, 0.5f, 0.0f }, { 0.0f, 0.5f, 0.0f }, { 100.0f, 0.5f, 1.0f },
        { 250.0f, 0.5f, 1.0f }, { 37.5f, 0.5f, 37.5f * 0.01f }, { 50.0f, 0.0f, 50.0f * 0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "value " << c.value << ", fallback " << c.fallback);
        EXPECT_EQ (normalisePercent (c.value, c.fallback), c.expected);
    }

    // The double form multiplies in double and falls back to 0.
    struct DoubleCase
    {
        double value, expected;
    };

    // The double overload takes no fallback argument; every non-finite input gives 0.
    const DoubleCase doubleCases[] = {
        { std::numeric_limits<double>::infinity(), 0.0 }, { -std::numeric_limits<double>::infinity(), 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0 }, { -5.0, 0.0 }, { 100.0, 1.0 }, { 250.0, 1.0 },
        { 37.5, 37.5 * 0.01 }, { 12.3, 12.3 * 0.01 },
    };

    for (const auto& c : doubleCases)
    {
        SCOPED_TRACE (testing::Message() << "double value " << c.value);
        EXPECT_EQ (normalisePercent (c.value), c.expected);
    }

    // Single-precision product, not a rounded double one.
    EXPECT_EQ (normalisePercent (12.3f, 0.0f), 12.3f * 0.01f);
    // The float product 12.3f x 0.01f, widened to double, differs from the double product 12.3 x
    // 0.01. This shows the float form really computes in single precision.
    EXPECT_NE (static_cast<double> (normalisePercent (12.3f, 0.0f)), normalisePercent (12.3));
}

TEST (FilterPrimitives, SmoothStepCurve)
{
    struct Case
    {
        double x, expected;
    };

    // The values follow 3x² - 2x³, clamped outside 0..1. For example, 0.25 gives 0.1875 - 0.03125
    // = 0.15625. All expected values are exact binary fractions, so exact equality holds for both
    // float and double.
    const Case cases[] = { { -1.0, 0.0 }, { 0.0, 0.0 }, { 0.25, 0.15625 }, { 0.5, 0.5 },
                           { 0.75, 0.84375 }, { 1.0, 1.0 }, { 2.0, 1.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "x " << c.x);
        EXPECT_EQ (smoothStep (c.x), c.expected);
        EXPECT_EQ (smoothStep (static_cast<float> (c.x)), static_cast<float> (c.expected));
    }
}

TEST (FilterPrimitives, DesignsMatchTheirAnaloguePrototypes)
{
    // Every design is the bilinear transform of its prototype pre-warped at the design frequency,
    // so the magnitude must agree at every frequency, from near DC to near Nyquist.
    const double frequencies[] = { 10.0, 31.5, 80.0, 100.0, 120.0, 200.0, 300.0, 707.0, 1000.0,
                                   2000.0, 3150.0, 5000.0, 8000.0, 12000.0, 16000.0, 19000.0 };

    // At 44.1 kHz the top test frequency of 19 kHz lies close to Nyquist, where the warping is
    // strongest.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : designCases())
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << c.designHz << " Hz, rate " << rate);
            BiquadSection sections[2];
            // Fresh sections for each case, so no earlier design or state carries over.
            c.design (sections, rate, c.designHz);

            for (double f : frequencies)
            {
                SCOPED_TRACE (testing::Message() << f << " Hz");
                EXPECT_NEAR (cascadeDb (sections, f, rate), c.expectedDb (f, c.designHz, rate), exactDb);
            }
        }
    }
}

TEST (FilterPrimitives, KnownGainsAtChosenFrequencies)
{
    // Anchor values an engineer checks by hand, at 48 kHz.
    const double rate = 48000.0;
    // One section reused: each designer overwrites its coefficients before the next checks.
    BiquadSection s;

    makePeakingEq (s, rate, 1000.0, 6.0, 1.0);
    EXPECT_NEAR (response::dbOf (s, 1000.0, rate), 6.0, exactDb);
    EXPECT_NEAR (response::dbOf (s, 20.0, rate), 0.0, 0.01);

    makeShelf (s, rate, 200.0, 6.0, 1.0, false);
    EXPECT_NEAR (response::dbOf (s, 0.0, rate), 6.0, exactDb); // full shelf gain at DC
    EXPECT_NEAR (response::dbOf (s, 200.0, rate), 3.0, exactDb); // half of it at the corner
    EXPECT_NEAR (response::dbOf (s, 24000.0, rate), 0.0, exactDb);

    makeShelf (s, rate, 5000.0, -8.0, 0.5, true);
    EXPECT_NEAR (response::dbOf (s, 0.0, rate), 0.0, exactDb);
    EXPECT_NEAR (response::dbOf (s, 5000.0, rate), -4.0, exactDb);
    EXPECT_NEAR (response::dbOf (s, 24000.0, rate), -8.0, exactDb);

    designPassBiquad (s, rate, 1000.0, false, std::sqrt (0.5));
    // With Q = 1/sqrt(2), the prototype's magnitude at s = j equals q, i.e. 0.7071 or -3.0103 dB.
    EXPECT_NEAR (response::dbOf (s, 1000.0, rate), -3.0103, 1.0e-4);
    EXPECT_NEAR (response::dbOf (s, 0.0, rate), 0.0, exactDb);

    designPassBiquad (s, rate, 2000.0, false, 2.0);
    EXPECT_NEAR (response::dbOf (s, 2000.0, rate), 20.0 * std::log10 (2.0), exactDb); // |H(f0)| = Q

    designPassBiquad (s, rate, 100.0, true, 0.5);
    // The high-pass magnitude at its corner is also q: 0.5 gives -6.0206 dB.
    EXPECT_NEAR (response::dbOf (s, 100.0, rate), -6.0206, 1.0e-4);
    EXPECT_NEAR (response::dbOf (s, 24000.0, rate), 0.0, exactDb);

    BiquadSection pair[2];
    designButterworth4 (pair, rate, 1000.0, false);
    EXPECT_NEAR (cascadeDb (pair, 1000.0, rate), -3.0103, 1.0e-4);
    EXPECT_NEAR (cascadeDb (pair, 500.0, rate), 0.0, 0.02); // maximally flat below the corner

    designButterworth4 (pair, rate, 120.0, true);
    EXPECT_NEAR (cascadeDb (pair, 120.0, rate), -3.0103, 1.0e-4);
}

TEST (FilterPrimitives, BandPassHasUnityGainAndZeroPhaseAtItsCentre)
{
    // 27 combinations of rate, centre and Q.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (double centre : { 150.0, 1000.0, 6000.0 })
            for (double q : { 0.5, 1.0, 4.0 })
            {
                SCOPED_TRACE (testing::Message() << "rate " << rate << ", centre " << centre << ", Q " << q);
                BiquadSection s;
                designBandPassBiquad (s, rate, centre, q);

                const auto h = response::of (s, centre, rate);
                // Checked on the complex response directly, so both unity gain and zero phase are
                // covered.
                EXPECT_NEAR (h.real(), 1.0, 1.0e-9);
                EXPECT_NEAR (h.imag(), 0.0, 1.0e-9);

                // The same through the processing step: a sine at the centre comes out unchanged
                // in level and phase once the transient has died away.
                const int n = (int) (2.0 * rate);
                // Two seconds of sine at half amplitude; the band-pass is fed in double and its
                // output stored as float.
                const auto x = signals::sine (centre, rate, n, 0.5);
                std::vector<float> y ((size_t) n);

                for (int i = 0; i < n; ++i)
                    y[(size_t) i] = static_cast<float> (s.process (x[(size_t) i]));

                // The first half is discarded so the start-up transient does not bias the measured
                // amplitude and phase.
                const int skip = n / 2;
                const auto in = measures::component (x.data() + skip, n - skip, centre, rate);
                const auto out = measures::component (y.data() + skip, n - skip, centre, rate);
                EXPECT_NEAR (measures::gainToDb (out.amplitude / in.amplitude), 0.0, 0.001);
                // remainder wraps the phase difference into [-pi, pi], so a difference that is a
                // whole turn still counts as zero.
                EXPECT_NEAR (std::remainder (out.phaseRadians - in.phaseRadians, 2.0 * pi), 0.0, 1.0e-3);
            }
}

TEST (FilterPrimitives, ProcessIsTheSecondOrderDifferenceEquation)
{
    // Transposed direct form II must give the same output as the direct-form difference equation
    // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
    BiquadSection s;
    // A high-gain, narrow peaking section gives non-trivial values for all five coefficients.
    makePeakingEq (s, 48000.0, 3000.0, 9.0, 2.5);

    const auto x = signals::whiteNoise (2000, 1.0, 7u);
    // History of the reference difference equation, kept in double alongside the section's own
    // state.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    for (float xf : x)
    {
        const double xn = xf;
        const double expected = s.b0 * xn + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
        const double y = s.process (xn);
        ASSERT_NEAR (y, expected, 1.0e-12);
        x2 = x1; x1 = xn;
        // The history takes the reference output, not the tested one, so the reference recursion
        // never depends on the values under test.
        y2 = y1; y1 = expected;
    }
}

TEST (FilterPrimitives, FrequencyIsLimitedToPoint45OfTheRate)
{
    // A request above 0.45 x rate is designed at exactly 0.45 x rate (there is no lower limit).
    struct Limit
    {
        double rate, above, limit, below;
    };

    // Each limit is 0.45 x rate: 21600, 19845 and 43200 Hz. The 96 kHz request of 60 kHz is even
    // beyond Nyquist.
    const Limit limits[] = { { 48000.0, 22000.0, 21600.0, 21000.0 }, { 44100.0, 21000.0, 19845.0, 19000.0 },
                             { 96000.0, 60000.0, 43200.0, 40000.0 } };

    for (const auto& l : limits)
        for (const auto& c : designCases())
        {
            SCOPED_TRACE (testing::Message() << c.name << " at rate " << l.rate);
            BiquadSection above[2], atLimit[2], below[2];
            c.design (above, l.rate, l.above);
            c.design (atLimit, l.rate, l.limit);
            c.design (below, l.rate, l.below);

            // Both sections are compared for every case, so single designs also show their
            // untouched second section as equal.
            for (int i = 0; i < 2; ++i)
            {
                EXPECT_EQ (above[i].b0, atLimit[i].b0);
                EXPECT_EQ (above[i].b1, atLimit[i].b1);
                EXPECT_EQ (above[i].b2, atLimit[i].b2);
                EXPECT_EQ (above[i].a1, atLimit[i].a1);
                EXPECT_EQ (above[i].a2, atLimit[i].a2);
            }

            // ... while a frequency below the limit is designed where asked.
            EXPECT_NE (below[0].a1, atLimit[0].a1);
        }
}

TEST (FilterPrimitives, ZeroGainEqualisersAreIdentity)
{
    for (double f : { 40.0, 1000.0, 15000.0 })
    {
        SCOPED_TRACE (testing::Message() << f << " Hz");
        BiquadSection peak, low, high;
        // At 0 dB, A = 1 makes each prototype's numerator equal its denominator, so after
        // normalising b0 = 1, b1 = a1 and b2 = a2.
        makePeakingEq (peak, 48000.0, f, 0.0, 0.8);
        makeShelf (low, 48000.0, f, 0.0, 1.0, false);
        makeShelf (high, 48000.0, f, 0.0, 0.6, true);

        for (const BiquadSection* s : { &peak, &low, &high })
        {
            EXPECT_EQ (s->b0, 1.0);
            EXPECT_DOUBLE_EQ (s->b1, s->a1);
            EXPECT_DOUBLE_EQ (s->b2, s->a2);
        }

        // Audio passes unchanged (to double rounding).
        const auto x = signals::whiteNoise (512, 1.0, 3u);
        for (float v : x)
            ASSERT_NEAR (peak.process (v), v, 1.0e-12);
    }

    // A section that was never designed is the identity too.
    BiquadSection fresh;
    // Both inputs are exactly representable, so the identity holds bit for bit.
    EXPECT_EQ (fresh.process (0.75), 0.75);
    EXPECT_EQ (fresh.process (-0.25), -0.25);
}

TEST (FilterPrimitives, OnlyTheEqualiserDesignersClearState)
{
    struct StateCase
    {
        const char* name;
        std::function<void (BiquadSection&)> design;
        bool clears;
    };

    // The three equaliser designers are expected to zero s1 and s2. The pass and band-pass
    // designers change only the coefficients and keep the running state.
    const StateCase cases[] = {
        { "peaking", [] (auto& s) { makePeakingEq (s, 48000.0, 500.0, 3.0, 1.0); }, true },
        { "low shelf", [] (auto& s) { makeShelf (s, 48000.0, 500.0, 3.0, 1.0, false); }, true },
        { "high shelf", [] (auto& s) { makeShelf (s, 48000.0, 500.0, 3.0, 1.0, true); }, true },
        { "pass", [] (auto& s) { designPassBiquad (s, 48000.0, 500.0, true, 0.7); }, false },
        { "band-pass", [] (auto& s) { designBandPassBiquad (s, 48000.0, 500.0, 0.7); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BiquadSection s;
        // Ten unit samples through a low-pass leave both state variables non-zero; the asserts
        // below make sure of this before any design is checked.
        designPassBiquad (s, 48000.0, 2000.0, false, 0.7);
        for (int i = 0; i < 10; ++i)
            s.process (1.0);

        const double s1 = s.s1, s2 = s.s2;
        ASSERT_NE (s1, 0.0);
        ASSERT_NE (s2, 0.0);

        // The design under test is applied to the primed section in place.
        c.design (s);
        EXPECT_EQ (s.s1, c.clears ? 0.0 : s1);
        EXPECT_EQ (s.s2, c.clears ? 0.0 : s2);
    }

    BiquadSection pair[2];
    designButterworth4 (pair, 48000.0, 3000.0, true);
    for (int i = 0; i < 10; ++i)
        pair[1].process (pair[0].process (0.5));

    // Copies of both sections taken before the redesign, to compare their state afterwards.
    const BiquadSection before[2] = { pair[0], pair[1] };
    // A different type and corner, but the state of both sections is expected to carry over
    // unchanged.
    designButterworth4 (pair, 48000.0, 1000.0, false);

    for (int i = 0; i < 2; ++i)
    {
        ASSERT_NE (before[i].s1, 0.0);
        EXPECT_EQ (pair[i].s1, before[i].s1);
        EXPECT_EQ (pair[i].s2, before[i].s2);
    }
}
