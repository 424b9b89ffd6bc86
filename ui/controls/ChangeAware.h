#pragma once

// What the widgets' setters share: the frame loop writes every shown value on every frame,
// and a widget repaints only when what it shows changed.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
// Writes `value` into `field` of `widget` and repaints the widget, only when they differ.
// True when it changed.
template <typename T>
bool setRepainting (juce::Component& widget, T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    widget.repaint();
    return true;
}
} // namespace kvui
