/*
 * Turns mouse and wheel input on a stepped control into writes to its parameter attachment. down
 * records the starting position. drag opens one gesture after the pointer leaves the dead zone,
 * then writes clamped targets. up closes that gesture, or reports a click.
 */
#include "ui/controls/StepGesture.h"

namespace kvui
{
void StepGesture::down (int position)
{
    dragStart = position;
    dragging = false;
}

void StepGesture::drag (const juce::MouseEvent& e, int position, int numPositions,
                        juce::ParameterAttachment& attachment)
{
    if (numPositions < 1)
        return;

    if (! dragging)
    {
        // Small wobbles of a click stay a click.
        if (e.getDistanceFromDragStart() < 4)
            return;

        dragging = true;
        attachment.beginGesture();
    }

    // Right and up both raise; truncation keeps the first step 24 pixels away either way.
    const int travel = e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY();
    // For example, from dragStart 2, moving 30 px right and 20 px up gives travel 50, and 50 / 24
    // = 2, so the target is 4, clamped to 0..n-1.
    const int target = juce::jlimit (0, numPositions - 1, dragStart + travel / 24);

    // An unchanged target is not written, so moving within one step sends nothing.
    if (target != position)
        attachment.setValueAsPartOfGesture ((float) target);
}

bool StepGesture::up (juce::ParameterAttachment& attachment)
{
    if (! dragging)
        return true;

    attachment.endGesture();
    dragging = false;
    // False tells the caller the press was a drag and must not also act as a click.
    return false;
}

void StepGesture::wheel (const juce::MouseWheelDetails& w, int position, int numPositions,
                         juce::ParameterAttachment& attachment)
{
    write (w.deltaY > 0.0f ? position + 1 : position - 1, numPositions, attachment);
}

void StepGesture::write (int position, int numPositions, juce::ParameterAttachment& attachment)
{
    if (numPositions < 1)
        return;

    attachment.setValueAsCompleteGesture ((float) juce::jlimit (0, numPositions - 1, position));
}
} // namespace kvui
