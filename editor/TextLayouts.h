#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// Graphics::drawText with the glyph arrangements kept between frames. A panel that draws its
// texts on every frame lays one out again only when its font, words or box change, and finds it
// by its box instead of through the framework's shared cache, whose look-up compares fonts by
// name and texts letter by letter against many others.
class TextLayouts
{
public:
    // Draws the text as Graphics::drawText does, in the current font of `g`.
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification, bool useEllipses = false);

private:
    struct Entry
    {
        juce::Rectangle<float> area;
        int justification = 0;
        bool useEllipses = false;
        juce::Font font;
        juce::String text;
        juce::GlyphArrangement arrangement;
        juce::Rectangle<float> ink;  // where its glyphs may leave pixels
        std::uint64_t values = 0;    // what its glyphs follow from
        juce::uint32 lastUse = 0;
    };

    static bool sameLayout (const juce::Font& a, const juce::Font& b) noexcept;
    static juce::Rectangle<float> inkOf (const juce::GlyphArrangement& arrangement);

    std::vector<Entry> entries;
    juce::uint32 uses = 0;
};
