#include "editor/StaticLayers.h"

#include "editor/CachedBackground.h"

#include <cmath>
#include <cstring>

namespace
{
// What the panel's ancestors paint beneath it, from the top-level component down, each in its
// own coordinates shifted so that the panel's origin falls on the image's.
void paintBeneath (juce::Graphics& g, juce::Component& panel)
{
    juce::Array<juce::Component*> ancestors;

    for (auto* c = panel.getParentComponent(); c != nullptr; c = c->getParentComponent())
        ancestors.insert (0, c);

    for (auto* ancestor : ancestors)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (-ancestor->getLocalPoint (&panel, juce::Point<int>()));
        ancestor->paint (g);
    }
}

void copyPixels (juce::Image from, juce::Image& to, juce::Rectangle<int> area)
{
    area = area.getIntersection (to.getBounds()).getIntersection (from.getBounds());

    if (area.isEmpty())
        return;

    const juce::Image::BitmapData source (from, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                          juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (to, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (target.getLinePointer (y), source.getLinePointer (y), (size_t) (area.getWidth() * target.pixelStride));
}
} // namespace

void StaticLayers::reset()
{
    base = {};
    overlay = {};
    scale = 0.0f;
}

juce::Image StaticLayers::render (juce::Component& panel, int layers, bool withBeneath, const Painter& painter) const
{
    juce::Image image (juce::Image::ARGB, pixelWidth, pixelHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) pixelWidth / (float) bounds.getWidth(),
                                                  (float) pixelHeight / (float) bounds.getHeight()));

    if (withBeneath)
        paintBeneath (g, panel);

    painter (g, layers);
    return image;
}

void StaticLayers::prepare (juce::Graphics& g, juce::Component& panel, const juce::RectangleList<int>& movingAreas, int key,
                            const Painter& painter)
{
    // Screens scaled below 100 % still get full-resolution images.
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto panelBounds = panel.getBounds();

    // The moving areas follow from the panel's size.
    if (base.isValid() && panelBounds == bounds && key == renderedKey && std::abs (s - scale) <= 0.01f)
        return;

    bounds = panelBounds;
    renderedKey = key;
    scale = s;
    moving = movingAreas;
    base = {};
    overlay = {};

    if (bounds.isEmpty())
        return;

    pixelWidth = juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * s));
    pixelHeight = juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * s));

    const bool withBeneath = panel.getParentComponent() != nullptr;
    auto complete = render (panel, paintLayers::fixed, withBeneath, painter);

    if (! moving.isEmpty())
    {
        const auto beneathMoving = render (panel, paintLayers::under, withBeneath, painter);
        const auto toPixels = juce::AffineTransform::scale ((float) pixelWidth / (float) bounds.getWidth(),
                                                            (float) pixelHeight / (float) bounds.getHeight());

        for (const auto& area : moving)
            copyPixels (beneathMoving, complete, area.toFloat().transformedBy (toPixels).getSmallestIntegerContainer());

        overlay = render (panel, paintLayers::over, false, painter);
    }

    // Drawn on every frame, a base that covers every pixel is copied instead of blended.
    base = coversEveryPixel (complete) ? complete.convertedToFormat (juce::Image::RGB) : complete;
}

void StaticLayers::drawBase (juce::Graphics& g) const
{
    if (! base.isValid())
        return;

    // An image is drawn with the opacity of the colour last set: the layers are drawn whole.
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.drawImage (base, bounds.withZeroOrigin().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void StaticLayers::drawOverlay (juce::Graphics& g) const
{
    if (! overlay.isValid())
        return;

    // Area by area: clipping to a single rectangle stays cheap whatever the clip already is.
    for (const auto& area : moving)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f);

        if (g.reduceClipRegion (area))
            g.drawImage (overlay, bounds.withZeroOrigin().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}

void StaticLayers::drawInMovingAreas (juce::Graphics& g, int layers, const Painter& painter) const
{
    for (const auto& area : moving)
    {
        juce::Graphics::ScopedSaveState state (g);

        if (g.reduceClipRegion (area))
            painter (g, layers);
    }
}
