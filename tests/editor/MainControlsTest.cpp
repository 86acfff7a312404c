/*
 * Checks how MainControls keeps its knobs, buttons and status line in step with the processor's
 * parameters and atomics. Host changes come from another thread through automate and are awaited
 * by pumping messages; value texts, captions and the status line change only on a timer pass,
 * which tick() runs at once. Clicks go through the fixture's click, which posts and pumps. The
 * tests write the processor's atomics (deltaListen, matchActive, matchState, matchCommand,
 * matchTrimDb and the short-term LUFS) directly in place of the engine, and check what the panel
 * writes back and shows.
 */
#include "editor/MainControlsFixture.h"

#include <thread>
#include <vector>

namespace
{
// Sets a parameter from another thread, the way a host's automation does.
void automate (juce::RangedAudioParameter& p, float plainValue)
{
    // The lambda captures by reference; joining before return keeps p and plainValue alive for the
    // thread's whole run.
    std::thread host ([&] {
        p.beginChangeGesture();
        // setValueNotifyingHost takes a 0..1 value, so the plain value goes through the
        // parameter's own range first.
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
        p.endChangeGesture();
    });
    host.join();
}
} // namespace

TEST_F (MainControlsTest, KnobsTakeTheirParametersRangesAndDoubleClickValues)
{
    struct Case
    {
        const char* id;
        const char* title;
        double min, max, interval, doubleClick;
        const char* defaultText;
    };

    // The rows are read by knob index, so their order must be the panel's knob order, GLUE through
    // CEILING; numKnobs must not exceed these eight rows.
    const Case cases[] = {
        { "punch", "GLUE", 0, 100, 0.1, 50, "50%" },        { "compression", "DENSE", 0, 100, 0.1, 50, "50%" },
        { "focus", "FOCUS", 0, 100, 0.1, 50, "50%" },       { "clarity", "CLARITY", 0, 100, 0.1, 50, "50%" },
        { "space", "WIDE", 0, 100, 0.1, 30, "30%" },        { "smile", "WARMTH", 0, 100, 0.1, 0, "0%" },
        { "loudness", "LOUD", -6, 24, 0.1, 0, "+0.0 dB" }, { "ceiling", "CEILING", -2, 0, 0.01, -0.3, "-0.30 dB" },
    };

    for (int i = 0; i < MainControls::numKnobs; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.id);
        auto& k = knob (i);
        auto& slider = k.slider;

        EXPECT_EQ (k.paramId, c.id);
        EXPECT_EQ (slider.getName(), c.id);
        EXPECT_EQ (slider.getTitle(), c.title);
        EXPECT_EQ (k.nameLabel.getText(), c.title);
        EXPECT_EQ (k.valueLabel.getText(), c.defaultText) << "set by the first timer pass in the constructor";
        // The tooltip is the accessible description with the reset hint added.
        EXPECT_TRUE (slider.getTooltip().endsWith (". Double-click to reset."));
        EXPECT_EQ (slider.getDescription() + " Double-click to reset.", slider.getTooltip());
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_DOUBLE_EQ (slider.getMinimum(), c.min);
        EXPECT_DOUBLE_EQ (slider.getMaximum(), c.max);
        EXPECT_NEAR (slider.getInterval(), c.interval, 1e-6);
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        // The attachment sets it again from the parameter's float default: equal to float precision.
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), c.doubleClick, 1e-6);

        // Away from the default, then back by a double-click, then away and back by an alt-click.
        const double away = c.min + 0.8 * (c.max - c.min);
        slider.setValue (away, juce::sendNotificationSync);
        EXPECT_NEAR (raw (c.id), away, 1e-4);

        // The last argument is a click count of 2, which the slider takes as a double-click and
        // resets to its return value.
        slider.mouseDoubleClick (panels::mouseAt (slider, { 5, 5 }, { 5, 5 }, {}, 2));
        EXPECT_NEAR (raw (c.id), c.doubleClick, 1e-4);

        slider.setValue (away, juce::sendNotificationSync);
        // The alt-click presses with alt and the left button and releases with alt alone; it too
        // must bring the default back.
        const juce::ModifierKeys altClick (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        slider.mouseDown (panels::mouseAt (slider, { 5, 5 }, { 5, 5 }, altClick));
        slider.mouseUp (panels::mouseAt (slider, { 5, 5 }, { 5, 5 }, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
        EXPECT_NEAR (raw (c.id), c.doubleClick, 1e-4);
    }
}

TEST_F (MainControlsTest, KnobAndParameterFollowEachOtherWithinOneTimerPass)
{
    struct Case
    {
        int knob;
        const char* id;
        float value;
        const char* text;
    };

    // Percent knobs round to whole numbers (99.5 shows 100%), LOUD shows one decimal with a sign,
    // CEILING two, and 0 shows as +0.00.
    const Case cases[] = {
        { MainControls::wideKnob, "space", 72.4f, "72%" },     { MainControls::glueKnob, "punch", 99.5f, "100%" },
        { MainControls::warmthKnob, "smile", 0.4f, "0%" },     { MainControls::loudKnob, "loudness", 12.5f, "+12.5 dB" },
        { MainControls::loudKnob, "loudness", -5.9f, "-5.9 dB" }, { MainControls::ceilingKnob, "ceiling", -1.27f, "-1.27 dB" },
        { MainControls::ceilingKnob, "ceiling", 0.0f, "+0.00 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        auto& k = knob (c.knob);

        // Host side: the attachment moves the knob, the next timer pass the value text.
        automate (parameter (c.id), c.value);
        // The attachment moves the slider through the message queue, so messages are pumped until
        // it arrives.
        ASSERT_TRUE (pump::messagesUntil ([&] { return std::abs (k.slider.getValue() - c.value) < 1e-3; }, 2000));
        tick();
        EXPECT_EQ (k.valueLabel.getText(), c.text);

        // Editor side: moving the knob moves the parameter at once.
        k.slider.setValue (parameter (c.id).getNormalisableRange().start, juce::sendNotificationSync);
        EXPECT_NEAR (raw (c.id), parameter (c.id).getNormalisableRange().start, 1e-4);
        k.slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_NEAR (raw (c.id), c.value, 1e-4);
    }

    // The panel's own timer does the same without help.
    automate (parameter ("focus"), 13.0f);
    EXPECT_TRUE (pump::messagesUntil ([&] { return knob (MainControls::focusKnob).valueLabel.getText() == "13%"; }, 2000));
}

TEST_F (MainControlsTest, ModeButtonsAndTheirParametersFollowEachOther)
{
    struct Case
    {
        juce::TextButton* button;
        const char* id;
        const char* off;
        const char* on;
    };

    // Off is the caption while the parameter is 0, on is the caption while it is 1.
    const Case cases[] = { { &controls->clientButton, "outputMode", "CLIENT", "PRE-MASTER" },
                           { &controls->truePeakButton, "ceilingMode", "TRUE PEAK", "SAMPLE PEAK" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& button = *c.button;
        EXPECT_EQ (button.getButtonText(), c.off);
        EXPECT_FALSE (button.getToggleState());

        click (button);
        // A click toggles the button, and the toggle writes 1 or 0 to the parameter; the caption
        // waits for the next timer pass.
        EXPECT_EQ (raw (c.id), 1.0f);
        tick();
        EXPECT_EQ (button.getButtonText(), c.on);

        click (button);
        EXPECT_EQ (raw (c.id), 0.0f);
        tick();
        EXPECT_EQ (button.getButtonText(), c.off);

        // Host automation moves the button and, on the next pass, its caption.
        automate (parameter (c.id), 1.0f);
        // Automation moves the toggle through the message queue; the caption follows only on the
        // tick after it.
        ASSERT_TRUE (pump::messagesUntil ([&] { return button.getToggleState(); }, 2000));
        tick();
        EXPECT_EQ (button.getButtonText(), c.on);

        automate (parameter (c.id), 0.0f);
        ASSERT_TRUE (pump::messagesUntil ([&] { return ! button.getToggleState(); }, 2000));
        tick();
        EXPECT_EQ (button.getButtonText(), c.off);
    }
}

TEST_F (MainControlsTest, LoudKnobDimsInPreMasterAndStaysUsable)
{
    auto& loud = knob (MainControls::loudKnob);
    EXPECT_FLOAT_EQ (loud.slider.getAlpha(), 1.0f);

    // Set straight from the test thread, so the next tick sees PRE-MASTER without waiting for
    // messages.
    parameter ("outputMode").setValueNotifyingHost (1.0f);
    tick();
    // Only LOUD's slider dims to 0.45, within half a step of 1/255; its labels, CEILING and the
    // slider's enabled state stay as they were.
    EXPECT_NEAR (loud.slider.getAlpha(), 0.45f, 0.5f / 255.0f);
    EXPECT_FLOAT_EQ (loud.nameLabel.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (loud.valueLabel.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (knob (MainControls::ceilingKnob).slider.getAlpha(), 1.0f);
    EXPECT_TRUE (loud.slider.isEnabled());

    // Dimmed, the slider still writes its parameter.
    loud.slider.setValue (6.0, juce::sendNotificationSync);
    EXPECT_NEAR (raw ("loudness"), 6.0f, 1e-4f);

    parameter ("outputMode").setValueNotifyingHost (0.0f);
    tick();
    EXPECT_FLOAT_EQ (loud.slider.getAlpha(), 1.0f);
}

TEST_F (MainControlsTest, DeltaWritesItsFlagAndFollowsTheEngine)
{
    auto& delta = controls->deltaButton;
    EXPECT_EQ (delta.getButtonText(), "DELTA");

    click (delta);
    EXPECT_TRUE (processor->deltaListen.load());
    tick();
    // The caption stays DELTA in either state; the status line shows the delta message instead.
    EXPECT_EQ (delta.getButtonText(), "DELTA");
    EXPECT_EQ (controls->statusLabel.getText(), "DELTA: listening to what LOUD removes");

    click (delta);
    EXPECT_FALSE (processor->deltaListen.load());

    // Changed elsewhere: the button follows on the next pass without writing back.
    processor->deltaListen.store (true);
    tick();
    EXPECT_TRUE (delta.getToggleState());

    // A new panel on the same processor starts with the flag as it is.
    controls.reset();
    // The new panel reads the flag as it stands, so it opens toggled on.
    controls = openPanel();
    EXPECT_TRUE (controls->deltaButton.getToggleState());
}

TEST_F (MainControlsTest, MatchLevelWritesFlagStateAndCommandAndFollowsTheEngineWithoutCommands)
{
    auto& match = controls->matchButton;
    EXPECT_FALSE (match.getToggleState());

    // One click writes three values: the flag, the waiting state and a start command.
    click (match);
    EXPECT_TRUE (processor->matchActive.load());
    EXPECT_EQ (processor->matchState.load(), static_cast<int> (MatchState::waiting));
    EXPECT_EQ (processor->matchCommand.load(), static_cast<int> (MatchCommand::start));
    tick();
    EXPECT_EQ (controls->statusLabel.getText(), "Waiting for audio...");
    EXPECT_TRUE (match.getToggleState());

    click (match);
    EXPECT_FALSE (processor->matchActive.load());
    EXPECT_EQ (processor->matchState.load(), static_cast<int> (MatchState::off));
    EXPECT_EQ (processor->matchCommand.load(), static_cast<int> (MatchCommand::stop));

    // The engine (or a state load) switches the match: the button follows and sends nothing.
    processor->matchCommand.store (0);
    processor->matchActive.store (true);
    processor->matchState.store (static_cast<int> (MatchState::tracking));
    tick();
    EXPECT_TRUE (match.getToggleState());
    EXPECT_EQ (processor->matchCommand.load(), 0);

    processor->matchActive.store (false);
    tick();
    EXPECT_FALSE (match.getToggleState());
    EXPECT_EQ (processor->matchCommand.load(), 0);
    EXPECT_FALSE (processor->matchActive.load());
}

// The audio thread takes the command and then reads the flag and the state; the button writes
// them before the command, so whoever sees a start or stop also sees the flag and state that go
// with it. A thread standing in for the audio thread takes every command the moment it lands.
TEST_F (MainControlsTest, MatchLevelWritesTheCommandLast)
{
    // running ends the loop, taken counts commands seen, mismatches counts commands whose flag and
    // state did not match.
    std::atomic<bool> running { true };
    std::atomic<int> taken { 0 }, mismatches { 0 };

    std::thread audio ([&] {
        while (running.load())
        {
            // Exchanging with 0 takes the command and clears it in one step, so no command is
            // counted twice.
            const int command = processor->matchCommand.exchange (0);

            if (command == 0)
                continue;

            const bool active = processor->matchActive.load();
            const int state = processor->matchState.load();
            // A start must come with the flag set and the waiting state, a stop with the flag
            // clear and the off state.
            const bool consistent = command == static_cast<int> (MatchCommand::start)
                                        ? (active && state == static_cast<int> (MatchState::waiting))
                                        : (! active && state == static_cast<int> (MatchState::off));

            if (! consistent)
                mismatches.fetch_add (1);

            taken.fetch_add (1);
        }
    });

    // Each click toggles the button, so the clicks alternate start and stop.
    constexpr int clicks = 60;

    for (int i = 0; i < clicks; ++i)
    {
        const int before = taken.load();
        click (controls->matchButton);
        // Waiting for each command to be taken before the next click keeps a command from being
        // overwritten, so taken ends at exactly the number of clicks.
        ASSERT_TRUE (pump::messagesUntil ([&] { return taken.load() > before; }, 2000));
    }

    // Stopped only after every command is taken, then joined before the counts are read.
    running.store (false);
    audio.join();
    EXPECT_EQ (taken.load(), clicks);
    EXPECT_EQ (mismatches.load(), 0);
}

TEST_F (MainControlsTest, StatusLineForEveryMatchState)
{
    struct Case
    {
        const char* name;
        int state;
        bool active, delta;
        float trimDb, inLufs, outLufs;
        const char* text;
    };

    // The states are stored as raw ints, the same values the cases set on matchState.
    constexpr int off = 0, tracking = 1, waiting = 2;

    // Loudness at or below -69 shows -Inf: -68.96 rounds to -69.0 but is above the limit, -69.04
    // is not. Trim shows a sign and one decimal, so -0.03 shows -0.0. Delta takes the line over
    // any match state, and waiting shows without the flag, so the state chooses the text, not the
    // flag.
    const Case cases[] = {
        { "off", off, false, false, 0.0f, -14.24f, -9.04f, "IN -14.2  /  OUT -9.0 LUFS" },
        { "off, silent", off, false, false, 0.0f, -70.0f, -70.0f, "IN -Inf  /  OUT -Inf LUFS" },
        { "loudness at -69", off, false, false, 0.0f, -69.0f, -68.5f, "IN -Inf  /  OUT -68.5 LUFS" },
        { "loudness just above -69", off, false, false, 0.0f, -68.96f, -69.04f, "IN -69.0  /  OUT -Inf LUFS" },
        { "waiting", waiting, true, false, 0.0f, -14.0f, -70.0f, "Waiting for audio..." },
        { "matched, positive trim", tracking, true, false, 3.46f, -14.2f, -14.3f, "MATCH +3.5 dB | IN -14.2  /  OUT -14.3 LUFS" },
        { "matched, negative trim", tracking, true, false, -4.5f, -20.0f, -20.06f, "MATCH -4.5 dB | IN -20.0  /  OUT -20.1 LUFS" },
        { "matched, zero trim", tracking, true, false, 0.0f, -9.0f, -9.0f, "MATCH +0.0 dB | IN -9.0  /  OUT -9.0 LUFS" },
        { "matched, trim just below zero", tracking, true, false, -0.03f, -9.0f, -9.0f, "MATCH -0.0 dB | IN -9.0  /  OUT -9.0 LUFS" },
        { "matched, silent", tracking, true, false, 12.0f, -70.0f, -70.0f, "MATCH +12.0 dB | IN -Inf  /  OUT -Inf LUFS" },
        { "delta over waiting", waiting, true, true, 0.0f, -14.0f, -14.0f, "DELTA: listening to what LOUD removes" },
        { "delta over matched", tracking, true, true, 2.0f, -14.0f, -14.0f, "DELTA: listening to what LOUD removes" },
        { "waiting without the flag", waiting, false, false, 0.0f, -14.0f, -14.0f, "Waiting for audio..." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->matchState.store (c.state);
        processor->matchActive.store (c.active);
        processor->deltaListen.store (c.delta);
        processor->matchTrimDb.store (c.trimDb);
        processor->inputShortTermLufs.store (c.inLufs);
        processor->outputShortTermLufs.store (c.outLufs);
        // Each case sets every value before the tick, so no case depends on the one before it.
        tick();
        EXPECT_EQ (controls->statusLabel.getText(), c.text);
    }
}

TEST_F (MainControlsTest, FormatLufs)
{
    // -69 itself is the -Inf limit; positive values carry no plus sign here, unlike the trim.
    EXPECT_EQ (formatLufs (-69.0f), "-Inf");
    EXPECT_EQ (formatLufs (-68.5f), "-68.5");
    EXPECT_EQ (formatLufs (-14.24f), "-14.2");
    EXPECT_EQ (formatLufs (0.0f), "0.0");
    EXPECT_EQ (formatLufs (3.26f), "3.3");
}

TEST_F (MainControlsTest, PagesKeepPanelSwitchAndProcessorInStep)
{
    // Panel, switch and processor must agree on the page; knobs and TRUE PEAK show only on
    // CONTROLS, the monitoring page only on MONITORING, and the other five children on both.
    auto expectPage = [this] (bool monitoring) {
        EXPECT_EQ (controls->showingMonitoring, monitoring);
        EXPECT_EQ (controls->viewSwitch.showMonitoring, monitoring);
        EXPECT_EQ (processor->showMonitoringView.load(), monitoring);

        for (auto& k : controls->knobs)
        {
            EXPECT_EQ (k.slider.isVisible(), ! monitoring) << k.paramId;
            EXPECT_EQ (k.nameLabel.isVisible(), ! monitoring) << k.paramId;
            EXPECT_EQ (k.valueLabel.isVisible(), ! monitoring) << k.paramId;
        }

        EXPECT_EQ (controls->truePeakButton.isVisible(), ! monitoring);
        EXPECT_EQ (controls->monitoringView.isVisible(), monitoring);

        for (juce::Component* always : std::initializer_list<juce::Component*> {
                 &controls->clientButton, &controls->deltaButton, &controls->matchButton, &controls->statusLabel,
                 &controls->viewSwitch })
            EXPECT_TRUE (always->isVisible());
    };

    {
        SCOPED_TRACE ("opened");
        expectPage (false);
    }

    // The panel is replaced below: the switch is looked up at each click.
    auto clickSwitchAt = [this] (float x) {
        auto& viewSwitch = controls->viewSwitch;
        viewSwitch.mouseDown (panels::mouseAt (viewSwitch, { x, 11 }));
        viewSwitch.mouseUp (panels::mouseAt (viewSwitch, { x, 11 }));
    };

    clickSwitchAt (132.0f);
    {
        SCOPED_TRACE ("MONITORING clicked");
        expectPage (true);
    }

    // A new panel (a reopened editor) comes back on the page last shown.
    controls.reset();
    controls = openPanel();
    {
        SCOPED_TRACE ("reopened");
        expectPage (true);
    }

    clickSwitchAt (44.0f);
    {
        SCOPED_TRACE ("CONTROLS clicked");
        expectPage (false);
    }

    controls.reset();
    controls = openPanel();
    {
        SCOPED_TRACE ("reopened on CONTROLS");
        expectPage (false);
    }
}

TEST_F (MainControlsTest, ChildrenInTheirOrderWithTheirTooltips)
{
    // Front-most last: each knob's slider, name and value; the four buttons; the status line; the
    // switch; the monitoring page.
    std::vector<juce::Component*> expected;

    for (auto& k : controls->knobs)
        expected.insert (expected.end(), { &k.slider, &k.nameLabel, &k.valueLabel });

    expected.insert (expected.end(), { &controls->clientButton, &controls->truePeakButton, &controls->deltaButton,
                                       &controls->matchButton, &controls->statusLabel, &controls->viewSwitch,
                                       &controls->monitoringView });

    // Eight knobs of three children each plus seven others: 31 children.
    ASSERT_EQ (controls->getNumChildComponents(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (controls->getChildComponent ((int) i), expected[i]) << i;

    EXPECT_TRUE (controls->clientButton.getTooltip().startsWith ("CLIENT: the full chain, loud master."));
    EXPECT_TRUE (controls->truePeakButton.getTooltip().startsWith ("TRUE PEAK: inter-sample peaks"));
    EXPECT_TRUE (controls->deltaButton.getTooltip().endsWith ("Never saved with the session."));
    EXPECT_TRUE (controls->matchButton.getTooltip().endsWith ("Click again to restore the full master level."));
    EXPECT_EQ (controls->viewSwitch.getTooltip(),
               "CONTROLS: the settings. MONITORING: every measurement, including the clipping stages of LOUD.");

    // All four buttons toggle on click and share the off colour; each has its own on colour.
    for (auto* button : { &controls->clientButton, &controls->truePeakButton, &controls->deltaButton, &controls->matchButton })
    {
        EXPECT_TRUE (button->getClickingTogglesState());
        EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), juce::Colour (0xff9a9aab));
    }

    EXPECT_EQ (controls->clientButton.findColour (juce::TextButton::textColourOnId), juce::Colour (0xffff7788));
    EXPECT_EQ (controls->truePeakButton.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff77ffbb));
    EXPECT_EQ (controls->deltaButton.findColour (juce::TextButton::textColourOnId), juce::Colour (0xffffb366));
    EXPECT_EQ (controls->matchButton.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff77bbff));
    EXPECT_EQ (controls->statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffaaaab9));
    EXPECT_EQ (knob (0).nameLabel.findColour (juce::Label::textColourId), juce::Colour (0xfff0f0f5));
    EXPECT_EQ (knob (0).valueLabel.findColour (juce::Label::textColourId), juce::Colour (0xffb1b1be));
}

// Non-finite and extreme values go straight into the LUFS, the trim and every parameter's raw
// value, outside their ranges, and matchState takes the valid states 1 and 2 and also -7 and the
// smallest int.
TEST_F (MainControlsTest, HostileEngineValuesShowNumbersOrPlaceholders)
{
    using namespace panels;

    for (float hostile : { notANumber, infinity, -infinity, largest, -largest })
    {
        SCOPED_TRACE (hostile);

        for (auto* value : { &processor->inputShortTermLufs, &processor->outputShortTermLufs, &processor->matchTrimDb })
            value->store (hostile);

        for (const char* id : ParamIDs::all)
            processor->parameters.getRawParameterValue (id)->store (hostile);

        for (int state : { 1, 2, -7, std::numeric_limits<int>::min() })
            for (bool active : { false, true })
            {
                processor->matchState.store (state);
                processor->matchActive.store (active);
                // Each tick also rewrites the knobs' value texts, which are checked after the
                // loops.
                tick();
                EXPECT_TRUE (showsOnlyNumbers (controls->statusLabel.getText())) << controls->statusLabel.getText();
            }

        for (auto& k : controls->knobs)
            EXPECT_TRUE (showsOnlyNumbers (k.valueLabel.getText())) << k.paramId << ": " << k.valueLabel.getText();

        // The panel must also paint with these values; the image is discarded.
        render (*controls);
    }
}
