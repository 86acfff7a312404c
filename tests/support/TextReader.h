#pragma once

#include <juce_graphics/juce_graphics.h>

// Reads which of a few candidate texts a picture shows in a text box: each candidate is drawn the
// way the panels draw text (Graphics::drawText into the same float rectangle, same font, colour
// and justification) at the same sub-pixel position over the picture's own ground colour there,
// both pictures are cut to ink by brightness,
// and the candidate whose ink differs from the picture's in the fewest pixels wins. Works on
// pictures rendered headless and on pixels grabbed from a real window alike, as long as the text
// is brighter than what lies behind it.
namespace textread
{
struct TextBox
{
    juce::Rectangle<float> box; // where the text is drawn, in the picture's coordinates
    juce::Font font;
    juce::Colour colour;
    juce::Justification justification;
};

struct Reading
{
    juce::String text;          // the best candidate
    int mismatch = 0;           // pixels where its ink differs from the picture's
    int runnerUpMismatch = 0;   // the same for the second best candidate
    int ink = 0;                // ink pixels of the best candidate
};

// Brightness above which a pixel counts as ink: the mean of red, green and blue of the picture
// as shown (opaque), 0..255.
Reading read (const juce::Image& picture, const TextBox& text, const juce::StringArray& candidates, int inkThreshold);

// True when the reading is a clear match: stray pixels at most a tenth of the candidate's ink
// (at least two), and ahead of the runner-up by more than a stray pixel. The candidates must
// cover every text that can be shown there: one that differs from a candidate only in a small
// part of one glyph could still read as that candidate.
bool isClear (const Reading& reading);

// Candidates for a number shown with `decimals` decimals between `from` and `to`.
juce::StringArray numbers (double from, double to, int decimals, const juce::String& prefix = {});
} // namespace textread
