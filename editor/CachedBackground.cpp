#include "editor/CachedBackground.h"

#include <cmath>

bool coversEveryPixel (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getAlpha() != 255)
                return false;

    return true;
}

void CachedBackground::draw (juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter,
                             const PostProcess& postProcess)
{
    // Screens scaled below 100 % still get a full-resolution image.
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    if (! image.isValid() || width != area.getWidth() || height != area.getHeight() || std::abs (s - scale) > 0.01f)
    {
        width = area.getWidth();
        height = area.getHeight();
        scale = s;

        const int pixelWidth = juce::jmax (1, juce::roundToInt ((float) width * s));
        const int pixelHeight = juce::jmax (1, juce::roundToInt ((float) height * s));

        juce::Image rendered (juce::Image::ARGB, pixelWidth, pixelHeight, true, juce::SoftwareImageType());

        {
            juce::Graphics imageGraphics (rendered);

            // An empty area still gets its one-pixel image, without a scale that divides by zero.
            if (width > 0 && height > 0)
                imageGraphics.addTransform (juce::AffineTransform::scale ((float) pixelWidth / (float) width,
                                                                          (float) pixelHeight / (float) height));

            painter (imageGraphics, { 0.0f, 0.0f, (float) width, (float) height });
        }

        if (postProcess)
            postProcess (rendered);

        // A backdrop that covers every pixel is kept without its alpha channel: drawn on every
        // repaint, an opaque image is copied instead of blended, with the same result.
        if (coversEveryPixel (rendered))
            rendered = rendered.convertedToFormat (juce::Image::RGB);

        image = juce::NativeImageType().convert (rendered);
        section = {};
    }

    if (! image.isValid() || area.isEmpty())
        return;

    // Only the image's pixels under the clip: a whole image is drawn through an edge table as
    // tall as itself, whatever small area a repaint asks for.
    const auto toImage = juce::AffineTransform::scale ((float) image.getWidth() / (float) area.getWidth(),
                                                       (float) image.getHeight() / (float) area.getHeight());
    const auto visible = (g.getClipBounds().getIntersection (area) - area.getPosition()).toFloat()
                             .transformedBy (toImage)
                             .getSmallestIntegerContainer()
                             .getIntersection (image.getBounds());

    if (visible.isEmpty())
        return;

    if (visible != sectionArea || ! section.isValid())
    {
        sectionArea = visible;
        section = visible == image.getBounds() ? image : image.getClippedImage (visible);
    }

    g.drawImageTransformed (section, juce::AffineTransform::translation ((float) visible.getX(), (float) visible.getY())
                                         .followedBy (toImage.inverted())
                                         .translated (area.getPosition().toFloat()));
}
