#include "engine/HealthBand.h"

#include <algorithm>
#include <iterator>

namespace
{
// Keeps the logarithms away from 0; far below the -70 dB readout floor either way.
constexpr float tinyValue = 1.0e-12f;

float toDb (float amplitude) noexcept
{
    return std::max (20.0f * std::log10 (amplitude), HealthBand::floorDb);
}
} // namespace

void HealthBand::prepare (float fs) noexcept
{
    slowCoefficient = 1.0f - std::exp (-1.0f / (fs * 0.3f));   // 300 ms level smoothing
    warmupCoefficient = 1.0f - std::exp (-1.0f / (fs * 0.02f)); // 20 ms during the warm-up
    peakDecay = std::exp (-1.0f / (fs * 0.5f));                  // 0.5 s peak release
    warmupLength = static_cast<int> (std::lround (fs * 0.15f));  // 150 ms warm-up
    blockLength = std::max (1, static_cast<int> (std::lround (fs * 0.1f))); // 100 ms blocks
}

void HealthBand::reset() noexcept
{
    warmupRemaining = warmupLength;
    meanSquare = 0.0f;
    peakEnvelope = 0.0f;
    levelDb = floorDb;
    peakDb = floorDb;
    crestDb = 0.0f;
    std::fill (std::begin (blockMeans), std::end (blockMeans), 0.0);
    blockSum = 0.0;
    blockCount = 0;
    ringIndex = 0;
    blocksDone = 0;
    meanDb = floorDb;
}

void HealthBand::updateReadouts() noexcept
{
    levelDb = toDb (std::sqrt (std::max (tinyValue, meanSquare)));
    peakDb = toDb (std::max (tinyValue, peakEnvelope));
    crestDb = std::max (peakDb - levelDb, 0.0f);

    // Until the ring has filled, the mean covers the blocks completed so far.
    const int filled = static_cast<int> (std::min<std::int64_t> (blocksDone, ringSize));

    if (filled == 0)
    {
        meanDb = floorDb;
        return;
    }

    double sum = 0.0;
    for (int i = 0; i < filled; ++i)
        sum += blockMeans[i];

    const auto rms = static_cast<float> (std::sqrt (sum / filled));
    meanDb = rms > 0.0f ? toDb (rms) : floorDb;
}
