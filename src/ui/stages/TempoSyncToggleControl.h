#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The "SYNC" switch of a Motion layer: a toggle button with empty text whose
// click toggles it. The owner sets its tooltip and binds it to a tempo-sync
// parameter with a button attachment.
class TempoSyncToggleControl : public juce::ToggleButton
{
public:
    TempoSyncToggleControl();
    ~TempoSyncToggleControl() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoSyncToggleControl)
};
