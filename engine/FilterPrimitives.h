#pragma once

// Small shared building blocks of the chain: the percent mapping, an ease curve, one
// double-precision biquad section and its designers (audio-EQ cookbook forms, bilinear transform
// with pre-warping). Nothing here allocates; the designers run in prepare, the rest per sample
// or per block.

// One second-order section in transposed direct form II; coefficients already divided by a0.
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    inline double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clearState() noexcept { s1 = s2 = 0.0; }
};

// 0..100 % to 0..1 in single precision; a non-finite value gives `fallback`.
float normalisePercent (float value, float fallback) noexcept;

// 0..100 % to 0..1 in double precision; a non-finite value gives 0.
double normalisePercent (double value) noexcept;

// Coefficient k of the one-pole smoother y += (target - y) * k for a time constant of `seconds`
// at `rate` updates per second: 1 - exp(-1 / (seconds * rate)), in double precision.
double onePoleCoefficient (double seconds, double rate) noexcept;

// The same, stored in single precision for the stages that smooth in float.
inline float onePoleCoefficientF (double seconds, double rate) noexcept
{
    return static_cast<float> (onePoleCoefficient (seconds, rate));
}

// A 6 dB wide soft knee around x = 0, where x is the level in dB above a compressor's
// threshold: 0 below -3 dB, x above +3 dB, and the quadratic (x + 3)^2 / 12 between.
inline float softKneeDb (float x) noexcept
{
    if (x <= -3.0f)
        return 0.0f;

    if (x < 3.0f)
        return (x + 3.0f) * (x + 3.0f) / 12.0f;

    return x;
}

// Cubic ease t*t*(3 - 2t) of x clamped to 0..1.
float smoothStep (float x) noexcept;
double smoothStep (double x) noexcept;

// Peaking equaliser. Clears the section's state.
void makePeakingEq (BiquadSection& section, double sampleRate, double frequencyHz, double gainDb, double q) noexcept;

// Low shelf (highShelf false) or high shelf with shelf slope `slope`. Clears the section's state.
void makeShelf (BiquadSection& section, double sampleRate, double frequencyHz, double gainDb, double slope,
                bool highShelf) noexcept;

// Second-order low- or high-pass. Writes coefficients only; a running section keeps its state.
void designPassBiquad (BiquadSection& section, double sampleRate, double cutoffHz, bool highPass, double q) noexcept;

// Second-order band-pass with a 0 dB peak. Writes coefficients only.
void designBandPassBiquad (BiquadSection& section, double sampleRate, double centreHz, double q) noexcept;

// 4th-order Butterworth low- or high-pass as two sections in series. Writes coefficients only.
void designButterworth4 (BiquadSection (&sections)[2], double sampleRate, double cutoffHz, bool highPass) noexcept;
