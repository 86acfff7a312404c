#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's own look for its standard widgets: rotary knobs (dark ring, coloured value arc,
// shaded body, white pointer) and text buttons (dark rounded panels that light up in their accent
// colour when on). A knob's colour comes from its slider's component name, which the control panel
// sets to the parameter ID, so every parameter keeps one colour.
class TaloqLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TaloqLookAndFeel() = default;

    // The three window colours the editor sets right after building its look-and-feel.
    void setWindowColours();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // Tooltips are laid out and drawn as the framework does, in the editor's embedded sans face
    // instead of whatever sans face the system has.
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    // The knob colour for a slider's component name (any case).
    static juce::Colour knobColourFor (const juce::String& componentName);

    // The colour a knob draws in: its name's colour, or dim grey while it or a parent is disabled.
    static juce::Colour knobColourFor (const juce::Slider& slider);

    // A text button's text colour: fixed grey when off, its on colour brightened when on, a little
    // brighter again under the mouse.
    static juce::Colour buttonTextColourFor (const juce::Button& button, bool highlighted);
};
