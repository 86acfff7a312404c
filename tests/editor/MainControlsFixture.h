#pragma once

#include "editor/PanelTestKit.h"

#include "editor/MainControls.h"
#include "editor/MeterHub.h"
#include "support/MessagePump.h"
#include "support/ProcessorRig.h"

#include <memory>

// A prepared processor with a control panel on it at the editor's size, the panel's timer pass
// callable at will, and clicks delivered the way the framework delivers them.
class MainControlsTest : public ::testing::Test
{
protected:
    std::unique_ptr<TaloqAudioProcessor> processor = rig::makePrepared (48000.0, 512);
    MeterHub hub { *processor };
    std::unique_ptr<MainControls> controls = openPanel();

    std::unique_ptr<MainControls> openPanel()
    {
        auto panel = std::make_unique<MainControls> (*processor, hub);
        panel->setSize (424, 460);
        return panel;
    }

    // One pass of the panel's 50 ms timer.
    void tick() { static_cast<juce::Timer&> (*controls).timerCallback(); }

    // A click as the framework delivers it: posted, then run from the message queue.
    void click (juce::Button& button)
    {
        const bool before = button.getToggleState();
        button.triggerClick();
        ASSERT_TRUE (pump::messagesUntil ([&] { return button.getToggleState() != before; }, 2000));
    }

    float raw (const char* id) const { return processor->parameters.getRawParameterValue (id)->load(); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->parameters.getParameter (id); }

    Knob& knob (int index) { return controls->knobs[(size_t) index]; }
};
