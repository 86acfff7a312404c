#pragma once

#include "support/Signals.h"

#include <cstdint>

// Programme-like test material for stages that shape peaks: a dense synthetic mix of kick-like
// low bursts, broadband stereo noise and bright transients, deterministic for a given seed.
namespace signals
{
// Kick every 0.5 s (a sine sweeping from 150 Hz down to 50 Hz with a 120 ms decay, identical on
// both channels), independent pink noise on each channel, and a bright, short noise transient
// every 125 ms (high-passed white noise with a 4 ms decay, different per channel). The result is
// scaled so that its sample peak is `peakDbfs`.
Stereo denseMix (double sampleRate, int numSamples, double peakDbfs, std::uint32_t seed);

// Naive (not band-limited) square waves with a sample peak of `peakDbfs`: 997 Hz for the first
// half, then 4999 Hz; the right channel starts a third of a period later. Their steps ring once
// band-limited, which makes them hard for a true-peak ceiling.
Stereo naiveSquareWaves (double sampleRate, int numSamples, double peakDbfs);

// Multiplies both channels by `gain`.
void applyGain (Stereo& signal, double gain);
} // namespace signals
