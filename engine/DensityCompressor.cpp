#include "engine/DensityCompressor.h"

#include "engine/FilterPrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
// -120 dB: floor of the mean squares before their logarithms, so silence gives no -inf.
constexpr float silentMeanSquare = 1.0e-12f;

// Full lift at an amount of 1: +6 dB, about a doubling of quiet material.
constexpr float maxLiftDb = 6.0f;
} // namespace

float DensityCompressor::attackCoeffFor (float p) const noexcept
{
    return static_cast<float> (1.0 - std::exp (-1.0 / ((static_cast<double> (p) * 0.019 + 0.001) * sampleRate)));
}

void DensityCompressor::prepare (double newSampleRate) noexcept
{
    if (! std::isfinite (newSampleRate) || newSampleRate < 8000.0)
        newSampleRate = 48000.0;

    sampleRate = newSampleRate;

    levelCoeff = onePoleCoefficientF (0.005, sampleRate);
    fastReleaseCoeff = onePoleCoefficientF (0.06, sampleRate);
    slowAttackCoeff = onePoleCoefficientF (0.4, sampleRate);
    slowReleaseCoeff = onePoleCoefficientF (1.5, sampleRate);

    tracker.prepare (sampleRate);

    // 80 ms ramps: the lift is applied without an envelope, so its amount must not jump.
    amount.reset (sampleRate, 0.08);
    attackControl.reset (sampleRate, 0.08);
}

void DensityCompressor::reset() noexcept
{
    amount.setCurrentAndTargetValue (amount.getTargetValue());
    attackControl.setCurrentAndTargetValue (attackControl.getTargetValue());

    levelMs = 0.0f;
    fastEnvDb = 0.0f;
    slowEnvDb = 0.0f;
    liftDb = 0.0f;
    attackCountdown = 0;

    tracker.clearRunningState();

    attackCoeff = attackCoeffFor (attackControl.getTargetValue());
}

void DensityCompressor::setAmounts (float compressionValue, float punchValue) noexcept
{
    amount.setCurrentAndTargetValue (normalisePercent (compressionValue, 0.5f));
    attackControl.setCurrentAndTargetValue (normalisePercent (punchValue, 0.5f));
    attackCoeff = attackCoeffFor (attackControl.getTargetValue());
}

void DensityCompressor::process (juce::AudioBuffer<float>& buffer, const std::uint8_t* skip) noexcept
{
    liftDb = 0.0f;

    if (buffer.getNumChannels() < 2)
        return;

    juce::ScopedNoDenormals noDenormals;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();

    float level = levelMs, fastEnv = fastEnvDb, slowEnv = slowEnvDb;
    float gMax = 0.0f;

    // The reference moves at most once per 16 samples and the lift only while the amount ramps
    // or the fade-in rises: their logarithm and power are redone only when they have changed.
    float cachedReference = tracker.reference;
    float refDb = 10.0f * std::log10 (std::max (cachedReference, silentMeanSquare));
    float cachedLift = 0.0f;
    float liftGain = 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float a = amount.getNextValue();
        const float p = attackControl.getNextValue();

        if (--attackCountdown <= 0)
        {
            attackCountdown = attackUpdateInterval;
            attackCoeff = attackCoeffFor (p);
        }

        const float inL = left[i];
        const float inR = right[i];

        if (! std::isfinite (inL + inR))
            continue;

        // A repaired sample teaches the level, the reference and the envelopes nothing, but takes
        // the lift in force like its neighbours.
        const bool learns = skip == nullptr || skip[i] == 0;

        if (learns)
        {
            const float ms = (inR * inR + inL * inL) * 0.5f;
            level += (ms - level) * levelCoeff;
            tracker.push (ms);
        }

        const float lift = a * maxLiftDb * tracker.fadeIn();

        if (learns)
        {
            float t = 0.0f;

            if (lift > 0.0f)
            {
                if (tracker.reference != cachedReference)
                {
                    cachedReference = tracker.reference;
                    refDb = 10.0f * std::log10 (std::max (cachedReference, silentMeanSquare));
                }

                const float levelDb = 10.0f * std::log10 (std::max (level, silentMeanSquare));
                // 22 dB below the reference at an amount of 0, 12 dB at 1.
                const float thresholdDb = refDb - (22.0f - 10.0f * a);
                t = 0.75f * softKneeDb (levelDb - thresholdDb); // 4:1
            }

            fastEnv += (t - fastEnv) * (t > fastEnv ? attackCoeff : fastReleaseCoeff);
            slowEnv += (t - slowEnv) * (t > slowEnv ? slowAttackCoeff : slowReleaseCoeff);
        }

        if (lift <= 0.0f)
            continue;

        if (lift != cachedLift)
        {
            cachedLift = lift;
            liftGain = juce::Decibels::decibelsToGain (lift);
        }

        // The compressor only pulls back the lifted part: the dry signal always passes at unity.
        const float compGain = juce::Decibels::decibelsToGain (-std::max (fastEnv, slowEnv));
        const float g = (liftGain - 1.0f) * compGain + 1.0f;

        left[i] = inL * g;
        right[i] = inR * g;
        gMax = std::max (gMax, g);
    }

    levelMs = level;
    fastEnvDb = fastEnv;
    slowEnvDb = slowEnv;
    liftDb = gMax > 1.0f ? juce::Decibels::gainToDecibels (gMax) : 0.0f;
}
