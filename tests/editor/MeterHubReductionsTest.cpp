/*
 * Tests how the meter hub turns the processor's per-stage reduction peaks into what the display
 * shows. ReductionHold is checked on its own, then through whole frames, where each frame swaps
 * the published peaks back to 0 and feeds the held fields and a three-series history ring read by
 * minimumOverLast. Most tests step frames with updateAt on a clock of their own, so every time
 * step is exact. One test runs real audio through a prepared processor, and one uses update with
 * the real millisecond counter. The cases build a fresh hub each, so no hold or history carries
 * over between them.
 */
#include "editor/MeterHubFixture.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using namespace hubtest;

namespace
{
// Builds a run of equal frames; for example, repeated (0.0f, 25) is 25 frames with no reduction.
std::vector<float> repeated (float value, int count) { return std::vector<float> ((size_t) count, value); }

// Concatenates runs in order, so a sequence reads as its phases: taken, held, released.
std::vector<float> joined (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;

    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());

    return all;
}
} // namespace

// ---- held reductions ---------------------------------------------------------------------------

namespace
{
// One call of ReductionHold::update: the state before it, the reduction taken, the time step in
// seconds and the state expected after it.
struct HoldCase
{
    const char* name;
    ReductionHold before;
    float reductionDb;
    float dtSeconds;
    ReductionHold after;
};

// The values follow a 0.25 s hold, a 12 dB/s release and a -0.001 dB floor. For example, a -6 dB
// hold with 0.01 s left and a 0.033 s step releases for 0.023 s, which is 0.276 dB, giving -5.724.
// A shallower value with 0.1 s left only counts the hold down to 0.067.
const HoldCase holdCases[] = {
    { "-0.0005 dB reads exactly 0", { 0.0f, 0.0f }, -0.0005f, 0.033f, { 0.0f, 0.0f } },
    { "-0.002 dB is shown and held", { 0.0f, 0.0f }, -0.002f, 0.033f, { -0.002f, 0.25f } },
    { "a value as deep as the shown one rearms the hold", { -1.0f, 0.1f }, -1.0f, 0.033f, { -1.0f, 0.25f } },
    { "a deeper value during the hold shows at once", { -3.0f, 0.1f }, -5.0f, 0.033f, { -5.0f, 0.25f } },
    { "a shallower value during the hold waits", { -6.0f, 0.1f }, -3.0f, 0.033f, { -6.0f, 0.067f } },
    { "release starts with what is left of the step", { -6.0f, 0.01f }, 0.0f, 0.033f, { -5.724f, 0.0f } },
    { "release never rises above the current reduction", { -6.0f, 0.0f }, -2.0f, 1.0f, { -2.0f, 0.0f } },
    { "release ends at exactly 0", { -0.3f, 0.0f }, 0.0f, 0.033f, { 0.0f, 0.0f } },
    { "a release to a reduction above -0.001 reads 0", { -0.0015f, 0.0f }, -0.0009f, 0.033f, { 0.0f, 0.0f } },
    { "a negative time step counts as none", { -6.0f, 0.1f }, 0.0f, -0.5f, { -6.0f, 0.1f } },
    { "a time step that is not a number counts as none", { -6.0f, 0.1f }, 0.0f, notANumber, { -6.0f, 0.1f } },
    { "an infinite time step releases fully", { -6.0f, 0.1f }, 0.0f, infinity, { 0.0f, 0.0f } },
};
} // namespace

TEST (MeterHubHold, UpdateRule)
{
    for (const auto& c : holdCases)
    {
        SCOPED_TRACE (c.name);
        ReductionHold hold = c.before;
        // update returns the shown value, and that value must be the one it stored.
        const float shown = hold.update (c.reductionDb, c.dtSeconds);
        EXPECT_EQ (shown, hold.valueDb);
        EXPECT_NEAR (hold.valueDb, c.after.valueDb, 1e-5f);
        EXPECT_NEAR (hold.holdSeconds, c.after.holdSeconds, 1e-5f);

        // Neither EXPECT_NEAR nor == can tell -0 from 0, so signbit checks that a zero reading is
        // +0.
        if (c.after.valueDb == 0.0f)
        {
            EXPECT_EQ (hold.valueDb, 0.0f);
            EXPECT_FALSE (std::signbit (hold.valueDb));
        }
    }
}

namespace
{
// Sequences of taken reductions, one per frame of 31.25 ms (0.25 s is exactly eight frames and
// the release 0.375 dB per frame), and the held value shown after each frame.
struct HeldSequence
{
    const char* name;
    std::vector<float> taken;
    std::vector<float> shown;
};

// Lists the values a release passes through, rising 0.375 dB per frame from just above fromDb and
// stopping short of toDb. From -6 to 0 that is -5.625 up to -0.375, fifteen values.
std::vector<float> releaseFrom (float fromDb, float toDb)
{
    std::vector<float> values;

    for (float v = fromDb + 0.375f; v < toDb; v += 0.375f)
        values.push_back (v);

    return values;
}

// A reduction is shown for nine frames because the frame that takes it sets the hold to 0.25 s,
// and eight further 31.25 ms frames only bring the hold to exactly 0. The release starts on frame
// 9, for example at -5.625. In the deeper case, -2 waits under the -3 hold, while -5 restarts the
// hold and is itself shown for nine frames. An absurd depth is capped at -100.
const std::vector<HeldSequence> heldSequences {
    { "-6 holds 0.25 s, then rises at 12 dB/s to exactly 0",
      joined ({ { -6.0f }, repeated (0.0f, 25) }),
      joined ({ repeated (-6.0f, 9), releaseFrom (-6.0f, 0.0f), { 0.0f, 0.0f } }) },
    { "-0.0005 dB reads 0", { -0.0005f, 0.0f }, { 0.0f, 0.0f } },
    { "-0.002 dB is shown and held", joined ({ { -0.002f }, repeated (0.0f, 9) }),
      joined ({ repeated (-0.002f, 9), { 0.0f } }) },
    { "a deeper value during the hold restarts it",
      joined ({ { -3.0f, -2.0f, -5.0f }, repeated (0.0f, 9) }),
      joined ({ { -3.0f, -3.0f }, repeated (-5.0f, 9), { -4.625f } }) },
    { "the release stops at a reduction still measured",
      joined ({ { -6.0f }, repeated (-2.0f, 21) }),
      joined ({ repeated (-6.0f, 9), releaseFrom (-6.0f, -2.0f), repeated (-2.0f, 3) }) },
    { "an infinite reduction counts as none", { -infinity, -4.0f }, { 0.0f, -4.0f } },
    { "not a number counts as none", { notANumber, -4.0f }, { 0.0f, -4.0f } },
    { "an absurd depth is capped and released", joined ({ { -1e30f }, repeated (0.0f, 9) }),
      joined ({ repeated (-100.0f, 9), { -99.625f } }) },
};
} // namespace

// Each stage is run through each sequence. After every frame the published peak must have been
// swapped back to 0, and every other stage's field must still read 0, so a stage index paired with
// the wrong field fails.
TEST_F (MeterHubTest, EachStageIsTakenHeldAndReleased)
{
    for (const auto& held : heldFields)
    {
        for (const auto& sequence : heldSequences)
        {
            SCOPED_TRACE (std::string (held.name) + ": " + sequence.name);
            // Guards the indexing below against mismatched sequences.
            ASSERT_EQ (sequence.taken.size(), sequence.shown.size());
            MeterHub fresh (processor);
            double now = fresh.lastTickMs;

            for (size_t i = 0; i < sequence.taken.size(); ++i)
            {
                processor.stageReductionPeakDb[held.stage].store (sequence.taken[i]);
                fresh.updateAt (now += 31.25);
                const float shown = fresh.*held.field;
                EXPECT_NEAR (shown, sequence.shown[i], 1e-5f) << "frame " << i;

                if (sequence.shown[i] == 0.0f)
                    EXPECT_EQ (shown, 0.0f) << "frame " << i;

                EXPECT_EQ (processor.stageReductionPeakDb[held.stage].load(), 0.0f) << "frame " << i;

                for (const auto& other : heldFields)
                    if (other.stage != held.stage)
                        EXPECT_EQ (fresh.*other.field, 0.0f) << other.name << ", frame " << i;
            }
        }
    }
}

TEST_F (MeterHubTest, AtThirtyThreeMillisecondFramesTheReleaseTakesHalfASecond)
{
    processor.stageReductionPeakDb[limiterStage].store (-6.0f);
    frame();
    std::vector<float> shown { hub.limiterReductionDb };

    for (int k = 1; k <= 24; ++k)
    {
        frame();
        shown.push_back (hub.limiterReductionDb);
    }

    for (int k = 0; k <= 7; ++k) // up to 0.231 s after the reduction
        EXPECT_EQ (shown[(size_t) k], -6.0f) << "frame " << k;

    EXPECT_GT (shown[8], -6.0f); // 0.264 s

    for (int k = 9; k <= 22; ++k) // 12 dB/s: 0.396 dB per frame
        EXPECT_NEAR (shown[(size_t) k] - shown[(size_t) k - 1], 0.396f, 1e-4f) << "frame " << k;

    EXPECT_LT (shown[22], 0.0f);   // 0.726 s
    EXPECT_EQ (shown[23], 0.0f);   // 0.759 s: 0.25 s hold plus 0.5 s release
    EXPECT_EQ (shown[24], 0.0f);
}

// ---- taking the reductions ---------------------------------------------------------------------

TEST_F (MeterHubTest, ReductionsAreTakenOnceWithAnExchange)
{
    // Each stage gets a different value, so any mix-up of stage and field shows.
    const float published[6] = { -1.0f, -2.0f, -3.0f, -4.0f, -5.0f, -6.0f };

    for (int k = 0; k < 6; ++k)
        processor.stageReductionPeakDb[k].store (published[k]);

    frame();

    for (const auto& held : heldFields)
    {
        EXPECT_EQ (hub.*held.field, published[held.stage]) << held.name;
        EXPECT_EQ (processor.stageReductionPeakDb[held.stage].load(), 0.0f) << held.name;
    }

    // The history keeps the raw values of the three LOUD stages.
    const int first = hub.historyWriteIndex;
    // The series hold the low clip, high clip and limiter stages in that order, the same order the
    // history test below writes its spike.
    EXPECT_EQ (hub.reductionHistory[0][first], -4.0f);
    EXPECT_EQ (hub.reductionHistory[1][first], -5.0f);
    EXPECT_EQ (hub.reductionHistory[2][first], -6.0f);
    // limiterReductionPeakDb is a peak over recent history, so it keeps -6 on the next frame even
    // though that frame takes 0.
    EXPECT_EQ (hub.limiterReductionPeakDb, -6.0f);

    // No block in between: the second frame takes 0 everywhere, while the display holds.
    frame();
    const int second = hub.historyWriteIndex;
    // The write index moves on by one each frame and wraps at historyLength.
    EXPECT_EQ (second, (first + 1) % MeterHub::historyLength);

    for (int s = 0; s < MeterHub::historySeries; ++s)
    {
        EXPECT_EQ (hub.reductionHistory[s][second], 0.0f) << "series " << s;
        // A count of 1 reads only the newest entry.
        EXPECT_EQ (hub.minimumOverLast (s, 1), 0.0f) << "series " << s;
    }

    for (const auto& held : heldFields)
        EXPECT_EQ (hub.*held.field, published[held.stage]) << held.name;

    EXPECT_EQ (hub.limiterReductionPeakDb, -6.0f);
}

// Peaks gathered with no hub present must not show: constructing the hub clears them, and the
// first frame shows nothing.
TEST (MeterHubWithAudio, OpeningClearsTheGatheredPeaksAndEachFrameTakesTheNewOnes)
{
    auto processor = rig::makePrepared (48000.0, 512);
    rig::setParameter (*processor, ParamIDs::loudness, 18.0f);
    auto loud = signals::stereoPinkNoise (24000, 0.25, 11);

    // Half a second of loud audio before any editor exists.
    rig::process (*processor, loud, 512);
    // Without real reductions from the loud audio, the clearing check below would prove nothing.
    ASSERT_LT (processor->stageReductionPeakDb[limiterStage].load(), -0.001f);
    ASSERT_LT (processor->stageReductionPeakDb[highClipStage].load(), -0.001f);

    MeterHub hub (*processor);

    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (processor->stageReductionPeakDb[k].load(), 0.0f) << "stage " << k;

    double now = hub.lastTickMs;
    hub.updateAt (now += 33.0);

    for (const auto& held : heldFields)
        EXPECT_EQ (hub.*held.field, 0.0f) << held.name;

    // Audio while the editor is open: the next frame shows exactly what the engine gathered.
    loud = signals::stereoPinkNoise (4800, 0.25, 12);
    rig::process (*processor, loud, 512);
    float gathered[6];

    for (int k = 0; k < 6; ++k)
        gathered[k] = processor->stageReductionPeakDb[k].load();

    ASSERT_LT (gathered[limiterStage], -0.001f);
    hub.updateAt (now += 33.0);

    for (const auto& held : heldFields)
    {
        // A gathered value above -0.001 dB is shown as 0 under the hold rule.
        const float expected = gathered[held.stage] < -0.001f ? gathered[held.stage] : 0.0f;
        EXPECT_EQ (hub.*held.field, expected) << held.name;
        EXPECT_EQ (processor->stageReductionPeakDb[held.stage].load(), 0.0f) << held.name;
    }

    EXPECT_EQ (hub.reductionHistory[2][hub.historyWriteIndex], gathered[limiterStage]);
    EXPECT_EQ (hub.limiterReductionPeakDb, gathered[limiterStage]);

    // The loudness readings of the same audio reached the display.
    EXPECT_GT (hub.shortTermLufs, -69.0f);
    EXPECT_GT (hub.truePeakMaxDb, -80.0f);
}

// update times frames with the real millisecond counter, so only checks that hold for any timing
// are made. Two calls in a row stay well inside the 0.25 s hold.
TEST_F (MeterHubTest, UpdateTimesFramesWithTheMillisecondCounter)
{
    processor.stageReductionPeakDb[glueStage].store (-6.0f);
    const double before = hub.lastTickMs;
    hub.update();
    EXPECT_GE (hub.lastTickMs, before);
    EXPECT_EQ (hub.glueReductionDb, -6.0f);

    // Two frames in quick succession fall well inside the hold.
    hub.update();
    EXPECT_EQ (hub.glueReductionDb, -6.0f);
    EXPECT_LT (hub.lastTickMs - before, 250.0);
}

// ---- history ring ------------------------------------------------------------------------------

namespace
{
struct HistoryCase
{
    int zeroFramesBefore; // frames before the one frame that takes the spike
    int zeroFramesAfter;  // frames after it
    // How many of the newest entries minimumOverLast reads.
    int count;
    // Whether the spike's frame is among those entries.
    bool spikeInWindow;
};

// The ring has 180 entries, so with 89 frames after it the spike is the 90th newest, and with 90
// after it falls out of a 90-frame window. With 170 zero frames first, the spike sits at index 171
// and a window of 90 wraps past the ring's end.
const HistoryCase historyCases[] = {
    { 0, 0, 0, false },    // count 0 gives 0
    { 0, 0, -7, false },   // so does a negative count
    { 5, 0, 1, true },     // count 1 is the newest entry
    { 5, 1, 1, false },
    { 5, 89, 90, true },   // the last 90 frames
    { 5, 90, 90, false },
    { 170, 20, 90, true }, // a window across the ring's end
    { 0, 179, 180, true },
    { 0, 180, 180, false }, // overwritten after 180 frames
    { 0, 179, 500, true },  // a count beyond the ring reads all 180 entries
    { 0, 180, 500, false },
};
} // namespace

TEST_F (MeterHubTest, HistoryRingAndMinimumOverLast)
{
    const float spike[3] = { -3.0f, -4.0f, -5.0f };

    for (const auto& c : historyCases)
    {
        SCOPED_TRACE ("before " + std::to_string (c.zeroFramesBefore) + ", after " + std::to_string (c.zeroFramesAfter)
                      + ", count " + std::to_string (c.count));
        MeterHub fresh (processor);
        double now = fresh.lastTickMs;

        for (int k = 0; k < c.zeroFramesBefore; ++k)
            fresh.updateAt (now += 33.0);

        processor.stageReductionPeakDb[lowClipStage].store (spike[0]);
        processor.stageReductionPeakDb[highClipStage].store (spike[1]);
        processor.stageReductionPeakDb[limiterStage].store (spike[2]);
        fresh.updateAt (now += 33.0);

        for (int k = 0; k < c.zeroFramesAfter; ++k)
            fresh.updateAt (now += 33.0);

        // The index moves on before each write, so after n frames it is n mod historyLength and
        // names the newest entry.
        EXPECT_EQ (fresh.historyWriteIndex, (c.zeroFramesBefore + 1 + c.zeroFramesAfter) % MeterHub::historyLength);

        for (int s = 0; s < MeterHub::historySeries; ++s)
            EXPECT_EQ (fresh.minimumOverLast (s, c.count), c.spikeInWindow ? spike[s] : 0.0f) << "series " << s;

        // The limiter peak covers the last 90 frames and returns to 0 once 90 frames follow the
        // spike.
        EXPECT_EQ (fresh.limiterReductionPeakDb, c.zeroFramesAfter < 90 ? spike[2] : 0.0f);
        // Series indices outside 0 to 2, such as 3 and -1, read 0.
        EXPECT_EQ (fresh.minimumOverLast (3, 180), 0.0f);
        EXPECT_EQ (fresh.minimumOverLast (-1, 180), 0.0f);
    }
}

