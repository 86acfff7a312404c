#pragma once

#include <cstdint>

// The 32-bit linear congruential generator behind the editor's seeded drawings (the star field,
// the film grain): the same seed gives the same picture on every machine and every render.
struct SeededRandom
{
    std::uint32_t state;

    // One generator step, as a number in [0, 1) from the state's upper 24 bits.
    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (1.0f / 16777216.0f);
    }
};
