/*
 * Builds the plug-in window and keeps it running. The constructor sets the look-and-feel's window
 * colours, creates the meter hub and the three panels that share it, places them, and starts a 33
 * ms timer whose every tick calls the hub's update. resized puts two side panels of at most 280
 * pixels at the edges and the control panel between them. paint hands the backdrop member a
 * painter and a noise pass.
 */
#include "editor/TaloqEditor.h"

#include "editor/NoiseTexture.h"
#include "engine/TaloqAudioProcessor.h"

// lookAndFeel is declared before meterHub, so it is already constructed when the comma expression
// in meterHub's initializer calls setWindowColours.
TaloqEditor::TaloqEditor (TaloqAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      // The window colours are set before anything else reads the look-and-feel.
      meterHub ((lookAndFeel.setWindowColours(), p)),
      triZone (p),
      mainControls (p, meterHub),
      outputMonitor (p, meterHub),
      tooltipWindow (this, 650)
{
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (triZone);
    addAndMakeVisible (mainControls);
    addAndMakeVisible (outputMonitor);

    setSize (1000, 500);
    setResizable (false, false);
    startTimer (33);
}

TaloqEditor::~TaloqEditor()
{
    // No frame may reach a panel that is already gone.
    stopTimer();
    // Detached before the members are destroyed, so no component still uses the look-and-feel when
    // it goes.
    setLookAndFeel (nullptr);
}

void TaloqEditor::timerCallback()
{
    meterHub.update();
}

void TaloqEditor::resized()
{
    const int width = getWidth(), height = getHeight();

    const int leftWidth = juce::jmin (width, 280);
    triZone.setBounds (0, 0, leftWidth, height);

    const int rest = width - leftWidth;
    const int rightWidth = juce::jmin (rest, 280);
    outputMonitor.setBounds (width - rightWidth, 0, rightWidth, height);

    // At 1000 x 500: the left panel spans 0 to 280 and the right 720 to 1000. The middle gets x
    // 288, y 20, width 720 - 280 - 16 = 424 and height 460. jmin and jmax keep every size
    // non-negative in a narrow window.
    mainControls.setBounds (leftWidth + 8, 20, juce::jmax (rest - rightWidth - 16, 0), juce::jmax (height - 40, 0));
}

void TaloqEditor::paint (juce::Graphics& g)
{
    const auto panelBounds = mainControls.getBounds().toFloat();

    // panelBounds is captured by value, so the shadow drawn by renderBackdrop sits under the
    // control panel's bounds as they are at this paint.
    backdrop.draw (
        g, getLocalBounds(),
        [panelBounds] (juce::Graphics& ig, juce::Rectangle<float> area) { renderBackdrop (ig, area, panelBounds); },
        [] (juce::Image& image) { applyNoiseTexture (image, 0xA11CE5u, 0.024f, 0.04f, 0.0f, 0.0f); });
}

juce::AudioProcessorEditor* TaloqAudioProcessor::createEditor()
{
    // The host takes ownership of the returned editor.
    return new TaloqEditor (*this);
}
