#pragma once

#include <complex>

// Exact frequency responses of designed filters, evaluated from their coefficients (no
// processing), for comparing designs with the responses they are meant to have.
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
} // namespace response
