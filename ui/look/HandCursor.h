#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
// The dragging hand (a closed, grabbing hand), drawn here: on Linux the framework builds its
// own from a GIF whose loader reads past its table (an undefined-behaviour report, and a
// leak, in the checked builds).
juce::MouseCursor draggingHandCursor();
} // namespace kvui
