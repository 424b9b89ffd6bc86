#pragma once

// The interaction shared by the stepped controls (key switch, selector knob): a drag
// right or up raises the position by one step per 24 pixels of travel once the pointer
// has left a 4-pixel dead zone, and is one gesture however many steps it passes; a
// release without a drag is a click; a wheel notch steps by one. Positions are written
// through the control's parameter attachment as the parameter's own value (0..n-1).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kvui
{
struct StepGesture
{
    int dragStart = 0;
    bool dragging = false;

    // Mouse-down on a control showing `position`.
    void down (int position);

    // A drag: opens the gesture once past the dead zone and writes each new position.
    // Does nothing for a control without positions.
    void drag (const juce::MouseEvent&, int position, int numPositions, juce::ParameterAttachment&);

    // Mouse-up: closes a drag's gesture. True when the press was a click instead.
    bool up (juce::ParameterAttachment&);

    // A wheel notch: up (positive vertical delta) raises, anything else lowers.
    static void wheel (const juce::MouseWheelDetails&, int position, int numPositions, juce::ParameterAttachment&);

    // `position` clamped to 0..n-1 and written as one complete gesture (nothing when n < 1).
    static void write (int position, int numPositions, juce::ParameterAttachment&);
};
} // namespace kvui
