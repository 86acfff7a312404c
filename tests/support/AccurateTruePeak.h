#pragma once

#include <vector>

// A true-peak meter accurate enough to judge a ceiling to a hundredth of a decibel, written for
// the tests independently of the engine's detector and of libebur128 (whose 4x interpolator
// reads up to some tenths of a decibel low on bright material).
//
// Each channel is interpolated to 32 times its rate by a 4096-tap windowed sinc (128 taps per
// phase, Kaiser window, beta 10: pass band flat within 1e-4 dB up to 0.47 of the rate, and
// more than 90 dB down from 0.53 of it), and the largest interpolated magnitude is refined by a
// parabola through its two neighbours, so the reading is within about 0.001 dB of the
// band-limited waveform's peak for content up to 0.47 of the rate.
//
// The signal is taken as it is, not as zero-padded: stretches within `edgeSamples` of either
// end, where the interpolator would need samples from outside the run, are not evaluated (a cut
// at full level would otherwise read as an overshoot that the signal does not have).
namespace accurate
{
constexpr int oversampling = 32;
constexpr int tapsPerPhase = 128;
constexpr int edgeSamples = tapsPerPhase / 2;

// Largest true peak of the two channels, linear.
double truePeak (const std::vector<float>& left, const std::vector<float>& right);

// The same for one channel.
double truePeak (const std::vector<float>& samples);

// Largest true peak of the instants from sample `begin` up to (not including) sample `end`: the
// interpolated points between sample n and n + 1 count as n's. The samples around the stretch
// take part in the interpolation, so a stretch cut out of a longer run is judged as it sounds
// within it.
double truePeak (const std::vector<float>& samples, int begin, int end);
double truePeak (const std::vector<float>& left, const std::vector<float>& right, int begin, int end);
} // namespace accurate
