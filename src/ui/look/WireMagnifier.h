#pragma once

#include "ui/look/OrvaneMagnifiedLinearSlider.h"
#include "ui/look/OrvaneMagnifiedRotaryControl.h"
#include "ui/look/OrvaneValueMagnifierAttachment.h"

#include <memory>
#include <type_traits>

namespace OrvaneMagnifierWiring
{
// Connects a magnified control to the editor's value bubble: drags through the
// returned attachment, accepted keys through the control's keyboard hook, each
// key showing the bubble and restarting its 500 ms hide. The caller keeps the
// attachment for as long as the control lives and destroys it first.
template <typename Control>
std::unique_ptr<OrvaneValueMagnifierAttachment> wireMagnifier (Control& control,
                                                               std::function<juce::String (double)> formatter)
{
    static_assert (
        std::is_same_v<Control, OrvaneMagnifiedRotaryControl> || std::is_same_v<Control, OrvaneMagnifiedLinearSlider>,
        "only the magnified controls have a keyboard hook");

    auto attachment = std::make_unique<OrvaneValueMagnifierAttachment> (control, [&control, formatter]
                                                                        { return formatter (control.getValue()); });

    control.onKeyboardValueChange = [raw = attachment.get()]
    {
        raw->present();
        raw->scheduleHide();
    };

    return attachment;
}
} // namespace OrvaneMagnifierWiring
