#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/look/KavrinComboBox.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinToggle.h"
#include "ui/look/OrvaneMagnifiedRotaryControl.h"
#include "ui/look/OrvaneValueMagnifierAttachment.h"
#include "ui/look/ScopeSegmentedControl.h"
#include "params/OrvaneParameterHandles.h"
#include "ui/stages/LabelledKnob.h"
#include "ui/stages/TempoSyncDivisionControl.h"
#include "ui/stages/TempoSyncToggleControl.h"
#include "ui/look/TickedPanel.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TheOrvaneAudioProcessor;

// The wide panel under the stage strip that edits the selected stage in detail
// and carries the global Drive, Motion, Filter Mix and Output controls. Every
// stage has its own complete control set, bound to its parameters for the life
// of the panel; only the selected stage's set is shown. Where a scope switch
// says Global, a global twin of the affected controls takes their place.
//
// The whole layout and Motion binding is one pass (resized), run on every size
// change, selection change, M2 click and every 33 ms from the tick: that is how
// the panel follows automation, presets, undo and A/B without listening to any
// parameter. A pass recreates an attachment only when its binding changes.
class StageInspectorComponent : public juce::Component, public TickedPanel
{
public:
    static constexpr int kNumStages = 8;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // The parameter the depth knob edits: frequency depth or signed amount, of
    // Motion 1 or Motion 2.
    enum ModDepthBindingKind
    {
        m1FrequencyDepth = 0,
        m1Amount = 1,
        m2FrequencyDepth = 2,
        m2Amount = 3
    };

    // The M2 switch. Its attachment also sets its state (with a click message)
    // when the parameter moves by automation, a preset or undo; onUserClick runs
    // only for a click by the user: the mouse, the Return key or accessibility.
    class M2Switch : public KavrinToggle
    {
    public:
        M2Switch();

        std::function<void()> onUserClick;

        void mouseUp (const juce::MouseEvent&) override;
        void handleCommandMessage (int commandId) override;

    private:
        bool userClicking = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (M2Switch)
    };

    // One field of a row: caption over control over value text.
    struct FieldSlot
    {
        juce::Label* title = nullptr;
        juce::Component* control = nullptr;
        juce::Label* readout = nullptr;
        int width = 82;
        bool isRotary = true;
        int rotarySize = 70; // 0 or less means 70
        int height = 0;      // the control's height when it is not rotary
    };

    // Every control of one stage. Attachments and value bubbles are declared
    // after the controls they serve, so they go first.
    struct StageControlSet
    {
        juce::Label header;
        juce::Label vowelTitle, sourceCaption, targetCaption;
        KavrinComboBox sourceCombo, targetCombo;
        std::unique_ptr<ComboBoxAttachment> sourceAttachment, targetAttachment;
        bool sourceBoundToM2 = false, rateBoundToM2 = false, targetBoundToM2 = false;
        ModDepthBindingKind depthKind = m1FrequencyDepth;
        TempoSyncToggleControl syncToggle;
        std::unique_ptr<ButtonAttachment> syncAttachment;
        bool syncBoundToM2 = false;
        TempoSyncDivisionControl divisionControl;
        bool divisionBoundToM2 = false;
        M2Switch m2Toggle;
        std::unique_ptr<ButtonAttachment> m2Attachment;
        bool phaseBoundToM2 = false;
        LabelledKnob offset, drive, rate { KavrinGUIPalette::brandPink }, depth { KavrinGUIPalette::brandPink },
            resonance, gain, feedback, damping, amount, skew, phase { KavrinGUIPalette::brandPink };
        PrimaryButtonSlider vowelSlider;
        juce::Label frequencyLabel, vowelReadout;
        std::unique_ptr<SliderAttachment> vowelAttachment;
    };

    // What one pass reads for the Motion cluster of the shown stage: the layer,
    // its scope and what the controls depend on. While the user holds one of the
    // Motion or Drive controls the previous pass's view is kept, so no binding,
    // visibility or enablement changes under a drag or an open menu; the pass
    // after the release catches up.
    struct MotionView
    {
        bool m2View = false;
        bool m2Global = false;
        bool layerGlobal = false;
        bool driveGlobal = false;
        bool stageSync = false;
        bool globalSync = false;
        bool m1SyncOn = false; // the stage's Motion 1 tempo sync, read for the M2 "Motion 1 Rate" target
        int target = 0;        // the stage's own target of the shown layer
        int source = 0;        // the stage's own source of the shown layer
    };

    // What the Motion cluster binds for a view and the stage's filter type: the
    // parameters of the shown layer and how the target, phase and depth look.
    struct MotionBinding
    {
        using StageParam = OrvaneParameterSlots::StageParam;
        using GlobalParam = OrvaneParameterSlots::GlobalParam;

        bool m2 = false;
        StageParam source, target, rate, tempoSync, division, phase, depth;
        GlobalParam globalSource, globalRate, globalTempoSync, globalDivision, globalDepth;
        ModDepthBindingKind depthKind = m1FrequencyDepth;
        bool phaseUsable = true;      // not for the random sources, whose timing ignores the phase
        bool targetDimmed = false;    // a target the filter type ignores, or a suspended one
        bool targetSuspended = false; // Motion 1 Rate while Motion 1 follows the tempo
        bool depthDimmed = false;     // an amount that moves an ignored target
    };
    static MotionBinding bindingFor (const MotionView& view, int filterType) noexcept;

    StageInspectorComponent (juce::AudioProcessorValueTreeState& state, TheOrvaneAudioProcessor& processor);
    ~StageInspectorComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void tick() override;

    // Raised after a click on an M2 switch changed the Motion layer shown, with
    // the new state (true: Motion 2).
    std::function<void (bool)> onM2ViewChanged;

    // Shows stage 0..7 (an index outside is shown as the nearest stage) and runs a pass.
    void setSelectedStage (int stageIndex);
    int getSelectedStage() const noexcept { return selectedStage; }

private:
    friend class StageInspectorProbe;

    int selectedStage = 0;

    // Raw values the pass reads for each stage, looked up once.
    struct StageValues
    {
        std::atomic<float>* filterMode = nullptr;
        std::atomic<float>* octaveOffset = nullptr;
        std::atomic<float>* motionSource = nullptr;
        std::atomic<float>* m2Source = nullptr;
        std::atomic<float>* motionTarget = nullptr;
        std::atomic<float>* m2Target = nullptr;
        std::atomic<float>* m1TempoSync = nullptr;
        std::atomic<float>* m2TempoSync = nullptr;

        // The header texts last written, so that a steady pass builds no text.
        int headerType = -1;
        float headerFrequency = -1.0f;
    };

    struct GlobalValues
    {
        std::atomic<float>* focusHz = nullptr;
        std::atomic<float>* spread = nullptr;
        std::atomic<float>* driveScope = nullptr;
        std::atomic<float>* modScope = nullptr;
        std::atomic<float>* m2Scope = nullptr;
        std::atomic<float>* modTempoSync = nullptr;
        std::atomic<float>* m2TempoSync = nullptr;
    };

    using Formatter = LabelledKnob::Formatter;

    void buildControlSet (int stageIndex);
    void buildGlobalControls();
    void buildVowelBar (StageControlSet& set, const juce::String& id);
    // Adds a knob hidden, bound to its parameter, its value text and bubble following it.
    void addKnob (LabelledKnob& knob, const juce::String& caption, const juce::String& id, Formatter formatter,
                  std::optional<double> doubleClickValue = std::nullopt);
    int getStageType (int stageIndex) const;
    juce::Rectangle<int> layoutRow (juce::Rectangle<int> area, const std::vector<FieldSlot>& slots,
                                    bool alignRight) const;
    void applyModScopeControlBinding (StageControlSet& set, const MotionView& view);
    bool isM2ViewActive() const;
    void applyMotionClusterBinding (int stageIndex, const MotionView& view);
    void rebindDepth (bool global, StageControlSet& set, int stageIndex, ModDepthBindingKind kind);
    void bindSourceAndTarget (int stageIndex, const MotionView& view, const MotionBinding& binding);
    void bindRateAndSync (int stageIndex, const MotionView& view, const MotionBinding& binding);
    void bindDepth (int stageIndex, const MotionBinding& binding);

    // The steps of the pass.
    void showSelectedSet (const MotionView& view);
    void layoutSelectedSet (const MotionView& view);
    void layoutStageRows (StageControlSet& set, int type);
    void layoutScopeSwitches (const MotionView& view);
    void layoutMotionCluster (StageControlSet& set);
    void layoutOutputColumn();

    // selectedStage limited to the stages there are.
    int shownStage() const noexcept { return juce::jlimit (0, kNumStages - 1, selectedStage); }
    MotionView readMotionView (int stageIndex) const;
    bool motionEditInProgress() const;
    void updateHeader (int stageIndex);
    void handleM2Click();

    // Attaches a knob or bar and sets its double-click value: only Filter Mix and
    // Output return to a value on double click.
    void attachSlider (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment, const juce::String& id,
                       std::optional<double> doubleClickValue = std::nullopt);
    void attachButton (juce::Button& button, std::unique_ptr<ButtonAttachment>& attachment, const juce::String& id);
    void attachComboBox (juce::ComboBox& combo, std::unique_ptr<ComboBoxAttachment>& attachment,
                         const juce::String& id);
    // Ends the gesture of every knob the user still holds when the panel goes.
    void closeHeldGestures();

    juce::AudioProcessorValueTreeState& apvts;
    const OrvaneParameterHandles& handles;
    std::array<StageControlSet, kNumStages> controlSets;

    ScopeSegmentedControl modScopeControl;
    std::unique_ptr<ButtonAttachment> modScopeAttachment;
    LabelledKnob globalRate { KavrinGUIPalette::brandPink }, globalDepth { KavrinGUIPalette::brandPink };
    bool globalRateBoundToM2 = false;
    ModDepthBindingKind globalDepthKind = m1FrequencyDepth;
    TempoSyncToggleControl globalSyncToggle;
    std::unique_ptr<ButtonAttachment> globalSyncAttachment;
    bool globalSyncBoundToM2 = false;
    TempoSyncDivisionControl globalDivisionControl;
    bool globalDivisionBoundToM2 = false;
    juce::Label globalSourceCaption;
    KavrinComboBox globalSourceCombo;
    std::unique_ptr<ComboBoxAttachment> globalSourceAttachment;
    bool globalSourceBoundToM2 = false;
    ScopeSegmentedControl m2ScopeControl;
    std::unique_ptr<ButtonAttachment> m2ScopeAttachment;
    ScopeSegmentedControl driveScopeControl;
    std::unique_ptr<ButtonAttachment> driveScopeAttachment;
    LabelledKnob globalDrive, mix, output;
    juce::Rectangle<int> headerBounds, motionRowBounds;
    M2Switch globalM2Toggle;
    std::unique_ptr<ButtonAttachment> globalM2Attachment;

    std::array<StageValues, kNumStages> stageValues;
    GlobalValues globalValues;
    MotionView shownView;
    // Attachments made since construction (every kind), so that a pass with
    // nothing changed can be seen to make none.
    int attachmentsMade = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageInspectorComponent)
};
