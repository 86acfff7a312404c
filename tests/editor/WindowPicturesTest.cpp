#include <gtest/gtest.h>

#include "editor/MainControls.h"
#include "editor/OutputMonitor.h"
#include "editor/PanelTestKit.h"
#include "editor/TaloqEditor.h"
#include "editor/TriZoneMonitor.h"
#include "engine/Parameters.h"
#include "engine/TaloqAudioProcessor.h"
#include "support/ProcessorRig.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The whole window, pixel for pixel, along a fixed script of published values: the engine's
// atomics are written as a function of a virtual clock and the window's three timers are called
// at their own intervals on that clock (no wall clock, no audio thread), so every run paints the
// same frames. At chosen frames the window is rendered with the software renderer and compared
// with pictures kept beside this file; between them every frame is rendered too, so that nothing
// a frame leaves behind can go unseen.
//
// To make the pictures again, deliberately, after a change that is meant to alter the window:
//     TALOQ_WRITE_WINDOW_PICTURES=1 build/tests/taloq-editor-tests --gtest_filter='WindowPictures*'
// and look at every picture before committing them.
namespace
{
// Two renders of the same frame may differ by this much per channel (of 255): the room a drawing
// cached in layers may take from the same drawing made at once.
constexpr int tolerance = 2;

juce::File pictureFolder() { return juce::File (TALOQ_WINDOW_PICTURES); }

bool writingPictures()
{
    const char* value = std::getenv ("TALOQ_WRITE_WINDOW_PICTURES");
    return value != nullptr && juce::String (value) == "1";
}

struct Difference
{
    int largest = 0;  // largest difference of one channel
    int pixels = 0;   // pixels with any difference
    juce::Point<int> where;
    juce::Rectangle<int> within; // the smallest rectangle that holds every differing pixel
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = first.getPixelColour (x, y), q = second.getPixelColour (x, y);
            const int channel = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                            std::abs (p.getBlue() - q.getBlue()));
            if (channel > 0)
            {
                ++d.pixels;
                d.within = d.within.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                              : d.within.getUnion (juce::Rectangle<int> (x, y, 1, 1));
            }

            if (channel > d.largest)
            {
                d.largest = channel;
                d.where = { x, y };
            }
        }

    return d;
}

// From here on the script plays a quiet master.
constexpr float quietFrom = 7.7f;

// The engine's published values at a moment of the script: loudness that swells and falls by
// 6 dB every two seconds, input bands that drift through every status, reductions that come and
// go, maxima that climb, an over now and then.
void publishQuietMaster (TaloqAudioProcessor& p, float s);

void publish (TaloqAudioProcessor& p, double seconds)
{
    const auto s = (float) seconds;

    if (s > quietFrom)
    {
        publishQuietMaster (p, s);
        return;
    }
    const float swell = std::sin (juce::MathConstants<float>::pi * s);
    const bool signal = s > 0.4f;

    const float mix = signal ? -14.0f + 6.0f * swell : -70.0f;
    p.inputShortTermLufs.store (mix);

    const float drift[3] = { std::sin (0.9f * s), std::sin (1.3f * s + 2.0f), std::sin (0.7f * s + 4.0f) };
    const float centre[3] = { -8.5f, -4.5f, -18.0f };
    const float span[3] = { 5.0f, 5.0f, 7.0f };

    for (int b = 0; b < 3; ++b)
    {
        const float mean = mix + centre[b] + span[b] * drift[b];
        // The high band goes silent for a while: its meter and texts go idle.
        const bool bandOn = signal && ! (b == 2 && s > 2.3f && s < 3.1f);
        p.inputBandMeanDb[b].store (bandOn ? mean : -70.0f);
        p.inputBandLevelDb[b].store (bandOn ? mean + 3.0f * std::sin (7.0f * s + (float) b) : -70.0f);
        p.inputBandCrestDb[b].store (6.0f + 5.5f * std::sin (0.8f * s + 1.5f * (float) b));
    }

    const float out = signal ? -9.0f + 3.0f * swell : -70.0f;
    p.outputMomentaryLufs.store (signal ? out + 1.5f * std::sin (5.0f * s) : -70.0f);
    p.outputShortTermLufs.store (out);
    p.outputIntegratedLufs.store (signal ? -9.5f + 0.3f * std::sin (0.5f * s) : -70.0f);
    p.monoShortTermLufs.store (signal ? out - 1.2f - 0.8f * swell : -70.0f);
    p.shortTermMaxLufs.store (signal ? -6.5f + 0.4f * s : -70.0f);
    p.truePeakMaxDb.store (signal ? -2.2f + 0.7f * s : -100.0f);
    p.overCount.store (s > 3.5f ? (int) ((s - 3.5f) * 4.0f) : 0);

    const float push = signal ? juce::jmax (0.0f, swell) : 0.0f;
    p.stageReductionPeakDb[clarityNetsStage].store (-0.8f * push);
    p.stageReductionPeakDb[glueStage].store (signal ? -1.5f - 1.5f * push : 0.0f);
    p.stageReductionPeakDb[denseLiftStage].store (signal ? -2.0f + 1.5f * push : 0.0f);
    p.stageReductionPeakDb[lowClipStage].store (-4.0f * push * std::abs (std::sin (3.0f * s)));
    p.stageReductionPeakDb[highClipStage].store (-2.5f * push);
    // A deep limiter reduction late in the script turns the history's scale to 12 dB.
    p.stageReductionPeakDb[limiterStage].store (-(1.0f + std::sin (4.0f * s)) * push * (s > 5.0f ? 4.0f : 1.2f));
}

// A quiet master, as an EBU R128 programme sits: integrated loudness at -30 LUFS, the true-peak
// maximum at -12 dBTP (a reset before it began), so the PLR span starts at the left end of its
// scale, nothing limited. The input is quiet too; its low band's meter stays held at its top while
// the band's 3-second level sweeps through its zone, so the held bar changes colour.
void publishQuietMaster (TaloqAudioProcessor& p, float s)
{
    const float t = s - quietFrom;
    const float mix = -32.0f;
    p.inputShortTermLufs.store (mix);

    const float relative[3] = { -20.0f + 24.0f * t, -4.0f + std::sin (3.0f * t), -17.0f };
    const float held[3] = { 10.0f, -3.0f, -15.0f + std::sin (5.0f * t) };

    for (int b = 0; b < 3; ++b)
    {
        p.inputBandMeanDb[b].store (mix + relative[b]);
        p.inputBandLevelDb[b].store (mix + held[b]);
        p.inputBandCrestDb[b].store (7.0f);
    }

    p.outputMomentaryLufs.store (-31.0f + 1.5f * std::sin (5.0f * t));
    p.outputShortTermLufs.store (-31.0f);
    p.outputIntegratedLufs.store (-30.0f);
    p.monoShortTermLufs.store (-31.5f);
    p.shortTermMaxLufs.store (-28.5f);
    p.truePeakMaxDb.store (-12.0f);
    p.overCount.store (0);

    for (auto& stage : p.stageReductionPeakDb)
        stage.store (0.0f);
}

struct WindowPictures : ::testing::Test
{
    std::unique_ptr<TaloqAudioProcessor> processor = rig::makePrepared (48000.0, 512);
    TaloqEditor editor { *processor };
    juce::Component canvas;
    panels::RepaintRecorder* recorder = nullptr;

    TriZoneMonitor& triZone = dynamic_cast<TriZoneMonitor&> (*editor.getChildComponent (0));
    MainControls& controls = dynamic_cast<MainControls&> (*editor.getChildComponent (1));
    OutputMonitor& output = dynamic_cast<OutputMonitor&> (*editor.getChildComponent (2));
    float displayScale = 1.0f; // the screen's pixels per logical pixel of the canvas
    juce::Image screen;
    int timeMs = 0;

    WindowPictures()
    {
        // A peer's stand-in: the window in a top-level component that records what is asked to
        // repaint, and a screen image that only those areas are painted into.
        canvas.addAndMakeVisible (editor);
        recorder = &panels::recordRepaints (canvas);
        showAt (1.0f, 1.0f);
    }

    ~WindowPictures() override { canvas.removeChildComponent (&editor); }

    // The window at a content scale a host sets on the editor (applied by the framework as the
    // editor's transform) on a screen of the given display scale.
    void showAt (float contentScale, float newDisplayScale)
    {
        editor.setScaleFactor (contentScale);
        canvas.setSize (juce::roundToInt (contentScale * (float) editor.getWidth()),
                        juce::roundToInt (contentScale * (float) editor.getHeight()));
        displayScale = newDisplayScale;
        screen = renderWindow();
        recorder->areas.clear();
    }

    // The window as a peer shows it: painted over nothing, every pixel opaque; only the given
    // areas (in the canvas's coordinates) when there are any.
    juce::Image renderWindow (const juce::RectangleList<int>& areas = {})
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt (displayScale * (float) canvas.getWidth()),
                           juce::roundToInt (displayScale * (float) canvas.getHeight()), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (displayScale));

        if (! areas.isEmpty())
            g.reduceClipRegion (areas);

        canvas.paintEntireComponent (g, false);
        return image;
    }

    juce::Rectangle<int> areaOf (juce::Component& panel)
    {
        return canvas.getLocalArea (&panel, panel.getLocalBounds().toFloat()).getSmallestIntegerContainer();
    }

    // Runs the virtual clock to the given display frame: the meter frame every 33 ms, the input
    // health every 41 ms, the control panel's poll every 50 ms, each after the engine published
    // that moment's values. Every frame the areas asked for are painted into the screen.
    void runToFrame (int frame)
    {
        while (timeMs < frame * 33)
        {
            ++timeMs;
            const bool hubTick = timeMs % 33 == 0, zoneTick = timeMs % 41 == 0, pollTick = timeMs % 50 == 0;

            if (hubTick || zoneTick || pollTick)
                publish (*processor, timeMs * 0.001);

            if (zoneTick)
                triZone.timerCallback();

            if (hubTick)
                controls.monitoringView.meterHub.updateAt (1000.0 + timeMs);

            if (pollTick)
                static_cast<juce::Timer&> (controls).timerCallback();

            if (hubTick)
            {
                paintRepaints();
                checkKeptMatchesDirectDrawing();
            }
        }
    }

    void paintRepaints()
    {
        juce::RectangleList<int> dirty;

        for (const auto& area : recorder->areas)
            dirty.add (area);

        recorder->areas.clear();

        juce::Graphics g (screen);
        g.addTransform (juce::AffineTransform::scale (displayScale));
        g.reduceClipRegion (dirty);

        if (! g.isClipEmpty())
            canvas.paintEntireComponent (g, false);
    }

    // How far the panels that keep their pictures, as they show now, lie from the same panels
    // drawn directly.
    Difference keptAgainstDirectDrawing()
    {
        juce::RectangleList<int> panels (areaOf (triZone));
        panels.add (areaOf (output));
        const auto kept = renderWindow (panels);

        triZone.setKeepingPicture (false);
        output.setKeepingPicture (false);
        const auto direct = renderWindow (panels);
        triZone.setKeepingPicture (true);
        output.setKeepingPicture (true);

        return compare (kept, direct);
    }

    // The panels that keep their pictures show, frame by frame, the very pixels of drawing them
    // directly.
    void checkKeptMatchesDirectDrawing()
    {
        const auto d = keptAgainstDirectDrawing();
        EXPECT_EQ (d.largest, 0) << "at " << timeMs << " ms, " << d.pixels << " pixels differ within "
                                 << d.within.toString();
    }

    // One stretch of a script: a value that moves, frame after frame, while every other value the
    // panels show is held.
    struct Stretch
    {
        std::string value;
        std::function<void (int frame)> move;
    };

    // Plays the stretches in turn, each for `frames` frames, and compares the kept panels with
    // direct drawing at every frame. A readout that does not follow a value it shows keeps
    // showing that value's old pixels. Between stretches the input health settles (its readings
    // glide after a change), unseen, so that each stretch starts from values that no longer move.
    void playAlone (const std::vector<Stretch>& stretches, int frames)
    {
        settleInputHealth();

        for (const auto& stretch : stretches)
        {
            Difference worst;
            int framesDiffering = 0;

            for (int frame = 1; frame <= frames; ++frame)
            {
                stretch.move (frame);
                const auto d = keptAgainstDirectDrawing();
                framesDiffering += d.largest > 0 ? 1 : 0;

                if (d.largest > worst.largest || (d.largest == worst.largest && d.pixels > worst.pixels))
                    worst = d;
            }

            EXPECT_EQ (worst.largest, 0) << stretch.value << ": kept differs from direct drawing at " << framesDiffering
                                         << " of " << frames << " frames, by up to " << worst.largest << "/255 in "
                                         << worst.pixels << " pixels within " << worst.within.toString();
            std::printf ("[ alone    ] %s: %d of %d frames differ, largest channel difference %d in %d pixels\n", stretch.value.c_str(),
                         framesDiffering, frames, worst.largest, worst.pixels);
            settleInputHealth();
        }
    }

    // The input health's ticks until its smoothed readings stop moving.
    void settleInputHealth()
    {
        for (int tick = 0; tick < 300; ++tick)
            triZone.timerCallback();
    }

    // The input bands as the engine publishes them, relative to the mix's short-term loudness.
    void publishBand (int band, float meanRelative, float levelRelative, float crestDb, float mix = -14.0f)
    {
        processor->inputShortTermLufs.store (mix);
        processor->inputBandMeanDb[band].store (mix + meanRelative);
        processor->inputBandLevelDb[band].store (mix + levelRelative);
        processor->inputBandCrestDb[band].store (crestDb);
    }

    void setPage (bool monitoring) { controls.viewSwitch.onChange (monitoring); }

    // The whole window rendered now against its kept picture.
    void check (const char* name)
    {
        SCOPED_TRACE (name);
        const auto now = renderWindow();
        const auto file = pictureFolder().getChildFile (juce::String (name) + ".png");

        if (writingPictures())
        {
            ASSERT_TRUE (pictureFolder().createDirectory());
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (now, out));
            return;
        }

        const auto kept = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (kept.isValid()) << "no picture " << file.getFullPathName();
        ASSERT_EQ (kept.getBounds(), now.getBounds());

        const auto d = compare (now, kept);
        EXPECT_LE (d.largest, tolerance) << d.pixels << " pixels differ, the most at " << d.where.toString();
        std::printf ("[ picture  ] %s: %d pixels differ, largest channel difference %d, within %s\n", name, d.pixels, d.largest,
                     d.within.toString().toRawUTF8());
    }

    // The screen that only the repainted areas reached shows the same as a whole render: every
    // change of a frame lies inside an area that was asked to repaint.
    void checkScreenIsCurrent()
    {
        const auto d = compare (screen, renderWindow());
        EXPECT_EQ (d.largest, 0) << d.pixels << " pixels not repainted, the most stale at " << d.where.toString();
    }
};

TEST_F (WindowPictures, ControlsAndMonitoringPagesAlongTheScript)
{
    setPage (false);

    check ("controls-00-idle");

    for (const auto& [frame, name] : { std::pair<int, const char*> { 25, "controls-25" }, { 50, "controls-50" },
                                       { 80, "controls-80" }, { 95, "controls-95" } })
    {
        runToFrame (frame);
        check (name);
        checkScreenIsCurrent();
    }

    // The engine state behind the status line and the true-peak card changes too.
    rig::setParameter (*processor, ParamIDs::ceilingMode, 1.0f);
    processor->matchActive.store (true);
    processor->matchTrimDb.store (-3.4f);
    runToFrame (110);
    check ("controls-110-sample-peak-match");
    checkScreenIsCurrent();

    setPage (true);
    check ("monitoring-110");

    for (const auto& [frame, name] : { std::pair<int, const char*> { 140, "monitoring-140" }, { 200, "monitoring-200" },
                                       { 230, "monitoring-230-deep" } })
    {
        runToFrame (frame);
        check (name);
    }

    // A quiet master: the DYNAMICS card's span starts at the left end of its scale, where its
    // "LUFS I" label meets "-24".
    setPage (false);
    runToFrame (262);
    check ("controls-262-quiet");
    checkScreenIsCurrent();
}

// A host on a high-density screen scales the editor's content (the framework applies the scale
// as the editor's transform); a screen scales the whole window. Either way the kept pictures
// show what drawing the panels directly shows, frame by frame, through the start of the script:
// silence, the signal arriving, the bands finding their statuses.
TEST_F (WindowPictures, KeptMatchesDirectDrawingAtAContentScale)
{
    showAt (1.2f, 1.0f);
    runToFrame (40);
}

TEST_F (WindowPictures, KeptMatchesDirectDrawingAtADisplayScale)
{
    showAt (1.0f, 1.5f);
    runToFrame (40);
}
// Each value a panel shows, moved alone while every other is held: the readout that shows it is
// drawn again, so the kept panels show what direct drawing shows at every frame. The output
// panel's values are set in the hub directly (the hub derives some from others, so the engine
// could not move them one at a time); the input bands are published by the engine and read at
// the panel's ticks, each band well inside its status, so that no glow comes or goes.
TEST_F (WindowPictures, EachShownValueMovedAloneIsDrawnAgain)
{
    setPage (false);
    auto& hub = controls.monitoringView.meterHub;

    hub.momentaryLufs = -9.0f;
    hub.shortTermLufs = -10.0f;
    hub.integratedLufs = hub.integratedLufsRaw = -10.5f;
    hub.shortTermMaxLufs = -7.0f;
    hub.truePeakMaxDb = -1.2f;
    hub.plrDb = 9.3f;
    hub.overCount = 2;
    hub.limiterReductionDb = -1.5f;
    hub.limiterReductionPeakDb = -3.0f;
    hub.ceilingDb = -0.3f;
    hub.samplePeakMode = false;

    publishBand (0, -2.0f, -2.0f, 8.0f);    // LOW: too loud
    publishBand (1, -12.0f, -10.0f, 9.0f);  // MID: too quiet
    publishBand (2, -18.0f, -16.0f, 8.0f);  // HIGH: perfect

    auto tick = [this] { triZone.timerCallback(); };
    const auto f = [] (int frame) { return (float) frame; };

    playAlone ({ { "MOMENTARY", [&] (int n) { hub.momentaryLufs = -9.0f + 0.4f * f (n); } },
                 { "SHORT TERM", [&] (int n) { hub.shortTermLufs = -10.0f + 0.4f * f (n); } },
                 { "INTEGRATED", [&] (int n) { hub.integratedLufs = -10.5f - 0.4f * f (n); } },
                 { "LIMITER: reduction", [&] (int n) { hub.limiterReductionDb = -1.5f - 0.2f * f (n); } },
                 { "LIMITER: 3 s peak", [&] (int n) { hub.limiterReductionPeakDb = -3.0f - 0.2f * f (n); } },
                 { "TRUE PEAK: maximum", [&] (int n) { hub.truePeakMaxDb = -1.2f + 0.05f * f (n); } },
                 { "TRUE PEAK: overs", [&] (int n) { hub.overCount = 2 + n; } },
                 { "TRUE PEAK: ceiling", [&] (int n) { hub.ceilingDb = -0.3f - 0.1f * f (n); } },
                 { "TRUE PEAK: sample-peak mode", [&] (int n) { hub.samplePeakMode = n % 2 == 1; } },
                 { "DYNAMICS: PLR", [&] (int n) { hub.plrDb = 9.3f + 0.3f * f (n); } },
                 { "DYNAMICS: short-term max", [&] (int n) { hub.shortTermMaxLufs = -7.0f + 0.3f * f (n); } },
                 { "DYNAMICS: integrated", [&] (int n) { hub.integratedLufsRaw = -10.5f - 0.5f * f (n); } },
                 { "INPUT HEALTH: meter level", [&] (int n) { publishBand (1, -12.0f, -10.0f + 0.6f * f (n), 9.0f); tick(); } },
                 { "INPUT HEALTH: relative level", [&] (int n) { publishBand (0, -2.0f + 0.4f * f (n), -2.0f, 8.0f); tick(); } },
                 { "INPUT HEALTH: crest factor", [&] (int n) { publishBand (2, -18.0f, -16.0f, 8.0f + 2.0f * f (n)); tick(); } } },
               12);
}

// A meter whose colour changes while its level is held: the MID band's level stays put while its
// 3-second level moves in and out of its zone with its crest factor below the band's least, so
// its status (and the colour of its meter) goes CRUSHED, TOO LOUD, TOO QUIET and back, and never
// PERFECT, so that no glow comes or goes either.
TEST_F (WindowPictures, AMeterChangesColourWithItsLevelHeld)
{
    setPage (false);
    publishBand (0, -70.0f, -70.0f, 8.0f); // LOW and HIGH idle
    publishBand (2, -70.0f, -70.0f, 8.0f);
    publishBand (1, -4.0f, -3.0f, 2.0f);   // MID crushed

    const float meanRelative[] = { 4.0f, -14.0f, -4.0f, 4.0f, -4.0f, -14.0f };
    std::vector<Stretch> stretches;

    for (float mean : meanRelative)
        stretches.push_back ({ "INPUT HEALTH: MID meter held, 3 s level to " + std::string (mean > 0.0f ? "+" : "")
                                   + std::to_string ((int) mean) + " dB", [this, mean] (int)
                               {
                                   publishBand (1, mean, -3.0f, 2.0f);
                                   triZone.timerCallback();
                               } });

    playAlone (stretches, 10);
}
} // namespace
