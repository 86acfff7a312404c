#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The two-position page switch of the control panel: a pill split into "CONTROLS" (left) and
// "MONITORING" (right) with a lit highlight behind the active half. A completed click on the
// inactive half selects it and tells the owner; the owner may also write the state directly,
// and is then not told back.
class ViewSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    ViewSwitch() = default;
    ~ViewSwitch() override = default;

    // Acts on the release: a press alone does nothing, and a press dragged out of the switch
    // before the release changes nothing.
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (bool)> onChange; // called with the new state after a click changed it
    bool showMonitoring = false;         // the active half: false = CONTROLS, true = MONITORING

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewSwitch)
};
