/*
 * A graphics context that draws nothing: each call mixes a tag and its arguments into one running
 * hash. Alongside the hash it keeps a stack of states (transform, clip bounds, limit, fill, font,
 * quality) that follows save and restore as the renderers do. Every drawing call passes through
 * reach, which intersects the call's device bounds, widened by a pixel, with the current limit. A
 * call that lands outside is dropped; otherwise its area joins `reached` and the state it is drawn
 * in is mixed in. Fill and font hashes are computed when set, so a drawing call mixes one word for
 * each. reset starts each pass from the initial state.
 */
#include "editor/DrawingFingerprint.h"

#include <cstring>
#include <functional>
#include <map>
#include <utility>

namespace
{
// Each call mixes its tag before its arguments, so two kinds of call with equal arguments leave
// different hashes.
enum Tag : std::uint64_t
{
    originTag = 1,
    transformTag,
    clipRectangleTag,
    clipListTag,
    excludeTag,
    clipPathTag,
    clipImageTag,
    saveTag,
    restoreTag,
    layerTag,
    layerEndTag,
    fillRectTag,
    fillRectFloatTag,
    fillListTag,
    fillPathTag,
    imageTag,
    lineTag,
    glyphTag,
    qualityTag,
    describedTag
};

// memcpy gives the exact bit pattern, so 0.0f and -0.0f mix as different values.
std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// Folds one value into a running hash.
struct Mixer
{
    std::uint64_t h = 0xcbf29ce484222325ull;

    void operator() (std::uint64_t value) noexcept
    {
        // Shifted copies of the running hash are folded into each step, so the result depends on
        // the order the values arrive in.
        h ^= value + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
    }

    void operator() (float value) noexcept { (*this) ((std::uint64_t) bitsOf (value)); }
    void operator() (const juce::AffineTransform& t) noexcept
    {
        for (const float v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
            (*this) (v);
    }
    // Packs two coordinates per word, the first in the upper 32 bits; negatives go through
    // uint32_t, so x = -1 fills the upper half with ones.
    void operator() (juce::Rectangle<int> r) noexcept
    {
        (*this) ((std::uint64_t) (std::uint32_t) r.getX() << 32 | (std::uint32_t) r.getY());
        (*this) ((std::uint64_t) (std::uint32_t) r.getWidth() << 32 | (std::uint32_t) r.getHeight());
    }
};

// A device area reached by a call, a pixel wider on every side for the anti-aliased edge.
juce::Rectangle<int> deviceArea (juce::Rectangle<float> bounds)
{
    // For example, bounds (0.5, 0.5, 10, 10) become the container (0, 0, 11, 11) and then (-1, -1,
    // 13, 13).
    return bounds.getSmallestIntegerContainer().expanded (1);
}
} // namespace

// The hashes of the default fill and font are computed once into `initial`, so reset copies them
// instead of rehashing; the reserve spares the first few saves a reallocation.
DrawingFingerprint::DrawingFingerprint (juce::Rectangle<int> deviceClip, float pixelScale)
{
    states.reserve (8);
    initial.fillHash = hashOf (initial.fill);
    initial.fontHash = hashOf (initial.font);
    reset (deviceClip, pixelScale);
}

// Leaves one state, a copy of `initial` whose clip and limit are both the device clip, and
// restarts the hash from the same value a Mixer starts from.
void DrawingFingerprint::reset (juce::Rectangle<int> deviceClip, float pixelScale)
{
    scale = pixelScale;
    hash = 0xcbf29ce484222325ull;
    reached = {};
    states.resize (1);
    states.front() = initial;
    states.front().clip = deviceClip;
    states.front().limit = deviceClip;
}

void DrawingFingerprint::mix (std::uint64_t value) noexcept
{
    // Lends the running hash to a Mixer and takes it back, so the context and Mixer share one
    // mixing step.
    Mixer m { hash };
    m (value);
    hash = m.h;
}

void DrawingFingerprint::mixFloat (float value) noexcept { mix (bitsOf (value)); }

void DrawingFingerprint::mixTransform (const juce::AffineTransform& t) noexcept
{
    Mixer m { hash };
    m (t);
    hash = m.h;
}

void DrawingFingerprint::mixRectangle (juce::Rectangle<int> r) noexcept
{
    Mixer m { hash };
    m (r);
    hash = m.h;
}

void DrawingFingerprint::mixPath (const juce::Path& path) noexcept
{
    // The winding rule goes in first: the same outline fills differently under non-zero and
    // even-odd rules.
    mix (path.isUsingNonZeroWinding() ? 1u : 0u);

    for (juce::Path::Iterator i (path); i.next();)
    {
        // Every element mixes its type and all six coordinate fields the iterator holds.
        mix ((std::uint64_t) i.elementType);

        for (const float v : { i.x1, i.y1, i.x2, i.y2, i.x3, i.y3 })
            mixFloat (v);
    }
}

// Mixes the colour in every case. A gradient adds its end points, radial flag and each stop's
// colour and position. A tiled image is identified by its pixel data's address, not its pixels.
// The fill's transform is mixed last.
std::uint64_t DrawingFingerprint::hashOf (const juce::FillType& fill)
{
    Mixer m;
    m ((std::uint64_t) fill.colour.getARGB());

    if (fill.isGradient())
    {
        const auto& gradient = *fill.gradient;
        m (gradient.point1.x);
        m (gradient.point1.y);
        m (gradient.point2.x);
        m (gradient.point2.y);
        m ((std::uint64_t) (gradient.isRadial ? 1 : 0));

        for (int i = 0; i < gradient.getNumColours(); ++i)
        {
            m ((std::uint64_t) gradient.getColour (i).getARGB());
            m ((std::uint64_t) std::hash<double>() (gradient.getColourPosition (i)));
        }
    }

    if (fill.isTiledImage())
        m ((std::uint64_t) reinterpret_cast<std::uintptr_t> (fill.image.getPixelData()));

    m (fill.transform);

    return m.h;
}

std::uint64_t DrawingFingerprint::hashOf (const juce::Font& font)
{
    Mixer m;
    m ((std::uint64_t) reinterpret_cast<std::uintptr_t> (font.getTypefacePtr().get()));
    m (font.getHeight());
    m (font.getHorizontalScale());
    m (font.getExtraKerningFactor());
    m ((std::uint64_t) font.getStyleFlags());
    return m.h;
}

bool DrawingFingerprint::describe (juce::Graphics& g, juce::Rectangle<float> area, std::uint64_t values)
{
    // The cast tells a fingerprint pass from a real render; only a fingerprint is a
    // DrawingFingerprint.
    auto* fingerprint = dynamic_cast<DrawingFingerprint*> (&g.getInternalContext());

    if (fingerprint == nullptr)
        return false;

    // The area is in user coordinates and goes to device space through the current transform. An
    // empty area still returns true, so the mark is neither drawn nor hashed.
    if (! area.isEmpty() && fingerprint->reach (area.transformedBy (fingerprint->state().transform), describedTag))
        fingerprint->mix (values);

    return true;
}

DrawingFingerprint::Values& DrawingFingerprint::Values::add (std::uint64_t value) noexcept
{
    // Uses the same mixing step as Mixer, but starts from its own seed.
    Mixer m { hash };
    m (value);
    hash = m.h;
    return *this;
}

DrawingFingerprint::Values& DrawingFingerprint::Values::add (float value) noexcept { return add ((std::uint64_t) bitsOf (value)); }

DrawingFingerprint::Values& DrawingFingerprint::Values::add (juce::Rectangle<float> r) noexcept
{
    return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight());
}

void DrawingFingerprint::setOrigin (juce::Point<int> origin)
{
    mix (originTag);
    mix ((std::uint64_t) (std::uint32_t) origin.x << 32 | (std::uint32_t) origin.y);
    // The translation is applied before the existing transform, so it moves the origin within the
    // current user space.
    state().transform = juce::AffineTransform::translation ((float) origin.x, (float) origin.y).followedBy (state().transform);
}

void DrawingFingerprint::addTransform (const juce::AffineTransform& transform)
{
    mix (transformTag);
    mixTransform (transform);
    // The new transform acts first and the existing one after it, so it works in the current user
    // space.
    state().transform = transform.followedBy (state().transform);
}

bool DrawingFingerprint::clipToRectangle (const juce::Rectangle<int>& area)
{
    mix (clipRectangleTag);
    // The integer box around the transformed area: under rotation, the clip becomes the bounds of
    // the rotated rectangle.
    const auto device = area.toFloat().transformedBy (state().transform).getSmallestIntegerContainer();
    mixRectangle (device);
    state().clip = state().clip.getIntersection (device);
    state().limit = state().limit.getIntersection (device);
    // Both clip and limit shrink; the result tells the caller whether any clip is left.
    return ! state().clip.isEmpty();
}

bool DrawingFingerprint::clipToRectangleList (const juce::RectangleList<int>& areas)
{
    mix (clipListTag);
    // Starts empty, and getUnion then takes the first rectangle; an empty list leaves the clip
    // empty.
    juce::Rectangle<int> bounds;

    for (const auto& area : areas)
    {
        const auto device = area.toFloat().transformedBy (state().transform).getSmallestIntegerContainer();
        mixRectangle (device);
        bounds = bounds.getUnion (device);
    }

    state().clip = state().clip.getIntersection (bounds);
    state().limit = state().limit.getIntersection (bounds);
    return ! state().clip.isEmpty();
}

void DrawingFingerprint::excludeClipRectangle (const juce::Rectangle<int>& area)
{
    mix (excludeTag);
    // The excluded area is hashed, but clip and limit keep their bounds, so later calls are still
    // measured against the wider area.
    const auto device = area.toFloat().transformedBy (state().transform).getSmallestIntegerContainer();
    mixRectangle (device);
}

void DrawingFingerprint::clipToPath (const juce::Path& path, const juce::AffineTransform& transform)
{
    mix (clipPathTag);
    mixPath (path);
    const auto t = transform.followedBy (state().transform);
    // The combined transform is mixed, so the same path clip made in another user space hashes
    // differently.
    mixTransform (t);

    // The renderers keep the clip's bounds; what it lets through shrinks to the path.
    state().limit = state().limit.getIntersection (deviceArea (path.getBoundsTransformed (t)));
}

void DrawingFingerprint::clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& transform)
{
    mix (clipImageTag);
    // The image is identified by its pixel data's address; its alpha values are not read.
    mix ((std::uint64_t) reinterpret_cast<std::uintptr_t> (image.getPixelData()));
    const auto t = transform.followedBy (state().transform);
    mixTransform (t);

    const auto device = deviceArea (image.getBounds().toFloat().transformedBy (t));
    state().clip = state().clip.getIntersection (device);
    state().limit = state().limit.getIntersection (device);
}

bool DrawingFingerprint::clipRegionIntersects (const juce::Rectangle<int>& area)
{
    // Tested against the clip's bounds, not the limit, as getClipBounds reports.
    return state().clip.intersects (area.toFloat().transformedBy (state().transform).getSmallestIntegerContainer());
}

juce::Rectangle<int> DrawingFingerprint::getClipBounds() const
{
    const auto& t = state().transform;

    if (t.isOnlyTranslation())
        return state().clip.translated (-juce::roundToInt (t.getTranslationX()), -juce::roundToInt (t.getTranslationY()));

    return state().clip.toFloat().transformedBy (t.inverted()).getSmallestIntegerContainer();
}

void DrawingFingerprint::saveState()
{
    mix (saveTag);
    // Pushes a copy of the current state; later changes act on the copy until restore pops it.
    states.push_back (state());
}

void DrawingFingerprint::restoreState()
{
    mix (restoreTag);

    // The base state is never popped: a restore without a save is still hashed, but the stack
    // stays as it was.
    if (states.size() > 1)
        states.pop_back();
}

void DrawingFingerprint::beginTransparencyLayer (float layerOpacity)
{
    mix (layerTag);
    // Opacity enters the hash here but changes no fill; the layer is otherwise a save.
    mixFloat (layerOpacity);
    states.push_back (state());
}

void DrawingFingerprint::endTransparencyLayer()
{
    mix (layerEndTag);

    if (states.size() > 1)
        states.pop_back();
}

void DrawingFingerprint::setFill (const juce::FillType& newFill)
{
    // Setting a fill mixes nothing; only a call that reaches pixels mixes fillHash, so a fill set
    // and never used leaves the hash as it was.
    state().fill = newFill;
    state().fillHash = hashOf (newFill);
}

void DrawingFingerprint::setOpacity (float newOpacity)
{
    // As the renderers do: the opacity is the alpha of the fill's colour.
    state().fill.setOpacity (newOpacity);
    state().fillHash = hashOf (state().fill);
}

void DrawingFingerprint::setInterpolationQuality (juce::Graphics::ResamplingQuality newQuality)
{
    state().quality = (int) newQuality;
}

bool DrawingFingerprint::reach (juce::Rectangle<float> bounds, std::uint64_t tag)
{
    // Measured against the limit, so a path clip's bounds shrink what counts as reached, while
    // clip alone keeps the renderers' wider bounds.
    const auto area = deviceArea (bounds).getIntersection (state().limit);

    if (area.isEmpty())
        return false;

    // Mixes the tag, the fill hash, the quality and the full device transform, in that order,
    // before the caller mixes its own arguments.
    reached = reached.isEmpty() ? area : reached.getUnion (area);
    mix (tag);
    mix (state().fillHash);
    mix ((std::uint64_t) state().quality);
    mixTransform (state().transform);
    return true;
}

void DrawingFingerprint::fillRect (const juce::Rectangle<int>& area, bool replaceExistingContents)
{
    if (reach (area.toFloat().transformedBy (state().transform), fillRectTag))
    {
        // The rectangle goes in in user coordinates; the transform that places it was mixed by
        // reach.
        mixRectangle (area);
        mix (replaceExistingContents ? 1u : 0u);
    }
}

void DrawingFingerprint::fillRect (const juce::Rectangle<float>& area)
{
    if (reach (area.transformedBy (state().transform), fillRectFloatTag))
        for (const float v : { area.getX(), area.getY(), area.getWidth(), area.getHeight() })
            mixFloat (v);
}

void DrawingFingerprint::fillRectList (const juce::RectangleList<float>& areas)
{
    // One reach covers the bounds of the whole list, and then every rectangle is mixed.
    if (reach (areas.getBounds().transformedBy (state().transform), fillListTag))
        for (const auto& area : areas)
            for (const float v : { area.getX(), area.getY(), area.getWidth(), area.getHeight() })
                mixFloat (v);
}

void DrawingFingerprint::fillPath (const juce::Path& path, const juce::AffineTransform& transform)
{
    const auto t = transform.followedBy (state().transform);

    if (reach (path.getBoundsTransformed (t), fillPathTag))
    {
        // reach mixed the state's transform; the call's own transform goes in separately.
        mixTransform (transform);
        mixPath (path);
    }
}

void DrawingFingerprint::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    const auto t = transform.followedBy (state().transform);

    // What an image holds may change under the same pixel data: a pass that draws one is
    // never taken as a repeat of the one before.
    static std::uint64_t passesWithImages = 0;

    if (reach (image.getBounds().toFloat().transformedBy (t), imageTag))
    {
        // The image's pixels are not hashed, only its transform and the pass counter.
        mixTransform (transform);
        mix (++passesWithImages);
    }
}

void DrawingFingerprint::drawLine (const juce::Line<float>& line)
{
    // The box around the end points, widened by one unit, so a horizontal line of zero height
    // still has area.
    const auto bounds = juce::Rectangle<float> (line.getStart(), line.getEnd()).expanded (1.0f);

    if (reach (bounds.transformedBy (state().transform), lineTag))
        for (const float v : { line.getStartX(), line.getStartY(), line.getEndX(), line.getEndY() })
            mixFloat (v);
}

void DrawingFingerprint::setFont (const juce::Font& font)
{
    state().font = font;
    state().fontHash = hashOf (font);
}

void DrawingFingerprint::drawGlyph (int glyphNumber, const juce::AffineTransform& transform)
{
    const auto& font = state().font;
    const float h = font.getHeight();
    // Bounds at height 1 are scaled by height times horizontal scale across and by height down,
    // then placed by the call's transform and the state's.
    const auto box = glyphBounds (font, glyphNumber)
                         .transformedBy (juce::AffineTransform::scale (h * font.getHorizontalScale(), h)
                                             .followedBy (transform)
                                             .followedBy (state().transform));

    // The renderers move a small glyph's outline by up to a pixel to fit the pixel grid.
    if (! box.isEmpty() && reach (box.expanded (2.0f), glyphTag))
    {
        mix (state().fontHash);
        mix ((std::uint64_t) (std::uint32_t) glyphNumber);
        mixTransform (transform);
    }
}

juce::Rectangle<float> DrawingFingerprint::glyphBounds (const juce::Font& font, int glyphNumber)
{
    // The outline's bounds at a height of 1, looked up once per glyph of each face.
    struct Entry
    {
        juce::Typeface::Ptr face; // keeps the face, so that its address stays its own
        juce::Rectangle<float> bounds;
    };

    // Shared by every fingerprint and guarded by the spin lock, so passes on different threads can
    // fill the cache.
    static std::map<std::pair<const juce::Typeface*, int>, Entry> known;
    static juce::SpinLock lock;
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    const auto face = font.getTypefacePtr();

    // A font with no typeface gives empty bounds, which drawGlyph then skips.
    if (face == nullptr)
        return {};

    const auto key = std::make_pair (face.get(), glyphNumber);
    const auto found = known.find (key);

    if (found != known.end())
        return found->second.bounds;

    juce::Path outline;
    face->getOutlineForGlyph (glyphNumber, outline);
    // Only the first lookup of each face and glyph pair builds the outline; emplace returns the
    // stored entry.
    return known.emplace (key, Entry { face, outline.getBounds() }).first->second.bounds;
}
