/*
 * Generates deterministic test signals: sines computed from their absolute sample index, white and
 * pink noise from a seeded generator, and the stereo forms built from these, with dbToGain turning
 * levels into amplitudes.
 */
#include "support/Signals.h"

#include <cmath>
#include <random>

namespace signals
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
}

std::vector<float> sine (double frequencyHz, double sampleRate, int numSamples, double amplitude, double phaseRadians)
{
    std::vector<float> out ((size_t) numSamples);
    const double step = 2.0 * pi * frequencyHz / sampleRate;

    // Each sample is computed from its index, not by accumulating the phase, so long runs do not
    // drift.
    for (int n = 0; n < numSamples; ++n)
        out[(size_t) n] = static_cast<float> (amplitude * std::sin (step * n + phaseRadians));

    return out;
}

Stereo stereoSine (double frequencyHz, double sampleRate, int numSamples, double amplitude, double phaseRadians)
{
    Stereo s;
    s.left = sine (frequencyHz, sampleRate, numSamples, amplitude, phaseRadians);
    s.right = s.left;
    return s;
}

std::vector<float> whiteNoise (int numSamples, double amplitude, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    std::vector<float> out ((size_t) numSamples);

    // Uniform within plus or minus the amplitude; the same seed gives the same run with the same
    // standard library.
    for (auto& x : out)
        x = static_cast<float> (dist (rng));

    return out;
}

std::vector<float> pinkNoise (int numSamples, double rms, std::uint32_t seed)
{
    // Paul Kellet's economy pink filter on Gaussian white noise: within 0.5 dB of -3 dB/octave
    // from about 10 Hz to near Nyquist at audio rates.
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist (0.0, 1.0);
    std::vector<double> raw ((size_t) numSamples);
    // Filter states; b6 is added to the output before it is updated, so it contributes one sample
    // late.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

    for (auto& y : raw)
    {
        const double white = dist (rng);
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        y = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
    }

    double sum = 0.0;
    for (double y : raw)
        sum += y * y;

    // Scales the whole run so that its RMS equals the requested value; an empty or all-zero run
    // gets a scale of 0, so the output is all zeros.
    const double scale = numSamples > 0 && sum > 0.0 ? rms / std::sqrt (sum / numSamples) : 0.0;
    std::vector<float> out ((size_t) numSamples);

    for (size_t i = 0; i < raw.size(); ++i)
        out[i] = static_cast<float> (raw[i] * scale);

    return out;
}

Stereo stereoPinkNoise (int numSamples, double rms, std::uint32_t seed)
{
    Stereo s;
    s.left = pinkNoise (numSamples, rms, seed);
    // The right channel uses a seed derived from the left's, so the two channels are independent
    // for a given seed.
    s.right = pinkNoise (numSamples, rms, seed * 2654435761u + 1u);
    return s;
}

double dbToGain (double db)
{
    // For example, -6 dB gives about 0.501.
    return std::pow (10.0, db / 20.0);
}

void appendTone (Stereo& signal, double sampleRate, double seconds, double levelDbfs, double frequencyHz)
{
    const auto start = signal.left.size();
    const auto count = (size_t) std::llround (seconds * sampleRate);
    const double amplitude = dbToGain (levelDbfs);
    const double step = 2.0 * pi * frequencyHz / sampleRate;

    signal.left.resize (start + count);
    signal.right.resize (start + count);

    for (size_t i = 0; i < count; ++i)
    {
        // Using the absolute position lets a later call at the same frequency carry the sine on
        // with no jump in phase; both channels get the same sample.
        const auto n = static_cast<double> (start + i);
        const auto x = static_cast<float> (amplitude * std::sin (step * n));
        signal.left[start + i] = x;
        signal.right[start + i] = x;
    }
}
} // namespace signals
