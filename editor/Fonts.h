#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's text faces. The design calls for "Segoe UI", "Segoe UI Light" and "Consolas";
// every font of the editor is made here from typefaces embedded in the binary (free faces from
// Debian's font packages standing in for those names), so the text looks the same on every
// machine and never falls back to whatever fonts a system happens to have.
//
// Each stand-in face carries one size factor that brings its visual size and advance widths
// close to the face it replaces; callers always give the design's heights.

// Makes a font of the named face ("Segoe UI", "Segoe UI Light", "Consolas"; any other name gets
// the "Segoe UI" stand-in) at the design height, with style flags (juce::Font::bold = 1,
// juce::Font::italic = 2; italic is ignored, the design uses none) and an extra kerning factor.
juce::Font resolveFont (const juce::String& faceName, float height, int styleFlags, float extraKerning = 0.0f);

// The font at another design height, same face, style and kerning.
juce::Font withFontHeight (const juce::Font& font, float height);

// The font in another style (plain or bold), same face, design height and kerning. Use this, not
// juce::Font::withStyle, which would drop the embedded typeface and look the name up on the system.
juce::Font withFontStyle (const juce::Font& font, int styleFlags);

// The height the font was asked for (its own height without the face's size factor).
float designHeightOf (const juce::Font& font);

// True when the typeface is one of the embedded faces.
bool isEmbeddedTypeface (const juce::Typeface* typeface);

// The editor's five font makers.
juce::Font makeTitleFont();                                // "Segoe UI" 16 bold, kerning 0.12
juce::Font makeLightFont();                                // "Segoe UI Light" 13 plain, kerning 0.06
juce::Font makeValueFont();                                // "Consolas" 13 bold
juce::Font makeSansFont (float height, float kerning);     // "Segoe UI" bold
juce::Font makeMonoFont (float height, int styleFlags);    // "Consolas"
