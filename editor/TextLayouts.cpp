/*
 * Keeps up to 64 laid-out glyph arrangements, each keyed by its box, justification flags and
 * ellipsis setting. drawText finds the entry for its key, or takes a fresh one until 64 are held
 * and after that the least recently used one. It lays the entry out again only when the words or
 * the font differ. It then passes the entry's ink area and hash to DrawingFingerprint::describe,
 * and draws the glyphs itself only when that returns false. The `uses` counter stamps each draw,
 * so the oldest entry is the one with the smallest lastUse.
 */
#include "editor/TextLayouts.h"

#include "editor/DrawingFingerprint.h"

#include <algorithm>

namespace
{
constexpr size_t entriesKept = 64;
}

juce::Rectangle<float> TextLayouts::inkOf (const juce::GlyphArrangement& arrangement)
{
    // Where the glyphs reach when drawn through a fingerprint with no clip to speak of.
    DrawingFingerprint fingerprint ({ -(1 << 20), -(1 << 20), 1 << 21, 1 << 21 }, 1.0f);
    juce::Graphics g (fingerprint);
    arrangement.draw (g, {});
    return fingerprint.getReachedArea().toFloat();
}

bool TextLayouts::sameLayout (const juce::Font& a, const juce::Font& b) noexcept
{
    // Typefaces are compared by pointer, not by name, so two fonts naming the same face through
    // different typeface objects still cause a new layout.
    return a.getTypefacePtr() == b.getTypefacePtr() && a.getHeight() == b.getHeight()
           && a.getHorizontalScale() == b.getHorizontalScale() && a.getExtraKerningFactor() == b.getExtraKerningFactor()
           && a.getStyleFlags() == b.getStyleFlags();
}

void TextLayouts::drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            juce::Justification justification, bool useEllipses)
{
    // Empty text, or a box wholly outside the clip, leaves the cache and the use counter
    // untouched.
    if (text.isEmpty() || ! g.getInternalContext().clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    const auto& font = g.getCurrentFont();
    const int flags = justification.getFlags();
    Entry* entry = nullptr;

    // The key leaves out the text, so a box whose words change on every frame keeps reusing one
    // entry and is laid out again in place.
    for (auto& e : entries)
        if (e.area == area && e.justification == flags && e.useEllipses == useEllipses)
        {
            entry = &e;
            break;
        }

    if (entry == nullptr)
    {
        if (entries.size() < entriesKept)
        {
            entries.emplace_back();
            entry = &entries.back();
        }
        else
        {
            // min_element returns the first of equal stamps, so among entries with the same
            // lastUse the earliest in the vector is reused.
            entry = &*std::min_element (entries.begin(), entries.end(),
                                        [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        }

        entry->area = area;
        entry->justification = flags;
        entry->useEllipses = useEllipses;
        // Empty text returned early, so this cleared text never equals the new text, and the check
        // below always lays a recycled entry out again.
        entry->text = {};
    }

    // A new entry's arrangement has no glyphs, which forces its first layout; any entry whose
    // layout produced no glyphs is laid out again on every call.
    if (entry->text != text || ! sameLayout (entry->font, font) || entry->arrangement.getNumGlyphs() == 0)
    {
        // The framework's own layout for drawText, glyph for glyph.
        entry->font = font;
        entry->text = text;
        entry->arrangement.clear();
        // Laid out at the origin with the box width as the line limit, then justifyGlyphs moves
        // the glyphs into the box.
        entry->arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), useEllipses);
        entry->arrangement.justifyGlyphs (0, entry->arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(),
                                          area.getHeight(), justification);
        entry->ink = inkOf (entry->arrangement);
        // The hash covers the words, the typeface's address, the font metrics and style, the box
        // and the flags; the colour is left out.
        entry->values = DrawingFingerprint::Values()
                            .add ((std::uint64_t) text.hashCode64())
                            .add ((std::uint64_t) reinterpret_cast<std::uintptr_t> (font.getTypefacePtr().get()))
                            .add (font.getHeight())
                            .add (font.getHorizontalScale())
                            .add (font.getExtraKerningFactor())
                            .add ((std::uint64_t) font.getStyleFlags())
                            .add (area)
                            .add ((std::uint64_t) flags)
                            .hash;
    }

    // Stamped on every draw, hits included, so eviction follows the last use rather than the last
    // layout.
    entry->lastUse = ++uses;

    // The glyphs follow from the words, the font and the box (and the colour, which the
    // fingerprint takes from the fill itself).
    if (! DrawingFingerprint::describe (g, entry->ink, entry->values))
        entry->arrangement.draw (g, {});
}
