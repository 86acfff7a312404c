// Mode switches as a host makes them: parameter changes between blocks while audio plays. A
// switch may make the limiter work harder for a moment, but it may never let an over through,
// and DELTA, which plays what the LOUD section and the limiter remove, must stay silent through
// a switch that removes nothing.

#include <gtest/gtest.h>

#include "support/Measures.h"
#include "support/ProcessorRig.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int hostBlock = 64;

// Processes `signal` in host blocks, writing `id` to the value `at (blockStart)` before each block.
template <typename ValueAt>
void processSwitching (TaloqAudioProcessor& p, signals::Stereo& signal, const char* id, ValueAt&& at)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < signal.size(); start += hostBlock)
    {
        rig::setParameter (p, id, at (start));
        const int n = std::min (hostBlock, signal.size() - start);
        float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        juce::AudioBuffer<float> view (channels, 2, n);
        p.processBlock (view, midi);
    }
}
} // namespace

// A -6 dBFS sine that nothing limits, with every colouring stage at rest and the ceiling at
// 0 dB: DELTA has nothing to play. CLIENT and PRE-MASTER alternate every 100 ms; through every
// switch the delta stays at least 60 dB below the sine.
TEST (OutputModeSwitch, DeltaStaysSilentWhereNothingIsLimited)
{
    constexpr double seconds = 1.0;
    constexpr double amplitude = 0.5;

    for (double rate : { 48000.0, 96000.0 })
        for (double frequency : { 5000.0, 15000.0 })
        {
            SCOPED_TRACE (testing::Message() << frequency << " Hz at " << rate << " Hz");

            auto p = rig::makePrepared (rate, hostBlock);
            rig::setNeutral (*p);
            rig::setParameter (*p, ParamIDs::ceiling, 0.0f);
            p->deltaListen.exchange (true);

            const int n = (int) (seconds * rate);
            const int lead = (int) (0.2 * rate) / hostBlock * hostBlock;
            const int stretch = (int) std::lround (0.1 * rate / hostBlock) * hostBlock;
            auto output = signals::stereoSine (frequency, rate, n, amplitude);

            processSwitching (*p, output, ParamIDs::outputMode, [&] (int start) {
                return start < lead ? 0.0f : (float) (1 - ((start - lead) / stretch) % 2);
            });

            ASSERT_EQ (p->stageReductionPeakDb[5].load(), 0.0f) << "the limiter must have nothing to do";

            double deltaPeak = 0.0;
            for (int i = lead; i < n; ++i)
                deltaPeak = std::max ({ deltaPeak, (double) std::abs (output.left[(size_t) i]),
                                        (double) std::abs (output.right[(size_t) i]) });

            EXPECT_LE (measures::gainToDb (deltaPeak / amplitude), -60.0);
        }
}
