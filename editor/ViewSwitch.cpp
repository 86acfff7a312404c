/*
 * A two-segment pill that switches between CONTROLS and MONITORING. mouseUp picks the half under
 * the release point. When that half differs from the current state and the release lies inside the
 * component, it stores the new state, repaints and calls onChange with it. paint draws the pill, a
 * lit segment over the chosen half and the two labels.
 */
#include "editor/ViewSwitch.h"

#include "editor/DrawingHelpers.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"

void ViewSwitch::mouseUp (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;
    const float w = (float) getWidth(), h = (float) getHeight();
    // The right half means monitoring; with a width of 200, a release at x 100 selects it.
    const bool newState = x >= w * 0.5f;

    if (newState == showMonitoring)
        return;

    // A press that ends outside the component changes nothing, even though it names a half.
    if (! (x >= 0.0f && y >= 0.0f && x < w && y < h))
        return;

    showMonitoring = newState;
    repaint();

    // Called only on a real change, after the new state is stored and the repaint is requested.
    if (onChange)
        onChange (newState);
}

void ViewSwitch::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto none = juce::Colours::transparentBlack;

    const juce::Rectangle<float> pill (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    const float pillRadius = pill.getHeight() * 0.5f;
    drawPanelBody (g, pill, pillRadius, juce::Colour (0xff0b0e18), 0.9f, none);
    drawPanelOutline (g, pill, pillRadius, none);

    const float half = pill.getWidth() * 0.5f;
    // With a width of 200 the pill is 198 px and half is 99; the lit segment is 95 px wide, at x 3
    // or 102.
    const juce::Rectangle<float> lit (3.0f + (showMonitoring ? half : 0.0f), 3.0f, half - 4.0f, pill.getHeight() - 4.0f);
    const float litRadius = lit.getHeight() * 0.5f;
    drawPanelBody (g, lit, litRadius, paletteSky, 0.18f, paletteSky);
    drawPanelOutline (g, lit, litRadius, paletteSky);

    g.setFont (makeSansFont (9.5f, 0.1f));

    const char* const labels[2] = { "CONTROLS", "MONITORING" };

    for (int i = 0; i < 2; ++i)
    {
        // Label 1 (MONITORING) is lit when showMonitoring is true, label 0 when it is false.
        const bool active = (i == 1) == showMonitoring;
        g.setColour (active ? juce::Colour (0xffe6f4ff) : paletteTextDim);
        g.drawText (labels[i], juce::Rectangle<float> (1.0f + (float) i * half, 1.0f, juce::jmax (half, 0.0f), pill.getHeight()),
                    juce::Justification::centred, false);
    }
}
