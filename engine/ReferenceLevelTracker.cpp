/*
 * Sizes the tracker's per-sample and per-block coefficients and its warm-up and fade lengths for a
 * sample rate.
 */
#include "engine/ReferenceLevelTracker.h"
#include "engine/FilterPrimitives.h"

#include <cmath>

void ReferenceLevelTracker::prepare (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate < 8000.0)
        sampleRate = 48000.0;

    // At 48000 Hz a block lasts 16/48000 s, about 0.33 ms.
    const double blockSeconds = blockLength / sampleRate;

    levelCoeff = onePoleCoefficientF (0.4, sampleRate);
    // Per-block one-pole steps of 1 - exp(-T/tau), with tau of 3 s to rise and 12 s to fall.
    upCoeff = static_cast<float> (1.0 - std::exp (-blockSeconds / 3.0));
    downCoeff = static_cast<float> (1.0 - std::exp (-blockSeconds / 12.0));

    // 1.5 s of warm-up and a 0.4 s fade, counted in whole blocks.
    warmupBlocks = static_cast<std::int32_t> (std::ceil (1.5 / blockSeconds));
    // At 48000 Hz this gives 4500 warm-up blocks and 1200 fade blocks.
    fadeBlocks = static_cast<std::int32_t> (std::ceil (0.4 / blockSeconds));

    // A re-prepare at a new rate restarts the warm-up.
    clearRunningState();
}

void ReferenceLevelTracker::clearRunningState() noexcept
{
    level = 0.0f;
    reference = 0.0f;
    blockSum = 0.0f;
    warmupSum = 0.0;
    blockCount = 0;
    sampleCount = 0;
    started = false;
}
