#pragma once

#include <gtest/gtest.h>

#include "editor/MeterHub.h"
#include "support/ProcessorRig.h"

#include <array>
#include <limits>

// What the meter hub tests share: a processor whose published values the tests write directly,
// as the audio thread writes them, and a hub whose frames run on a clock of the test's own, so
// that every time step is exact.
class MeterHubTest : public ::testing::Test
{
protected:
    TaloqAudioProcessor processor;
    MeterHub hub { processor };
    double clockMs = hub.lastTickMs;

    void frame (double ms = 33.0)
    {
        clockMs += ms;
        hub.updateAt (clockMs);
    }

    void setRaw (const char* parameterId, float value)
    {
        processor.parameters.getRawParameterValue (parameterId)->store (value);
    }
};

namespace hubtest
{
inline constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();
inline constexpr float largest = std::numeric_limits<float>::max();

// The six held fields, in the order of the engine's stage indices.
struct HeldField
{
    int stage;
    float MeterHub::*field;
    const char* name;
};

inline const std::array<HeldField, 6> heldFields { {
    { clarityNetsStage, &MeterHub::clarityReductionDb, "clarity" },
    { glueStage, &MeterHub::glueReductionDb, "glue" },
    { denseLiftStage, &MeterHub::densityLiftDb, "density" },
    { lowClipStage, &MeterHub::clipLowReductionDb, "clipLow" },
    { highClipStage, &MeterHub::clipHighReductionDb, "clipHigh" },
    { limiterStage, &MeterHub::limiterReductionDb, "limiter" },
} };
} // namespace hubtest
