/*
 * Paints and drives an n-position selector. The attachment rounds each parameter value into
 * `index` and repaints. Clicks, drags and wheel moves go through StepGesture, and the release of a
 * click is resolved by clickChoice. labelAngle spreads the labels evenly across the arc, and the
 * same angles set where each label sits and how far the cap turns.
 */
#include "ui/controls/SelectorKnob.h"

#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

#include <cmath>

namespace kvui
{
namespace
{
constexpr float pivotLift = 38.0f;
constexpr float capSide = 62.0f;
} // namespace

SelectorKnob::SelectorKnob (juce::RangedAudioParameter& parameter, const juce::StringArray& labelTexts,
                            juce::Colour labelColour)
    : labels (labelTexts)
    , colour (labelColour)
    , attachment (parameter,
                  [this] (float v)
                  {
                      // The index is rounded but not clamped. An out-of-range value leaves every
                      // label dimmed.
                      index = juce::roundToInt (v);
                      repaint();
                  })
{
    attachment.sendInitialUpdate();
}

SelectorKnob::~SelectorKnob()
{
    // A drag cut short by the selector going away still ends its gesture.
    step.up (attachment);
}

float SelectorKnob::labelAngle (int i, int n)
{
    // For n = 3 the angles are -0.95, 0 and 0.95. For n = 2 they are -0.95 and 0.95. For n = 1 the
    // single label sits at -0.95.
    const int m = n >= 3 ? n - 1 : 1;
    return (float) i * 1.9f / (float) m - 0.95f;
}

juce::Point<float> SelectorKnob::pivot() const
{
    // The pivot sits 38 pixels above the bottom edge, leaving the arc of labels above it.
    return { (float) getWidth() * 0.5f, (float) getHeight() - pivotLift };
}

int SelectorKnob::clickChoice (juce::Point<int> click) const
{
    // Needs n > 0, because the step onto the next position below divides by n.
    const int n = numPositions();
    const auto offset = click.toFloat() - pivot();

    // On the cap: the next position, wrapping round.
    if (offset.getDistanceFromOrigin() <= 33.0f)
        return (juce::jlimit (0, n - 1, index) + 1) % n;

    // Elsewhere: the label nearest in angle; on a tie the lower one.
    const float angle = std::atan2 (offset.x, -offset.y);
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (std::abs (angle - labelAngle (i, n)) < std::abs (angle - labelAngle (best, n)))
            best = i;

    return best;
}

void SelectorKnob::mouseDown (const juce::MouseEvent&)
{
    // Closes any gesture still open before the new press starts its own.
    step.up (attachment);
    step.down (index);
}

void SelectorKnob::mouseDrag (const juce::MouseEvent& e)
{
    step.drag (e, index, numPositions(), attachment);
}

void SelectorKnob::mouseUp (const juce::MouseEvent& e)
{
    // Without labels there is nothing to choose.
    if (step.up (attachment) && numPositions() > 0)
        StepGesture::write (clickChoice (e.getPosition()), numPositions(), attachment);
}

void SelectorKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    StepGesture::wheel (w, index, numPositions(), attachment);
}

void SelectorKnob::paint (juce::Graphics& g)
{
    const int n = numPositions();
    const auto c = pivot();

    g.setFont (font (11.0f, true));
    for (int i = 0; i < n; ++i)
    {
        const float a = labelAngle (i, n);
        // The labels sit on an ellipse 51 wide and 43 tall around the pivot, lifted by one more
        // pixel.
        const juce::Point<float> centre (c.x + 51.0f * std::sin (a), c.y - 43.0f * std::cos (a) - 1.0f);
        g.setColour (i == index ? colour : ink.withAlpha ((juce::uint8) 0x99));
        g.drawText (labels[i], juce::Rectangle<float> (44.0f, 13.0f).withCentre (centre), juce::Justification::centred,
                    false);
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (juce::Rectangle<float> (65.1f, 65.1f).withCentre (c + juce::Point<float> (3.1f, 4.96f)));

    const auto& cap = knobCap();
    if (! cap.isValid())
        return;

    juce::Graphics::ScopedSaveState state (g);
    // Turns the cap to point at the chosen label. With no labels it stays upright.
    g.addTransform (juce::AffineTransform::rotation (n > 0 ? labelAngle (index, n) : 0.0f, c.x, c.y));
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (cap, juce::Rectangle<float> (capSide, capSide).withCentre (c), juce::RectanglePlacement::stretchToFit);
}
} // namespace kvui
