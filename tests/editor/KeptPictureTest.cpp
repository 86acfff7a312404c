#include <gtest/gtest.h>

#include "editor/MeterHub.h"
#include "editor/OutputMonitor.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>
#include <functional>
#include <vector>

// A panel's kept pictures: the size of the panel at the scale it is shown at, wherever in its
// window it lies, and showing what drawing the panel directly shows when the context it is
// painted into starts elsewhere than the window's origin, as a window's repaint of part of itself
// does; and what a readout shows, which covers every field of its values.
namespace
{
// The output panel at the right of a window whose backdrop is one opaque colour.
struct Window : juce::Component
{
    TaloqAudioProcessor processor;
    MeterHub hub { processor };
    OutputMonitor panel { processor, hub };

    Window()
    {
        setSize (1000, 500);
        addAndMakeVisible (panel);
        panel.setBounds (720, 0, 280, 500);

        hub.momentaryLufs = -9.3f;
        hub.shortTermLufs = -10.1f;
        hub.integratedLufs = hub.integratedLufsRaw = -11.7f;
        hub.truePeakMaxDb = -0.7f;
        hub.plrDb = 11.0f;
        hub.limiterReductionDb = -2.3f;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff101018)); }

    // The window painted into an image of `size` device pixels, through `transform`.
    juce::Image render (juce::Point<int> size, const juce::AffineTransform& transform, bool keeping)
    {
        panel.setKeepingPicture (keeping);
        juce::Image image (juce::Image::RGB, size.x, size.y, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (transform);
        paintEntireComponent (g, false);
        return image;
    }
};

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = juce::jmax (largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()));
        }

    return largest;
}

// Bytes of an RGB picture of w x h pixels, rows padded to whole words.
size_t pictureBytes (int w, int h) { return (size_t) ((3 * w + 3) & ~3) * (size_t) h; }

TEST (KeptPicture, PicturesHoldThePanelAtTheScaleItIsShownAt)
{
    struct Case
    {
        float contentScale, displayScale;
        int pixelWidth, pixelHeight; // the panel's device pixels
    };

    // The content scale is a transform on the window's content (as a host's scale on the editor
    // is), the display scale the context's own.
    for (const auto& c : { Case { 1.0f, 1.0f, 280, 500 }, Case { 1.2f, 1.0f, 336, 600 }, Case { 1.0f, 2.0f, 560, 1000 } })
    {
        SCOPED_TRACE (juce::String (c.contentScale) + " / " + juce::String (c.displayScale));
        Window window;
        window.setTransform (juce::AffineTransform::scale (c.contentScale));
        juce::Component host;
        host.setSize (juce::roundToInt (1000.0f * c.contentScale), juce::roundToInt (500.0f * c.contentScale));
        host.addAndMakeVisible (window);

        const float scale = c.contentScale * c.displayScale;
        juce::Image image (juce::Image::RGB, juce::roundToInt (1000.0f * scale), juce::roundToInt (500.0f * scale), true,
                           juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (c.displayScale));
            host.paintEntireComponent (g, false);
        }

        // One picture of the kept marks and one of what the panel shows, nothing more.
        EXPECT_EQ (window.panel.getKeptPicture().getKeptBytes(), 2 * pictureBytes (c.pixelWidth, c.pixelHeight));
        host.removeChildComponent (&window);
    }
}

TEST (KeptPicture, RepaintsOfPartOfTheWindowShowThePanelWhereDirectDrawingDoes)
{
    // A window's repaint of part of itself paints into an image of that part, so the panel lies
    // at another device origin each time, by whole pixels, and may start left of or above the
    // image. The pictures are only moved there, not drawn again: the renderer rounds a little
    // differently at another origin (up to 13/255 in the narrow bars' gradients), so a picture
    // in its place differs from direct drawing by that much at the most, one out of place by far
    // more.
    constexpr int roundingAtAnotherOrigin = 16;

    for (float displayScale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (displayScale);
        Window window;
        const auto whole = juce::AffineTransform::scale (displayScale);
        const juce::Point<int> wholeSize (juce::roundToInt (1000.0f * displayScale), juce::roundToInt (500.0f * displayScale));
        EXPECT_EQ (largestDifference (window.render (wholeSize, whole, true), window.render (wholeSize, whole, false)), 0);

        for (const auto origin : { juce::Point<float> (-700.0f, -50.0f), juce::Point<float> (-1100.0f, -75.0f) })
        {
            SCOPED_TRACE (origin.toString());
            const auto part = whole.translated (origin);
            EXPECT_LE (largestDifference (window.render ({ 320, 300 }, part, true), window.render ({ 320, 300 }, part, false)),
                       roundingAtAnotherOrigin);
        }
    }
}
// Whatever field of a readout's values changes, alone, changes what the readout shows; the same
// values show the same.
template <typename Values>
void expectEveryFieldCounts (const Values& values, const std::vector<std::function<void (Values&)>>& changes)
{
    const auto copy = values;
    EXPECT_EQ (KeptPicture::Shows::of (copy).sum, KeptPicture::Shows::of (values).sum);

    for (size_t field = 0; field < changes.size(); ++field)
    {
        auto changed = values;
        changes[field] (changed);
        EXPECT_NE (KeptPicture::Shows::of (changed).sum, KeptPicture::Shows::of (values).sum) << "field " << field;
    }
}

TEST (KeptPicture, WhatAReadoutShowsCoversEveryFieldOfItsValues)
{
    struct OneField
    {
        float level;
    };

    struct EveryKind
    {
        juce::Rectangle<float> area;
        float level;
        int count;
        bool active;
        juce::Colour colour;
        const char* text;
    };

    struct EightFields
    {
        float a, b, c, d, e, f, g, h;
    };

    expectEveryFieldCounts<OneField> ({ -12.0f }, { [] (OneField& v) { v.level = -12.5f; } });

    static const char* const idle = "IDLE";
    static const char* const active = "ACTIVE";
    expectEveryFieldCounts<EveryKind> ({ { 10.0f, 20.0f, 30.0f, 40.0f }, -1.5f, 3, true, juce::Colour (0xff77ffbb), idle },
                                       { [] (EveryKind& v) { v.area.setX (11.0f); },
                                         [] (EveryKind& v) { v.area.setHeight (41.0f); },
                                         [] (EveryKind& v) { v.level = -1.25f; },
                                         [] (EveryKind& v) { v.count = 4; },
                                         [] (EveryKind& v) { v.active = false; },
                                         [] (EveryKind& v) { v.colour = juce::Colour (0xffff7788); },
                                         [] (EveryKind& v) { v.text = active; } });

    expectEveryFieldCounts<EightFields> ({ 1, 2, 3, 4, 5, 6, 7, 8 },
                                         { [] (EightFields& v) { v.a = 0; }, [] (EightFields& v) { v.b = 0; },
                                           [] (EightFields& v) { v.c = 0; }, [] (EightFields& v) { v.d = 0; },
                                           [] (EightFields& v) { v.e = 0; }, [] (EightFields& v) { v.f = 0; },
                                           [] (EightFields& v) { v.g = 0; }, [] (EightFields& v) { v.h = 0; } });
}
} // namespace
