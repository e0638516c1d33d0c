#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/stages/StageInspectorComponent.h"

#include <memory>

// The stage inspector re-runs its whole layout and binding pass on every 33 ms
// tick, on the message thread the host's interface shares. Targets: a pass with
// nothing changed within 0.3 ms, a pass after a filter-type change within 2 ms.
namespace
{
struct InspectorRig
{
    TheOrvaneAudioProcessor processor;
    OrvaneLookAndFeel lookAndFeel;
    juce::Component host;
    std::unique_ptr<StageInspectorComponent> inspector;

    InspectorRig()
    {
        host.setLookAndFeel (&lookAndFeel);
        host.setSize (1264, 246);
        host.setVisible (true);
        inspector = std::make_unique<StageInspectorComponent> (processor.apvts, processor);
        host.addAndMakeVisible (*inspector);
        inspector->setBounds (0, 0, 1264, 246);
    }

    ~InspectorRig()
    {
        inspector.reset();
        host.setLookAndFeel (nullptr);
    }

    std::atomic<float>& raw (const juce::String& id) { return *processor.apvts.getRawParameterValue (id); }
};

void BM_StageInspector_SteadyPass (benchmark::State& state)
{
    InspectorRig rig;
    rig.inspector->resized();

    for (auto _ : state)
        rig.inspector->resized();
}
BENCHMARK (BM_StageInspector_SteadyPass)->Unit (benchmark::kMicrosecond);

// Every pass sees the selected stage's filter type changed, as the stage card's
// selector or automation changes it: fields shown and hidden, a new row laid out.
void BM_StageInspector_PassAfterTypeChange (benchmark::State& state)
{
    InspectorRig rig;
    auto& mode = rig.raw (OrvaneParamIDs::stageParam (1, "_filterMode"));
    int type = 0;

    for (auto _ : state)
    {
        type = (type + 3) % 10; // visits every type, each differing in its fields from the one before
        mode.store ((float) type);
        rig.inspector->resized();
    }
}
BENCHMARK (BM_StageInspector_PassAfterTypeChange)->Unit (benchmark::kMicrosecond);

// Every pass sees the shown Motion layer switched, so the Motion controls are
// rebound (attachments, target list, value bubbles).
void BM_StageInspector_PassAfterLayerChange (benchmark::State& state)
{
    InspectorRig rig;
    auto& m2 = *rig.processor.apvts.getParameter (OrvaneParamIDs::stageParam (1, "_m2Enabled"));
    bool on = false;

    for (auto _ : state)
    {
        on = ! on;
        m2.setValueNotifyingHost (on ? 1.0f : 0.0f);
        rig.inspector->resized();
    }
}
BENCHMARK (BM_StageInspector_PassAfterLayerChange)->Unit (benchmark::kMicrosecond);
} // namespace
