#pragma once

#include <juce_graphics/juce_graphics.h>

#include "editor/StaticLayers.h"

// The editor's shared visual vocabulary: soft glows, dark rounded panels, pill-shaped level bars,
// section headers, and the number format of every readout. Free functions without state; they
// draw on the message thread.

// A radial glow: `colour` at `alpha` in the centre fading to transparent at `radius`.
void drawSoftGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float alpha);

// A panel's body: rim, gradient fill, inner top shadow, and a bottom glow in the accent unless
// the accent is fully transparent.
void drawPanelBody (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour fill, float alpha,
                    juce::Colour accent);

// A panel's outline: sheen, a hairline in the accent (white when the accent is transparent) and
// a highlight along the top edge.
void drawPanelOutline (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour accent);

// The outline's marks one at a time, in drawing order: the sheen, the hairline, the highlight.
constexpr int panelOutlineMarks = 3;
void drawPanelOutlineMark (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour accent, int index);

// A vertical pill-shaped level bar filled from `levelY` down to its bottom; a negative levelY,
// or one within a pixel of the bottom, draws the empty track.
void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> r, float levelY, juce::Colour colour);

// The marks of the bar in the given paint layers only: the rim and track beneath, the fill
// moving, the gloss, hairlines and outline over it.
void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> r, float levelY, juce::Colour colour, int layers);

// Where a bar drawn in `r` can be filled: nothing of the fill reaches outside this area.
juce::Rectangle<float> meterBarFillArea (juce::Rectangle<float> r);

// The gradients a bar's fill is painted with, through the bar's rounded fill area: the colour
// across the width of the fill area `inner`, then the shade from the level `top` down.
juce::ColourGradient meterBarBodyGradient (juce::Rectangle<float> inner, juce::Colour colour);
juce::ColourGradient meterBarShadeGradient (float top, float bottom);

// The marks a bar draws over its fill, one at a time in drawing order: the gloss, two hairlines
// and the outline.
constexpr int meterBarOverMarks = 4;
void drawMeterBarOverMark (juce::Graphics& g, juce::Rectangle<float> r, int index);

// A section header: an accent mark and the title on the left, an optional note on the right.
void drawSectionHeader (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                        const juce::String& note, juce::Colour accent);

// juce::String (value, decimals), the same text, kept for the numbers printed last.
juce::String numberText (double value, int decimals);

// A value with exactly `decimals` decimal places; values that would round to zero print as zero
// without a minus sign.
juce::String formatValue (float value, int decimals);
