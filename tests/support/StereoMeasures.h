#pragma once

#include "support/Signals.h"

#include <vector>

// Comparisons of a stage's stereo output with its input.
namespace measures
{
// True when both channels of `a` and `b` hold the same bits from sample `from` on (and the two
// signals have the same length).
bool bitIdentical (const signals::Stereo& a, const signals::Stereo& b, int from = 0);

// The gain (dB) a stage applied at each sample in from..to-1, for a stage that applies one gain
// to both channels. Read from whichever channel is larger at that sample, so on a quadrature
// tone (sine left, cosine right) every sample gives a well-conditioned reading.
std::vector<double> gainDbPerSample (const signals::Stereo& in, const signals::Stereo& out, int from, int to);

// Ratio (dB) of the output's RMS to the input's over the last `numSamples`, both channels
// together.
double gainDbOverLast (const signals::Stereo& in, const signals::Stereo& out, int numSamples);
} // namespace measures
