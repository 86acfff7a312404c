#include "engine/GlueCompressor.h"

#include "engine/FilterPrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
// Detector high-pass corner: keeps sub-bass energy from driving the whole-mix reduction.
constexpr double detectorCutoffHz = 50.0;

// Reductions below this are treated as none, so a stage at rest passes audio bit-identical.
constexpr float restThresholdDb = 1.0e-6f;

// -120 dB: floor of the mean squares before their logarithms, so silence gives no -inf.
constexpr float silentMeanSquare = 1.0e-12f;
} // namespace

void GlueCompressor::prepare (double newSampleRate) noexcept
{
    if (! std::isfinite (newSampleRate) || newSampleRate < 8000.0)
        newSampleRate = 48000.0;

    sampleRate = newSampleRate;

    for (auto& section : detector)
        section.setCutoff (detectorCutoffHz, sampleRate);

    levelCoeff = onePoleCoefficientF (0.03, sampleRate);
    fastAttackCoeff = onePoleCoefficientF (0.03, sampleRate);
    fastReleaseCoeff = onePoleCoefficientF (0.06, sampleRate);
    slowAttackCoeff = onePoleCoefficientF (0.2, sampleRate);
    slowReleaseCoeff = onePoleCoefficientF (1.5, sampleRate);

    tracker.prepare (sampleRate);

    // 80 ms amount ramp: fast enough to follow a knee turn, slow enough not to zipper.
    amount.reset (sampleRate, 0.08);
}

void GlueCompressor::reset() noexcept
{
    for (auto& section : detector)
        section.ic1 = section.ic2 = 0.0;

    amount.setCurrentAndTargetValue (amount.getTargetValue());

    levelMs = 0.0f;
    fastEnvDb = 0.0f;
    slowEnvDb = 0.0f;
    reductionDb = 0.0f;

    tracker.clearRunningState();
}

void GlueCompressor::setAmount (float punchValue) noexcept
{
    amount.setCurrentAndTargetValue (normalisePercent (punchValue, 0.5f));
}

void GlueCompressor::process (juce::AudioBuffer<float>& buffer, const std::uint8_t* skip) noexcept
{
    reductionDb = 0.0f;

    if (buffer.getNumChannels() < 2)
        return;

    juce::ScopedNoDenormals noDenormals;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();

    // Working copies, so the sections' state stays in registers through the loop.
    SvfSection detectorL = detector[0];
    SvfSection detectorR = detector[1];

    float level = levelMs, fastEnv = fastEnvDb, slowEnv = slowEnvDb;
    float rMax = 0.0f;

    // The reference moves at most once per 16 samples: its logarithm is redone only when it has.
    float cachedReference = tracker.reference;
    float refDb = 10.0f * std::log10 (std::max (cachedReference, silentMeanSquare));

    for (int i = 0; i < numSamples; ++i)
    {
        const float a = amount.getNextValue();
        const float inL = left[i];
        const float inR = right[i];

        if (! std::isfinite (inL + inR))
            continue;

        // A repaired sample teaches the detector, the reference and the envelopes nothing, but
        // takes the gain in force like its neighbours.
        if (skip == nullptr || skip[i] == 0)
        {
            // The detector hears both channels high-passed at 50 Hz, in double.
            double hpL = 0.0, hpR = 0.0;
            detectorL.process (inL, hpL);
            detectorR.process (inR, hpR);

            const auto ms = static_cast<float> (0.5 * (hpL * hpL + hpR * hpR));
            level += (ms - level) * levelCoeff;
            tracker.push (ms);

            const float w = tracker.fadeIn() * std::min (2.0f * a, 1.0f);
            float t = 0.0f;

            if (w > 0.0f)
            {
                if (tracker.reference != cachedReference)
                {
                    cachedReference = tracker.reference;
                    refDb = 10.0f * std::log10 (std::max (cachedReference, silentMeanSquare));
                }

                const float levelDb = 10.0f * std::log10 (std::max (level, silentMeanSquare));
                // 5 dB below the reference up to an amount of 0.5, then down to 8 dB at 1.
                const float thresholdDb = refDb - (5.0f + 3.0f * std::max (2.0f * a - 1.0f, 0.0f));
                t = w * 0.5f * softKneeDb (levelDb - thresholdDb);
            }

            fastEnv += (t - fastEnv) * (t > fastEnv ? fastAttackCoeff : fastReleaseCoeff);
            slowEnv += (t - slowEnv) * (t > slowEnv ? slowAttackCoeff : slowReleaseCoeff);

            if (fastEnv < restThresholdDb)
                fastEnv = 0.0f;
            if (slowEnv < restThresholdDb)
                slowEnv = 0.0f;
        }

        // The slow envelope carries the glue; half of the fast one's excess catches transients.
        const float r = slowEnv + 0.5f * std::max (fastEnv - slowEnv, 0.0f);

        if (r >= restThresholdDb)
        {
            const float gain = juce::Decibels::decibelsToGain (-r);
            left[i] = inL * gain;
            right[i] = inR * gain;
            rMax = std::max (rMax, r);
        }
    }

    detector[0] = detectorL;
    detector[1] = detectorR;
    levelMs = level;
    fastEnvDb = fastEnv;
    slowEnvDb = slowEnv;
    // No reduction reads as 0, not -0, so a readout never shows a signed zero.
    reductionDb = rMax > 0.0f ? -rMax : 0.0f;
}
