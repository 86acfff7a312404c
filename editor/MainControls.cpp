/*
 * Builds the panel's controls, binds them to the engine, and mirrors the engine back into them.
 * The constructor configures each knob from one row of knobSetups by index and attaches it to its
 * parameter. CLIENT and TRUE PEAK go through button attachments, while DELTA and MATCH LEVEL write
 * the processor's atomics directly from their click handlers. showPage also stores the shown page
 * in the processor, so the page outlives the editor. A 50 ms timer reads parameters and atomics
 * back, fills value texts, captions and the status line, and resets the DELTA and MATCH toggles
 * when the processor's flags differ.
 */
#include "editor/MainControls.h"

#include "editor/Fonts.h"
#include "editor/MeterHub.h"
#include "editor/Palette.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>

namespace
{
// One row per knob. The table index is the knob index, so the rows follow the KnobIndex order:
// glue, dense, focus, clarity, wide, warmth, loud, ceiling.
struct KnobSetup
{
    // Serves both as the attachment's parameter ID and as the slider's name.
    const char* parameterId;
    const char* title;
    double doubleClickValue; // the parameter's default
    const char* tooltip;
};

// Sized by numKnobs, so a ninth row fails to compile. The timer treats rows 0 to 5 as percent
// knobs and rows 6 and 7 as dB, so a reorder must move KnobIndex and numPercentKnobs with it.
const std::array<KnobSetup, MainControls::numKnobs> knobSetups { {
    { ParamIDs::punch, "GLUE", 50.0,
      "Bus glue that holds the mix together, with an auto release that never pumps. Also sets the attack of the "
      "parallel density and the depth of the bass clipping. 0% turns the glue off; 50% is the tuned default. More "
      "glue lowers the level going into LOUD: compare at equal loudness." },
    { ParamIDs::compression, "DENSE", 50.0,
      "Upward density: a true parallel compressor lifts quiet detail and tails, never the peaks. 0% is neutral; 100% "
      "lifts quiet passages by up to 6 dB." },
    { ParamIDs::focus, "FOCUS", 50.0,
      "The bass holds up everywhere: progressive mono below 120 Hz for clubs and mono speakers, and the missing bass "
      "harmonics for laptops and small speakers (only what the bass lacks). 0% leaves the bass untouched." },
    { ParamIDs::clarity, "CLARITY", 50.0,
      "Presence and air for a clear master, plus three safety nets that only act on faults: low-mid build-up, "
      "harshness and sibilance. 0% is neutral; 50% is the tuned default." },
    { ParamIDs::space, "WIDE", 30.0,
      "Opens existing stereo detail through the side channel only; the mono sum is untouched. 0% is neutral." },
    { ParamIDs::smile, "WARMTH", 0.0,
      "Warmth as studios mean it: weight and body in the low end, softer highs. 0% is neutral." },
    { ParamIDs::loudness, "LOUD", 0.0,
      "Drive into the LOUD section: split clipping at 120 Hz, a shallow final clip, then the true-peak limiter. "
      "Bypassed in PRE-MASTER." },
    { ParamIDs::ceiling, "CEILING", -0.3,
      "Output ceiling. TRUE PEAK holds inter-sample peaks; SAMPLE PEAK holds samples only." },
} };

// Must equal warmthKnob + 1. The timer loops over indices 0 to numPercentKnobs - 1, and LOUD and
// CEILING, outside that range, get dB texts.
constexpr int numPercentKnobs = 6; // GLUE to WARMTH show their value in percent

// Text colours of the four toggles when on; when off, they all use paletteTextDim (see
// setupButton).
const juce::Colour clientAccent { 0xffff7788 };
const juce::Colour truePeakAccent { 0xff77ffbb };
const juce::Colour deltaAccent { 0xffffb366 };
const juce::Colour matchAccent { 0xff77bbff };

// A number for the panel's texts with the given decimals; a reading that is not a number has no
// digits to show and reads "-".
juce::String numberText (float value, int decimals)
{
    // std::isfinite rejects NaN and both infinities. A finite value keeps the given decimals, e.g.
    // -0.3 at 2 decimals reads -0.30.
    return std::isfinite (value) ? juce::String ((double) value, decimals) : juce::String ("-");
}

juce::String percentText (float value)
{
    if (! std::isfinite (value))
        return "-";

    // Clamped to plus or minus one billion before rounding, so roundToInt stays within int range;
    // e.g. 49.6 reads 50%.
    return juce::String (juce::roundToInt (juce::jlimit (-1.0e9f, 1.0e9f, value))) + "%";
}
} // namespace

juce::String formatLufs (float lufs)
{
    // Readings of -69 LUFS and below count as no reading; e.g. -70 reads -Inf and -14.04 reads
    // -14.0.
    if (! std::isfinite (lufs) || lufs <= -69.0f)
        return "-Inf";

    return juce::String ((double) lufs, 1);
}

MainControls::MainControls (TaloqAudioProcessor& p, MeterHub& meterHub)
    : processor (p), monitoringView (meterHub)
{
    // Row i of knobSetups configures knobs[i].
    for (size_t i = 0; i < knobs.size(); ++i)
        setupKnob (knobs[i], knobSetups[i].parameterId, knobSetups[i].title, knobSetups[i].doubleClickValue,
                   knobSetups[i].tooltip);

    // The attachments come after all setup, in their own loop. Each takes the slider's range and
    // value from its parameter and writes the parameter back when the slider moves. Each
    // attachment is declared after its slider in Knob, so it is destroyed first.
    for (auto& knob : knobs)
        knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters,
                                                                                                 knob.paramId, knob.slider);

    // Toggle on means PRE-MASTER; the timer sets the caption from the toggle state.
    setupButton (clientButton, "CLIENT",
                 "CLIENT: the full chain, loud master. PRE-MASTER: LOUD bypassed for delivery to mastering (the BUS "
                 "stays active, latency unchanged).",
                 clientAccent);
    // Declared after the buttons, these attachments are destroyed before the buttons they hold.
    outputModeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameters, ParamIDs::outputMode, clientButton);

    setupButton (truePeakButton, "TRUE PEAK",
                 "TRUE PEAK: inter-sample peaks stay under the ceiling. SAMPLE PEAK: only samples are held (overs above "
                 "0 dBTP are counted in the output panel).",
                 truePeakAccent);
    // Toggle on means SAMPLE PEAK; off means TRUE PEAK.
    ceilingModeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameters, ParamIDs::ceilingMode, truePeakButton);

    setupButton (deltaButton, "DELTA",
                 "Listen to what the LOUD section removes (clipping and limiting). Never saved with the session.",
                 deltaAccent);
    // DELTA is not a parameter but a processor atomic; exchange serves as a plain store and its
    // old value is dropped.
    deltaButton.onClick = [this] { processor.deltaListen.exchange (deltaButton.getToggleState()); };
    // Starts from the processor's flag, so a reopened editor shows the current state; without
    // notification, nothing is written back.
    deltaButton.setToggleState (processor.deltaListen.load(), juce::dontSendNotification);

    setupButton (matchButton, "MATCH LEVEL",
                 "Matches the output loudness to the input for an easier comparison. Click again to restore the full "
                 "master level.",
                 matchAccent);
    matchButton.onClick = [this]
    {
        // The same writes, in the same order, as the processor's own start and stop: the flag,
        // the state the status line shows at once, then the command the audio thread takes.
        const bool on = matchButton.getToggleState();
        processor.matchActive.exchange (on);
        processor.matchState.exchange (static_cast<int> (on ? MatchState::waiting : MatchState::off));
        processor.matchCommand.exchange (static_cast<int> (on ? MatchCommand::start : MatchCommand::stop));
    };

    // Filled by statusText on each timer tick.
    addAndMakeVisible (statusLabel);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, paletteTextDim.brighter (0.2f));
    statusLabel.setFont (withFontHeight (makeLightFont(), 10.5f));

    addAndMakeVisible (viewSwitch);
    viewSwitch.setTooltip ("CONTROLS: the settings. MONITORING: every measurement, including the clipping stages of LOUD.");
    // The switch reports the chosen page; showPage stores and applies it.
    viewSwitch.onChange = [this] (bool monitoring) { showPage (monitoring); };

    // Added hidden; showPage decides which page is visible.
    addChildComponent (monitoringView);

    // The cached backdrop holds what the window paints beneath the panel too.
    setOpaque (true);

    // The page lives in the processor, so a new editor opens on the page last shown.
    showPage (processor.showMonitoringView.load());
    // One tick now fills the value texts and status line, which would otherwise stay empty for the
    // first 50 ms.
    timerCallback();
    startTimer (50);
}

MainControls::~MainControls()
{
    // Stops polling before the members the callback reads are destroyed.
    stopTimer();
}

void MainControls::setupKnob (Knob& knob, const char* parameterId, const char* title, double doubleClickValue,
                              const char* tooltip)
{
    // Kept for the timer's parameter reads and for the attachment made later in the constructor.
    knob.paramId = parameterId;

    addAndMakeVisible (knob.slider);
    addAndMakeVisible (knob.nameLabel);
    addAndMakeVisible (knob.valueLabel);

    auto& slider = knob.slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setName (parameterId);
    slider.setTitle (title);
    slider.setDescription (tooltip);
    // The value is in parameter units (50.0 for 50%), which match the slider once the attachment
    // gives it the parameter's range.
    slider.setDoubleClickReturnValue (true, doubleClickValue); // alt-click returns it too
    // The tooltip adds the reset hint; the accessibility description keeps the plain text.
    slider.setTooltip (juce::String (tooltip) + " Double-click to reset.");

    knob.nameLabel.setText (title, juce::dontSendNotification);
    knob.nameLabel.setJustificationType (juce::Justification::centred);
    knob.nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f5));
    knob.nameLabel.setFont (withFontStyle (withFontHeight (makeLightFont(), 11.0f), juce::Font::bold));

    knob.valueLabel.setJustificationType (juce::Justification::centred);
    knob.valueLabel.setColour (juce::Label::textColourId, paletteTextDim.brighter (0.3f));
    knob.valueLabel.setFont (withFontHeight (makeValueFont(), 11.5f));
}

void MainControls::setupButton (juce::TextButton& button, const char* caption, const char* tooltip, juce::Colour accent)
{
    addAndMakeVisible (button);
    button.setButtonText (caption);
    button.setTooltip (tooltip);
    // Clicks flip the toggle; the attachments and onClick handlers act on the new state.
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::textColourOffId, paletteTextDim);
    button.setColour (juce::TextButton::textColourOnId, accent);
}

void MainControls::showPage (bool monitoring)
{
    // paint and paintOverChildren read this flag to draw or skip the section frames.
    showingMonitoring = monitoring;
    processor.showMonitoringView.exchange (monitoring);

    // The switch is repainted only when its flag differs, e.g. when the page comes from the
    // processor at construction.
    if (viewSwitch.showMonitoring != monitoring)
    {
        viewSwitch.showMonitoring = monitoring;
        viewSwitch.repaint();
    }

    for (auto& knob : knobs)
    {
        knob.slider.setVisible (! monitoring);
        knob.nameLabel.setVisible (! monitoring);
        knob.valueLabel.setVisible (! monitoring);
    }

    // Only TRUE PEAK leaves with the knobs; the other three buttons stay on both pages.
    truePeakButton.setVisible (! monitoring);
    monitoringView.setVisible (monitoring);

    // The section frames belong to the CONTROLS page only.
    repaint();
}

juce::String MainControls::formatDbValue (const char* parameterId, int decimals) const
{
    // Reads the parameter's current value in its own units; zero and above get a plus sign. E.g.
    // ceiling -0.3 at 2 decimals reads -0.30 dB, and loudness 0 at 1 decimal reads +0.0 dB.
    const float v = processor.parameters.getRawParameterValue (parameterId)->load();
    return (v >= 0.0f ? "+" : "") + numberText (v, decimals) + " dB";
}

juce::String MainControls::statusText() const
{
    // One read of each value; the text may mix values of different audio blocks.
    const int state = processor.matchState.load();
    const float trimDb = processor.matchTrimDb.load();
    const bool delta = processor.deltaListen.load();
    const bool active = processor.matchActive.load();
    const float outputLufs = processor.outputShortTermLufs.load();
    const float inputLufs = processor.inputShortTermLufs.load();

    // Priority runs DELTA, then the waiting state, then the match trim, then the bare levels. A
    // waiting match shows no levels even though matchActive is already set.
    if (delta)
        return "DELTA: listening to what LOUD removes";

    if (state == static_cast<int> (MatchState::waiting))
        return "Waiting for audio...";

    const auto levels = "IN " + formatLufs (inputLufs) + "  /  OUT " + formatLufs (outputLufs) + " LUFS";

    // E.g. trim 3, input -14 and output -11 read MATCH +3.0 dB | IN -14.0  /  OUT -11.0 LUFS.
    if (active)
        return "MATCH " + juce::String (trimDb >= 0.0f ? "+" : "") + numberText (trimDb, 1) + " dB | " + levels;

    return levels;
}

void MainControls::timerCallback()
{
    // Every text and toggle below is set without notification and only changes when its value
    // does: polling never sends anything back to the engine and repaints only what changed.
    for (int i = 0; i < numPercentKnobs; ++i)
    {
        // The raw values of these six are percentages; e.g. 49.6 reads 50%.
        auto& knob = knobs[(size_t) i];
        knob.valueLabel.setText (percentText (processor.parameters.getRawParameterValue (knob.paramId)->load()),
                                 juce::dontSendNotification);
    }

    // LOUD gets one decimal and CEILING two, e.g. -0.30 dB.
    knobs[loudKnob].valueLabel.setText (formatDbValue (ParamIDs::loudness, 1), juce::dontSendNotification);
    knobs[ceilingKnob].valueLabel.setText (formatDbValue (ParamIDs::ceiling, 2), juce::dontSendNotification);

    // The toggle holds the outputMode parameter as the attachment last set it.
    const bool preMaster = clientButton.getToggleState();
    clientButton.setButtonText (preMaster ? "PRE-MASTER" : "CLIENT");
    truePeakButton.setButtonText (truePeakButton.getToggleState() ? "SAMPLE PEAK" : "TRUE PEAK");

    // In PRE-MASTER the LOUD section is bypassed: its knob dims but stays usable.
    knobs[loudKnob].slider.setAlpha (preMaster ? 0.45f : 1.0f);

    // DELTA may change outside this panel, so the toggle follows the processor's flag, whatever
    // set it.
    const bool delta = processor.deltaListen.load();

    if (deltaButton.getToggleState() != delta)
        deltaButton.setToggleState (delta, juce::dontSendNotification);

    statusLabel.setText (statusText(), juce::dontSendNotification);

    // The processor can end a match on its own, so the toggle follows matchActive rather than the
    // last click.
    const bool matchOn = processor.matchActive.load();

    if (matchButton.getToggleState() != matchOn)
        matchButton.setToggleState (matchOn, juce::dontSendNotification);
}
