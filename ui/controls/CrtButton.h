#pragma once

// A text push button drawn on the response screen as a phosphor outline (SAVE COMB,
// LOAD COMB, DRAW, FLAT, TAIL). It runs `onClick` when a press is released inside it.
// The drawing is also used by the screen's value fields, so the two read as one family.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvui
{
class CrtButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit CrtButton (const juce::String& caption);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Set the caption and the highlight, repainting only when they change.
    void setLabel (const juce::String&);
    void setLit (bool);

    std::function<void()> onClick;
    juce::String label;
    bool lit = false; // drawn highlighted (DRAW in draw mode, TAIL when not FREE)
};

// The outline box of a screen button or field of size w x h: inset by half a pixel so
// that its one-pixel outline lands on whole pixels.
juce::Rectangle<float> crtArea (int w, int h);

// Text on the screen: a faint copy one unit lower, then the text in `colour`.
void drawCrtCaption (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour);

// White drawn 40 % of the way toward phosphor: text under the pointer or lit.
juce::Colour crtBrightText();

// A screen button in a given state (`over`: the pointer is on it; `down`: it is held).
void drawCrtButton (juce::Graphics&, int w, int h, const juce::String& label, bool lit, bool over, bool down);
} // namespace kvui
