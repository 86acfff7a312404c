#pragma once

#include <cmath>
#include <cstdint>

// Statistics of one band of the input-health analyser: a 300 ms mean square (20 ms during a
// 150 ms warm-up after each reset, so the display is right quickly), a peak envelope with
// instant attack and 0.5 s release for the crest factor, and a ring of thirty 100 ms block
// means for the 3-second mean level. The band power is the average of the two channels' powers.
struct HealthBand
{
    static constexpr int ringSize = 30;        // 30 blocks of 100 ms: the 3 s mean window
    static constexpr float floorDb = -70.0f;   // readouts never go lower

    float meanSquare = 0.0f;
    float slowCoefficient = 0.0f;
    float warmupCoefficient = 0.0f;
    float peakEnvelope = 0.0f;
    float peakDecay = 0.0f;
    float levelDb = floorDb;
    float peakDb = floorDb;
    float crestDb = 0.0f;
    int warmupLength = 0;
    int warmupRemaining = 0;
    double blockMeans[ringSize] = {};
    double blockSum = 0.0;
    int blockLength = 4800;
    int blockCount = 0;
    int ringIndex = 0;
    std::int64_t blocksDone = 0;
    float meanDb = floorDb;

    // Time constants and lengths for the rate (already at least 1 Hz). Does not reset.
    void prepare (float fs) noexcept;

    // Silent readouts, empty ring, warm-up armed.
    void reset() noexcept;

    // One sample pair of the band.
    inline void pushSample (float left, float right) noexcept
    {
        const double energy = 0.5 * (static_cast<double> (left) * left + static_cast<double> (right) * right);
        const float x = static_cast<float> (energy > 0.0 ? energy : 0.0);
        const float amplitude = std::sqrt (x);

        if (warmupRemaining > 0)
        {
            meanSquare += (x - meanSquare) * warmupCoefficient;
            --warmupRemaining;
        }
        else
        {
            meanSquare += (x - meanSquare) * slowCoefficient;
        }

        if (amplitude > peakEnvelope)
            peakEnvelope = amplitude;
        else
            peakEnvelope = amplitude + (peakEnvelope - amplitude) * peakDecay;

        blockSum += energy;

        if (++blockCount == blockLength)
        {
            blockMeans[ringIndex] = blockSum / blockLength;
            ++blocksDone;
            ringIndex = ringIndex + 1 == ringSize ? 0 : ringIndex + 1;
            blockSum = 0.0;
            blockCount = 0;
        }
    }

    // Level, peak, crest factor and 3-second mean in dB from the current state; run once per
    // audio block.
    void updateReadouts() noexcept;
};
