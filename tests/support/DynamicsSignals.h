#pragma once

#include "support/Signals.h"

#include <cstdint>
#include <vector>

// Programmes for level-dependent stages (compressors, trackers).
namespace signals
{
// Appends `seconds` of a quadrature pair: a sine on the left and a cosine on the right, each with
// a peak of `levelDbfs`, continuing the phase of what is already there. The pair's mean square
// L^2 + R^2 is constant from sample to sample, so a level detector sees a steady level with no
// ripple at twice the tone frequency.
void appendQuadratureTone (Stereo& signal, double sampleRate, double seconds, double levelDbfs,
                           double frequencyHz = 1000.0);

// Appends `seconds` of digital silence.
void appendSilence (Stereo& signal, double sampleRate, double seconds);

// Stereo pink noise that changes level abruptly every `segmentSeconds`, cycling through
// `rmsLevelsDbfs` (per-channel RMS of each segment). `totalSeconds` long.
Stereo pinkNoiseWithLevelSteps (double sampleRate, double totalSeconds, double segmentSeconds,
                                const std::vector<double>& rmsLevelsDbfs, std::uint32_t seed);
} // namespace signals
