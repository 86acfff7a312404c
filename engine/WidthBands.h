#pragma once

#include "engine/FilterPrimitives.h"

// The WIDE side enhancer. Fed with mid and side one sample at a time by the tone stage, it
// measures in four bands how much extra side the band can take and returns a band-passed,
// gain-weighted copy of the side to add to it. A band's extra gain is bounded by the knob,
// scaled down by the mid/side coherence (correlated content is a panned source, not width),
// stops where the boosted side would come within 3 dB of the mid, and fades out as the side
// approaches half of the band's energy. The gains are computed at a 1 kHz control rate and ramp
// linearly in between. With the knob at zero and every gain decayed to exactly zero the stage
// clears itself once and then costs nothing.
struct WidthBands
{
    static constexpr int numBands = 4;

    struct WidthBand
    {
        BiquadSection midHighPass[2];
        BiquadSection midLowPass[2];
        BiquadSection sideHighPass[2];
        BiquadSection sideLowPass[2];
        BiquadSection sideBandPass;

        double midEnergy = 0.0;
        double sideEnergy = 0.0;
        double crossEnergy = 0.0;
        double targetGain = 0.0;
        double gain = 0.0;
        double gainStep = 0.0;
    };

    double sampleRate = 48000.0;
    int controlInterval = 48;
    int controlCounter = 0;
    bool idle = false;
    WidthBand bands[numBands];
    double energySmoothing = 0.0;
    double gainRise = 0.0;
    double gainFall = 0.0;
    double gainFastFall = 0.0;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // Extra side value for this sample; `amount` is the WIDE amount 0..1. With `learns` false
    // every filter, gain ramp and the control clock run as usual, but the band energies keep
    // their values: the sample is no programme material to judge the image by.
    inline double processSample (double mid, double side, double amount, bool learns = true) noexcept;

    // Control-rate gain computer, run by processSample every `controlInterval` samples.
    void updateGains (double amount) noexcept;

    // True when every band's gain, target and ramp step are exactly zero.
    bool gainsAtRest() const noexcept
    {
        for (const auto& band : bands)
            if (band.targetGain != 0.0 || band.gain != 0.0 || band.gainStep != 0.0)
                return false;

        return true;
    }
};

inline double WidthBands::processSample (double mid, double side, double amount, bool learns) noexcept
{
    // A non-finite amount counts as off, like a knob at 0.
    if (! (amount > 0.0))
    {
        if (idle)
            return 0.0;

        if (gainsAtRest())
        {
            reset();
            idle = true;
            return 0.0;
        }
    }

    idle = false;

    double extra = 0.0;

    for (auto& band : bands)
    {
        const double bm = band.midLowPass[1].process (band.midLowPass[0].process (
            band.midHighPass[1].process (band.midHighPass[0].process (mid))));
        const double bs = band.sideLowPass[1].process (band.sideLowPass[0].process (
            band.sideHighPass[1].process (band.sideHighPass[0].process (side))));

        if (learns)
        {
            band.midEnergy += (bm * bm - band.midEnergy) * energySmoothing;
            band.sideEnergy += (bs * bs - band.sideEnergy) * energySmoothing;
            band.crossEnergy += (bs * bm - band.crossEnergy) * energySmoothing;
        }

        const double bp = band.sideBandPass.process (side);
        band.gain += band.gainStep;
        extra += band.gain * bp;
    }

    if (++controlCounter >= controlInterval)
        updateGains (amount);

    return extra;
}
