#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TextReader.h"

// What the side-panel tests share: a panel painted over black as it shows in the window, the
// colour of a pixel, and a recorder of the areas a component asks to repaint.
namespace panelkit
{
// The component painted with the software renderer over an opaque black ground.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    component.paintEntireComponent (g, false);
    return image;
}

inline int brightness (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; }

// The brightest pixel of an area: the colour a text or mark is drawn in, where it is solid.
inline juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (brightness (image.getPixelAt (x, y)) > brightness (best))
                best = image.getPixelAt (x, y);

    return best;
}

// Number of pixels in an area brighter than `threshold`.
inline int inkIn (const juce::Image& image, juce::Rectangle<int> area, int threshold)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += brightness (image.getPixelAt (x, y)) > threshold ? 1 : 0;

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
} // namespace panelkit
