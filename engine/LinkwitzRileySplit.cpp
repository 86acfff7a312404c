/*
 * Tunes all three sections of one channel's crossover to one cutoff, and zeroes their integrator
 * states without touching the tuning.
 */
#include "engine/LinkwitzRileySplit.h"

#include <initializer_list>

void LinkwitzRileySplit::setCutoff (double cutoffHz, double sampleRate) noexcept
{
    a.setCutoff (cutoffHz, sampleRate);
    b.setCutoff (cutoffHz, sampleRate);
    c.setCutoff (cutoffHz, sampleRate);
}

void LinkwitzRileySplit::clearState() noexcept
{
    // Zeroing ic1 and ic2 leaves a1-a3 as tuned, so no new setCutoff call is needed after a clear.
    for (auto* s : { &a, &b, &c })
        s->ic1 = s->ic2 = 0.0;
}
