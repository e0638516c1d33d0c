// The editor's cost on the message thread, which a host's own interface shares.
//
// Opens the editor in a window (under X; without a display it still runs, but no
// window paints), lets a second thread play the processor in real time, and runs
// the message loop for a while: timers, paints and everything else the editor
// does. It reports the message thread's CPU time as a share of one core, the
// longest single stretch of work, and the panels whose turns cost the most.
//
//   orvane_editor_cost [--seconds 10] [--scenario moving|orbit|idle|both|all]
//                      [--size default|largest|<width>x<height>] [--picture <file.png>]
//                      [--window shown|hidden]
//
// "moving": eight stages of different types with both motion layers moving, the
// sidechain on, noise playing (spectrum and meters busy). "orbit": the factory preset
// "Orbit Array" with noise playing. "idle": Init and silence. "both" is moving and idle,
// "all" the three. The editor opens at its default size (1280 x 772) or its largest
// (1700 x 1300). "--window hidden" hides the window after the first second, as a
// minimised one is: what is measured is what the editor does while it cannot be seen.

#include "presets/FactoryPresetRegistry.h"
#include "support/EngineScenarios.h"
#include "support/HostDisplay.h"
#include "ui/shell/PluginEditor.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

namespace juce
{
// The framework's one turn of its blocking message loop (defined with external linkage
// in its event module, declared only inside it).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

// Plays the processor in real time: one block every block's duration.
class AudioPlayer : public juce::Thread
{
public:
    explicit AudioPlayer (EngineScenarios::Rig& r)
        : juce::Thread ("audio")
        , rig (r)
    {
    }

    void run() override
    {
        const auto blockMs = 1000.0 * rig.blockSize / rig.sampleRate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            rig.processOneBlock();
            next += blockMs;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

private:
    EngineScenarios::Rig& rig;
};

void collectPanels (juce::Component& c, std::vector<std::pair<juce::String, TickedPanel*>>& out)
{
    if (auto* panel = dynamic_cast<TickedPanel*> (&c))
        out.emplace_back (typeid (c).name(), panel);
    for (auto* child : c.getChildren())
        collectPanels (*child, out);
}

juce::String demangledName (const juce::String& raw)
{
    // Enough to read: the class name without the mangling's length prefix.
    auto s = raw;
    while (s.isNotEmpty() && juce::CharacterFunctions::isDigit (s[0]))
        s = s.substring (1);
    return s;
}

// Runs the message loop as a host would for a while: the message thread's CPU time
// in that span and its longest single stretch of work, both in milliseconds. Each
// turn waits for the next event and dispatches it, as the framework's own blocking
// loop does (runDispatchLoopUntil instead wakes every millisecond to look for
// events, which costs more than an idle editor does and is no host's way).
struct LoopCost
{
    double wallMs = 0.0, busyMs = 0.0, longestMs = 0.0;
};

LoopCost runMessageLoop (double seconds)
{
    LoopCost cost;
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    const auto cpuStart = threadCpuMs();
    while (juce::Time::getMillisecondCounterHiRes() - wallStart < seconds * 1000.0)
    {
        const auto before = threadCpuMs();
        juce::dispatchNextMessageOnSystemQueue (false);
        cost.longestMs = std::max (cost.longestMs, threadCpuMs() - before);
    }
    cost.wallMs = juce::Time::getMillisecondCounterHiRes() - wallStart;
    cost.busyMs = threadCpuMs() - cpuStart;
    return cost;
}

void runScenario (const juce::String& name, double seconds, bool onScreen, juce::Point<int> size,
                  const juce::File& picture, bool hidden)
{
    const bool moving = name == "moving";
    const bool orbit = name == "orbit";
    EngineScenarios::Rig rig (EngineScenarios::kSampleRate, EngineScenarios::kBlockSize, moving || orbit ? 0.3f : 0.0f);
    if (moving)
        EngineScenarios::setUpB1 (rig);
    if (orbit)
        if (const auto xml = FactoryPresetRegistry::getXmlForKey ("Orbit Array"))
            rig.processor.getPresetManager().loadPreset (*xml, OrvanePresets::PresetOrigin::factory, "Orbit Array",
                                                         "Orbit Array");
    rig.prepare();
    rig.preRoll();

    std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor.createEditor());
    if (size.x > 0 && size.y > 0)
        editor->setSize (size.x, size.y);
    if (onScreen)
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }

    AudioPlayer audio (rig);
    audio.startThread (juce::Thread::Priority::high);
    auto* messages = juce::MessageManager::getInstance();
    messages->runDispatchLoopUntil (1000); // settle: first paints, caches filled
    if (onScreen && hidden)
    {
        editor->setVisible (false);
        messages->runDispatchLoopUntil (300);
    }

    // The real loop: total CPU of the message thread and its longest stretch.
    const auto loop = runMessageLoop (seconds);
    const auto wallMs = loop.wallMs, busyMs = loop.busyMs, longest = loop.longestMs;

    // What each panel's turn costs: each timed over many turns while audio plays, at
    // the panel's own period.
    std::vector<std::pair<juce::String, TickedPanel*>> panels;
    collectPanels (*editor, panels);
    std::map<juce::String, double> perSecond;
    std::map<juce::String, double> worstCall;
    for (auto& [typeName, panel] : panels)
    {
        const auto interval = std::max (1, panel->getTickPeriodMs());
        constexpr int kCalls = 60;
        double worst = 0.0, total = 0.0;
        for (int i = 0; i < kCalls; ++i)
        {
            const auto before = threadCpuMs();
            panel->tick();
            const auto spent = threadCpuMs() - before;
            worst = std::max (worst, spent);
            total += spent;
            juce::Thread::sleep (interval / 4);
        }
        const auto key = demangledName (typeName);
        perSecond[key] += total / kCalls * (1000.0 / interval);
        worstCall[key] = std::max (worstCall[key], worst);
    }
    // A whole repaint of the window as a paint of everything would cost.
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
    double paintMs = 0.0;
    {
        juce::Graphics g (canvas);
        const auto before = threadCpuMs();
        for (int i = 0; i < 10; ++i)
            editor->paintEntireComponent (g, true);
        paintMs = (threadCpuMs() - before) / 10.0;
    }
    // The last of those paints, for a person to look at (the scenario's name is added
    // when more than one runs).
    if (picture != juce::File())
    {
        juce::FileOutputStream out (
            picture.getSiblingFile (picture.getFileNameWithoutExtension() + "-" + name + picture.getFileExtension()));
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (canvas, out);
        }
    }

    audio.stopThread (2000);
    const auto editorSize = editor->getLocalBounds();
    editor.reset();

    std::vector<std::pair<double, juce::String>> ranked;
    for (const auto& [key, ms] : perSecond)
        ranked.emplace_back (ms, key);
    std::sort (ranked.rbegin(), ranked.rend());

    std::printf (
        "%s at %d x %d%s: message thread busy %.2f %% of one core over %.1f s (%.1f ms/s, %.2f ms per 33 ms tick); "
        "longest stretch %.2f ms; a whole-window repaint %.2f ms%s\n",
        name.toRawUTF8(), editorSize.getWidth(), editorSize.getHeight(), hidden ? ", window hidden" : "",
        100.0 * busyMs / wallMs, wallMs / 1000.0, 1000.0 * busyMs / wallMs, 33.0 * busyMs / wallMs, longest, paintMs,
        onScreen ? "" : " (no display: no window paints counted)");
    std::printf ("  panel turns by cost (ms per second, worst single turn):\n");
    for (size_t i = 0; i < ranked.size() && i < 5; ++i)
        std::printf ("    %-40s %7.3f ms/s  worst %.3f ms\n", ranked[i].second.toRawUTF8(), ranked[i].first,
                     worstCall[ranked[i].second]);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    double seconds = 10.0;
    juce::String scenario = "both";
    juce::Point<int> size;
    juce::File picture;
    bool hidden = false;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String flag (argv[i]);
        if (flag == "--seconds")
            seconds = juce::String (argv[i + 1]).getDoubleValue();
        else if (flag == "--scenario")
            scenario = argv[i + 1];
        else if (flag == "--window")
            hidden = juce::String (argv[i + 1]) == "hidden";
        else if (flag == "--picture")
            picture = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
        else if (flag == "--size")
        {
            const juce::String value (argv[i + 1]);
            if (value == "largest")
                size = { 1700, 1300 };
            else if (value.containsChar ('x'))
                size = { value.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                         value.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
        }
    }
    const bool onScreen = HostDisplay::prepareAsAHostWould();
    for (const auto* name : { "moving", "orbit", "idle" })
        if (scenario == "all" || scenario == name || (scenario == "both" && juce::String (name) != "orbit"))
            runScenario (name, seconds, onScreen, size, picture, hidden);
    return 0;
}
