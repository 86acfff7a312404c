#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Test signal generators. Every generator is deterministic (seeded) so that a failing case can
// be reproduced exactly. Samples are float, as the engine processes them.
namespace signals
{
struct Stereo
{
    std::vector<float> left, right;

    int size() const { return static_cast<int> (left.size()); }
    void resize (int n) { left.assign ((size_t) n, 0.0f); right.assign ((size_t) n, 0.0f); }
};

// amplitude x sin(2 pi f n / rate + phase), phase in radians.
std::vector<float> sine (double frequencyHz, double sampleRate, int numSamples, double amplitude = 1.0,
                         double phaseRadians = 0.0);

// The same sine on both channels.
Stereo stereoSine (double frequencyHz, double sampleRate, int numSamples, double amplitude = 1.0,
                   double phaseRadians = 0.0);

// Uniform white noise in -amplitude..amplitude.
std::vector<float> whiteNoise (int numSamples, double amplitude, std::uint32_t seed);

// Pink noise (-3 dB per octave, Voss-McCartney style with a 1/f filter bank), scaled so that
// its RMS equals `rms`.
std::vector<float> pinkNoise (int numSamples, double rms, std::uint32_t seed);

// Independent pink noise on both channels, each with RMS `rms`.
Stereo stereoPinkNoise (int numSamples, double rms, std::uint32_t seed);

// Converts dBFS (peak) to a linear amplitude.
double dbToGain (double db);

// Appends `seconds` of a 1 kHz stereo tone at `levelDbfs` (per-channel peak) to `signal`,
// continuing the phase of what is already there.
void appendTone (Stereo& signal, double sampleRate, double seconds, double levelDbfs, double frequencyHz = 1000.0);
} // namespace signals
