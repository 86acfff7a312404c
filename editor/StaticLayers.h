#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/DrawingFingerprint.h"
#include "editor/PixelTarget.h"

#include <cstdint>
#include <functional>
#include <vector>

// Which marks of a panel a paint pass draws. A panel sorts every mark it paints into one of
// these layers: `under` marks are fixed and lie beneath anything that moves, `over` marks are
// fixed and lie on top of what moves, and `moving` marks change from frame to frame. Within a
// moving area the panel draws every `under` mark before the moving ones.
namespace paintLayers
{
enum : int
{
    under = 1,
    over = 2,
    moving = 4,
    fixed = under | over,
    all = under | over | moving
};
} // namespace paintLayers

// What a component's ancestors paint beneath it, from the top-level component down, each in its
// own coordinates shifted so that the component's origin falls on the context's.
void paintAncestors (juce::Graphics& g, juce::Component& component);

// A panel's picture, kept between frames so that a frame draws only what changed.
//
// The fixed marks are drawn once into two images: `complete`, what the panel shows with nothing
// moving (whatever its ancestors paint beneath it and every fixed mark), and `beneath`, the
// same with the `under` marks alone. The picture starts as a copy of `complete`. Each frame,
// every moving area of the panel is checked: its moving marks are run through a
// DrawingFingerprint, and an area whose marks are the very same as at its last drawing keeps
// its pixels. In an area that changed, the pixels its moving marks may reach are set back to
// `beneath` and drawn again, moving and `over` marks in the panel's own order; the rest of the
// area is set back to `complete`. The picture then goes to the screen as one opaque copy.
//
// The images lie on the top-level window's pixel grid, so that every mark, gradients included,
// falls on the pixels a direct paint gives it. They are rendered again when the panel's size,
// position or key, or the display scale, changes; a few keys are kept.
class StaticLayers
{
public:
    // Paints the marks of the given layers (a set of paintLayers bits) in the panel's own
    // coordinates.
    using Painter = std::function<void (juce::Graphics&, int layers)>;

    // One frame of the panel. `movingAreas` must hold every pixel a moving mark may touch and
    // stay the same while the panel's size does; `key` stands for everything else the fixed
    // marks depend on. A panel that uses this paints its whole area and can be marked opaque.
    void paint (juce::Graphics& g, juce::Component& panel, const juce::RectangleList<int>& movingAreas, int key,
                const Painter& painter);

    // Forgets the images: the next frame renders them again.
    void reset();

    // While a moving area is drawn again on the window's pixel grid at a scale of 1, the pixels
    // it is drawn on, for marks that lay down their own; otherwise null.
    const PixelTarget* pixelTarget() const noexcept { return targetActive ? &target : nullptr; }

    // Off: every frame paints the panel's marks directly, as if there were no layers (for
    // comparing the two).
    void setEnabled (bool shouldUseLayers) noexcept { enabled = shouldUseLayers; }

private:
    struct Rendered
    {
        int key = 0;
        juce::Image complete, beneath;
    };

    struct Area
    {
        juce::Rectangle<int> device;  // in picture pixels
        juce::Rectangle<int> reached; // what its moving marks reached at its last drawing
        std::uint64_t hash = 0;
        bool drawn = false;
    };

    bool prepare (juce::Graphics& g, juce::Component& panel, const juce::RectangleList<int>& movingAreas, int key,
                  const Painter& painter);
    juce::Image render (juce::Component& panel, int layers, const Painter& painter) const;
    void update (Area& area, const Painter& painter);
    void drawPicture (juce::Graphics& g);
    void toPanel (juce::Graphics& g) const;

    std::vector<Rendered> rendered; // newest first
    juce::Image picture, scratch, pictureSection;
    juce::Rectangle<int> sectionArea;
    std::vector<Area> areas;
    juce::Rectangle<int> bounds;        // the panel in the top-level component at the last render
    juce::Rectangle<int> deviceBounds;  // the same in picture pixels
    float scale = 0.0f;
    int pictureKey = 0;
    bool enabled = true;
    PixelTarget target;
    bool targetActive = false;
    DrawingFingerprint fingerprint { {}, 1.0f }; // kept between passes, so that a pass allocates nothing
};
