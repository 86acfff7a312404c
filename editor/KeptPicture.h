#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PanelMarks.h"

#include <cstdint>
#include <functional>
#include <vector>

// What a component's ancestors paint beneath it, from the top-level component down, each in its
// own coordinates shifted so that the component's origin falls on the context's.
void paintAncestors (juce::Graphics& g, juce::Component& component);

// A panel's picture, kept between frames.
//
// The panel's kept marks (PanelMarks::kept), over whatever its ancestors paint beneath it, are
// drawn once into a picture of the panel's own device pixels. Over a copy of it the panel's
// readouts draw their marks, as a direct paint draws them after the kept ones; that copy is what
// the panel shows, and it is kept between frames too.
//
// A readout is one part of the panel that changes: its area, what it shows, and what draws its
// marks (those that move and the fixed ones over them), all of them inside its area. A frame
// draws again only the readouts that show something new, each over the kept marks of its area
// and clipped to it. Areas of different readouts hold no marks in common, and the marks a
// readout draws lie in its area whole: the renderer draws a mark cut by a clip a little
// differently from a whole one.
//
// The pictures are drawn through the very transform of the context the panel is painted into,
// on the very device pixels the panel covers there, so every mark gets the pixels a direct paint
// gives it, at any display or content scale. They are drawn again when the panel's size, the key
// or the context's transform changes (a move by whole device pixels, as a window's repaint areas
// bring, only moves them); the kept pictures of a few keys are kept.
class KeptPicture
{
public:
    // Paints the panel's marks of the given kind (its kept ones, or all at once), in the panel's
    // own coordinates.
    using Painter = std::function<void (juce::Graphics&, PanelMarks)>;

    // What a readout shows, summed up in one number: the same values give the same sum.
    struct Shows
    {
        std::uint64_t sum = 0xcbf29ce484222325ull;

        Shows& add (std::uint64_t value) noexcept;
        Shows& add (float value) noexcept;
    };

    // One readout of a panel: its area (panel coordinates), what it shows, and what draws its
    // marks there (in panel coordinates).
    struct Readout
    {
        juce::Rectangle<float> area;
        Shows shows;
        std::function<void (juce::Graphics&)> draw;
    };

    // One frame of the panel. `key` stands for everything the kept marks follow besides the
    // panel's size. A panel painted this way covers its whole area and can be marked opaque.
    void paint (juce::Graphics& g, juce::Component& panel, int key, const std::vector<Readout>& readouts,
                const Painter& painter);

    // Off: every frame draws all the panel's marks directly (for comparing the two).
    void setEnabled (bool shouldKeep) noexcept { enabled = shouldKeep; }

    // The bytes of pixels the pictures hold.
    size_t getKeptBytes() const noexcept;

private:
    struct Picture
    {
        int key = 0;
        juce::Image image; // the pixels of `device`, from its origin
        size_t bytes = 0;
    };

    const Picture* pictureFor (const juce::AffineTransform& transform, juce::Component& panel, int key,
                               const Painter& painter);
    void show (const Picture& kept, const std::vector<Readout>& readouts);
    Picture newPicture (int key, juce::Image::PixelFormat format) const;
    juce::RectangleList<int> onPicture (juce::RectangleList<int> deviceAreas) const;
    void copyOver (const Picture& from, Picture& to, const juce::RectangleList<int>& deviceAreas) const;

    std::vector<Picture> pictures;   // the kept marks, newest first
    Picture shown;                   // the panel as it showed last, on the same pixels
    std::vector<std::uint64_t> shownValues; // what each readout showed last
    juce::AffineTransform drawnWith; // user space to device pixels, as the pictures were drawn
    juce::Rectangle<int> device;     // the panel's device pixels under that transform
    juce::Point<int> panelSize;
    bool enabled = true;
};
