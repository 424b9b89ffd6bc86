#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace NativeWindow
{
// False when the component's window cannot be seen on the screen although the component
// itself is showing: its window, or a host's window around it, is unmapped (hidden,
// minimised, closed but kept). True wherever the platform cannot tell.
bool isViewable (const juce::Component&);
} // namespace NativeWindow
