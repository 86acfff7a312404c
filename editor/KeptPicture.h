#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// What a component's ancestors paint beneath it, from the top-level component down, each in its
// own coordinates shifted so that the component's origin falls on the context's.
void paintAncestors (juce::Graphics& g, juce::Component& component);

// A panel's picture, kept between frames.
//
// The panel's kept marks, over whatever its ancestors paint beneath it, are drawn once into a
// picture of the panel's own device pixels. Over a copy of it the panel's readouts draw their
// marks, one readout after another; that copy is what the panel shows, and it is kept between
// frames too. Drawn directly (no picture), the panel is the same sequence: the kept marks, then
// every readout in order.
//
// A readout is one part of the panel that changes: its area, what it shows, and what draws its
// marks (those that move and the fixed ones over them), all of them inside its area. A readout
// is drawn from one small struct of values: it shows every field of that struct, and its draw is
// handed those values and nothing else, so it cannot draw a value a frame does not compare. A
// frame draws again only the readouts that show something new, each over the kept marks of its
// area and clipped to it. Areas of different readouts hold no marks in common, and the marks a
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
    // Paints the panel's kept marks for a key, in the panel's own coordinates. The key stands for
    // everything the kept marks follow besides the panel's size.
    using Painter = std::function<void (juce::Graphics&, int key)>;

    // What a readout shows, summed up in one number: the same values give the same sum.
    struct Shows
    {
        std::uint64_t sum = 0xcbf29ce484222325ull;

        Shows& add (std::uint64_t value) noexcept;
        Shows& add (float value) noexcept;
        Shows& add (int value) noexcept { return add ((std::uint64_t) (std::uint32_t) value); }
        Shows& add (bool value) noexcept { return add ((std::uint64_t) value); }
        Shows& add (juce::Colour colour) noexcept { return add ((std::uint64_t) colour.getARGB()); }
        Shows& add (juce::Rectangle<float> r) noexcept { return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight()); }

        // A text that never changes (a literal): it stands for itself by its address.
        Shows& add (const char* text) noexcept { return add ((std::uint64_t) (juce::pointer_sized_uint) text); }

        // Every field of a plain struct of values, in order.
        template <typename Values>
        static Shows of (const Values& values) noexcept;
    };

    // One readout of a panel: its area (panel coordinates), what it shows, and what draws its
    // marks there (in panel coordinates).
    struct Readout
    {
        juce::Rectangle<float> area;
        Shows shows;
        std::function<void (juce::Graphics&)> draw;

        // A readout drawn from `values`: it shows every field of them, and `drawValues` is handed
        // them at each draw. The values must outlive the readout (a panel keeps them as members).
        template <typename Values>
        static Readout of (juce::Rectangle<float> area, const Values& values, void (*drawValues) (juce::Graphics&, Values))
        {
            return { area, Shows::of (values), [&values, drawValues] (juce::Graphics& g) { drawValues (g, values); } };
        }

        template <typename Values>
        static Readout of (juce::Rectangle<float>, const Values&&, void (*) (juce::Graphics&, Values)) = delete;
    };

    // One frame of the panel. A panel painted this way covers its whole area and can be marked
    // opaque.
    void paint (juce::Graphics& g, juce::Component& panel, int key, const std::vector<Readout>& readouts,
                const Painter& painter);

    // Off: every frame draws the panel directly (for comparing the two).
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

namespace readoutFields
{
// Converts to any type: a struct brace-initialised from as many of these as it has fields, and
// no more, tells how many fields it has.
struct AnyValue
{
    template <typename T>
    operator T() const noexcept;
};

template <typename Values, typename... Fields>
constexpr auto initialisesFrom (int) -> decltype (void (Values { std::declval<Fields>()... }), true)
{
    return true;
}

template <typename Values, typename... Fields>
constexpr bool initialisesFrom (long)
{
    return false;
}

template <typename Values, typename... Fields>
constexpr int count()
{
    if constexpr (initialisesFrom<Values, Fields..., AnyValue> (0))
        return count<Values, Fields..., AnyValue>();
    else
        return (int) sizeof... (Fields);
}
} // namespace readoutFields

template <typename Values>
KeptPicture::Shows KeptPicture::Shows::of (const Values& values) noexcept
{
    constexpr int fields = readoutFields::count<Values>();
    static_assert (fields >= 1 && fields <= 8, "a readout's values are a plain struct of one to eight fields");

    Shows shows;
    auto addAll = [&shows] (const auto&... field) { (shows.add (field), ...); };

    if constexpr (fields == 1) { const auto& [a] = values; addAll (a); }
    else if constexpr (fields == 2) { const auto& [a, b] = values; addAll (a, b); }
    else if constexpr (fields == 3) { const auto& [a, b, c] = values; addAll (a, b, c); }
    else if constexpr (fields == 4) { const auto& [a, b, c, d] = values; addAll (a, b, c, d); }
    else if constexpr (fields == 5) { const auto& [a, b, c, d, e] = values; addAll (a, b, c, d, e); }
    else if constexpr (fields == 6) { const auto& [a, b, c, d, e, f] = values; addAll (a, b, c, d, e, f); }
    else if constexpr (fields == 7) { const auto& [a, b, c, d, e, f, g] = values; addAll (a, b, c, d, e, f, g); }
    else { const auto& [a, b, c, d, e, f, g, h] = values; addAll (a, b, c, d, e, f, g, h); }

    return shows;
}
