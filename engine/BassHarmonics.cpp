#include "engine/BassHarmonics.h"

#include "engine/FilterPrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

// Below this the stage cannot work as designed (the all-pass poles reach 2.9 kHz, the low band
// 120 Hz); such a rate, or a non-finite one, is treated as 48 kHz.
constexpr double minimumSampleRate = 8000.0;
constexpr double fallbackSampleRate = 48000.0;

// About 3 kHz of control updates: fast enough to follow a bass note's envelope, slow enough that
// atan2, the weighting curve and nine control filters cost little.
constexpr double targetControlRate = 3000.0;

// Low band: two identical Butterworth sections (damping sqrt 2) make a 4th-order low-pass that
// is -6 dB at 120 Hz.
constexpr double lowBandHz = 120.0;
constexpr double lowBandDamping = 1.414213562373095;

// Pole frequencies (Hz) of the two all-pass chains, in processing order. Their outputs stay
// about 90 degrees apart from a few hertz to well above the low band, so the in-phase chain and
// the negated quadrature chain form an analytic pair for the bass.
constexpr double allPassPolesA[BassHarmonics::numAllPassSections] = { 2.692449, 20.867409, 96.547429, 398.358528,
                                                                      986.97727 };
constexpr double allPassPolesB[BassHarmonics::numAllPassSections] = { 9.27511, 44.990418, 204.099168, 632.654236,
                                                                      2878.730389 };

// Smoothing of the demodulated harmonics and of the mean envelope: 12 Hz removes the ripple at
// the fundamental (>= 50 dB for a 60 Hz note) while following note changes within tens of ms.
constexpr double controlCutoffHz = 12.0;

// The fundamental estimate follows within 5 ms and is limited to where bass lives.
constexpr double pitchSmoothingSeconds = 0.005;
constexpr double maxFundamentalHz = 400.0;

// The amount follows the knob in 80 ms, so the harmonics fade in and out without clicks.
constexpr double amountRampSeconds = 0.08;

// Relative level of each harmonic's target (2nd, 3rd, 4th, 5th): higher harmonics get less, so
// the added tone stays warm rather than buzzy.
constexpr double harmonicTargetWeights[BassHarmonics::numHarmonics] = { 1.0, 0.7, 0.45, 0.3 };

// Below 1e-12 of full scale the low band carries no usable phase.
constexpr double envelopeFloor = 1.0e-12;
} // namespace

double BassHarmonics::harmonicWeight (double frequencyHz) noexcept
{
    const double h = frequencyHz / 144.0;
    const double l = frequencyHz / 700.0;
    const double h2 = h * h;
    const double l2 = l * l;
    return h2 / std::sqrt (1.0 + h2 * h2) / std::sqrt (1.0 + l2 * l2);
}

void BassHarmonics::prepare (double newSampleRate) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= minimumSampleRate) ? newSampleRate
                                                                                        : fallbackSampleRate;

    // std::round rounds halves away from zero.
    decimation = std::max (1, (int) std::round (sampleRate / targetControlRate));
    const double rate = controlRate();

    const double g = std::tan (pi * lowBandHz / sampleRate);
    for (auto& section : lowPass)
        section.setCoefficients (g, lowBandDamping);

    const auto allPassCoefficient = [this] (double poleHz)
    {
        const double t = std::tan (pi * std::min (0.45 * sampleRate, poleHz) / sampleRate);
        return (t - 1.0) / (t + 1.0);
    };

    for (int s = 0; s < numAllPassSections; ++s)
    {
        quadratureA[s].c = allPassCoefficient (allPassPolesA[s]);
        quadratureB[s].c = allPassCoefficient (allPassPolesB[s]);
    }

    envelopeLowPass.setCutoff (controlCutoffHz, rate);
    for (int j = 0; j < numHarmonics; ++j)
    {
        harmonicILowPass[j].setCutoff (controlCutoffHz, rate);
        harmonicQLowPass[j].setCutoff (controlCutoffHz, rate);
    }

    pitchCoeff = onePoleCoefficient (pitchSmoothingSeconds, rate);

    amount.reset (sampleRate, amountRampSeconds);
    snapAmountToTarget();
}

void BassHarmonics::reset() noexcept
{
    for (auto& section : lowPass)
        section.clearState();
    for (auto& section : quadratureA)
        section.clearState();
    for (auto& section : quadratureB)
        section.clearState();

    envelopeLowPass.reset();
    for (int j = 0; j < numHarmonics; ++j)
    {
        harmonicILowPass[j].reset();
        harmonicQLowPass[j].reset();
    }

    fundamentalHz = 0.0;
    prevI = prevQ = 0.0;
    phaseStepRe = phaseStepIm = 0.0;
    envelopeSum = 0.0;

    for (int j = 0; j < numHarmonics; ++j)
    {
        demodI[j] = demodQ[j] = 0.0;
        harmonicAmp[j] = harmonicCos[j] = harmonicSin[j] = 0.0;
        harmonicAmpStep[j] = harmonicCosStep[j] = harmonicSinStep[j] = 0.0;
    }

    idle = false;
    decimationCounter = 0;
}

void BassHarmonics::setAmount (float normalisedFocus) noexcept
{
    const float value = (! std::isfinite (normalisedFocus) || normalisedFocus < 0.0f) ? 0.0f
                                                                                      : std::min (normalisedFocus, 1.0f);
    amount.setCurrentAndTargetValue (value);
}

void BassHarmonics::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    if (amount.getTargetValue() <= 0.0f && ! amount.isSmoothing())
    {
        // Resetting once on the way in means a later start begins from a clean state, and the
        // idle blocks themselves pass untouched.
        if (! idle)
        {
            reset();
            idle = true;
        }
        return;
    }

    idle = false;

    const int numSamples = buffer.getNumSamples();
    float* const left = buffer.getWritePointer (0);
    float* const right = buffer.getWritePointer (1);

    const juce::ScopedNoDenormals noDenormals;

    for (int i = 0; i < numSamples; ++i)
    {
        const float quarter = amount.getNextValue() * 0.25f;

        const float l = left[i];
        const float r = right[i];

        if (! std::isfinite (l + r))
            continue;

        const double mid = 0.5 * ((double) r + (double) l);
        const double low = lowPass[1].process (lowPass[0].process (mid));

        double inPhase = low;
        double quadrature = low;
        for (int s = 0; s < numAllPassSections; ++s)
        {
            inPhase = quadratureA[s].process (inPhase);
            quadrature = quadratureB[s].process (quadrature);
        }
        quadrature = -quadrature;

        const double env = std::sqrt (inPhase * inPhase + quadrature * quadrature);

        phaseStepRe += inPhase * prevI + quadrature * prevQ;
        phaseStepIm += quadrature * prevI - inPhase * prevQ;
        prevI = inPhase;
        prevQ = quadrature;
        envelopeSum += env;

        for (int j = 0; j < numHarmonics; ++j)
        {
            harmonicAmp[j] += harmonicAmpStep[j];
            harmonicCos[j] += harmonicCosStep[j];
            harmonicSin[j] += harmonicSinStep[j];
        }

        double y = 0.0;

        if (env > envelopeFloor)
        {
            const double c1 = inPhase / env;
            const double s1 = quadrature / env;

            // cos(k theta), sin(k theta) for k = 2..5 by repeated rotation.
            double ck[numHarmonics], sk[numHarmonics];
            ck[0] = c1 * c1 - s1 * s1;
            sk[0] = 2.0 * s1 * c1;
            for (int j = 1; j < numHarmonics; ++j)
            {
                ck[j] = ck[j - 1] * c1 - sk[j - 1] * s1;
                sk[j] = ck[j - 1] * s1 + sk[j - 1] * c1;
            }

            double sum = 0.0;
            for (int j = 0; j < numHarmonics; ++j)
            {
                demodI[j] += mid * ck[j];
                demodQ[j] += mid * sk[j];
                sum += harmonicAmp[j] * (ck[j] * harmonicCos[j] - sk[j] * harmonicSin[j]);
            }
            y = env * sum;
        }

        if (++decimationCounter >= decimation)
        {
            updateControl (quarter);
            decimationCounter = 0;
        }

        if (y != 0.0)
        {
            const float yf = (float) y;
            left[i] = l + yf;
            right[i] = r + yf;
        }
    }
}

void BassHarmonics::updateControl (float quarter) noexcept
{
    const double inv = 1.0 / (double) decimationCounter;

    const double envMean = envelopeLowPass.process (inv * envelopeSum);
    envelopeSum = 0.0;

    // The angle of the summed rotation is the mean phase advance per sample over the period.
    if (phaseStepRe * phaseStepRe + phaseStepIm * phaseStepIm > 1.0e-40)
    {
        const double f = std::clamp (std::atan2 (phaseStepIm, phaseStepRe) * sampleRate / twoPi, 0.0,
                                     maxFundamentalHz);
        fundamentalHz += (f - fundamentalHz) * pitchCoeff;
    }
    phaseStepRe = phaseStepIm = 0.0;

    const double steps = (double) decimation;

    for (int j = 0; j < numHarmonics; ++j)
    {
        const int k = j + 2;

        // Existing component h cos(k theta + psi) of the mid: ak = h cos psi, bk = h sin psi.
        const double ak = 2.0 * harmonicILowPass[j].process (inv * demodI[j]);
        const double bk = -2.0 * harmonicQLowPass[j].process (inv * demodQ[j]);
        demodI[j] = demodQ[j] = 0.0;

        const double target = harmonicWeight (k * fundamentalHz) * (double) quarter * harmonicTargetWeights[j];

        const double existing = std::sqrt (ak * ak + bk * bk);
        const double existingRel = existing / std::max (envMean, 1.0e-9);

        // Only what the programme lacks is added.
        double add = std::max (target - existingRel, 0.0);

        // Phase: locked to k theta while the existing harmonic is weak (<= 0.15 of the target),
        // the existing harmonic's phase once it is strong (>= 0.4), blended in between, so the
        // addition reinforces rather than cancels what is there.
        const double s = smoothStep ((existingRel / std::max (target, 1.0e-12) - 0.15) * 4.0);
        const double invE = existing > 1.0e-30 ? 1.0 / existing : 0.0;
        double cosT = s * ak * invE + (1.0 - s);
        double sinT = s * bk * invE;

        if (std::abs (harmonicAmp[j]) < 1.0e-15)
            harmonicAmp[j] = 0.0;

        const double norm = std::sqrt (cosT * cosT + sinT * sinT);
        if (add > 0.0 && norm > 1.0e-12)
        {
            cosT /= norm;
            sinT /= norm;
        }
        else
        {
            // The phase offset holds while the amplitude ramps to 0.
            add = 0.0;
            cosT = harmonicCos[j];
            sinT = harmonicSin[j];
        }

        harmonicAmpStep[j] = (add - harmonicAmp[j]) / steps;
        harmonicCosStep[j] = (cosT - harmonicCos[j]) / steps;
        harmonicSinStep[j] = (sinT - harmonicSin[j]) / steps;
    }
}
