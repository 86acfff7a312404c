#include <gtest/gtest.h>

#include "support/AccurateTruePeak.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <cmath>
#include <vector>

// The test suite's own true-peak reference has to be right before a ceiling can be judged with
// it: a sampled sine's true peak is its amplitude whatever the sampling phase, up to the top of
// the audio band at every rate, and the reading never falls below the largest sample.
TEST (AccurateTruePeak, ReadsTheAmplitudeOfSinesUpToTheTopOfTheBand)
{
    constexpr double amplitude = 0.5;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (double frequency : { 997.0, 5000.0, 12000.0, 17000.0, 19000.0, 20000.0, 0.25 * rate })
            for (double phase : { 0.0, 0.3, 0.785398163397448 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << frequency << " Hz tone, phase " << phase);
                const auto tone = signals::sine (frequency, rate, 4096, amplitude, phase);
                const double reading = accurate::truePeak (tone);
                EXPECT_NEAR (measures::gainToDb (reading / amplitude), 0.0, 0.001);
                EXPECT_GE (reading, measures::peak (tone.data() + accurate::edgeSamples, 4096 - 2 * accurate::edgeSamples));
            }

    // A quarter-rate tone sampled 45 degrees off its crests: every sample sits 3 dB under the peak.
    const auto offCrest = signals::sine (12000.0, 48000.0, 4096, amplitude, 0.785398163397448);
    EXPECT_NEAR (measures::gainToDb (measures::peak (offCrest) / amplitude), -3.01, 0.01);
}

// The two channels are read independently and the larger peak is reported; the stretches next to
// the ends, which the interpolator cannot judge, are left out.
TEST (AccurateTruePeak, TakesTheLargerChannelAndSkipsTheEnds)
{
    const auto quiet = signals::sine (1000.0, 48000.0, 2048, 0.25);
    const auto loud = signals::sine (15000.0, 48000.0, 2048, 0.7, 1.0);
    EXPECT_NEAR (accurate::truePeak (quiet, loud), 0.7, 0.7 * 1.0e-4);
    EXPECT_NEAR (accurate::truePeak (loud, quiet), 0.7, 0.7 * 1.0e-4);

    auto cutAtTheEnd = quiet;
    cutAtTheEnd.back() = 1.0f;
    EXPECT_NEAR (accurate::truePeak (cutAtTheEnd), 0.25, 0.25 * 1.0e-4);

    EXPECT_EQ (accurate::truePeak (std::vector<float> ((size_t) accurate::edgeSamples, 1.0f)), 0.0);
}
