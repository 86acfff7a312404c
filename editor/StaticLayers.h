#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Which marks of a panel a paint pass draws. A panel sorts every mark it paints into one of
// these layers: `under` marks are fixed and lie beneath anything that moves, `over` marks are
// fixed and lie on top of what moves, `moving` marks change from frame to frame, and
// `movingOnTop` marks change too but lie over the `over` marks. `redrawn` marks are fixed marks
// over moving ones that are stacked so thickly (a meter's gloss, hairlines and rim) that laying
// them over as one cached image would not give the same pixels: every frame draws them again,
// inside the moving areas only.
namespace paintLayers
{
enum : int
{
    under = 1,
    over = 2,
    moving = 4,
    movingOnTop = 8,
    redrawn = 16,
    fixed = under | over | redrawn,
    all = under | over | moving | movingOnTop | redrawn
};
} // namespace paintLayers

// The fixed marks of a panel, drawn once into images so that a frame only draws what moves.
//
// The base is what the panel's area shows with nothing moving: whatever its ancestors paint
// beneath it (the window's backdrop) and every fixed mark, except inside the moving areas, where
// it holds only the `under` marks. The overlay holds the `over` marks on a clear ground, laid
// over the moving areas alone. A frame copies the base, draws the moving marks and lays the
// overlay on top: outside the moving areas the very pixels of a full paint, inside them the same
// marks composited once more.
//
// A frame: prepare, drawBase, drawInMovingAreas (moving | redrawn), drawOverlay, and then the
// movingOnTop marks if the panel has any.
//
// The images are rendered again when the panel's size, position or key, or the display scale,
// changes. A panel that uses this paints its whole area and can be marked opaque.
class StaticLayers
{
public:
    // Paints the marks of the given layers (a set of paintLayers bits) in the panel's own
    // coordinates.
    using Painter = std::function<void (juce::Graphics&, int layers)>;

    // Renders the images when needed. `movingAreas` must hold every pixel that a moving mark may
    // touch; the areas must stay
    // the same while the panel's size does. `key` stands for everything else the fixed marks
    // depend on.
    void prepare (juce::Graphics& g, juce::Component& panel, const juce::RectangleList<int>& movingAreas, int key,
                  const Painter& painter);

    void drawBase (juce::Graphics& g) const;
    void drawOverlay (juce::Graphics& g) const;

    // Paints the marks of the given layers clipped to each moving area in turn: the painter
    // should pass over the marks that lie clear of the clip.
    void drawInMovingAreas (juce::Graphics& g, int layers, const Painter& painter) const;

    // Forgets the images: the next prepare renders them.
    void reset();

private:
    juce::Image render (juce::Component& panel, int layers, bool withBeneath, const Painter& painter) const;

    juce::Image base, overlay;
    juce::RectangleList<int> moving;
    juce::Rectangle<int> bounds; // the panel's bounds in its parent at the last render
    float scale = 0.0f;
    int pixelWidth = 0, pixelHeight = 0;
    int renderedKey = 0;
};
