#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PanelMarks.h"

#include <functional>
#include <vector>

// What a component's ancestors paint beneath it, from the top-level component down, each in its
// own coordinates shifted so that the component's origin falls on the context's.
void paintAncestors (juce::Graphics& g, juce::Component& component);

// A panel's fixed marks, kept as a picture between frames.
//
// The panel's kept marks (PanelMarks::kept), over whatever its ancestors paint beneath it, are
// drawn once into a picture of the panel's own device pixels. Each frame copies that picture and
// draws the panel's every-frame marks over it, just as a direct paint draws them after the kept
// ones; no frame depends on what an earlier one showed.
//
// The picture is drawn through the very transform of the context the panel is painted into,
// on the very device pixels the panel covers there, so every mark in it gets the pixels a direct
// paint would give it, at any display or content scale. It is drawn again when the panel's size,
// the key or the context's transform changes (a move by whole device pixels, as a window's
// repaint areas bring, only moves it); the pictures of a few keys are kept.
class KeptPicture
{
public:
    // Paints the panel's marks of the given kind, in the panel's own coordinates.
    using Painter = std::function<void (juce::Graphics&, PanelMarks)>;

    // One frame of the panel. `key` stands for everything the kept marks follow besides the
    // panel's size. A panel painted this way covers its whole area and can be marked opaque.
    void paint (juce::Graphics& g, juce::Component& panel, int key, const Painter& painter);

    // Off: every frame draws all the panel's marks directly (for comparing the two).
    void setEnabled (bool shouldKeep) noexcept { enabled = shouldKeep; }

    // The bytes of pixels the kept pictures hold.
    size_t getKeptBytes() const noexcept;

private:
    struct Picture
    {
        int key;
        juce::Image image; // addressed in device pixels, holding only `device`
        size_t bytes;
    };

    const Picture* pictureFor (const juce::AffineTransform& transform, juce::Component& panel, int key,
                               const Painter& painter);

    std::vector<Picture> pictures;  // newest first
    juce::AffineTransform drawnWith; // user space to device pixels, as the pictures were drawn
    juce::Rectangle<int> device;     // the panel's device pixels under that transform
    juce::Point<int> panelSize;
    bool enabled = true;
};
