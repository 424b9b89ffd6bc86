#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace NativeWindow
{
// False when the component's window cannot be seen on the screen although the component
// itself is showing: its window, or a host's window around it, is unmapped (hidden,
// minimised, closed but kept). True wherever the platform cannot tell.
bool isViewable (const juce::Component&);

// Paints what the component's window has waiting to be repainted now, instead of at the
// window's next refresh tick. The window system's word that earlier paints reached the screen
// is read first: the framework holds new paints back until it has it.
void paintPendingNow (const juce::Component&);
} // namespace NativeWindow
