#pragma once

// The rotary control of every continuous parameter: a painted dial over an invisible
// slider (so the editor can bind it with a slider attachment), with two modulation
// rings around it (LFO amber, envelope cyan) that are edited on the knob itself, and an
// optional lock toggle below. The knob knows nothing of the processor: the editor hands
// it the depth parameters, polarity functions and a live-value function.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kvui
{
class CombKnob : public juce::Component, public juce::DragAndDropTarget, public juce::Slider::Listener
{
public:
    // The two texts shown while the knob turns: appended to the value tag, and in place
    // of the value line.
    struct Turning
    {
        juce::String tagText, lineText;
    };

    // One modulation ring: its depth parameter (-1..1; null when the slot carries no
    // modulation) and, for the LFO ring only, its polarity.
    struct ModSlot
    {
        juce::RangedAudioParameter* depth = nullptr;
        std::function<bool()> isBipolar;
        std::function<void (bool)> setBipolar;
    };

    // The slider that does the turning. While a ring is shown, points for which
    // `passThrough` answers true fall through to the knob, so the outer band of the dial
    // edits the rings.
    class KnobSlider : public juce::Slider
    {
    public:
        std::function<bool (float x, float y)> passThrough;

        bool hitTest (int x, int y) override;
    };

    // The dial's square and its centre, from the component's size and flags.
    struct Layout
    {
        float top = 0.0f, diameter = 0.0f, radius = 0.0f;
        juce::Rectangle<float> square;
        juce::Point<float> centre;
    };

    enum SlotIndex
    {
        lfoSlot = 0,
        envSlot = 1
    };

    CombKnob (const juce::String& name, juce::Colour colour, bool centred, bool hasLock);
    ~CombKnob() override;

    // Replaces a slot's polarity getter and setter and repaints.
    void setModPolarity (std::function<bool()> isBipolar, std::function<void (bool)> setBipolar, int slotIndex);

    // Shows or hides the value line, lays the knob out again and repaints.
    void setShowValue (bool shouldShow);

    Layout layout() const;

    // A slot's depth in its own range (-1..1), 0 without a depth parameter.
    float depthOf (int slotIndex) const;

    // Once a frame: repaints the live value's dots alone when only they moved, the whole
    // knob when a ring's binding, depth or polarity changed (automation, undo, another comb),
    // and nothing when nothing did. Paints then show that live value.
    void refreshRings();

    // The pixels a ring's live dot covers at a live value (0..1; nothing when not finite):
    // what refreshRings repaints when only the dots move.
    juce::Rectangle<int> liveDotArea (const Layout&, int slotIndex, float live) const;

    // The modulation menu's items for the current slots, and the handling of its result
    // (the id of the chosen item; below 1 when nothing was chosen).
    juce::PopupMenu buildModMenu() const;
    void applyModMenuResult (int result);
    // What the shown menu calls back: it acts on the slots bound when it was made, and
    // does nothing once the knob is gone.
    std::function<void (int)> modMenuCallback();
    virtual void showModMenu();

    // The text of the value tag while a ring's depth is dragged ("LFO +50 %", "ENV -12 %",
    // "LFO +/-25 %").
    static juce::String depthTagText (int slotIndex, float depth, bool bipolar);

    // The value tag of the top strip (empty while the strip shows the name) and the value
    // line under the dial.
    juce::String valueTagText();
    juce::String valueLineText();

    int getDragSlot() const noexcept { return dragSlot; }
    int getDropHover() const noexcept { return dropHover; }

    // juce::Component
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // juce::DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // juce::Slider::Listener
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // Written by the editor: the slider's attachment and tooltip, the lock's click handler
    // and state, the turning texts, the rings' depth parameters and the live value
    // (normalised 0..1, drawn as a white dot on each ring).
    KnobSlider slider;
    juce::ToggleButton lockButton;
    std::function<Turning (double)> turning;
    std::array<ModSlot, 2> slots;
    std::function<float()> liveValue;

    const juce::String name;
    const juce::Colour colour;
    const bool centred;
    const bool hasLock;
    bool showValue = true;

private:
    static float depthIn (const juce::RangedAudioParameter*);
    bool ringShown() const;
    bool slotIsBipolar (const ModSlot&) const;
    void togglePolarity (const ModSlot&);
    void applyModMenuResult (int result, const std::array<ModSlot, 2>& menuSlots);
    void endDepthDrag();
    void paintRing (juce::Graphics&, const Layout&, int slotIndex, float proportion) const;
    float ringRadius (const Layout&, int slotIndex) const;
    float shownLiveValue() const;
    void paintCap (juce::Graphics&, const Layout&, float valueAngle);
    void paintTopStrip (juce::Graphics&);

    int dropHover = -1;
    int dragSlot = -1;
    float dragStartDepth = 0.0f;
    // The parameter a depth drag began on: the drag ends on it even if the slot is
    // rebound meanwhile, so no gesture is left open.
    juce::RangedAudioParameter* dragDepth = nullptr;
    // The slider is being turned (between its drag start and drag end).
    bool sliderHeld = false;

    // What the rings showed when refreshRings last looked.
    struct ShownRings
    {
        std::array<const juce::RangedAudioParameter*, 2> binding {};
        std::array<float, 2> depth {};
        std::array<bool, 2> bipolar {};
        float live = 0.0f;
        bool valid = false;
    } shownRings;

    // A stroked arc's outline as last made, kept while the arc and the device scale stay
    // the same: the knobs whose rings move repaint their live dots on every frame, and
    // making the outlines again was most of that paint. One per arc the paint strokes.
    struct ArcOutline
    {
        juce::Path outline;
        std::array<float, 7> key {};
        bool valid = false;
    };
    enum ArcIndex
    {
        trackArc,
        valueGlowArc,
        valueArc,
        ringGlowArc, // then the ring arc, for each slot in turn
        numArcs = ringGlowArc + 4
    };
    void strokeArc (juce::Graphics&, ArcIndex, juce::Point<float> centre, float radius, float from, float to,
                    float thickness) const;
    mutable std::array<ArcOutline, numArcs> arcOutlines;

    // The cap as last drawn: rotated and resampled at device resolution.
    struct CapCache
    {
        juce::Image image;
        float rotation = 0.0f, side = 0.0f;
    } capCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CombKnob)
};
} // namespace kvui
