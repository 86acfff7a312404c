#pragma once

#include <complex>

// Frequency responses for the tests, without processing any audio:
// - the exact response of a designed section, evaluated from its coefficients, for comparing
//   designs with the responses they are meant to have;
// - analytic magnitudes of the filter shapes the engine designs, from their textbook prototypes
//   rather than the engine's coefficients, so that tests can predict band levels independently
//   of the code under test.
namespace response
{
// H(e^jw) of b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2 at `frequencyHz`.
std::complex<double> biquad (double b0, double b1, double b2, double a1, double a2, double frequencyHz,
                             double sampleRate);

// Magnitude of the same in dB (minus infinity at an exact zero).
double biquadDb (double b0, double b1, double b2, double a1, double a2, double frequencyHz, double sampleRate);

// Anything with fields b0, b1, b2, a1, a2 (such as a BiquadSection).
template <typename Section>
std::complex<double> of (const Section& s, double frequencyHz, double sampleRate)
{
    return biquad (s.b0, s.b1, s.b2, s.a1, s.a2, frequencyHz, sampleRate);
}

template <typename Section>
double dbOf (const Section& s, double frequencyHz, double sampleRate)
{
    return biquadDb (s.b0, s.b1, s.b2, s.a1, s.a2, frequencyHz, sampleRate);
}

// Power gain |H|^2 at `frequencyHz` of an N-th order Butterworth low- or high-pass made by the
// bilinear transform with the cutoff pre-warped (the cookbook sections in series):
// 1 / (1 + W^(2N)), with W = tan(pi f / rate) / tan(pi fc / rate) for a low-pass and its
// reciprocal for a high-pass.
double butterworthPowerGain (double frequencyHz, double cutoffHz, double sampleRate, bool highPass, int order = 4);

// Power gain of a band made of a 4th-order Butterworth high-pass at `lowHz` followed by a
// 4th-order Butterworth low-pass at `highHz`.
double butterworthBandPowerGain (double frequencyHz, double lowHz, double highHz, double sampleRate);
} // namespace response
