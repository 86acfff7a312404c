#pragma once

#include <vector>

// Measurements used by the tests to judge audio: levels in dB, peaks, and the amplitude and
// phase of one frequency component (by correlation with a sine and a cosine).
namespace measures
{
double gainToDb (double gain);

double peak (const float* samples, int numSamples);
double peak (const std::vector<float>& samples);

double rms (const float* samples, int numSamples);
double rms (const std::vector<float>& samples);

struct Component
{
    double amplitude;
    double phaseRadians; // of a sine: x = amplitude * sin(w n + phase)
};

// Amplitude and phase of the component at `frequencyHz`, measured over a whole number of
// periods where possible. Accurate for steady sines measured over many periods.
Component component (const float* samples, int numSamples, double frequencyHz, double sampleRate);

// Largest absolute difference between two sample runs.
double maxAbsDifference (const float* a, const float* b, int numSamples);

// Delay (in samples, 0..maxLag) at which `output` best matches `input`, by cross-correlation.
int bestLag (const std::vector<float>& input, const std::vector<float>& output, int maxLag);
} // namespace measures
