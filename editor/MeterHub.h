#pragma once

#include <juce_core/juce_core.h>

class TaloqAudioProcessor;

// Display state of one held stage reduction: a new deepest value shows at once, stays for
// 0.25 s, then rises towards 0 at 12 dB/s, never above the reduction currently measured.
struct ReductionHold
{
    float valueDb = 0.0f;     // the displayed reduction, <= 0
    float holdSeconds = 0.0f; // time left before the display may rise

    // Takes this frame's reduction (dB, <= 0) after dtSeconds and returns the new display value.
    // Values shallower than 0.001 dB read as exactly 0.
    float update (float reductionDb, float dtSeconds) noexcept;
};

// The editor's measurement record. Once per display frame it copies what the engine publishes,
// smooths the loudness readings for display, derives the peak-to-loudness ratio and the mono
// loss, takes the six deepest stage reductions (exchanging 0 into the engine's peaks), holds
// them, keeps a six-second history of the three LOUD stages, reads the two ceiling parameters
// and tells its listeners. Message thread only; the panels read its fields while they paint.
class MeterHub
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void metersUpdated() = 0;
    };

    static constexpr int historySeries = 3;   // 0 low-band clip, 1 high-band clip, 2 limiter
    static constexpr int historyLength = 180; // 180 frames of 33 ms: about six seconds

    // Takes (and drops) the six reduction peaks the engine gathered before this editor existed.
    explicit MeterHub (TaloqAudioProcessor& processorToRead);
    ~MeterHub() = default;

    // One display frame, timed by the high-resolution millisecond counter.
    void update();

    // The same frame with the clock reading given, so that frames can be timed exactly.
    void updateAt (double nowMs);

    // A null listener is ignored and one already registered is not added twice. Listeners are
    // called in the order they registered; one removed during a pass is skipped, one added
    // during a pass waits for the next frame.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // The deepest of the newest `count` history entries of one series; never above 0.
    float minimumOverLast (int series, int count) const noexcept;

    // A user's reset click: asks the engine to clear its maxima, overs and integrated loudness at
    // its next block, and clears the display's copies of the maxima, overs and PLR at once. Until
    // the engine has taken the reset, every frame shows what it clears as cleared; after that,
    // frames copy the engine's values again.
    void requestMeterReset();

    float momentaryLufs = -70.0f;
    float shortTermLufs = -70.0f;
    float integratedLufs = -70.0f;
    float integratedLufsRaw = -70.0f;
    float shortTermMaxLufs = -70.0f;
    float truePeakMaxDb = -100.0f;
    float plrDb = -100.0f;
    float monoLossLu = -100.0f;
    int overCount = 0;
    float clarityReductionDb = 0.0f;
    float glueReductionDb = 0.0f;
    float densityLiftDb = 0.0f; // the DENSE lift, negated
    float clipLowReductionDb = 0.0f;
    float clipHighReductionDb = 0.0f;
    float limiterReductionDb = 0.0f;
    float limiterReductionPeakDb = 0.0f; // deepest limiter entry of the last 90 frames
    float ceilingDb = -0.3f;
    bool samplePeakMode = false;
    TaloqAudioProcessor* processor = nullptr; // also how a panel posts the meter reset request

private:
    juce::ListenerList<Listener> listeners;

public:
    float reductionHistory[historySeries][historyLength] {}; // raw taken values, not the held ones
    int historyWriteIndex = 0;                                // newest entry, shared by the series
    ReductionHold reductionHolds[6] {};
    double lastTickMs = 0.0;

private:
    // A notification pass in progress. The framework's list of this version calls the newest
    // listener first; the hub walks the list oldest first itself and keeps every running pass
    // in step when a listener is removed under it.
    struct ListenerPass
    {
        int next = 0;                  // index of the next listener to call
        int end = 0;                   // listeners beyond this were added during the pass
        ListenerPass* outer = nullptr; // a pass further up the stack, if any
    };

    ListenerPass* activePasses = nullptr;

    void readMeasurements();
    void readParameters();
    void takeReductions (float dtSeconds);
    void callListeners();

    JUCE_DECLARE_NON_COPYABLE (MeterHub)
};
