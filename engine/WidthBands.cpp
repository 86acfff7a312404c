#include "engine/WidthBands.h"

#include <algorithm>
#include <cmath>

namespace
{
struct BandLayout
{
    double lowEdgeHz, highEdgeHz, centreHz, bandPassQ, rangeFactor;
};

// Edges sit between the ranges where widening is musically useful and the low end that must
// stay mono; the top band is broad and gets half the dB range so that cymbals and air do not
// turn phasey.
constexpr BandLayout bandLayout[WidthBands::numBands] = {
    { 400.0, 900.0, 600.0, 1.0, 1.0 },
    { 900.0, 2000.0, 1300.0, 1.0, 1.0 },
    { 2000.0, 4500.0, 2800.0, 1.0, 1.0 },
    { 5000.0, 16000.0, 9000.0, 0.7, 0.5 },
};

// Below this the four band edges no longer fit under the designers' 0.45 x rate limit in any
// useful way; such a rate is treated as the default one.
constexpr double minimumRate = 8000.0;
constexpr double fallbackRate = 48000.0;

constexpr double controlRateHz = 1000.0;   // gain updates per second
constexpr double energyTimeSeconds = 0.3;  // band energy averaging
constexpr double riseTimeSeconds = 1.5;    // a boost builds up slowly, so it is never heard arriving
constexpr double fallTimeSeconds = 0.3;    // and leaves faster than it came
constexpr double fastFallTimeSeconds = 0.025; // a side that is already wide drops its boost at once

constexpr double maxBoostDb = 4.8;     // extra side level at full WIDE
constexpr double amountCurve = 1.21;   // knob law: 2.07 dB at 50 %, 1.12 dB at 30 %
constexpr double headroomGain = 0.7079457843841379; // 10^(-3/20): the boosted side stays 3 dB under the mid
constexpr double energyFloor = 1.0e-30;   // silence gives no division by zero
constexpr double noWeightShare = 0.5;     // side share at or above which no boost is given
constexpr double weightSpan = 0.35;       // the weight eases in over this much share: full at 0.15 and below
constexpr double targetSnap = 1.0e-7;     // a decayed target below this is exactly zero
constexpr double gainSnap = 1.0e-12;      // and so is a ramped gain below this once the target is zero
} // namespace

void WidthBands::prepare (double newSampleRate) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= minimumRate) ? newSampleRate : fallbackRate;
    controlInterval = std::max (1, (int) std::lround (sampleRate / controlRateHz));

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[b];
        const auto& layout = bandLayout[b];

        designButterworth4 (band.midHighPass, sampleRate, layout.lowEdgeHz, true);
        designButterworth4 (band.sideHighPass, sampleRate, layout.lowEdgeHz, true);
        designButterworth4 (band.midLowPass, sampleRate, layout.highEdgeHz, false);
        designButterworth4 (band.sideLowPass, sampleRate, layout.highEdgeHz, false);
        designBandPassBiquad (band.sideBandPass, sampleRate, layout.centreHz, layout.bandPassQ);
    }

    const double controlRate = sampleRate / controlInterval;
    energySmoothing = onePoleCoefficient (energyTimeSeconds, sampleRate);
    gainRise = onePoleCoefficient (riseTimeSeconds, controlRate);
    gainFall = onePoleCoefficient (fallTimeSeconds, controlRate);
    gainFastFall = onePoleCoefficient (fastFallTimeSeconds, controlRate);

    reset();
}

void WidthBands::reset() noexcept
{
    for (auto& band : bands)
    {
        for (auto* sections : { band.midHighPass, band.midLowPass, band.sideHighPass, band.sideLowPass })
        {
            sections[0].clearState();
            sections[1].clearState();
        }

        band.sideBandPass.clearState();
        band.midEnergy = band.sideEnergy = band.crossEnergy = 0.0;
        band.targetGain = band.gain = band.gainStep = 0.0;
    }

    controlCounter = 0;
    idle = false;
}

void WidthBands::updateGains (double amount) noexcept
{
    controlCounter = 0;

    // The amount is 0..1; anything outside (or not a number) is held to that range.
    const double a = amount > 0.0 ? std::min (amount, 1.0) : 0.0;
    const double maxDb = std::pow (a, amountCurve) * maxBoostDb;

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[b];

        const double G = std::pow (10.0, bandLayout[b].rangeFactor * maxDb / 20.0);
        const double M = std::max (band.midEnergy, energyFloor);
        const double S = std::max (band.sideEnergy, energyFloor);
        const double coherence2 = std::clamp (band.crossEnergy * band.crossEnergy / (S * M), 0.0, 1.0);
        const double share = S / (S + M);

        const double room = std::max (0.0, std::sqrt (M / S) * headroomGain - 1.0);
        const double allowed = std::min ((1.0 - coherence2) * (G - 1.0), room);
        const double weight = smoothStep (std::clamp ((noWeightShare - share) / weightSpan,
                                                      0.0, 1.0));
        const double raw = weight * allowed;

        const double k = raw > band.targetGain ? gainRise : (share > noWeightShare ? gainFastFall : gainFall);
        band.targetGain += (raw - band.targetGain) * k;

        if (raw == 0.0 && band.targetGain < targetSnap)
            band.targetGain = 0.0;

        band.gainStep = (band.targetGain - band.gain) / controlInterval;

        if (band.targetGain == 0.0 && std::abs (band.gain) < gainSnap)
            band.gain = band.gainStep = 0.0;
    }
}
