#pragma once

#include <juce_graphics/juce_graphics.h>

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

// A vertical pill-shaped level bar filled from `levelY` down to its bottom; a negative levelY,
// or one within a pixel of the bottom, draws the empty track. It is drawMeterTrack followed by
// drawMeterLevel.
void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> r, float levelY, juce::Colour colour);

// The bar's rim and track, beneath everything that follows the level.
void drawMeterTrack (juce::Graphics& g, juce::Rectangle<float> r);

// The bar's fill, and the gloss, hairlines and outline over it.
void drawMeterLevel (juce::Graphics& g, juce::Rectangle<float> r, float levelY, juce::Colour colour);

// A section header: an accent mark and the title on the left, an optional note on the right.
void drawSectionHeader (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                        const juce::String& note, juce::Colour accent);

// juce::String (value, decimals), the same text, kept for the numbers printed last.
juce::String numberText (double value, int decimals);

// A value with exactly `decimals` decimal places; values that would round to zero print as zero
// without a minus sign.
juce::String formatValue (float value, int decimals);
