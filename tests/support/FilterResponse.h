#pragma once

// Analytic magnitude responses of the filter shapes the engine designs, computed from their
// textbook prototypes rather than from the engine's coefficients, so that tests can predict
// band levels independently of the code under test.
namespace response
{
// Power gain |H|^2 at `frequencyHz` of an N-th order Butterworth low- or high-pass made by the
// bilinear transform with the cutoff pre-warped (the cookbook sections in series):
// 1 / (1 + W^(2N)), with W = tan(pi f / rate) / tan(pi fc / rate) for a low-pass and its
// reciprocal for a high-pass.
double butterworthPowerGain (double frequencyHz, double cutoffHz, double sampleRate, bool highPass, int order = 4);

// Power gain of a band made of a 4th-order Butterworth high-pass at `lowHz` followed by a
// 4th-order Butterworth low-pass at `highHz`.
double butterworthBandPowerGain (double frequencyHz, double lowHz, double highHz, double sampleRate);
} // namespace response
