#include <gtest/gtest.h>

#include "engine/HealthBand.h"

#include <cmath>

namespace
{
constexpr float rate = 48000.0f;
constexpr int blockLength = 4800; // 100 ms at 48 kHz

void push (HealthBand& band, float left, float right, int count)
{
    for (int i = 0; i < count; ++i)
        band.pushSample (left, right);
}

HealthBand preparedBand()
{
    HealthBand band;
    band.prepare (rate);
    band.reset();
    return band;
}

double powerDb (double power) { return 10.0 * std::log10 (power); }
} // namespace

TEST (HealthBand, MeanCoversTheCompletedBlocksThenSlidesOverThirty)
{
    constexpr double toleranceDb = 1.0e-4;
    auto band = preparedBand();
    ASSERT_EQ (band.blockLength, blockLength);

    // Until a block completes there is no mean, however loud the input.
    push (band, 1.0f, 1.0f, blockLength - 1);
    band.updateReadouts();
    EXPECT_EQ (band.meanDb, -70.0f);

    // Ten blocks at power 0.25, then ten at power 0.01 (set by one channel of 0.2 and one of 0):
    // the mean is over the twenty blocks so far, not over an empty thirty-block window.
    band.reset();
    push (band, 0.5f, 0.5f, 10 * blockLength);
    band.updateReadouts();
    EXPECT_NEAR (band.meanDb, powerDb (0.25), toleranceDb);

    push (band, 0.0f, std::sqrt (0.02f), 10 * blockLength);
    band.updateReadouts();
    EXPECT_NEAR (band.meanDb, powerDb ((0.25 + 0.01) / 2.0), toleranceDb);

    // Half a block more of something loud changes nothing: only completed blocks count.
    push (band, 1.0f, 1.0f, blockLength / 2);
    band.updateReadouts();
    EXPECT_NEAR (band.meanDb, powerDb ((0.25 + 0.01) / 2.0), toleranceDb);

    // Finish that block at power 1, then thirty more blocks at 0.04: the window now holds only
    // those, whatever came before, and keeps doing so as the ring wraps again.
    push (band, 1.0f, 1.0f, blockLength / 2);
    push (band, 0.2f, 0.2f, 30 * blockLength);
    band.updateReadouts();
    EXPECT_NEAR (band.meanDb, powerDb (0.04), toleranceDb);

    push (band, 0.2f, 0.2f, 47 * blockLength);
    band.updateReadouts();
    EXPECT_NEAR (band.meanDb, powerDb (0.04), toleranceDb);
}

TEST (HealthBand, PeakEnvelopeAttacksAtOnceAndReleasesOverHalfASecond)
{
    constexpr double toleranceDb = 0.01;
    auto band = preparedBand();

    // Steady full scale for a second: level and peak both 0 dB.
    push (band, 1.0f, 1.0f, (int) rate);
    band.updateReadouts();
    EXPECT_NEAR (band.levelDb, 0.0, toleranceDb);
    EXPECT_NEAR (band.peakDb, 0.0, toleranceDb);
    EXPECT_NEAR (band.crestDb, 0.0, toleranceDb);

    // Half a second at a quarter of full scale: the envelope releases towards that amplitude
    // with its 0.5 s time constant while the mean square follows with 300 ms.
    const double e = std::exp (1.0);
    push (band, 0.25f, 0.25f, (int) (0.5f * rate));
    band.updateReadouts();
    const double envelope = 0.25 + 0.75 / e;
    const double meanSquare = 0.0625 + (1.0 - 0.0625) * std::exp (-0.5 / 0.3);
    EXPECT_NEAR (band.peakDb, 20.0 * std::log10 (envelope), toleranceDb);
    EXPECT_NEAR (band.levelDb, 10.0 * std::log10 (meanSquare), toleranceDb);
    EXPECT_NEAR (band.crestDb, band.peakDb - band.levelDb, 1.0e-4);

    // A second of silence: the envelope (down 1/e^2 in amplitude) falls below the level (down
    // exp(-1 / 0.3) in power), and the crest factor holds at 0 rather than going negative.
    push (band, 0.0f, 0.0f, (int) rate);
    band.updateReadouts();
    EXPECT_NEAR (band.peakDb, 20.0 * std::log10 (envelope / (e * e)), toleranceDb);
    EXPECT_NEAR (band.levelDb, 10.0 * std::log10 (meanSquare * std::exp (-1.0 / 0.3)), toleranceDb);
    EXPECT_EQ (band.crestDb, 0.0f);

    // One sample pair above the envelope sets it at once; its amplitude is the two-channel RMS.
    band.pushSample (0.8f, 0.6f);
    band.updateReadouts();
    EXPECT_NEAR (band.peakDb, 20.0 * std::log10 (std::sqrt (0.5)), toleranceDb);
    EXPECT_NEAR (band.crestDb, band.peakDb - band.levelDb, 1.0e-4);
    EXPECT_GT (band.crestDb, 0.0f);
}

TEST (HealthBand, VeryQuietBandReadsTheFloor)
{
    auto band = preparedBand();

    // -100 dBFS: measured, but below the -70 dB floor of every readout.
    push (band, 1.0e-5f, 1.0e-5f, 31 * blockLength);
    band.updateReadouts();

    EXPECT_GT (band.meanSquare, 0.0f);
    EXPECT_EQ (band.levelDb, -70.0f);
    EXPECT_EQ (band.peakDb, -70.0f);
    EXPECT_EQ (band.crestDb, 0.0f);
    EXPECT_EQ (band.meanDb, -70.0f);
}
