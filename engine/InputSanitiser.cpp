#include "engine/InputSanitiser.h"

#include <algorithm>
#include <cmath>

namespace
{
// Highest guard cutoff: well above the audible band, yet below the Nyquist frequency of every
// rate the guard runs at (88.2 kHz and up).
constexpr float guardMaxCutoffHz = 32000.0f;

// The guard runs from 88.2 kHz (twice 44.1 kHz) up; below that the Nyquist frequency already sits
// at the top of the audible band and there is no ultrasonic band to remove.
constexpr double guardMinRate = 88200.0;

// Quality factors of the three pole pairs of a 6th-order Butterworth low-pass,
// 1 / (2 sin((2k - 1) pi / 12)) for k = 3, 2, 1: lowest Q first.
constexpr float guardQ[3] = { 0.5176381f, 0.70710677f, 1.9318516f };

// Largest magnitude let through: far beyond any real programme (+36 dBFS), small enough that no
// later stage overflows or saturates its detectors on a broken host buffer.
constexpr float sampleLimit = 64.0f;

double usableRate (double sampleRate) noexcept
{
    // A rate that is not finite would design NaN filters that no sanitising can undo; treat it
    // like a missing rate.
    if (! std::isfinite (sampleRate))
        return 48000.0;

    return std::max (sampleRate, 1.0);
}
} // namespace

void InputSanitiser::prepare (double sampleRate)
{
    const double fs = usableRate (sampleRate);

    // Pole of a one-pole high-pass with its corner at 0.5 Hz: exp(-2 pi 0.5 / fs).
    const auto coefficient = static_cast<float> (std::exp (-juce::MathConstants<double>::pi / fs));

    for (auto& blocker : dcBlockers)
        blocker.coefficient = coefficient;

    guardEnabled = fs >= guardMinRate;

    if (guardEnabled)
    {
        const auto cutoff = std::min (static_cast<float> (0.45 * fs), guardMaxCutoffHz);

        for (int section = 0; section < 3; ++section)
        {
            auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (fs, cutoff, guardQ[section]);
            guardLowPass[0][section].coefficients = coefficients;
            guardLowPass[1][section].coefficients = coefficients;
        }
    }

    reset();
}

void InputSanitiser::reset() noexcept
{
    for (auto& blocker : dcBlockers)
    {
        blocker.previousInput = 0.0f;
        blocker.previousOutput = 0.0f;
    }

    for (auto& channel : guardLowPass)
        for (auto& section : channel)
            section.reset();
}

namespace
{
// Adds the kind of repair of sample i to its flags; the flags are cleared only on a block's first
// repair, so clean blocks never touch them.
void markRepaired (std::uint8_t* repaired, int numSamples, int i, int repairsSoFar, std::uint8_t kind) noexcept
{
    if (repaired == nullptr)
        return;

    if (repairsSoFar == 0)
        std::fill (repaired, repaired + numSamples, std::uint8_t { 0 });

    repaired[i] |= kind;
}
} // namespace

int InputSanitiser::process (juce::AudioBuffer<float>& buffer, std::uint8_t* repaired) noexcept
{
    if (buffer.getNumChannels() < 2)
        return 0;

    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    int repairs = 0;

    // The channels share no state, so each runs through its whole block in turn with its
    // blocker state held in registers.
    for (int channel = 0; channel < 2; ++channel)
    {
        float* samples = buffer.getWritePointer (channel);
        auto& blocker = dcBlockers[channel];
        auto* sections = guardEnabled ? guardLowPass[channel] : nullptr;

        const float coefficient = blocker.coefficient;
        float x1 = blocker.previousInput;
        float y1 = blocker.previousOutput;

        // A sample that is not finite or beyond the limit (NaN fails the comparison) needs
        // repair. A quick look first: a clean block takes the plain loops below.
        bool needsRepair = false;
        for (int i = 0; i < numSamples; ++i)
            needsRepair |= ! (std::abs (samples[i]) <= sampleLimit);

        if (needsRepair)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                float x = samples[i];

                if (! std::isfinite (x))
                {
                    // A 0 in place of the broken sample, filtered and remembered like any 0.
                    markRepaired (repaired, numSamples, i, repairs++, zeroedRepair);
                    x = 0.0f;
                }
                else if (std::abs (x) > sampleLimit)
                {
                    // Passes on clamped through the blocker's present state; neither the
                    // blocker nor the guard remembers it.
                    markRepaired (repaired, numSamples, i, repairs++, clampedRepair);
                    samples[i] = (std::clamp (x, -sampleLimit, sampleLimit) - x1) + y1 * coefficient;
                    continue;
                }

                float y = (x - x1) + y1 * coefficient;
                x1 = x;
                y1 = y;

                if (sections != nullptr)
                {
                    y = sections[0].processSample (y);
                    y = sections[1].processSample (y);
                    y = sections[2].processSample (y);
                }

                samples[i] = y;
            }
        }
        else if (sections != nullptr)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];
                float y = (x - x1) + y1 * coefficient;
                x1 = x;
                y1 = y;

                y = sections[0].processSample (y);
                y = sections[1].processSample (y);
                samples[i] = sections[2].processSample (y);
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];
                const float y = (x - x1) + y1 * coefficient;
                x1 = x;
                y1 = y;
                samples[i] = y;
            }
        }

        blocker.previousInput = x1;
        blocker.previousOutput = y1;
    }

    return repairs;
}
