#include "engine/ClarityNets.h"

#include <algorithm>
#include <cmath>

namespace
{
// The decisions run near this rate: fast enough for a 1 ms sibilance attack, cheap enough that
// the logarithms and powers cost nothing noticeable.
constexpr double controlRateHz = 3000.0;

// Below this mean square (about -100 dB) a band counts as empty.
constexpr double silentEnergy = 1.0e-10;

// 10^(4/10): the harshness bands are frozen while the fast 5-10 kHz energy is more than 4 dB
// above the 1-3 kHz energy, so that a sibilant is not taken for harshness.
constexpr double sibilantFreezeRatio = 2.51188643150958;

inline double runFourthOrder (BiquadSection (&sections)[2], double x) noexcept
{
    return sections[1].process (sections[0].process (x));
}

// Energy ratio in dB; an empty band on either side gives -100 dB, which never asks for a dip.
inline double energyRatioDb (double energy, double reference) noexcept
{
    if (energy < silentEnergy || reference < silentEnergy)
        return -100.0;

    return 10.0 * std::log10 (energy / reference);
}

// The reduction a net asks for: nothing below its threshold, then the excess up to its cap.
inline double cappedExcess (double excessDb, double capDb) noexcept
{
    return excessDb < 0.0 ? 0.0 : std::min (capDb, excessDb);
}
} // namespace

void ClarityNets::prepare (double newSampleRate) noexcept
{
    // Below 8 kHz the analysis bands would not fit: such a rate is treated as a broken host value.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 8000.0) ? newSampleRate : 48000.0;

    controlInterval = std::max (1, (int) std::round (sampleRate / controlRateHz));
    const double controlRate = sampleRate / (double) controlInterval;

    struct BandFilter
    {
        AnalysisFilter index;
        double cutoffHz;
        bool highPass;
    };

    static constexpr BandFilter bandFilters[numAnalysisFilters] = {
        { lowMidHighPass, 200.0, true },       { lowMidLowPass, 500.0, false },
        { presenceHighPass, 1000.0, true },    { presenceLowPass, 4000.0, false },
        { harshRefLowPass, 2500.0, false },    { sibilanceRefLowPass, 3000.0, false },
        { harshHighPass, 2500.0, true },       { harshLowPass, 5000.0, false },
        { sibilanceHighPass, 5000.0, true },   { sibilanceLowPass, 10000.0, false },
    };

    for (const auto& band : bandFilters)
        designButterworth4 (analysisFilters[band.index], sampleRate, band.cutoffHz, band.highPass);

    for (int ch = 0; ch < 2; ++ch)
    {
        designBandPassBiquad (lowMidDip[ch], sampleRate, 320.0, 0.7);
        designBandPassBiquad (harshDip[ch], sampleRate, 3500.0, 1.0);
    }

    designBandPassBiquad (sibilanceDip, sampleRate, 7000.0, 0.9);

    energyCoeff = onePoleCoefficient (1.0, sampleRate);
    sibilanceRefCoeff = onePoleCoefficient (0.05, sampleRate);
    sibilanceCoeff = onePoleCoefficient (0.005, sampleRate);
    netAttackCoeff = onePoleCoefficient (0.1, controlRate);
    netReleaseCoeff = onePoleCoefficient (0.5, controlRate);
    sibilanceAttackCoeff = onePoleCoefficient (0.001, controlRate);
    sibilanceReleaseCoeff = onePoleCoefficient (0.06, controlRate);

    warmupLength = (int) std::round (0.5 * controlRate);
    sibilanceWarmupLength = (int) std::round (0.05 * controlRate);

    // 80 ms glide for knob moves; reset() also snaps the current value to the target.
    amount.reset (sampleRate, 0.08);
}

void ClarityNets::reset() noexcept
{
    for (auto& filter : analysisFilters)
        for (auto& section : filter)
            section.clearState();

    for (int ch = 0; ch < 2; ++ch)
    {
        lowMidDip[ch].clearState();
        harshDip[ch].clearState();
    }

    sibilanceDip.clearState();

    lowMidEnergy = presenceEnergy = harshEnergy = harshRefEnergy = 0.0;
    sibilanceRefEnergy = sibilanceEnergy = 0.0;

    for (int k = 0; k < 3; ++k)
    {
        netReductionDb[k] = 0.0;
        netGain[k] = 1.0;
        netGainStep[k] = 0.0;
    }

    controlCounter = 0;
    warmupTicks = 0;
    reductionDb = 0.0f;
    idle = false;
}

void ClarityNets::setAmount (float clarityValue) noexcept
{
    amount.setCurrentAndTargetValue (normalisePercent (clarityValue, 0.0f));
}

void ClarityNets::setAmountTarget (float clarityValue) noexcept
{
    amount.setTargetValue (normalisePercent (clarityValue, 0.0f));
}

void ClarityNets::snapAmount() noexcept
{
    amount.setCurrentAndTargetValue (amount.getTargetValue());
}

bool ClarityNets::isAtRest() const noexcept
{
    if (amount.getTargetValue() > 0.0f || amount.isSmoothing())
        return false;

    for (int k = 0; k < 3; ++k)
        if (netReductionDb[k] != 0.0 || netGain[k] != 1.0 || netGainStep[k] != 0.0)
            return false;

    return true;
}

void ClarityNets::controlUpdate (double depth) noexcept
{
    // One warm-up count serves all three nets: it measures how long the programme has had
    // content in the 1-4 kHz reference region, and a gap in it starts the count again.
    if (presenceEnergy >= silentEnergy)
        warmupTicks = std::min (warmupTicks + 1, warmupLength);
    else
        warmupTicks = 0;

    // Thresholds and caps are the nets' tuning: a low-mid excess over 5 dB, harshness above
    // -2 dB and sibilance over 10 dB count as faults; the dips stop at 3, 3 and 4 dB so that a
    // safety net never reshapes a mix, only takes the edge off it.
    double targetDb[3] = { 0.0, 0.0, 0.0 };

    if (warmupTicks >= warmupLength)
    {
        targetDb[0] = cappedExcess (energyRatioDb (lowMidEnergy, presenceEnergy) - 5.0, 3.0 * depth);

        // 1.5 dB of dip per dB of harshness above -2 dB.
        targetDb[1] = cappedExcess ((energyRatioDb (harshEnergy, harshRefEnergy) + 2.0) * 1.5, 3.0 * depth);
    }

    if (warmupTicks >= sibilanceWarmupLength)
        targetDb[2] = cappedExcess (energyRatioDb (sibilanceEnergy, sibilanceRefEnergy) - 10.0, 4.0 * depth);

    for (int k = 0; k < 3; ++k)
    {
        const bool sibilanceNet = k == 2;
        const double attack = sibilanceNet ? sibilanceAttackCoeff : netAttackCoeff;
        const double release = sibilanceNet ? sibilanceReleaseCoeff : netReleaseCoeff;

        double& reduction = netReductionDb[k];
        reduction += (targetDb[k] - reduction) * (targetDb[k] > reduction ? attack : release);

        if (reduction < 1.0e-6)
            reduction = 0.0;

        const double targetGain = reduction > 0.0 ? std::pow (10.0, -reduction / 20.0) : 1.0;

        // Linear glide to the new gain over the next control interval, this sample included.
        netGainStep[k] = (targetGain - netGain[k]) / (double) controlInterval;

        // A net that has released lands on exactly 1, so the stage can pass audio untouched.
        if (targetGain == 1.0 && std::abs (netGain[k] - 1.0) < 1.0e-12)
        {
            netGain[k] = 1.0;
            netGainStep[k] = 0.0;
        }
    }
}

void ClarityNets::process (juce::AudioBuffer<float>& buffer, const std::uint8_t* skip) noexcept
{
    reductionDb = 0.0f;

    if (buffer.getNumChannels() < 2)
        return;

    if (isAtRest())
    {
        // Entering rest clears the stage once, so that it later starts from silence.
        if (! idle)
            reset();

        idle = true;
        return;
    }

    idle = false;

    const int numSamples = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    juce::ScopedNoDenormals noDenormals;
    double minGain = 1.0;

    for (int i = 0; i < numSamples; ++i)
    {
        // The amount advances on every sample, broken ones included, so the glide keeps its length.
        const float a = amount.getNextValue();

        const float l = left[i];
        const float r = right[i];

        // A broken sample pair passes as it is and leaves every state alone.
        if (! std::isfinite (l + r))
            continue;

        const double xl = (double) l;
        const double xr = (double) r;
        const double mid = 0.5 * (xr + xl);

        const double lowMid = runFourthOrder (analysisFilters[lowMidLowPass],
                                              runFourthOrder (analysisFilters[lowMidHighPass], mid));
        const double aboveOneK = runFourthOrder (analysisFilters[presenceHighPass], mid);
        const double presence = runFourthOrder (analysisFilters[presenceLowPass], aboveOneK);
        const double harshRef = runFourthOrder (analysisFilters[harshRefLowPass], aboveOneK);
        const double sibilanceRef = runFourthOrder (analysisFilters[sibilanceRefLowPass], aboveOneK);
        const double harsh = runFourthOrder (analysisFilters[harshLowPass],
                                             runFourthOrder (analysisFilters[harshHighPass], mid));
        const double sibilance = runFourthOrder (analysisFilters[sibilanceLowPass],
                                                 runFourthOrder (analysisFilters[sibilanceHighPass], mid));

        // A sample pair the input sanitiser had to repair runs through every filter, the dips
        // included, but the band energies learn nothing from it.
        if (skip == nullptr || skip[i] == 0)
        {
            lowMidEnergy += (lowMid * lowMid - lowMidEnergy) * energyCoeff;
            presenceEnergy += (presence * presence - presenceEnergy) * energyCoeff;
            sibilanceRefEnergy += (sibilanceRef * sibilanceRef - sibilanceRefEnergy) * sibilanceRefCoeff;
            sibilanceEnergy += (sibilance * sibilance - sibilanceEnergy) * sibilanceCoeff;

            if (sibilanceRefEnergy * sibilantFreezeRatio >= sibilanceEnergy)
            {
                harshEnergy += (harsh * harsh - harshEnergy) * energyCoeff;
                harshRefEnergy += (harshRef * harshRef - harshRefEnergy) * energyCoeff;
            }
        }

        if (++controlCounter >= controlInterval)
        {
            controlCounter = 0;
            controlUpdate (std::min (2.0 * (double) a, 1.0)); // full depth from an amount of 0.5
        }

        netGain[0] += netGainStep[0];
        netGain[1] += netGainStep[1];
        netGain[2] += netGainStep[2];

        const double g1 = netGain[0];
        const double g2 = netGain[1];
        const double g3 = netGain[2];

        // The dip filters run whatever the gains, so a net that engages starts from current state.
        const double l1 = xl + (g1 - 1.0) * lowMidDip[0].process (xl);
        const double r1 = xr + (g1 - 1.0) * lowMidDip[1].process (xr);
        const double l2 = l1 + (g2 - 1.0) * harshDip[0].process (l1);
        const double r2 = r1 + (g2 - 1.0) * harshDip[1].process (r1);
        const double sibilantMid = sibilanceDip.process (0.5 * (l2 + r2));
        const double l3 = l2 + (g3 - 1.0) * sibilantMid;
        const double r3 = r2 + (g3 - 1.0) * sibilantMid;

        // Nets at rest leave the sample bit-identical.
        if (g1 != 1.0 || g2 != 1.0 || g3 != 1.0)
        {
            left[i] = (float) l3;
            right[i] = (float) r3;
            minGain = std::min (minGain, std::min (g1, std::min (g2, g3)));
        }
    }

    reductionDb = minGain < 1.0 ? (float) (20.0 * std::log10 (minGain)) : 0.0f;
}
