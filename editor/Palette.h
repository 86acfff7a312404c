#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's shared colours. Panels that need a colour of their own keep it locally; the ones
// here are used by several panels and must stay the same everywhere.
inline const juce::Colour paletteTextDim { 0xff9a9aab };  // dim text: notes, labels, legends
inline const juce::Colour paletteAccent { 0xff77ffbb };   // green: default knob, good readings
inline const juce::Colour paletteText { 0xffe8e8f2 };     // near-white: limiter series and card
inline const juce::Colour palettePanel { 0xff0a0d17 };    // panel body fill
inline const juce::Colour paletteSky { 0xffa8d8ff };      // light blue: title word, page switch, PLR
inline const juce::Colour paletteTeal { 0xff38d6c8 };     // knob tint, control-panel backdrop
inline const juce::Colour paletteViolet { 0xff7b6cff };   // knob tint, control-panel backdrop
inline const juce::Colour paletteBackdrop { 0xff05060b }; // the window's base fill
