#include "editor/KeptPicture.h"

#include "editor/CachedBackground.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace
{
constexpr size_t keysKept = 4;

// The transform from a context's user space to its device pixels. The framework's software
// renderer, which paints every window and image here, holds it in its saved state without a call
// to read it; a pointer to its protected state stack, formed in a class derived from it as the
// language allows, reads it there. Any other context gives none.
std::optional<juce::AffineTransform> deviceTransformOf (juce::Graphics& g)
{
    struct Reader : juce::LowLevelGraphicsSoftwareRenderer
    {
        static juce::AffineTransform transformOf (juce::LowLevelGraphicsSoftwareRenderer& renderer)
        {
            return (renderer.*(&Reader::stack))->transform.getTransform();
        }
    };

    if (auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()))
        return Reader::transformOf (*software);

    return std::nullopt;
}

// The pixels of one area of a device, addressed in the device's own coordinates: the image
// reaches from the device's origin to the area's far corner, but only the area's pixels exist,
// and nothing may ask for any other. A context made on it draws in device coordinates, clipped
// to the area.
class AreaPixels final : public juce::ImagePixelData
{
public:
    AreaPixels (juce::Image::PixelFormat format, juce::Rectangle<int> deviceArea)
        : juce::ImagePixelData (format, deviceArea.getRight(), deviceArea.getBottom()),
          area (deviceArea),
          pixelStride (format == juce::Image::RGB ? 3 : 4),
          lineStride ((pixelStride * juce::jmax (1, area.getWidth()) + 3) & ~3)
    {
        jassert (area.getX() >= 0 && area.getY() >= 0);
        pixels.allocate ((size_t) lineStride * (size_t) juce::jmax (1, area.getHeight()), true);
    }

    size_t bytes() const noexcept { return (size_t) lineStride * (size_t) juce::jmax (1, area.getHeight()); }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (new RendererView (*this)), juce::Point<int>(),
                                                                          juce::RectangleList<int> (area));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        jassert (area.contains (juce::Rectangle<int> (x, y, bitmap.width, bitmap.height)));
        locate (bitmap, x, y, mode);
    }

    Ptr clone() override
    {
        auto* copy = new AreaPixels (pixelFormat, area);
        std::copy (pixels.get(), pixels.get() + bytes(), copy->pixels.get());
        return *copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    // The image a context's renderer draws on. The renderer asks for all of it, from the device's
    // origin, and then steps only onto the pixels of its clip, the area: only the area's memory
    // is touched.
    class RendererView final : public juce::ImagePixelData
    {
    public:
        explicit RendererView (AreaPixels& areaPixels)
            : juce::ImagePixelData (areaPixels.pixelFormat, areaPixels.width, areaPixels.height), owner (&areaPixels)
        {
        }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override { return owner->createLowLevelContext(); }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
        {
            owner->locate (bitmap, x, y, mode);
        }

        Ptr clone() override { return owner->clone(); }
        std::unique_ptr<juce::ImageType> createType() const override { return owner->createType(); }

    private:
        juce::ReferenceCountedObjectPtr<AreaPixels> owner;
    };

    // Where pixel (x, y) would lie, with the pixels from there on.
    void locate (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode)
    {
        const auto offset = (std::ptrdiff_t) (x - area.getX()) * pixelStride + (std::ptrdiff_t) (y - area.getY()) * lineStride;
        bitmap.data = reinterpret_cast<juce::uint8*> (reinterpret_cast<std::uintptr_t> (pixels.get()) + (std::uintptr_t) offset);
        bitmap.size = offset >= 0 ? bytes() - (size_t) offset : 0;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;

        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    const juce::Rectangle<int> area;
    const int pixelStride, lineStride;
    juce::HeapBlock<juce::uint8> pixels;
};

// A transform's translation, as a point.
juce::Point<float> translationOf (const juce::AffineTransform& t) { return { t.getTranslationX(), t.getTranslationY() }; }

bool sameScaleAndRotation (const juce::AffineTransform& a, const juce::AffineTransform& b)
{
    return a.mat00 == b.mat00 && a.mat01 == b.mat01 && a.mat10 == b.mat10 && a.mat11 == b.mat11;
}

bool isWholePixels (juce::Point<float> shift)
{
    return std::abs (shift.x - std::round (shift.x)) < 0.001f && std::abs (shift.y - std::round (shift.y)) < 0.001f;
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

KeptPicture::Shows& KeptPicture::Shows::add (std::uint64_t value) noexcept
{
    for (int i = 0; i < 8; ++i, value >>= 8)
        sum = (sum ^ (value & 0xff)) * 0x100000001b3ull;

    return *this;
}

KeptPicture::Shows& KeptPicture::Shows::add (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return add ((std::uint64_t) bits);
}

size_t KeptPicture::getKeptBytes() const noexcept
{
    size_t total = shown.bytes;

    for (const auto& picture : pictures)
        total += picture.bytes;

    return total;
}

KeptPicture::Picture KeptPicture::newPicture (int key, juce::Image::PixelFormat format) const
{
    auto* pixels = new AreaPixels (format, device);
    return { key, juce::Image (pixels).getClippedImage (device), pixels->bytes() };
}

juce::RectangleList<int> KeptPicture::onPicture (juce::RectangleList<int> deviceAreas) const
{
    // A picture's own coordinates start at the device area's origin.
    deviceAreas.offsetAll (-device.getPosition());
    return deviceAreas;
}

void KeptPicture::copyOver (const Picture& from, Picture& to, const juce::RectangleList<int>& areas) const
{
    jassert (from.image.getFormat() == to.image.getFormat());
    auto fromImage = from.image;

    for (auto area : onPicture (areas))
    {
        area = area.getIntersection (to.image.getBounds());

        if (area.isEmpty())
            continue;

        const juce::Image::BitmapData source (fromImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                              juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData target (to.image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
            std::memcpy (target.getLinePointer (y), source.getLinePointer (y), (size_t) (area.getWidth() * target.pixelStride));
    }
}

const KeptPicture::Picture* KeptPicture::pictureFor (const juce::AffineTransform& transform, juce::Component& panel,
                                                     int key, const Painter& painter)
{
    const juce::Point<int> size (panel.getWidth(), panel.getHeight());

    if (pictures.empty() || size != panelSize || ! sameScaleAndRotation (transform, drawnWith)
        || ! isWholePixels (translationOf (transform) - translationOf (drawnWith)))
    {
        pictures.clear();
        shown = {};
        panelSize = size;

        // The pictures lie on the device's pixels as the context has them, moved by whole pixels
        // where the panel starts left of or above the device's origin (a repaint of part of it).
        drawnWith = transform;
        device = panel.getLocalBounds().toFloat().transformedBy (drawnWith).getSmallestIntegerContainer();
        drawnWith = drawnWith.translated ((float) juce::jmax (0, -device.getX()), (float) juce::jmax (0, -device.getY()));
        device = panel.getLocalBounds().toFloat().transformedBy (drawnWith).getSmallestIntegerContainer();
    }

    if (device.isEmpty())
        return nullptr;

    auto found = std::find_if (pictures.begin(), pictures.end(), [key] (const Picture& p) { return p.key == key; });

    if (found != pictures.end())
    {
        std::rotate (pictures.begin(), found, found + 1);
        return &pictures.front();
    }

    auto kept = newPicture (key, juce::Image::ARGB);

    {
        juce::Graphics pg (kept.image);
        pg.setOrigin (-device.getPosition());
        pg.addTransform (drawnWith);
        paintAncestors (pg, panel);
        painter (pg, key);
    }

    // Copied on every frame, a picture that covers every pixel is kept without alpha.
    if (coversEveryPixel (kept.image))
    {
        auto opaque = newPicture (key, juce::Image::RGB);
        juce::Graphics (opaque.image).drawImageAt (kept.image, 0, 0);
        kept = opaque;
    }

    pictures.insert (pictures.begin(), kept);

    if (pictures.size() > keysKept)
        pictures.pop_back();

    return &pictures.front();
}

void KeptPicture::show (const Picture& kept, const std::vector<Readout>& readouts)
{
    // A new key, or new pictures: every readout is drawn again over the new kept marks.
    const bool fresh = ! shown.image.isValid() || shown.image.getFormat() != kept.image.getFormat();
    const bool whole = fresh || shown.key != kept.key || shownValues.size() != readouts.size();

    if (fresh)
        shown = newPicture (kept.key, kept.image.getFormat());

    if (whole)
        copyOver (kept, shown, juce::RectangleList<int> (device));

    shown.key = kept.key;
    shownValues.resize (readouts.size());

    for (size_t i = 0; i < readouts.size(); ++i)
    {
        if (! whole && readouts[i].shows.sum == shownValues[i])
            continue;

        shownValues[i] = readouts[i].shows.sum;
        const auto area = readouts[i].area.transformedBy (drawnWith).getSmallestIntegerContainer().getIntersection (device);

        if (! whole)
            copyOver (kept, shown, juce::RectangleList<int> (area));

        juce::Graphics sg (shown.image);
        sg.reduceClipRegion (area - device.getPosition());
        sg.setOrigin (-device.getPosition());
        sg.addTransform (drawnWith);
        readouts[i].draw (sg);
    }
}

void KeptPicture::paint (juce::Graphics& g, juce::Component& panel, int key, const std::vector<Readout>& readouts,
                         const Painter& painter)
{
    const auto transform = enabled ? deviceTransformOf (g) : std::nullopt;
    const auto* kept = transform ? pictureFor (*transform, panel, key, painter) : nullptr;

    if (kept == nullptr)
    {
        paintAncestors (g, panel);
        painter (g, key);

        for (const auto& readout : readouts)
            readout.draw (g);

        return;
    }

    show (*kept, readouts);

    // Pixel for pixel onto the device: an image is drawn with the opacity of the colour last set,
    // and a transform that only moves it, within the renderer's tolerance, is rounded to whole
    // pixels.
    const auto shift = (translationOf (*transform) - translationOf (drawnWith)).roundToInt();
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (shown.image, juce::AffineTransform::translation ((device.getPosition() + shift).toFloat())
                                             .followedBy (transform->inverted()));
}
