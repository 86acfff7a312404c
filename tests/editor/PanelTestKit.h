#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TextReader.h"

#include <cmath>
#include <limits>

// What the panel tests share: mouse events delivered straight to a component, offscreen
// rendering, pixel probes, a recorder of the areas a component asks to repaint, and the check
// that a text shows only numbers and the panel's own words.
namespace panels
{
inline constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();
inline constexpr float largest = std::numeric_limits<float>::max();

// A mouse event on `component` at `position` (its own coordinates), pressed at `downPosition`.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downPosition,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, clicks,
                             position != downPosition);
}

inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
{
    return mouseAt (component, position, position);
}

// The component with its children, rendered into an image of its size.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline int brightness (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); }

// True when the text holds no spelled-out non-number ("nan", "inf") other than the "-Inf" that
// stands for no loudness.
inline bool showsOnlyNumbers (const juce::String& text)
{
    const auto rest = text.replace ("-Inf", "").toLowerCase();
    return ! rest.contains ("nan") && ! rest.contains ("inf");
}

// The component painted with the software renderer over an opaque black ground, as it shows in
// the window.
inline juce::Image renderOverBlack (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    component.paintEntireComponent (g, false);
    return image;
}

// Mean of the three colour bytes.
inline int meanBrightness (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; }

// The brightest pixel of an area: the colour a text or mark is drawn in, where it is solid.
inline juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (meanBrightness (image.getPixelAt (x, y)) > meanBrightness (best))
                best = image.getPixelAt (x, y);

    return best;
}

// Number of pixels in an area brighter than `threshold`.
inline int inkIn (const juce::Image& image, juce::Rectangle<int> area, int threshold)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += meanBrightness (image.getPixelAt (x, y)) > threshold ? 1 : 0;

    return count;
}

// Collects the areas a component asks to repaint (as its window's peer would receive them).
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++wholeRepaints;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    int wholeRepaints = 0;
    juce::Array<juce::Rectangle<int>> areas;
};

// Makes the component visible (a hidden one asks for nothing) and gives it a fresh recorder,
// which the component owns from then on.
inline RepaintRecorder& recordRepaints (juce::Component& component)
{
    component.setVisible (true);
    auto* recorder = new RepaintRecorder();
    component.setCachedComponentImage (recorder);
    recorder->wholeRepaints = 0; // installing it asked for one
    recorder->areas.clear();
    return *recorder;
}
} // namespace panels
