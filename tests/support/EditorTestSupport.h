#pragma once

// What every editor test needs: a prepared processor, a host component that
// stands in for the editor (look-and-feel and value bubble), a pumped message
// loop and stepped timers, mouse and key events sent straight to a component,
// spies on parameter gestures and undo steps, and screenshots under the build
// folder so that a person can look at what a test drew.

#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/ProcessorProbe.h"
#include "ui/look/LookTestSupport.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/look/OrvaneValueMagnifier.h"
#include "ui/look/OrvaneValueMagnifierHost.h"
#include "ui/look/TickedPanel.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace EditorTest
{
//==============================================================================
// Message loop and timers

// Runs the message loop for about this long: async messages, repaints and the
// framework's own timers (the value tree's flush among them) get their turn.
void pumpMessages (int milliseconds);

// Calls a component's timer callback as its timer would, n times, without waiting.
inline void tick (juce::Timer& timer, int times = 1)
{
    for (int i = 0; i < times; ++i)
        timer.timerCallback();
}

// Gives a panel its turn as the editor's tick would, n times, without waiting.
inline void tick (TickedPanel& panel, int times = 1)
{
    for (int i = 0; i < times; ++i)
        panel.tick();
}

// A host gives its own X error handler; without one Xlib ends the process on the
// first error (for example an atom that a bare X server lacks). Returns whether a
// display exists, so that a test that needs a real window can skip without one.
bool prepareDisplayAsAHostWould();

//==============================================================================
// Processor

struct ProcessorFixture : ::testing::Test
{
    static constexpr double kSampleRate = 48000.0;
    static constexpr int kBlockSize = 512;

    // The plug-in's own constructor: "Init" loaded and both A/B slots captured.
    std::unique_ptr<TheOrvaneAudioProcessor> processor;

    void SetUp() override;
    void TearDown() override;

    // Renders blocks of seeded noise at the given peak level through the
    // processor, so that live records, meters and spectra have something to show.
    void renderBlocks (int count, float level = 0.25f);

    juce::RangedAudioParameter& parameter (const juce::String& id) const;
    // The parameter's plain value (what the raw-value pointer holds).
    float value (const juce::String& id) const;
    // Sets a plain value as a host's automation would: no gesture.
    void setValue (const juce::String& id, float plainValue) const;

    // Transactions the undo manager holds that an undo can revert.
    int undoSteps() const { return ProcessorProbe (*processor).undoManager.getUndoDescriptions().size(); }

private:
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random noise { 1234 };
};

//==============================================================================
// Gestures

// Listens to every parameter of a processor and counts gesture begins and ends
// and value changes per parameter identifier. Message thread only.
class GestureSpy : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureSpy (juce::AudioProcessor& processorToWatch);
    ~GestureSpy() override;

    struct Counts
    {
        int begins = 0;
        int ends = 0;
        int changes = 0;
    };

    Counts counts (const juce::String& id) const;
    int begins (const juce::String& id) const { return counts (id).begins; }
    int ends (const juce::String& id) const { return counts (id).ends; }
    int changes (const juce::String& id) const { return counts (id).changes; }
    int totalBegins() const;
    int totalChanges() const;

    // Identifiers with more begins than ends; empty when every gesture closed.
    juce::StringArray openGestures() const;
    // Every begin has its end and no end came without a begin.
    ::testing::AssertionResult allClosed() const;

    // The events in order, as "begin id", "end id" or "change id".
    const juce::StringArray& log() const noexcept { return events; }
    void clear();

private:
    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int index, bool starting) override;
    juce::String idOf (int index) const;

    juce::AudioProcessor& processor;
    std::map<juce::String, Counts> byId;
    juce::StringArray events;
    bool endWithoutBegin = false;
};

//==============================================================================
// Mouse and keys, sent straight to the component's handlers

// One pointer: remembers where and when the button went down, so that drags
// carry the press position as the framework's own events do.
class Mouse
{
public:
    // The pointer presses `pressedButton` (the left one unless told).
    explicit Mouse (juce::Component& target,
                    juce::ModifierKeys::Flags pressedButton = juce::ModifierKeys::leftButtonModifier)
        : component (target)
        , button (pressedButton)
    {
    }

    void move (juce::Point<float> position, juce::ModifierKeys mods = {});
    void press (juce::Point<float> position, juce::ModifierKeys mods = {});
    void dragTo (juce::Point<float> position, juce::ModifierKeys mods = {});
    void release (juce::Point<float> position, juce::ModifierKeys mods = {});
    void releaseWhereDragged (juce::ModifierKeys mods = {}) { release (last, mods); }
    // Press and release at one point; with clicks 2 also the double-click callback.
    void click (juce::Point<float> position, juce::ModifierKeys mods = {}, int clicks = 1);
    void doubleClick (juce::Point<float> position, juce::ModifierKeys mods = {}) { click (position, mods, 2); }
    void wheel (juce::Point<float> position, float deltaY, juce::ModifierKeys mods = {});
    void exit();

    // Press, a straight drag in `steps` moves, and release.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {}, int steps = 4);

    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods, bool buttonDown,
                            int clicks = 1) const;

private:
    juce::Component& component;
    juce::ModifierKeys::Flags button;
    juce::Point<float> downAt, last;
    juce::Time downTime;
    bool dragged = false;
};

// The modifier sets tests use most.
inline const juce::ModifierKeys kShift { juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys kAlt { juce::ModifierKeys::altModifier };
inline const juce::ModifierKeys kCommand { juce::ModifierKeys::commandModifier };

// Sends a key press to the component and then to its parents until one takes it.
bool pressKey (juce::Component& component, const juce::KeyPress& key);

//==============================================================================
// Hosting a panel as the editor would

// Stands in for the editor around one panel: the product look-and-feel, the
// value bubble the panel's controls find, and the editor's background.
class PanelHost : public juce::Component, public OrvaneValueMagnifierHost
{
public:
    PanelHost();
    ~PanelHost() override;

    // Adds the panel and gives it these bounds; the host grows to hold them.
    void host (juce::Component& panel, juce::Rectangle<int> bounds);

    OrvaneValueMagnifier& getValueMagnifier() override { return magnifier; }
    void paint (juce::Graphics& g) override;

    OrvaneLookAndFeel lookAndFeel;
    OrvaneValueMagnifier magnifier;
};

// A panel made over the fixture's processor and hosted as the editor hosts it;
// it goes before the processor does.
template <typename Panel>
struct HostedPanelFixture : ProcessorFixture
{
    PanelHost host;
    std::unique_ptr<Panel> panel;

    // Makes the panel from these arguments and gives it these bounds in the host.
    template <typename... Args>
    void hostPanel (juce::Rectangle<int> bounds, Args&&... args)
    {
        panel = std::make_unique<Panel> (std::forward<Args> (args)...);
        host.host (*panel, bounds);
    }

    void TearDown() override
    {
        panel.reset();
        ProcessorFixture::TearDown();
    }
};

//==============================================================================
// Pictures

// What the component draws, with its children, at scale 1.
juce::Image snapshot (juce::Component& component);

// Writes the component's snapshot to <build>/screenshots/<name>.png and returns
// the file (the folder is made when missing). The image is also returned through
// `image` when given, for pixel checks on exactly what was written.
juce::File writeScreenshot (juce::Component& component, const juce::String& name, juce::Image* image = nullptr);

juce::File screenshotFolder();

// Each channel within the tolerance.
using LookTest::coloursNear;
} // namespace EditorTest
