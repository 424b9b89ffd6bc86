#include "ui/look/HandCursor.h"

namespace kvui
{
namespace
{
juce::MouseCursor drawHandCursor()
{
    constexpr int size = 16;
    juce::Image picture (juce::Image::ARGB, size, size, true);
    juce::Graphics g (picture);

    // Four knuckles over the palm, the thumb folded against its left side.
    juce::Path hand;
    for (int i = 0; i < 4; ++i)
        hand.addRoundedRectangle (4.0f + 2.5f * (float) i, 3.0f, 2.5f, 5.0f, 1.2f);
    hand.addRoundedRectangle (4.0f, 5.5f, 10.0f, 7.5f, 2.5f);
    hand.addRoundedRectangle (2.0f, 6.5f, 3.5f, 4.0f, 1.5f);

    // A wide black stroke under a white fill leaves a one-pixel outline around the whole hand.
    g.setColour (juce::Colours::black);
    g.strokePath (hand, juce::PathStrokeType (2.0f));
    g.setColour (juce::Colours::white);
    g.fillPath (hand);
    g.setColour (juce::Colours::black);
    for (int i = 1; i < 4; ++i)
        g.drawVerticalLine (4 + (int) std::round (2.5f * (float) i), 4.0f, 7.0f);

    return { picture, 8, 7 };
}

// One cursor for every widget (a cursor equals only its own copies), released with the
// framework's other windowing objects rather than after them.
struct SharedHandCursor : juce::DeletedAtShutdown
{
    juce::MouseCursor cursor = drawHandCursor();
    ~SharedHandCursor() override { clearSingletonInstance(); }
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (SharedHandCursor)
};
JUCE_IMPLEMENT_SINGLETON (SharedHandCursor)
} // namespace

juce::MouseCursor draggingHandCursor()
{
    return SharedHandCursor::getInstance()->cursor;
}
} // namespace kvui
