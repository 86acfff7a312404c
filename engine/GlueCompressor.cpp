#include "engine/GlueCompressor.h"

#include "engine/FilterPrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
// Butterworth damping of the detector's state-variable section.
constexpr double detectorDamping = 1.4142135623730951;
// Detector high-pass corner: keeps sub-bass energy from driving the whole-mix reduction.
constexpr double detectorCutoffHz = 50.0;
constexpr double pi = 3.141592653589793;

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

    const double g = std::tan (pi * detectorCutoffHz / sampleRate);
    detectorA1 = 1.0 / (1.0 + g * (g + detectorDamping));
    detectorA2 = g * detectorA1;
    detectorA3 = g * detectorA2;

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
    for (auto& state : detectorState)
        state = {};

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

void GlueCompressor::process (juce::AudioBuffer<float>& buffer) noexcept
{
    reductionDb = 0.0f;

    if (buffer.getNumChannels() < 2)
        return;

    juce::ScopedNoDenormals noDenormals;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();

    const double a1 = detectorA1, a2 = detectorA2, a3 = detectorA3;
    double l1 = detectorState[0].s1, l2 = detectorState[0].s2;
    double r1 = detectorState[1].s1, r2 = detectorState[1].s2;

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

        // Trapezoidal SVF high-pass, both channels, in double.
        const double xL = inL;
        const double dL = xL - l2;
        const double bpL = a1 * l1 + a2 * dL;
        const double lpL = l2 + a2 * l1 + a3 * dL;
        l1 = 2.0 * bpL - l1;
        l2 = 2.0 * lpL - l2;
        const double hpL = xL - detectorDamping * bpL - lpL;

        const double xR = inR;
        const double dR = xR - r2;
        const double bpR = a1 * r1 + a2 * dR;
        const double lpR = r2 + a2 * r1 + a3 * dR;
        r1 = 2.0 * bpR - r1;
        r2 = 2.0 * lpR - r2;
        const double hpR = xR - detectorDamping * bpR - lpR;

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

    detectorState[0] = { l1, l2 };
    detectorState[1] = { r1, r2 };
    levelMs = level;
    fastEnvDb = fastEnv;
    slowEnvDb = slowEnv;
    // No reduction reads as 0, not -0, so a readout never shows a signed zero.
    reductionDb = rMax > 0.0f ? -rMax : 0.0f;
}
