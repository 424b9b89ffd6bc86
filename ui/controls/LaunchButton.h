#pragma once

// The GENERATE button under its flip cover. Drawn from three photographs (cover closed,
// cover open, button pressed) that the frame loop cross-fades through `coverOpen` and
// `press`; only the button's face (`buttonArea`, with a small margin) takes clicks, the
// rest of the picture lets them through.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvui
{
class LaunchButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    LaunchButton() = default;

    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    // Sets the cover's opening and the press's strength, repainting only when either moved
    // visibly (by more than 0.001). True when it repainted.
    bool setState (float cover, float pressStrength);

    std::function<void()> onLaunch;
    juce::Rectangle<float> buttonArea; // the button's face inside the component
    float coverOpen = 0.0f; // 0 closed .. 1 open
    float press = 0.0f; // strength of the pressed picture, 0..1

private:
    // The three photographs shrunk once to the pixels they cover on the display, so that a
    // frame of the cover's animation only blends them; rebuilt when the width or the
    // display scale changes.
    void preparePictures (float deviceScale);

    juce::Image pictures[3];
    float picturesScale = 0.0f;
    int picturesWidth = 0;
};

// True when (x, y) lies in `area` grown by 6 on every side: the launch button's hit zone.
bool launchHit (juce::Rectangle<float> area, float x, float y);

// The drawn button and cover used when the photographs are missing.
void drawLaunchStandBy (juce::Graphics&, juce::Rectangle<float> area, float coverOpen, float press);
} // namespace kvui
