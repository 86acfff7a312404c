#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// A graphics context that draws nothing: it sums up every drawing call made through it, with
// the state each call is drawn in (transform, clip, fill, opacity, font), into one hash, and
// records which device pixels those calls may reach. Two paint passes that give the same hash
// issue the same calls and therefore leave the same pixels; a panel that keeps its last picture
// uses this to skip drawing an area whose content did not change, and to restore only the
// pixels a change can reach.
//
// Calls that lie wholly outside the clip are left out of the hash: they change no pixel. The
// areas are taken generously (a shape's bounds and a glyph's outline bounds, each with a margin
// for anti-aliasing and hinting), so that no pixel a call may reach is missed.
class DrawingFingerprint : public juce::LowLevelGraphicsContext
{
public:
    // `deviceClip`: the device pixels the pass may draw on; `scale`: the physical pixel scale the
    // pass reports to what it draws.
    DrawingFingerprint (juce::Rectangle<int> deviceClip, float scale);

    // Starts a new pass, as a new fingerprint would.
    void reset (juce::Rectangle<int> deviceClip, float scale);

    std::uint64_t getHash() const noexcept { return hash; }

    // A mark that knows what its pixels follow from can stand in for its drawing. In a pass
    // through a fingerprint it gives the area it may reach (in the pass's coordinates) and a hash
    // of those values, and returns true: the mark need not be drawn. Anywhere else it returns
    // false and the mark is drawn.
    static bool describe (juce::Graphics& g, juce::Rectangle<float> area, std::uint64_t values);

    // Folds values into a hash for describe.
    struct Values
    {
        std::uint64_t hash = 0x84222325cbf29ce4ull;

        Values& add (std::uint64_t value) noexcept;
        Values& add (float value) noexcept;
        Values& add (juce::Rectangle<float> r) noexcept;
    };


    // Every device pixel a drawing call of the pass may have reached, within the first clip.
    juce::Rectangle<int> getReachedArea() const noexcept { return reached; }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> origin) override;
    void addTransform (const juce::AffineTransform& transform) override;
    float getPhysicalPixelScaleFactor() override { return scale; }

    bool clipToRectangle (const juce::Rectangle<int>& area) override;
    bool clipToRectangleList (const juce::RectangleList<int>& areas) override;
    void excludeClipRectangle (const juce::Rectangle<int>& area) override;
    void clipToPath (const juce::Path& path, const juce::AffineTransform& transform) override;
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& transform) override;

    bool clipRegionIntersects (const juce::Rectangle<int>& area) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override { return state().clip.isEmpty(); }

    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;

    void setFill (const juce::FillType& fill) override;
    void setOpacity (float opacity) override;
    void setInterpolationQuality (juce::Graphics::ResamplingQuality quality) override;

    void fillRect (const juce::Rectangle<int>& area, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>& area) override;
    void fillRectList (const juce::RectangleList<float>& areas) override;
    void fillPath (const juce::Path& path, const juce::AffineTransform& transform) override;
    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override;
    void drawLine (const juce::Line<float>& line) override;

    void setFont (const juce::Font& font) override;
    const juce::Font& getFont() override { return state().font; }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override;

private:
    // What a save pushes and a restore pops, as in the renderers.
    struct State
    {
        juce::AffineTransform transform; // user space to device space
        juce::Rectangle<int> clip;       // the clip's bounds in device pixels, as the renderers report them
        juce::Rectangle<int> limit;      // what the clip can let through, path clips included
        juce::FillType fill;
        std::uint64_t fillHash = 0;
        juce::Font font;
        std::uint64_t fontHash = 0;
        int quality = 0;
    };

    State& state() noexcept { return states.back(); }
    const State& state() const noexcept { return states.back(); }

    void mix (std::uint64_t value) noexcept;
    void mixFloat (float value) noexcept;
    void mixTransform (const juce::AffineTransform& t) noexcept;
    void mixRectangle (juce::Rectangle<int> r) noexcept;
    void mixPath (const juce::Path& path) noexcept;

    // Takes in a call that may reach the device area `bounds`: adds it to the hash and to the
    // reached area unless it lies outside the clip. Returns false for a call that can change no
    // pixel.
    bool reach (juce::Rectangle<float> bounds, std::uint64_t tag);

    static std::uint64_t hashOf (const juce::FillType& fill);
    static std::uint64_t hashOf (const juce::Font& font);

    // Where a glyph's outline lies at a height of 1, its origin on the baseline.
    static juce::Rectangle<float> glyphBounds (const juce::Font& font, int glyphNumber);

    std::vector<State> states;
    State initial; // a context's state before any call
    float scale = 1.0f;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    juce::Rectangle<int> reached;
};
