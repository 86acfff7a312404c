/*
 * Implements the percent mappings, the one-pole and ease helpers, and the cookbook biquad
 * designers. Every designer first calls designAngle, which clamps the frequency to 0.45 x rate and
 * returns the cosine and sine of the digital angle. It then calls store, which normalises all
 * coefficients by a0. The peaking and shelf designers also clear the section's state. The pass,
 * band-pass and Butterworth designers rewrite only coefficients, so a running filter can be
 * retuned without losing its state.
 */
#include "engine/FilterPrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Designs stay below 0.45 x rate so that pre-warping never approaches Nyquist.
struct DesignAngle
{
    double cosW, sinW;
};

DesignAngle designAngle (double sampleRate, double frequencyHz) noexcept
{
    // Example: 30 kHz at a 48 kHz rate is clamped to 0.45 x 48000 = 21.6 kHz.
    const double f = std::min (0.45 * sampleRate, frequencyHz);
    const double w = f * twoPi / sampleRate;
    return { std::cos (w), std::sin (w) };
}

void store (BiquadSection& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // Dividing by a0 gives the form BiquadSection::process expects, where a0 is implied to be 1.
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}
} // namespace

float normalisePercent (float value, float fallback) noexcept
{
    if (! std::isfinite (value))
        return fallback;

    const float v = value * 0.01f;
    // Example: 150 gives 1.5, which clamps to 1; -20 gives -0.2, which clamps to 0.
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

double normalisePercent (double value) noexcept
{
    if (! std::isfinite (value))
        return 0.0;

    const double v = value * 0.01;
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double onePoleCoefficient (double seconds, double rate) noexcept
{
    // Example: 0.005 s at 48 kHz gives 1 - exp(-1/240), about 0.00416 per sample.
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}

float smoothStep (float x) noexcept
{
    // Clamping first matters because the cubic is not monotone outside 0..1 (t = 1.5 gives 0).
    // Inside the range, x = 0.25 gives 0.15625 and x = 0.5 gives 0.5.
    const float t = x < 0.0f ? 0.0f : std::min (1.0f, x);
    return t * t * (3.0f - 2.0f * t);
}

double smoothStep (double x) noexcept
{
    const double t = x < 0.0 ? 0.0 : std::min (1.0, x);
    return t * t * (3.0 - 2.0 * t);
}

void makePeakingEq (BiquadSection& section, double sampleRate, double frequencyHz, double gainDb, double q) noexcept
{
    const auto [c, s] = designAngle (sampleRate, frequencyHz);
    // A is the square root of the linear gain: +6 dB gives 10^0.15, about 1.41.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double alpha = s / (2.0 * q);

    store (section, 1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
    // A peaking section that is redesigned while running restarts from silence.
    section.clearState();
}

void makeShelf (BiquadSection& section, double sampleRate, double frequencyHz, double gainDb, double slope,
                bool highShelf) noexcept
{
    const auto [c, s] = designAngle (sampleRate, frequencyHz);
    const double A = std::pow (10.0, gainDb / 40.0);
    // With slope 1 the bracket reduces to 0 + 2, so alpha becomes s / sqrt(2).
    const double alpha = (s / 2.0) * std::sqrt ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;

    if (highShelf)
        store (section,
               A * ((A + 1.0) + (A - 1.0) * c + twoSqrtAAlpha),
               -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
               A * ((A + 1.0) + (A - 1.0) * c - twoSqrtAAlpha),
               (A + 1.0) - (A - 1.0) * c + twoSqrtAAlpha,
               2.0 * ((A - 1.0) - (A + 1.0) * c),
               (A + 1.0) - (A - 1.0) * c - twoSqrtAAlpha);
    else
        store (section,
               A * ((A + 1.0) - (A - 1.0) * c + twoSqrtAAlpha),
               2.0 * A * ((A - 1.0) - (A + 1.0) * c),
               A * ((A + 1.0) - (A - 1.0) * c - twoSqrtAAlpha),
               (A + 1.0) + (A - 1.0) * c + twoSqrtAAlpha,
               -2.0 * ((A - 1.0) + (A + 1.0) * c),
               (A + 1.0) + (A - 1.0) * c - twoSqrtAAlpha);

    section.clearState();
}

void designPassBiquad (BiquadSection& section, double sampleRate, double cutoffHz, bool highPass, double q) noexcept
{
    const auto [c, s] = designAngle (sampleRate, cutoffHz);
    const double alpha = s / (2.0 * q);

    // The high-pass numerator sums to 0, so DC is blocked. The low-pass numerator's alternating
    // sum is 0, so Nyquist is blocked.
    if (highPass)
        store (section, (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    else
        store (section, (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void designBandPassBiquad (BiquadSection& section, double sampleRate, double centreHz, double q) noexcept
{
    const auto [c, s] = designAngle (sampleRate, centreHz);
    const double alpha = s / (2.0 * q);

    // With b1 = 0 and b2 = -b0 there are zeros at both DC and Nyquist.
    store (section, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void designButterworth4 (BiquadSection (&sections)[2], double sampleRate, double cutoffHz, bool highPass) noexcept
{
    // Q of the two pole pairs of a 4th-order Butterworth filter: 1 / (2 cos(pi/8)), 1 / (2 cos(3 pi/8)).
    designPassBiquad (sections[0], sampleRate, cutoffHz, highPass, 0.541196100146197);
    // Both sections share the cutoff and differ only in Q; in series they give the maximally flat
    // 4th-order response.
    designPassBiquad (sections[1], sampleRate, cutoffHz, highPass, 1.3065629648763766);
}
