/*
 * Drives the plug-in processor as a host would: makePrepared builds one and calls prepare,
 * setParameter and setNeutral write parameters through the parameter objects, and publishedValues
 * takes a snapshot of the atomics shared with the editor, so that two runs can be compared value
 * by value.
 */
#include "support/ProcessorRig.h"

#include <cmath>

namespace rig
{
std::unique_ptr<TaloqAudioProcessor> makePrepared (double sampleRate, int blockSize)
{
    auto processor = std::make_unique<TaloqAudioProcessor>();
    prepare (*processor, sampleRate, blockSize);
    return processor;
}

void prepare (TaloqAudioProcessor& processor, double sampleRate, int blockSize)
{
    // The rate and block size are announced before prepareToPlay, the order a host uses.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void setParameter (TaloqAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    // The check exists only in debug builds.
    jassert (parameter != nullptr);
    // The plain value is converted to the normalised range and set through the object, so
    // listeners and attachments hear it as they would from a host.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void setNeutral (TaloqAudioProcessor& processor)
{
    for (const char* id : { ParamIDs::punch, ParamIDs::compression, ParamIDs::smile, ParamIDs::space,
                            ParamIDs::clarity, ParamIDs::focus })
        setParameter (processor, id, 0.0f);
}

signals::Stereo silence (double sampleRate, double seconds)
{
    signals::Stereo s;
    // Sized by rounding: 0.5 s at 48000 Hz gives 24000 samples.
    s.resize ((int) std::lround (sampleRate * seconds));
    return s;
}

std::vector<float> publishedValues (const TaloqAudioProcessor& p)
{
    std::vector<float> v;

    // Three values per band, level, crest and mean, so the first nine entries are grouped by band.
    for (int band = 0; band < 3; ++band)
    {
        v.push_back (p.inputBandLevelDb[band].load());
        v.push_back (p.inputBandCrestDb[band].load());
        v.push_back (p.inputBandMeanDb[band].load());
    }

    for (const auto* value : { &p.inputShortTermLufs, &p.outputMomentaryLufs, &p.outputShortTermLufs,
                               &p.outputIntegratedLufs, &p.monoShortTermLufs, &p.shortTermMaxLufs, &p.truePeakMaxDb,
                               &p.matchTrimDb, &p.restoredMatchTrimDb })
        v.push_back (value->load());

    for (const auto& reduction : p.stageReductionPeakDb)
        v.push_back (reduction.load());

    // Counts and enumerated states become floats so that a single vector holds the whole snapshot.
    v.push_back ((float) p.overCount.load());
    v.push_back ((float) p.matchState.load());
    v.push_back ((float) p.matchCommand.load());

    for (const auto* flag : { &p.matchActive, &p.restoredMatchActive, &p.deltaListen, &p.showMonitoringView })
        v.push_back (flag->load() ? 1.0f : 0.0f);

    // Comes last, after the four flags stored as 1 or 0; comparisons of snapshots rely on this
    // order staying fixed.
    v.push_back (p.isMeterResetPending() ? 1.0f : 0.0f);

    return v;
}
} // namespace rig
