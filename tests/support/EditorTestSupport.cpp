/*
 * Drives the processor and its editor components from a test without a real host or pointer. The
 * fixture prepares a processor and feeds it noise, and GestureSpy records what the parameters
 * report while a test acts. Mouse and pressKey() call component handlers directly, so their
 * effects happen before the call returns. PanelHost supplies the surroundings a panel expects, and
 * the snapshot functions render a component to an image or a PNG.
 */
#include "support/EditorTestSupport.h"

#include "support/HostDisplay.h"

#include "ui/look/OrvanePalette.h"

namespace EditorTest
{

void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

bool prepareDisplayAsAHostWould() { return HostDisplay::prepareAsAHostWould(); }

//==============================================================================
void ProcessorFixture::SetUp()
{
    processor = std::make_unique<TheOrvaneAudioProcessor>();
    // Set before prepareToPlay() so that code asking the processor for its rate or block size
    // there gets these values.
    processor->setRateAndBufferSizeDetails (kSampleRate, kBlockSize);
    processor->prepareToPlay (kSampleRate, kBlockSize);
    buffer.setSize (processor->getTotalNumInputChannels(), kBlockSize);
}

void ProcessorFixture::TearDown()
{
    // Whatever refers to the processor must be gone by now, which is why HostedPanelFixture drops
    // its panel before calling this.
    processor->releaseResources();
    processor.reset();
}

void ProcessorFixture::renderBlocks (int count, float level)
{
    // The buffer is refilled for each block because processBlock() writes its output over the
    // input. nextFloat() lies in 0 to 1, so at level 0.25 a draw of 0 gives -0.25 and one of 0.75
    // gives 0.125. The generator runs on between calls, so a second call renders new noise.
    for (int block = 0; block < count; ++block)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);
            for (int i = 0; i < kBlockSize; ++i)
                samples[i] = level * (2.0f * noise.nextFloat() - 1.0f);
        }
        processor->processBlock (buffer, midi);
    }
}

juce::RangedAudioParameter& ProcessorFixture::parameter (const juce::String& id) const
{
    auto* p = processor->apvts.getParameter (id);
    // Throwing makes a misspelt identifier fail the test with its name.
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

float ProcessorFixture::value (const juce::String& id) const
{
    // The identifier must exist in the layout; parameter() is the lookup that checks.
    return processor->apvts.getRawParameterValue (id)->load();
}

void ProcessorFixture::setValue (const juce::String& id, float plainValue) const
{
    auto& p = parameter (id);
    // The setter takes a normalised value, hence the conversion. Listeners are told, so a
    // GestureSpy sees a change with no begin or end.
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

//==============================================================================
GestureSpy::GestureSpy (juce::AudioProcessor& processorToWatch)
    : processor (processorToWatch)
{
    // The processor must outlive the spy, whose destructor goes through the same parameters to
    // unregister.
    for (auto* p : processor.getParameters())
        p->addListener (this);
}

GestureSpy::~GestureSpy()
{
    for (auto* p : processor.getParameters())
        p->removeListener (this);
}

juce::String GestureSpy::idOf (int index) const
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
        return withId->paramID;
    // A parameter without an identifier is logged by its position, such as "#3".
    return "#" + juce::String (index);
}

void GestureSpy::parameterValueChanged (int index, float)
{
    const auto id = idOf (index);
    // The first event for an identifier creates its entry with all counts at zero.
    ++byId[id].changes;
    events.add ("change " + id);
}

void GestureSpy::parameterGestureChanged (int index, bool starting)
{
    const auto id = idOf (index);
    auto& c = byId[id];
    if (starting)
    {
        ++c.begins;
        events.add ("begin " + id);
    }
    else
    {
        // Compared before the end is counted. The flag is needed because an end followed by a
        // begin leaves 1 and 1, which openGestures() alone would accept.
        if (c.ends >= c.begins)
            endWithoutBegin = true;
        ++c.ends;
        events.add ("end " + id);
    }
}

GestureSpy::Counts GestureSpy::counts (const juce::String& id) const
{
    // find() rather than [], so that asking about an untouched parameter adds no entry.
    const auto found = byId.find (id);
    return found == byId.end() ? Counts {} : found->second;
}

int GestureSpy::totalBegins() const
{
    int total = 0;
    for (const auto& [id, c] : byId)
        total += c.begins;
    return total;
}

int GestureSpy::totalChanges() const
{
    int total = 0;
    for (const auto& [id, c] : byId)
        total += c.changes;
    return total;
}

juce::StringArray GestureSpy::openGestures() const
{
    juce::StringArray open;
    for (const auto& [id, c] : byId)
        if (c.begins > c.ends)
            open.add (id);
    return open;
}

::testing::AssertionResult GestureSpy::allClosed() const
{
    const auto open = openGestures();
    if (open.isEmpty() && ! endWithoutBegin)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "open gestures: [" << open.joinIntoString (", ")
                                         << "], an end without a begin: " << (endWithoutBegin ? "yes" : "no")
                                         << "; events: " << events.joinIntoString (", ");
}

// Call it between gestures: clearing during one forgets its begin, and its end is then flagged as
// having none.
void GestureSpy::clear()
{
    byId.clear();
    events.clear();
    endWithoutBegin = false;
}

//==============================================================================
juce::MouseEvent Mouse::event (juce::Point<float> position, juce::ModifierKeys mods, bool buttonDown, int clicks) const
{
    const auto now = juce::Time::getCurrentTime();
    const auto flags = buttonDown ? mods.withFlags (button) : mods;
    // While the button is down or a drag is in progress, the event carries the stored press point
    // and time; otherwise its own position and the current time. Positions are relative to the
    // component.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, flags, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &component, &component, now, buttonDown || dragged ? downAt : position,
                             buttonDown || dragged ? downTime : now, clicks, dragged);
}

void Mouse::move (juce::Point<float> position, juce::ModifierKeys mods)
{
    last = position;
    component.mouseMove (event (position, mods, false));
}

void Mouse::press (juce::Point<float> position, juce::ModifierKeys mods)
{
    // The press state is stored first because event() reads it when building the mouseDown.
    downAt = last = position;
    downTime = juce::Time::getCurrentTime();
    dragged = false;
    component.mouseDown (event (position, mods, true));
}

void Mouse::dragTo (juce::Point<float> position, juce::ModifierKeys mods)
{
    // Once set, the dragged state lasts until release: a move of 3 pixels leaves it off, 5 turns
    // it on, and returning to 3 keeps it on.
    last = position;
    // The framework calls a pointer dragged once it left the press point by a few pixels.
    dragged = dragged || position.getDistanceFrom (downAt) > 4.0f;
    component.mouseDrag (event (position, mods, true));
}

void Mouse::release (juce::Point<float> position, juce::ModifierKeys mods)
{
    last = position;
    // As the framework's own, the release still carries the button that went up.
    component.mouseUp (event (position, mods, true));
    // Cleared only after mouseUp, so the handler can still tell a drag from a click.
    dragged = false;
}

void Mouse::click (juce::Point<float> position, juce::ModifierKeys mods, int clicks)
{
    // A double click is one press and release, both with a click count of 1, then a single
    // mouseDoubleClick with the requested count.
    press (position, mods);
    release (position, mods);
    if (clicks >= 2)
        component.mouseDoubleClick (event (position, mods, true, clicks));
}

void Mouse::wheel (juce::Point<float> position, float deltaY, juce::ModifierKeys mods)
{
    juce::MouseWheelDetails details {};
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    // Neither smooth nor inertial, like one notch of an ordinary wheel.
    details.isSmooth = false;
    details.isInertial = false;
    component.mouseWheelMove (event (position, mods, false), details);
}

void Mouse::exit() { component.mouseExit (event (last, {}, false)); }

void Mouse::drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods, int steps)
{
    press (from, mods);
    // Counts from 1 so that the last move lands on the end point: 0 to 100 in 4 steps visits 25,
    // 50, 75 and 100. With no steps, the release comes without any drag event.
    for (int i = 1; i <= steps; ++i)
        dragTo (from + (to - from) * ((float) i / (float) steps), mods);
    release (to, mods);
}

bool pressKey (juce::Component& component, const juce::KeyPress& key)
{
    // Only keyPressed() is called, so key listeners attached to a component are not consulted.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed (key))
            return true;
    return false;
}

//==============================================================================
PanelHost::PanelHost()
{
    setLookAndFeel (&lookAndFeel);
    // Added hidden; a panel's controls reach it through getValueMagnifier().
    addChildComponent (magnifier);
    setSize (100, 100);
}

PanelHost::~PanelHost()
{
    // Hosted panels are not owned, only detached. The look-and-feel is a member destroyed after
    // this body, so the component must let go of it first.
    removeAllChildren();
    setLookAndFeel (nullptr);
}

void PanelHost::host (juce::Component& panel, juce::Rectangle<int> bounds)
{
    addAndMakeVisible (panel);
    // The bubble stays in front of whatever is added after it.
    magnifier.toFront (false);
    // The host only grows: at 100 by 100, a panel reaching 300 across and 80 down makes it 300 by
    // 100.
    setSize (juce::jmax (getWidth(), bounds.getRight()), juce::jmax (getHeight(), bounds.getBottom()));
    panel.setBounds (bounds);
}

void PanelHost::paint (juce::Graphics& g) { g.fillAll (OrvanePalette::background); }

//==============================================================================
juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::File screenshotFolder()
{
#ifdef ORVANE_SCREENSHOT_DIR
    return juce::File (ORVANE_SCREENSHOT_DIR);
#else
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvane-screenshots");
#endif
}

juce::File writeScreenshot (juce::Component& component, const juce::String& name, juce::Image* image)
{
    const auto picture = snapshot (component);
    auto folder = screenshotFolder();
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    // An output stream on an existing file writes at its end, so an old picture has to go first.
    file.deleteFile();
    // If the file cannot be opened, nothing is written, yet its path is still returned.
    if (auto stream = file.createOutputStream())
    {
        juce::PNGImageFormat png;
        png.writeImageToStream (picture, *stream);
    }
    if (image != nullptr)
        *image = picture;
    return file;
}
} // namespace EditorTest
