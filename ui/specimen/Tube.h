#pragma once

// The specimen tube: the creature floating in green liquid, swaying, with bubbles rising
// from it and from the bottom, a glass sheen, and a lightning storm for about a second
// after each GENERATE. It animates on the display's refresh; the editor's frame loop
// ticks it instead when the refresh stops. Takes no mouse clicks; message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/specimen/SpecimenBundle.h"
#include "ui/specimen/TubeLayer.h"

#include <functional>
#include <memory>
#include <vector>

namespace kvui
{
class Tube : public juce::Component
{
public:
    // Plays the embedded specimen.
    Tube();
    // Plays another bundle through its own sized-frame cache (both must outlive the tube).
    Tube (const SpecimenBundle&, SpecimenSizedFrames&);
    ~Tube() override;

    struct Bubble
    {
        float x, y; // centre, local coordinates
        float size; // radius-like size
        float speed; // rise speed, pixels per second
        float phase; // wobble phase, radians
        float wobble; // wobble strength
        float popAge; // -1 while rising, else seconds since popping
    };

    static constexpr int maxBubbles = 91;
    static constexpr double flashSeconds = 1.1;

    // Ticks the tube on every display refresh with the time from `clock` (seconds),
    // stamping lastVBlank with the high-resolution counter.
    void animateOnVBlank (std::function<double()> clock);

    // Stops the refresh-driven animation while the tube cannot be seen (nothing is ticked or
    // drawn meanwhile) and starts it again, at the clock's time, when it can.
    void setAnimating (bool);
    bool isAnimating() const noexcept { return vblank != nullptr; }

    // Advances the animation to `timeNow` (seconds) and asks for a repaint when needed.
    void tick (double timeNow);

    // Adds one rising bubble unless the tube already holds maxBubbles.
    void spawn (float x, float y, float size);

    void paint (juce::Graphics&) override;

    // What lies behind the tube at a device scale: one pixel per device pixel, pixel (0, 0)
    // under the tube's top left device pixel, at least the tube's size there (its parent
    // starts on a whole device pixel). Given it, the tube is opaque (nothing is painted under
    // it): it shows those pixels around the liquid and lays the liquid over them as the window
    // would have blended it, so that its pictures reach the window as copies. At a scale where
    // none are given, the tube draws as without them and leaves what is outside its pictures
    // clear.
    using Behind = std::function<juce::Image (float scale)>;
    void setBehind (Behind);

    // The flash strength at `now`: rises over 80 ms after zapTime, fades over 1.02 s.
    float flash() const;

    // The liquid, in the parent's coordinates (set by the owner; nothing is drawn while empty).
    juce::Rectangle<float> liquid;
    double now = 0.0; // time of the last tick, seconds
    double zapTime = -10.0; // time of the last GENERATE (written by the owner)
    double lastVBlank = -10.0; // time of the last refresh callback

    // Read-only views of the animation state, the bundle played and the glass picture, for the
    // tests and the sheet's tube page.
    const std::vector<Bubble>& getBubbles() const noexcept { return bubbles; }
    int getFrame() const noexcept { return frame; }
    double getPhaseNudge() const noexcept { return phaseNudge; }
    double getSmoothedDt() const noexcept { return smoothedDt; }
    double getNextBurst() const noexcept { return nextBurst; }
    const SpecimenBundle& getBundle() const noexcept { return frames; }
    const juce::Image& getGlassCache() const noexcept { return glassCache; }

    // All randomness of the tube; tests seed it.
    juce::Random rng;

    // Liquid sizes beyond this many device pixels per side are not drawn.
    static constexpr int maxLayerSide = 4096;

private:
    struct Geometry;
    Geometry geometry() const;
    juce::Image placeSpecimen (const Geometry&, float flashLevel, float deviceScale);
    void drawBubbles (const Geometry&, float deviceScale);
    // The steps of tick.
    float advanceClock (double timeNow); // the time step
    void chooseFrame();
    void spawnBubbles (const Geometry&, float flashLevel, float dt);
    void moveBubbles (const Geometry&, float flashLevel, float dt);
    void askForRepaint (const Geometry&, bool flashing);

    juce::Rectangle<float> bubbleBounds (const Bubble&, float liquidTop) const;
    void drawBubble (juce::Graphics&, const Bubble&, float liquidTop) const;
    const juce::Image& bubbleSprite (float size, float deviceScale);
    void updateGlass (const Geometry&, float deviceScale);
    bool takeBehind (float deviceScale, juce::Rectangle<int> layerArea);
    void drawBehindOutside (juce::Graphics&, juce::Rectangle<int> liquidClip, float deviceScale) const;
    void paintLightning (juce::Graphics&, const Geometry&, float flashLevel);
    void jagged (juce::Path&, juce::Point<float> from, juce::Point<float> to, int segments, float amplitude);
    void strokeBolt (juce::Graphics&, const juce::Path&, float strength);

    const SpecimenBundle& frames;
    SpecimenSizedFrames& sizedFrames;

    // Declared so that destruction releases the glass, then the attachment, then the bubbles.
    double lastTick = -1.0;
    double nextBurst = 3.0;
    double trickle = 0.0;
    std::vector<Bubble> bubbles;
    std::function<double()> clock;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    int lastFrame = -1;
    bool wasFlashing = false;
    juce::Image glassCache;
    float glassScale = 0.0f;
    juce::Rectangle<float> glassArea;
    int frame = 0;
    double phaseNudge = 0.0;
    double smoothedDt = 0.0;
    juce::Path bolt, branch; // reused between paints

    // The liquid composed at device resolution (see TubeLayer.h): the layer, the glass
    // with the tint over it (one row, for one tint level), bubble pictures by size, and
    // where the specimen's pixels come from.
    tubelayer::Layer layer;
    juce::Image overlay;
    int overlayTint = -1;
    std::vector<juce::Image> sprites;
    float spriteScale = 0.0f;
    tubelayer::PictureMap specimenMap;
    std::vector<tubelayer::RowSpans> frameSpans; // per frame, for pictures of spansSize
    juce::Point<int> spansSize;
    tubelayer::RowSpans spriteSpans;

    // What lies behind the tube (see setBehind), taken at one scale: all of it, opaque, and
    // the part under the layer, for the layer to be composed over.
    Behind behind;
    juce::Image behindPicture, liquidBehind;
    float behindScale = 0.0f;
    juce::Rectangle<int> behindBounds, behindLayerArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tube)
};
} // namespace kvui
