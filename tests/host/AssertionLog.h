#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace host
{
// The host side of the real-window tools is built with the framework's assertions logged even in
// release builds; while one of these is installed it counts them (and still prints every message),
// so that a test can require that hosting the editor set off none.
//
// A few assertions come from framework behaviour that no plug-in can change; they are counted
// apart (toleratedCount), see AssertionLog.cpp.
class AssertionLog : public juce::Logger
{
public:
    AssertionLog();
    ~AssertionLog() override;

    int count() const { return assertions.load(); }
    int toleratedCount() const { return tolerated.load(); }
    juce::String last() const;

    void logMessage (const juce::String& message) override;

private:
    std::atomic<int> assertions { 0 };
    std::atomic<int> tolerated { 0 };
    juce::CriticalSection lock;
    juce::String lastAssertion;
};
} // namespace host
