#include "editor/StaticLayers.h"

#include "editor/CachedBackground.h"
#include "editor/DrawingFingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr size_t keysKept = 8;

// How far a moving area's redrawing reaches past the pixels it keeps (device pixels): further
// to the right than any mark over a moving area sticks out of it.
constexpr int clipMarginX = 8;
constexpr int clipMarginY = 2;

void copyPixels (juce::Image from, juce::Image& to, juce::Rectangle<int> area)
{
    area = area.getIntersection (to.getBounds()).getIntersection (from.getBounds());

    if (area.isEmpty())
        return;

    const juce::Image::BitmapData source (from, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                          juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (to, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::writeOnly);
    jassert (source.pixelFormat == target.pixelFormat);

    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (target.getLinePointer (y), source.getLinePointer (y), (size_t) (area.getWidth() * target.pixelStride));
}

bool samePixels (juce::Image a, juce::Image b, juce::Rectangle<int> area)
{
    if (a.getFormat() != b.getFormat())
        return false;

    const juce::Image::BitmapData first (a, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                         juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                          juce::Image::BitmapData::readOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y), (size_t) (area.getWidth() * first.pixelStride)) != 0)
            return false;

    return true;
}
} // namespace

void paintAncestors (juce::Graphics& g, juce::Component& component)
{
    juce::Array<juce::Component*> ancestors;

    for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
        ancestors.insert (0, c);

    for (auto* ancestor : ancestors)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (-ancestor->getLocalPoint (&component, juce::Point<int>()));
        ancestor->paint (g);
    }
}

void StaticLayers::reset()
{
    rendered.clear();
    picture = {};
    scratch = {};
    pictureSection = {};
    areas.clear();
    scale = 0.0f;
}

void StaticLayers::toPanel (juce::Graphics& g) const
{
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (bounds.getPosition());
}

juce::Image StaticLayers::render (juce::Component& panel, int layers, const Painter& painter) const
{
    juce::Image image (juce::Image::ARGB, deviceBounds.getRight(), deviceBounds.getBottom(), true, juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        g.reduceClipRegion (deviceBounds);
        toPanel (g);
        paintAncestors (g, panel);
        painter (g, layers);
    }

    return image;
}

bool StaticLayers::prepare (juce::Graphics& g, juce::Component& panel, const juce::RectangleList<int>& movingAreas, int key,
                            const Painter& painter)
{
    // Screens scaled below 100 % still get full-resolution images.
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    auto* top = panel.getTopLevelComponent();
    const auto panelBounds = panel.getLocalBounds() + top->getLocalPoint (&panel, juce::Point<int>());

    if (panelBounds != bounds || std::abs (s - scale) > 0.01f)
    {
        reset();
        bounds = panelBounds;
        scale = s;
        deviceBounds = bounds.toFloat().transformedBy (juce::AffineTransform::scale (s)).getSmallestIntegerContainer();
    }

    if (bounds.isEmpty() || deviceBounds.getX() < 0 || deviceBounds.getY() < 0)
        return false;

    auto found = std::find_if (rendered.begin(), rendered.end(), [key] (const Rendered& r) { return r.key == key; });

    if (found == rendered.end())
    {
        Rendered layers { key, render (panel, paintLayers::fixed, painter), render (panel, paintLayers::under, painter) };

        // Copied on every change, images that cover every pixel are kept without alpha.
        if (coversEveryPixel (layers.complete.getClippedImage (deviceBounds))
            && coversEveryPixel (layers.beneath.getClippedImage (deviceBounds)))
        {
            layers.complete = layers.complete.convertedToFormat (juce::Image::RGB);
            layers.beneath = layers.beneath.convertedToFormat (juce::Image::RGB);
        }

        rendered.insert (rendered.begin(), std::move (layers));

        if (rendered.size() > keysKept)
            rendered.pop_back();
    }
    else if (found != rendered.begin())
    {
        std::rotate (rendered.begin(), found, found + 1);
    }

    if (picture.isValid() && key == pictureKey)
        return true;

    const auto& now = rendered.front();
    const auto before = std::find_if (rendered.begin(), rendered.end(), [this] (const Rendered& r) { return r.key == pictureKey; });

    if (picture.isValid() && before != rendered.end())
    {
        // Another key: an area whose fixed marks are the same under both keeps what it shows,
        // every other pixel shows the new fixed marks.
        if (! scratch.isValid())
            scratch = juce::Image (picture.getFormat(), picture.getWidth(), picture.getHeight(), false, juce::SoftwareImageType());

        for (auto& area : areas)
        {
            area.drawn = area.drawn && samePixels (before->complete, now.complete, area.device)
                         && samePixels (before->beneath, now.beneath, area.device);

            if (area.drawn)
                copyPixels (picture, scratch, area.device);
        }

        copyPixels (now.complete, picture, deviceBounds);

        for (const auto& area : areas)
            if (area.drawn)
                copyPixels (scratch, picture, area.device);

        pictureKey = key;
        return true;
    }

    picture = juce::Image (now.complete.getFormat(), now.complete.getWidth(), now.complete.getHeight(), false,
                           juce::SoftwareImageType());
    copyPixels (now.complete, picture, deviceBounds);
    pictureSection = {};
    pictureKey = key;

    areas.clear();

    for (const auto& area : movingAreas)
    {
        const auto device = (area + bounds.getPosition()).toFloat().transformedBy (juce::AffineTransform::scale (s))
                                .getSmallestIntegerContainer()
                                .getIntersection (deviceBounds);

        if (! device.isEmpty())
            areas.push_back ({ device, {}, 0, false });
    }

    return true;
}

void StaticLayers::update (Area& area, const Painter& painter)
{
    fingerprint.reset (area.device, scale);

    {
        juce::Graphics fg (fingerprint);
        toPanel (fg);
        painter (fg, paintLayers::moving);
    }

    if (area.drawn && fingerprint.getHash() == area.hash)
        return;

    const auto& layers = rendered.front();
    const auto reached = fingerprint.getReachedArea().getIntersection (area.device);

    // What the moving marks reached last time and do not reach now shows the fixed marks again
    // (an area not drawn yet shows them already); what they reach now is drawn below.
    if (area.drawn)
    {
        juce::RectangleList<int> stale (area.reached);
        stale.subtract (reached);

        for (const auto& r : stale)
            copyPixels (layers.complete, picture, r);
    }

    area.hash = fingerprint.getHash();
    area.reached = reached;
    area.drawn = true;

    if (reached.isEmpty())
        return;

    // What they reach now is drawn over what lies beneath them, in a scratch image and with a
    // clip wider than the pixels taken from it: the renderer shaves a 256th of a pixel off a
    // shape cut by the clip's right edge, and fills a one-row cut of a rectangle another way,
    // so a clip that cuts no mark these pixels show gives them the very values of a full paint.
    const auto drawn = reached.withRight (reached.getRight() + clipMarginX)
                           .withTop (reached.getY() - clipMarginY)
                           .withBottom (reached.getBottom() + clipMarginY)
                           .getIntersection (deviceBounds);

    if (! scratch.isValid())
        scratch = juce::Image (picture.getFormat(), picture.getWidth(), picture.getHeight(), false, juce::SoftwareImageType());

    copyPixels (layers.beneath, scratch, drawn);

    {
        juce::Graphics sg (scratch);
        sg.reduceClipRegion (drawn);
        toPanel (sg);
        target = { scratch, bounds.getPosition(), drawn };
        targetActive = scale == 1.0f;
        painter (sg, paintLayers::moving | paintLayers::over);
        targetActive = false;
    }

    copyPixels (scratch, picture, reached);
}

void StaticLayers::drawPicture (juce::Graphics& g)
{
    // Only the part inside the clip: an image is drawn through an edge table as tall as itself.
    const auto clip = (g.getClipBounds().getIntersection (bounds.withZeroOrigin()) + bounds.getPosition()).toFloat()
                          .transformedBy (juce::AffineTransform::scale (scale))
                          .getSmallestIntegerContainer()
                          .getIntersection (deviceBounds);

    if (clip.isEmpty())
        return;

    if (clip != sectionArea || ! pictureSection.isValid())
    {
        sectionArea = clip;
        pictureSection = picture.getClippedImage (clip);
    }

    // An image is drawn with the opacity of the colour last set: the picture is drawn whole.
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (pictureSection, juce::AffineTransform::translation ((float) clip.getX(), (float) clip.getY())
                                                .scaled (1.0f / scale)
                                                .translated (-bounds.getPosition().toFloat()));
}

void StaticLayers::paint (juce::Graphics& g, juce::Component& panel, const juce::RectangleList<int>& movingAreas, int key,
                          const Painter& painter)
{
    // Off, or a panel lying partly off its window's pixel grid: every mark is drawn at once.
    if (! enabled || ! prepare (g, panel, movingAreas, key, painter))
    {
        paintAncestors (g, panel);
        painter (g, paintLayers::all);
        return;
    }

    for (auto& area : areas)
        update (area, painter);

    drawPicture (g);
}
