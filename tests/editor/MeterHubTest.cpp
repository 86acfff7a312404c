/*
 * Tests MeterHub. On each frame, through updateAt with a millisecond clock or the fixture's
 * frame(), the hub reads the atomics the processor publishes and turns them into display fields:
 * smoothed loudness, derived PLR and mono loss, ceiling settings from the parameter tree, held
 * reductions and a reduction history ring. Most tests are table driven: they publish one set of
 * values per frame, 33 ms apart, and compare the shown field after each frame. Further tests cover
 * reset requests, which the hub shows as cleared at once while the engine clears only in the next
 * block it accepts. Others cover listener calls while the list changes during a pass, and
 * out-of-range or non-finite published values.
 */
#include "editor/MeterHubFixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace hubtest;

// ---- resting state -----------------------------------------------------------------------------

TEST_F (MeterHubTest, StartsAtRestAndSilenceReadsAsNoValue)
{
    // Checks every field against its floor: -70 for loudness, -100 for peak and derived readings,
    // 0 for held reductions. SCOPED_TRACE labels any failure with the moment being checked.
    auto expectRest = [this] (const char* when) {
        SCOPED_TRACE (when);
        EXPECT_EQ (hub.momentaryLufs, -70.0f);
        EXPECT_EQ (hub.shortTermLufs, -70.0f);
        EXPECT_EQ (hub.integratedLufs, -70.0f);
        EXPECT_EQ (hub.integratedLufsRaw, -70.0f);
        EXPECT_EQ (hub.shortTermMaxLufs, -70.0f);
        EXPECT_EQ (hub.truePeakMaxDb, -100.0f);
        EXPECT_EQ (hub.plrDb, -100.0f);
        EXPECT_EQ (hub.monoLossLu, -100.0f);
        EXPECT_EQ (hub.overCount, 0);

        // heldFields pairs a pointer to a hub member with a name, so one loop covers every held
        // reduction and reports which one failed.
        for (const auto& held : heldFields)
            EXPECT_EQ (hub.*held.field, 0.0f) << held.name;

        EXPECT_EQ (hub.limiterReductionPeakDb, 0.0f);
        // The ceiling is a float read from a parameter, so it is compared with a tolerance rather
        // than exactly.
        EXPECT_NEAR (hub.ceilingDb, -0.3f, 1e-6f);
        EXPECT_FALSE (hub.samplePeakMode);
        EXPECT_EQ (hub.processor, &processor);

        // The minimum over the whole history length of each series is 0, so no reduction has been
        // recorded yet.
        for (int s = 0; s < MeterHub::historySeries; ++s)
            EXPECT_EQ (hub.minimumOverLast (s, MeterHub::historyLength), 0.0f);
    };

    expectRest ("constructed");
    // The history write index starts at 0, and each frame advances it by one (see the check after
    // frame()).
    EXPECT_EQ (hub.historyWriteIndex, 0);

    // A processor that has run no audio publishes its floors: the first frame shows no values.
    frame();
    expectRest ("after a frame of an idle processor");
    EXPECT_EQ (hub.historyWriteIndex, 1);
}

// ---- loudness display --------------------------------------------------------------------------

namespace
{
// One smoothing scenario: the values the engine publishes frame by frame, and the value the hub
// should show after each of those frames.
struct SmoothingCase
{
    const char* name;
    std::vector<float> published;
    std::vector<float> shown;
};

// A reading counts only above -69; anything at or below it, and any non-finite value, shows -70. A
// first reading jumps straight in, and later ones move 12 % of the gap per frame. From -20 towards
// -10 that gives -20 + 0.12 * 10 = -18.8, then -18.8 + 0.12 * 8.8 = -17.744. Values are capped at
// 100 first, so 1e30 shows 100, and -20 then gives 100 - 0.12 * 120 = 85.6.
const SmoothingCase smoothingCases[] = {
    { "-69 is no reading", { -69.0f }, { -70.0f } },
    { "just above -69 jumps in", { -68.9f }, { -68.9f } },
    { "a start jumps in, then follows by 12 % per frame",
      { -69.0f, -20.0f, -10.0f, -10.0f },
      { -70.0f, -20.0f, -18.8f, -17.744f } },
    { "falling to -69 drops at once", { -20.0f, -69.0f, -30.0f }, { -20.0f, -70.0f, -30.0f } },
    { "not a number is no reading", { -20.0f, notANumber, -30.0f }, { -20.0f, -70.0f, -30.0f } },
    { "infinities are no reading", { -20.0f, infinity, -20.0f, -infinity }, { -20.0f, -70.0f, -20.0f, -70.0f } },
    { "an absurd level is capped and followed back down",
      { 1e30f, largest, -20.0f },
      { 100.0f, 100.0f, 85.6f } },
};

// Pairs a member pointer to one of the processor's published atomics with the hub field it drives,
// so every smoothing case runs against all three loudness readings.
struct LoudnessChannel
{
    std::atomic<float> TaloqAudioProcessor::*published;
    float MeterHub::*shown;
    const char* name;
};

const LoudnessChannel loudnessChannels[] = {
    { &TaloqAudioProcessor::outputMomentaryLufs, &MeterHub::momentaryLufs, "momentary" },
    { &TaloqAudioProcessor::outputShortTermLufs, &MeterHub::shortTermLufs, "short-term" },
    { &TaloqAudioProcessor::outputIntegratedLufs, &MeterHub::integratedLufs, "integrated" },
};
} // namespace

// Each channel and case pair gets a fresh processor and hub, so smoothing state never carries over
// from an earlier case.
TEST (MeterHubLoudness, DisplaySmoothingOfTheThreeLoudnessReadings)
{
    for (const auto& channel : loudnessChannels)
    {
        for (const auto& c : smoothingCases)
        {
            SCOPED_TRACE (std::string (channel.name) + ": " + c.name);
            TaloqAudioProcessor processor;
            MeterHub hub (processor);
            // The clock starts at the hub's own last tick and steps 33 ms per frame, so the test
            // never depends on real time.
            double clockMs = hub.lastTickMs;

            for (size_t i = 0; i < c.published.size(); ++i)
            {
                (processor.*channel.published).store (c.published[i]);
                hub.updateAt (clockMs += 33.0);
                EXPECT_NEAR (hub.*channel.shown, c.shown[i], 1e-4f) << "frame " << i;
            }
        }
    }
}


// ---- derived readings --------------------------------------------------------------------------

namespace
{
// PLR is checked over two frames. The first publishes previousIntegrated with a true peak of -1,
// and the second publishes the case's values; plr is expected after the second frame.
struct RatioCase
{
    const char* name;
    float previousIntegrated; // published a frame earlier
    float integrated;
    float truePeakMax;
    float plr;
};

// PLR is true peak minus raw integrated loudness: -1 - (-10) = 9, -1 - (-68.5) = 67.5 and -79.5 -
// (-10) = -69.5. Integrated at or below -69, true peak at or below -80, or any non-finite input
// gives -100. Capped inputs of 100 and 100 give 0. In the raw case the display would have smoothed
// from -20 to -18.8, but PLR still uses -10.
const RatioCase ratioCases[] = {
    { "integrated -10, true peak -1", -70.0f, -10.0f, -1.0f, 9.0f },
    { "integrated -69 is no reading", -70.0f, -69.0f, -1.0f, -100.0f },
    { "integrated just above -69", -70.0f, -68.5f, -1.0f, 67.5f },
    { "true peak -80 is no reading", -70.0f, -10.0f, -80.0f, -100.0f },
    { "true peak just above -80", -70.0f, -10.0f, -79.5f, -69.5f },
    { "a peak above 0 dBTP", -70.0f, -10.0f, 3.0f, 13.0f },
    { "the raw integrated value, not the display", -20.0f, -10.0f, -1.0f, 9.0f },
    { "integrated not a number", -70.0f, notANumber, -1.0f, -100.0f },
    { "true peak not a number", -70.0f, -10.0f, notANumber, -100.0f },
    { "infinite true peak", -70.0f, -10.0f, infinity, -100.0f },
    { "absurd values are capped", -70.0f, 1e30f, largest, 0.0f },
};
} // namespace

TEST_F (MeterHubTest, PeakToLoudnessRatio)
{
    for (const auto& c : ratioCases)
    {
        SCOPED_TRACE (c.name);
        MeterHub fresh (processor);
        double now = fresh.lastTickMs;
        // The first frame sets a previous integrated value. In the raw-value case this makes the
        // smoothed display differ from the raw reading on the second frame.
        processor.outputIntegratedLufs.store (c.previousIntegrated);
        processor.truePeakMaxDb.store (-1.0f);
        fresh.updateAt (now += 33.0);

        processor.outputIntegratedLufs.store (c.integrated);
        processor.truePeakMaxDb.store (c.truePeakMax);
        fresh.updateAt (now += 33.0);
        EXPECT_NEAR (fresh.plrDb, c.plr, 1e-4f);
    }
}

namespace
{
// One frame of mono loss: the stereo and mono short-term loudness published together, and the
// expected loss after that frame.
struct MonoFrame
{
    float stereoShortTerm;
    float monoShortTerm;
    float loss;
};

struct MonoCase
{
    const char* name;
    std::vector<MonoFrame> frames;
};

// Loss is stereo minus mono, never below 0, and smoothed like loudness once a reading exists. From
// 1.5 towards 0.5 it goes 1.5 - 0.12 = 1.38, then 1.38 - 0.12 * 0.88 = 1.2744. A louder mono pulls
// it towards 0: 1.5 - 0.18 = 1.32. Either side at or below -69, or non-finite, gives -100, and the
// next reading after that jumps in (3.0). Stereo capped to 100 against mono -60 gives 160.
const MonoCase monoCases[] = {
    { "the first reading jumps in, later ones follow by 12 %",
      { { -14.0f, -15.5f, 1.5f }, { -14.0f, -14.5f, 1.38f }, { -14.0f, -14.5f, 1.2744f } } },
    { "a louder mono is no loss", { { -14.0f, -13.0f, 0.0f } } },
    { "a louder mono after a loss is followed towards 0", { { -14.0f, -15.5f, 1.5f }, { -14.0f, -13.0f, 1.32f } } },
    { "no output reading", { { -14.0f, -15.5f, 1.5f }, { -69.0f, -15.0f, -100.0f } } },
    { "no mono reading", { { -14.0f, -69.0f, -100.0f } } },
    { "after a gap the next reading jumps in",
      { { -14.0f, -15.5f, 1.5f }, { -70.0f, -70.0f, -100.0f }, { -14.0f, -17.0f, 3.0f } } },
    { "values that are not numbers are no reading", { { notANumber, -15.0f, -100.0f }, { -14.0f, notANumber, -100.0f } } },
    { "infinities are no reading", { { infinity, -15.0f, -100.0f }, { -14.0f, -infinity, -100.0f } } },
    { "absurd levels are capped", { { 1e30f, -60.0f, 160.0f } } },
};
} // namespace

TEST_F (MeterHubTest, MonoLoss)
{
    for (const auto& c : monoCases)
    {
        SCOPED_TRACE (c.name);
        // A fresh hub for each case, while the shared processor is overwritten with both values on
        // every frame.
        MeterHub fresh (processor);
        double now = fresh.lastTickMs;

        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            processor.outputShortTermLufs.store (c.frames[i].stereoShortTerm);
            processor.monoShortTermLufs.store (c.frames[i].monoShortTerm);
            fresh.updateAt (now += 33.0);
            EXPECT_NEAR (fresh.monoLossLu, c.frames[i].loss, 1e-4f) << "frame " << i;
        }
    }
}

// ---- ceiling parameters ------------------------------------------------------------------------

namespace
{
// Raw values written straight into the parameter tree, and the ceiling and mode the hub should
// read from them.
struct CeilingCase
{
    float ceilingRaw;
    float modeRaw;
    float ceilingDb;
    bool samplePeak;
};

// The ceiling is clamped to [-6, 0]: -infinity and -1e30 read -6, and +infinity reads 0. The mode
// becomes sample peak only when the raw value is strictly above 0.5, so NaN and -1e30 stay true
// peak.
const CeilingCase ceilingCases[] = {
    { -1.5f, 0.0f, -1.5f, false },
    { -0.3f, 0.5f, -0.3f, false }, // 0.5 exactly is still true peak
    { 0.0f, 0.5001f, 0.0f, true },
    { -2.0f, 1.0f, -2.0f, true },
    { notANumber, notANumber, 0.0f, false }, // the limiter runs at 0 dB when the ceiling is not a number
    { -infinity, 1.0f, -6.0f, true },
    { infinity, 0.0f, 0.0f, false },
    { -1e30f, -1e30f, -6.0f, false },
};
} // namespace

TEST_F (MeterHubTest, CeilingAndCeilingModeFromTheParameterTree)
{
    for (const auto& c : ceilingCases)
    {
        SCOPED_TRACE ("ceiling " + std::to_string (c.ceilingRaw) + ", mode " + std::to_string (c.modeRaw));
        setRaw (ParamIDs::ceiling, c.ceilingRaw);
        setRaw (ParamIDs::ceilingMode, c.modeRaw);
        frame();
        EXPECT_FLOAT_EQ (hub.ceilingDb, c.ceilingDb);
        EXPECT_EQ (hub.samplePeakMode, c.samplePeak);
    }

    // Through the parameter objects, as a host or the control panel sets them.
    rig::setParameter (processor, ParamIDs::ceiling, -1.25f);
    rig::setParameter (processor, ParamIDs::ceilingMode, static_cast<float> (CeilingMode::samplePeak));
    frame();
    EXPECT_NEAR (hub.ceilingDb, -1.25f, 1e-5f);
    EXPECT_TRUE (hub.samplePeakMode);

    // Switching back clears samplePeakMode on the next frame, so the mode is read again on every
    // frame and never latched.
    rig::setParameter (processor, ParamIDs::ceilingMode, static_cast<float> (CeilingMode::truePeak));
    frame();
    EXPECT_FALSE (hub.samplePeakMode);
}

// ---- meter reset -------------------------------------------------------------------------------

namespace
{
// What a reset click clears, as the hub shows it.
void expectCleared (const MeterHub& hub)
{
    // Momentary and short-term loudness are left out on purpose, because a reset does not clear
    // them.
    EXPECT_EQ (hub.shortTermMaxLufs, -70.0f);
    EXPECT_EQ (hub.truePeakMaxDb, -100.0f);
    EXPECT_EQ (hub.overCount, 0);
    EXPECT_EQ (hub.plrDb, -100.0f);
    EXPECT_EQ (hub.integratedLufsRaw, -70.0f);
    EXPECT_EQ (hub.integratedLufs, -70.0f);
}

// Whether the hub shows exactly what the engine publishes now.
void expectEngineValues (const MeterHub& hub, const TaloqAudioProcessor& p)
{
    // Exact equality: the hub copies these values unchanged once no reset is pending.
    EXPECT_EQ (hub.shortTermMaxLufs, p.shortTermMaxLufs.load());
    EXPECT_EQ (hub.truePeakMaxDb, p.truePeakMaxDb.load());
    EXPECT_EQ (hub.overCount, p.overCount.load());
    EXPECT_EQ (hub.integratedLufsRaw, p.outputIntegratedLufs.load());
}
} // namespace

TEST_F (MeterHubTest, ResetClickHoldsWhileNoAudioRunsAndMetersReadAgainWithAudio)
{
    rig::prepare (processor, 48000.0, 512);
    rig::setParameter (processor, ParamIDs::loudness, 12.0f);

    // Sample-peak limiting at 0 dB lets inter-sample overs through, so the overs count too.
    rig::setParameter (processor, ParamIDs::ceiling, 0.0f);
    rig::setParameter (processor, ParamIDs::ceilingMode, static_cast<float> (CeilingMode::samplePeak));

    // A loud stretch leaves maxima, overs and an integrated loudness behind.
    auto loud = signals::stereoPinkNoise (4 * 48000, 0.5, 11);
    // Four seconds of loud pink noise, longer than the short-term window, so that a short-term
    // maximum, overs and an integrated value all exist.
    rig::process (processor, loud, 512);
    frame();
    // ASSERT rather than EXPECT: without these maxima the clearing checks below would pass for
    // nothing.
    ASSERT_GT (hub.shortTermMaxLufs, -20.0f);
    ASSERT_GT (hub.truePeakMaxDb, -3.0f);
    ASSERT_GT (hub.integratedLufsRaw, -20.0f);
    ASSERT_GT (hub.plrDb, 0.0f);
    ASSERT_GT (hub.overCount, 0);
    // Saved so the test can show later that idle frames leave the engine's momentary value
    // untouched.
    const float momentary = processor.outputMomentaryLufs.load();

    // Two clicks (as the output panel and the monitoring page post them), then a second of frames
    // with the host stopped: no block takes the reset, and what it clears stays cleared. Momentary
    // and short-term loudness are no accumulations: they keep reading.
    hub.requestMeterReset();
    // A second request before any block has run, to show that one block takes both requests.
    hub.requestMeterReset();

    for (int f = 0; f < 30; ++f)
    {
        SCOPED_TRACE ("frame " + std::to_string (f) + " without audio");
        frame();
        expectCleared (hub);
        // The hub shows cleared values while the engine still holds its old maximum, so the hub
        // must not copy engine values back while a reset is pending.
        EXPECT_GT (processor.truePeakMaxDb.load(), -3.0f) << "the engine keeps its maxima until a block takes the reset";
        EXPECT_GT (hub.momentaryLufs, -69.0f);
        EXPECT_GT (hub.shortTermLufs, -69.0f);
        // ASSERT ends the loop at the first frame in which the reset is no longer pending.
        ASSERT_TRUE (processor.isMeterResetPending());
    }

    EXPECT_EQ (processor.outputMomentaryLufs.load(), momentary);

    // One block takes both clicks at once: the meters read again, from the reset on.
    auto more = signals::stereoPinkNoise (512, 0.5, 12);
    rig::process (processor, more, 512);
    EXPECT_FALSE (processor.isMeterResetPending());
    frame();
    expectEngineValues (hub, processor);
    EXPECT_EQ (hub.overCount, processor.overCount.load());
    // 512 samples at 48 kHz is about 10.7 ms, far too short for a short-term value, so the maximum
    // stays below -69.
    EXPECT_LT (hub.shortTermMaxLufs, -69.0f) << "the block after the reset is too short for a short-term value";

    // With more audio every value is back.
    auto rest = signals::stereoPinkNoise (4 * 48000, 0.5, 13);
    rig::process (processor, rest, 512);
    frame();
    expectEngineValues (hub, processor);
    EXPECT_GT (hub.shortTermMaxLufs, -20.0f);
    EXPECT_GT (hub.truePeakMaxDb, -3.0f);
    EXPECT_GT (hub.integratedLufsRaw, -20.0f);
    EXPECT_GT (hub.plrDb, 0.0f);
}

TEST_F (MeterHubTest, AResetReadsAsPendingUntilTheBlockThatTookItHasPublished)
{
    rig::prepare (processor, 48000.0, 512);

    // The engine's maxima, as an earlier stretch of audio left them.
    processor.shortTermMaxLufs.store (-12.0f);
    processor.truePeakMaxDb.store (-0.5f);
    processor.overCount.store (3);
    processor.outputIntegratedLufs.store (-14.0f);
    frame();
    // PLR = -0.5 - (-14) = 13.5, taken straight from the engine values published before the reset.
    EXPECT_FLOAT_EQ (hub.plrDb, 13.5f);

    hub.requestMeterReset();
    EXPECT_TRUE (processor.isMeterResetPending());

    // A block the frame gate turns away (one channel) takes nothing.
    juce::AudioBuffer<float> mono (1, 512);
    mono.clear();
    juce::MidiBuffer midi;
    processor.processBlock (mono, midi);
    EXPECT_TRUE (processor.isMeterResetPending());
    frame();
    expectCleared (hub);

    // A silent stereo block takes it, and the engine's own values are cleared with it.
    auto quiet = rig::silence (48000.0, 512.0 / 48000.0);
    rig::process (processor, quiet, 512);
    EXPECT_FALSE (processor.isMeterResetPending());
    // The request and taken counters match once the block has taken the reset.
    EXPECT_EQ (processor.meterResetsTaken.load(), processor.meterResetRequests.load());
    frame();
    expectCleared (hub);
    // With nothing pending, the hub copies the engine again, and the engine's values are now
    // cleared too.
    expectEngineValues (hub, processor);
}

// ---- listeners ---------------------------------------------------------------------------------

namespace
{
// Appends its letter to a shared log on every call, so the log records the order of calls in a
// pass.
struct Recorder : MeterHub::Listener
{
    Recorder (char nameToUse, std::string& logToUse) : name (nameToUse), log (logToUse) {}

    void metersUpdated() override
    {
        log += name;

        // std::exchange empties onFirstCall before running it, so the arranged action runs exactly
        // once, in the first pass, even if it causes further calls.
        if (auto action = std::exchange (onFirstCall, nullptr))
            action();
    }

    char name;
    std::string& log;
    std::function<void()> onFirstCall;
};

struct ListenerCase
{
    const char* name;
    // Sets up the first-call actions. A, B and C are registered before this runs; D is registered
    // only if an action adds it.
    std::function<void (MeterHub&, Recorder&, Recorder&, Recorder&, Recorder&)> arrange; // on A, B, C, D
    const char* firstPass;
    const char* secondPass;
};

// Removing a listener that has not yet been called skips it in the same pass. A listener added
// during a pass is called from the next frame on. Remove then add moves B to the end, so the
// second pass reads "ACB". Add then remove leaves nothing behind.
const ListenerCase listenerCases[] = {
    { "registration order", [] (MeterHub&, Recorder&, Recorder&, Recorder&, Recorder&) {}, "ABC", "ABC" },
    { "one removed ahead of the pass is skipped",
      [] (MeterHub& hub, Recorder& a, Recorder& b, Recorder&, Recorder&) {
          a.onFirstCall = [&hub, &b] { hub.removeListener (&b); };
      },
      "AC", "AC" },
    { "one removing itself",
      [] (MeterHub& hub, Recorder&, Recorder& b, Recorder&, Recorder&) {
          b.onFirstCall = [&hub, &b] { hub.removeListener (&b); };
      },
      "ABC", "AC" },
    { "one removed after its call",
      [] (MeterHub& hub, Recorder& a, Recorder&, Recorder& c, Recorder&) {
          c.onFirstCall = [&hub, &a] { hub.removeListener (&a); };
      },
      "ABC", "BC" },
    { "two removed by the first",
      [] (MeterHub& hub, Recorder& a, Recorder& b, Recorder& c, Recorder&) {
          a.onFirstCall = [&hub, &b, &c] {
              hub.removeListener (&c);
              hub.removeListener (&b);
          };
      },
      "A", "A" },
    { "one added during the pass waits for the next frame",
      [] (MeterHub& hub, Recorder& a, Recorder&, Recorder&, Recorder& d) {
          a.onFirstCall = [&hub, &d] { hub.addListener (&d); };
      },
      "ABC", "ABCD" },
    { "one removed and added again during the pass",
      [] (MeterHub& hub, Recorder& a, Recorder& b, Recorder&, Recorder&) {
          a.onFirstCall = [&hub, &b] {
              hub.removeListener (&b);
              hub.addListener (&b);
          };
      },
      "AC", "ACB" },
    { "one added and removed again during the pass",
      [] (MeterHub& hub, Recorder&, Recorder& b, Recorder&, Recorder& d) {
          b.onFirstCall = [&hub, &d] {
              hub.addListener (&d);
              hub.removeListener (&d);
          };
      },
      "ABC", "ABC" },
    { "a listener not registered removed during the pass",
      [] (MeterHub& hub, Recorder& a, Recorder&, Recorder&, Recorder& d) {
          a.onFirstCall = [&hub, &d] { hub.removeListener (&d); };
      },
      "ABC", "ABC" },
};
} // namespace

TEST_F (MeterHubTest, ListenersAreCalledInRegistrationOrderWithListCallSemantics)
{
    for (const auto& c : listenerCases)
    {
        SCOPED_TRACE (c.name);
        std::string log;
        Recorder a ('A', log), b ('B', log), cc ('C', log), d ('D', log);
        MeterHub fresh (processor);
        fresh.addListener (&a);
        fresh.addListener (&b);
        fresh.addListener (&cc);
        c.arrange (fresh, a, b, cc, d);
        double now = fresh.lastTickMs;

        fresh.updateAt (now += 33.0);
        EXPECT_EQ (log, c.firstPass);
        log.clear();
        fresh.updateAt (now += 33.0);
        EXPECT_EQ (log, c.secondPass);

        // Every recorder is unregistered, including ones the case already removed or never added,
        // which also covers removing an absent listener.
        for (auto* listener : { &a, &b, &cc, &d })
            fresh.removeListener (listener);
    }
}

TEST_F (MeterHubTest, ListenersSeeTheNewFrameAndAreRegisteredOnce)
{
    std::string log;
    Recorder a ('A', log), b ('B', log);
    float seenShortTerm = 0.0f;
    // Records the short-term value a listener sees during the call, which shows the hub updates
    // its fields before notifying.
    a.onFirstCall = [this, &seenShortTerm] { seenShortTerm = hub.shortTermLufs; };

    hub.addListener (&a);
    // A null listener and a second add of A are both ignored, so the log reads "AB" and not "AAB".
    hub.addListener (nullptr);
    hub.addListener (&b);
    hub.addListener (&a);
    processor.outputShortTermLufs.store (-18.0f);
    frame();
    EXPECT_EQ (log, "AB");
    EXPECT_EQ (seenShortTerm, -18.0f);

    hub.removeListener (nullptr);
    hub.removeListener (&a);
    // A second removal of A does nothing and leaves B registered.
    hub.removeListener (&a);
    log.clear();
    frame();
    EXPECT_EQ (log, "B");
    hub.removeListener (&b);
}

// ---- hostile published values ------------------------------------------------------------------

namespace
{
// NaN, both infinities, huge and largest finite values of both signs, and the smallest denormals.
const float hostileValues[] = { notANumber, infinity, -infinity, 1e30f, -1e30f, largest, -largest, 1e-45f, -1e-45f };

// Writes one value into every loudness atomic and the raw ceiling-mode parameter, and another into
// the true peak, every stage reduction and the raw ceiling. Mono gets -level so that the
// stereo-minus-mono difference reaches both extremes.
void writeEverything (TaloqAudioProcessor& p, float level, float reduction)
{
    for (auto* value : { &p.outputMomentaryLufs, &p.outputShortTermLufs, &p.outputIntegratedLufs,
                         &p.shortTermMaxLufs })
        value->store (level);

    p.monoShortTermLufs.store (-level);
    p.truePeakMaxDb.store (reduction);

    for (auto& peak : p.stageReductionPeakDb)
        peak.store (reduction);

    p.parameters.getRawParameterValue (ParamIDs::ceiling)->store (reduction);
    p.parameters.getRawParameterValue (ParamIDs::ceilingMode)->store (level);
}

void expectSane (const MeterHub& hub)
{
    for (float loudness : { hub.momentaryLufs, hub.shortTermLufs, hub.integratedLufs, hub.integratedLufsRaw,
                            hub.shortTermMaxLufs })
    {
        EXPECT_TRUE (std::isfinite (loudness));
        EXPECT_GE (loudness, -70.0f);
        EXPECT_LE (loudness, 100.0f);
    }

    EXPECT_TRUE (std::isfinite (hub.truePeakMaxDb));
    EXPECT_GE (hub.truePeakMaxDb, -100.0f);
    EXPECT_LE (hub.truePeakMaxDb, 100.0f);

    // PLR and mono loss may be their no-reading value of -100, or else must fall inside the bounds
    // that capped inputs can produce.
    EXPECT_TRUE (hub.plrDb == -100.0f || (hub.plrDb >= -180.0f && hub.plrDb <= 170.0f)) << hub.plrDb;
    EXPECT_TRUE (hub.monoLossLu == -100.0f || (hub.monoLossLu >= 0.0f && hub.monoLossLu <= 170.0f))
        << hub.monoLossLu;

    for (const auto& held : heldFields)
    {
        const float value = hub.*held.field;
        EXPECT_TRUE (std::isfinite (value)) << held.name;
        EXPECT_GE (value, -100.0f) << held.name;
        EXPECT_LE (value, 0.0f) << held.name;
    }

    EXPECT_TRUE (std::isfinite (hub.limiterReductionPeakDb));
    EXPECT_GE (hub.limiterReductionPeakDb, -100.0f);
    EXPECT_LE (hub.limiterReductionPeakDb, 0.0f);

    // ASSERT stops at the first bad history entry instead of reporting every entry of every
    // series.
    for (int s = 0; s < MeterHub::historySeries; ++s)
        for (float entry : hub.reductionHistory[s])
            ASSERT_TRUE (std::isfinite (entry) && entry >= -100.0f && entry <= 0.0f) << entry;

    EXPECT_TRUE (std::isfinite (hub.ceilingDb));
    EXPECT_GE (hub.ceilingDb, -6.0f);
    EXPECT_LE (hub.ceilingDb, 0.0f);
}
} // namespace

TEST_F (MeterHubTest, HostilePublishedValuesNeverLeaveTheFieldsUnusable)
{
    // Every pair of hostile values, in both roles, between ordinary frames, so that each
    // smoothing step, difference and hold runs from and to every extreme.
    for (float level : hostileValues)
    {
        for (float reduction : hostileValues)
        {
            SCOPED_TRACE ("level " + std::to_string (level) + ", reduction " + std::to_string (reduction));
            writeEverything (processor, level, reduction);
            frame();
            expectSane (hub);

            // Ordinary values between hostile frames make each smoothing step run both into and
            // out of every extreme.
            writeEverything (processor, -14.0f, -3.0f);
            frame();
            expectSane (hub);

            writeEverything (processor, reduction, level);
            frame (1e9);
            expectSane (hub);
        }
    }

    // Back to ordinary values, the display recovers.
    for (int k = 0; k < 200; ++k)
    {
        // 200 frames are enough for the smoothing to settle. Even a gap of 114 from the cap
        // shrinks by 0.88 per frame to about 8e-10, far inside the 1e-3 tolerance.
        writeEverything (processor, -14.0f, -3.0f);
        frame();
    }

    EXPECT_NEAR (hub.shortTermLufs, -14.0f, 1e-3f);
    EXPECT_EQ (hub.limiterReductionDb, -3.0f);
    EXPECT_EQ (hub.limiterReductionPeakDb, -3.0f);
    // The raw ceiling parameter was given the reduction value, -3, which lies inside [-6, 0] and
    // so reads back unchanged.
    EXPECT_FLOAT_EQ (hub.ceilingDb, -3.0f);
}
