#pragma once

// The amber LFO screen: one comb's LFO cycle drawn as a curve through breakpoints that
// the user drags, bends, adds and deletes. The screen edits only its own copy of the
// points and reports every change; the editor stores and publishes the shape and brackets
// each drag as one undo step.

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/LfoShape.h"
#include "ui/screens/ScopeFrame.h"

#include <functional>

namespace kvui
{
// The colours of the modulation screens and jacks.
inline const juce::Colour lfoInk { 0xffff9a2eu }; // LFO screen and LFO jack
inline const juce::Colour lfoBg { 0xff140a04u }; // LFO screen background
inline const juce::Colour envBg { 0xff03121au }; // envelope screen background

class LfoScreen : public juce::Component, public juce::SettableTooltipClient
{
public:
    LfoScreen();
    ~LfoScreen() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<kv::LfoShape()> getShape; // the stored cycle, read by reloadShape
    std::function<void (const kv::LfoShape&)> onChange; // after every edit, with the edited shape
    std::function<float()> getPhase; // the running LFO's phase 0..1
    std::function<void()> onBegin; // a drag gesture starts
    std::function<void()> onEnd; // ...and ends

    kv::LfoShape points = kv::LfoShape::defaultShape();
    juce::String label;
    // Sets the read-out, repainting only when it changes.
    void setLabel (const juce::String&);

    int hoverPoint = -1;
    int hoverHandle = -1;
    int dragPoint = -1;
    int dragHandle = -1;
    float dragStartCurve = 0.0f;
    bool gestureOpen = false;

    // Replaces the points with those of `getShape` (the default cycle when it is not set)
    // and repaints: what the editor does when the stored shape or the shown comb changes.
    void reloadShape();

    // Reads the running phase and repaints only what it moves: the play head where it was
    // drawn and where it now is (nothing while it stands still). Paints then show that phase.
    void repaintPlayhead();

    // True from a mouse-down on a point or handle to the mouse-up: the editor leaves the
    // points alone meanwhile.
    bool isDragging() const { return dragPoint >= 0 || dragHandle >= 0; }

    // Geometry and hit tests in component coordinates. Nothing is hit on a screen whose
    // plot has no area, so no edit can divide by it.
    ScopePlot plot() const { return { getWidth(), getHeight() }; }
    juce::Point<float> pointPosition (int index) const;
    juce::Point<float> handlePosition (int segment) const;
    int pointAt (juce::Point<float> position) const;
    int handleAt (juce::Point<float> position) const;

private:
    void changed();

    // The first of the points (first 0) or handles (first 1) drawn within `radius` of `pos`.
    template <typename PositionOf>
    int firstWithin (juce::Point<float> pos, int first, float radius, PositionOf positionOf) const;

    // The play head's dot at `phase` (unclipped), and the pixels it covers.
    juce::Point<float> playheadDot (float phase) const;
    juce::Rectangle<int> playheadArea (float phase) const;

    ScopeTrace trace;
    ScopeLayer base, glass;
    float shownPhase = 0.0f;
    bool phaseShown = false;
};
} // namespace kvui
