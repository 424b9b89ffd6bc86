/*
 * Shows the launch button as three photographs blended by `coverOpen` and `press`, and falls back
 * to a drawn button and cover when the first photograph is missing. preparePictures shrinks the
 * photographs once for the current width and display scale, so each paint only lays them down at
 * chosen opacities. A press inside the grown hit zone calls `onLaunch` at once, with no release
 * needed.
 */
#include "ui/controls/LaunchButton.h"

#include "ui/look/DevicePixels.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

#include <cmath>

namespace kvui
{
namespace
{
// A NaN from an unset animation value draws as rest.
float unit (float v)
{
    // Clamps to 0..1 and maps NaN and infinities to 0.
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

juce::Rectangle<float> ellipse (juce::Point<float> centre, float w, float h)
{
    return juce::Rectangle<float> (w, h).withCentre (centre);
}

// A photograph shrunk to w x h. Halving first, while more than twice too large, averages
// every source pixel, so the fine hazard stripes do not break up into stairs.
juce::Image shrink (const juce::Image& source, int w, int h)
{
    auto img = source;
    // Halving stops once either side would drop below twice its target. For example, a width of
    // 1600 aimed at 300 goes 1600, 800, 400, and the last rescale takes 400 to 300.
    while (img.getWidth() >= 2 * w && img.getHeight() >= 2 * h)
        img = img.rescaled (img.getWidth() / 2, img.getHeight() / 2, juce::Graphics::highResamplingQuality);

    return img.rescaled (w, h, juce::Graphics::highResamplingQuality);
}
} // namespace

void LaunchButton::mouseDown (const juce::MouseEvent&)
{
    // The launch fires on the press itself.
    if (onLaunch != nullptr)
        onLaunch();
}

bool launchHit (juce::Rectangle<float> a, float x, float y)
{
    const float left = a.getX() - 6.0f, top = a.getY() - 6.0f;
    // For an area at (10, 10) sized 40 x 40, x hits from 4 up to but not including 56. A negative
    // size is clamped to 0, which still leaves a 12-pixel zone.
    return x >= left && y >= top && x < left + juce::jmax (0.0f, a.getWidth() + 12.0f)
        && y < top + juce::jmax (0.0f, a.getHeight() + 12.0f);
}

bool LaunchButton::hitTest (int x, int y)
{
    // Points outside the zone return false, so clicks pass on to whatever lies beneath.
    return launchHit (buttonArea, (float) x, (float) y);
}

void LaunchButton::preparePictures (float s)
{
    // Rejects zero, negative, huge and NaN scales, which all fall back to 1.
    if (! (s > 0.0f && s < 100.0f))
        s = 1.0f;

    // Rebuilds only when the pictures are missing or the scale or width has changed.
    if (pictures[0].isValid() && sameDeviceScale (s, picturesScale) && getWidth() == picturesWidth)
        return;

    picturesScale = s;
    picturesWidth = getWidth();

    // Each picture fills (0, 0, w, 0.8 w); never more pixels than the photograph has.
    for (int i = 0; i < 3; ++i)
    {
        const auto& photo = launchImage (i);
        // The width in device pixels is capped at the photograph's own size. For example, a width
        // of 300 at scale 2 asks for 600 x 480.
        const int w = juce::jlimit (1, photo.getWidth(), juce::roundToInt ((float) picturesWidth * s));
        const int h = juce::jlimit (1, photo.getHeight(), juce::roundToInt (0.8f * (float) picturesWidth * s));
        pictures[i] = photo.isValid() ? shrink (photo, w, h) : juce::Image();
    }
}

bool LaunchButton::setState (float cover, float pressStrength)
{
    // Changes of 0.001 or less are ignored, so an animation that has settled costs no repaints.
    if (std::abs (coverOpen - cover) <= 0.001f && std::abs (press - pressStrength) <= 0.001f)
        return false;
    coverOpen = cover;
    press = pressStrength;
    repaint();
    return true;
}

void LaunchButton::paint (juce::Graphics& g)
{
    if (! launchImage (0).isValid())
    {
        drawLaunchStandBy (g, buttonArea, coverOpen, press);
        return;
    }

    // Returns on a zero width, which would otherwise give pictures of a single pixel.
    if (getWidth() <= 0)
        return;

    preparePictures (g.getInternalContext().getPhysicalPixelScaleFactor());

    // One picture pixel per display pixel: the pictures are laid on whole pixels as they
    // are. Only a display finer than the photographs themselves needs them stretched.
    const float k = (float) getWidth() / (float) pictures[0].getWidth();
    // When the pictures were capped by the photograph's size, k x scale exceeds 1. For example, a
    // 400-pixel photograph for 300 pixels at scale 2 gives k = 0.75, and 0.75 x 2 = 1.5, so the
    // pictures are stretched.
    const bool stretched = k * picturesScale > 1.01f;
    g.setImageResamplingQuality (stretched ? juce::Graphics::highResamplingQuality
                                           : juce::Graphics::lowResamplingQuality);

    auto drawPicture = [&] (int i, float opacity)
    {
        g.setOpacity (opacity);
        g.drawImageTransformed (pictures[i], juce::AffineTransform::scale (k));
    };

    drawPicture (0, 1.0f);

    // Comparisons written so that a NaN draws nothing.
    if (coverOpen > 0.001f)
        drawPicture (1, unit (coverOpen));

    if (press > 0.001f)
        drawPicture (2, unit (press * coverOpen));

    // Restores full opacity for anything painted after this.
    g.setOpacity (1.0f);
}

void drawLaunchStandBy (juce::Graphics& g, juce::Rectangle<float> a, float coverOpen, float press)
{
    using P = juce::Point<float>;
    const auto c = a.getCentre();
    // Uses the shorter side of the area.
    const float r = 0.4f * juce::jmin (a.getWidth(), a.getHeight());
    const float p = unit (press);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.fillEllipse (ellipse (c + P (1.5f, 3.0f), 2.3f * r, 2.3f * r));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5b55u), c - P (r, r), juce::Colour (0xff1c1d19u),
                                             c + P (r, r), false));
    g.fillEllipse (ellipse (c, 2.2f * r, 2.2f * r));

    // The cap sinks into the bezel as it is pressed.
    const float rc = r * (1.0f - 0.08f * p);
    const auto cc = c + P (0.0f, 1.5f * p);
    const auto cap = ellipse (cc, 2.0f * rc, 2.0f * rc);

    g.setColour (juce::Colours::black.withAlpha ((1.0f - p) * 0.55f));
    g.fillEllipse (cap + P (2.0f, 4.0f));

    const auto k = red.darker (0.25f * p);
    g.setGradientFill (juce::ColourGradient (k.brighter (0.45f), cc + P (-0.4f, -0.5f) * rc, k.darker (0.55f),
                                             cc + P (0.7f, 0.8f) * rc, false));
    g.fillEllipse (cap);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (ellipse (cc + P (-0.25f, -0.45f) * rc, 0.9f * rc, 0.5f * rc));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.drawEllipse (cap, 1.0f);

    // The cover swings up about its hinge, a little past upright when fully open.
    const float cw = juce::jmax (0.0f, a.getWidth() - 4.0f);
    const float ch = juce::jmax (0.0f, a.getHeight() - 4.0f);
    // The cover turns through up to 1.15 x 90°, about 103°. Past 90° the cosine goes negative.
    const float theta = 1.15f * juce::MathConstants<float>::halfPi * unit (coverOpen);
    const float e = ch * std::cos (theta);

    // While e >= 0 the cover hangs down from the top and shortens as it opens. Once past upright,
    // it rises above the top by 0.45 of |e| and grows by the same amount.
    const float coverY = e >= 0.0f ? a.getY() + 2.0f : a.getY() + 2.0f + 0.45f * e;
    const float coverH = e >= 0.0f ? juce::jmax (e, 4.0f) : 4.0f - 0.45f * e;
    const juce::Rectangle<float> cover (a.getX() - 1.0f, coverY, cw + 6.0f, coverH);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    g.fillRoundedRectangle (cover + P (2.0f, 3.0f), 4.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x66ff3a2au), cover.getTopLeft(), juce::Colour (0x99a3170fu),
                                             cover.getBottomRight(), false));
    g.fillRoundedRectangle (cover, 4.0f);

    g.setColour (juce::Colour (0xccff6a55u));
    g.drawRoundedRectangle (cover, 4.0f, 1.4f);

    // Kept at 4 pixels or less and clamped at 0 on a very short cover.
    const float glintH = juce::jmin (0.3f * cover.getHeight(), 6.0f) - 2.0f;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x47));
    g.fillRoundedRectangle ({ cover.getX() + 6.0f, cover.getY() + 1.0f, juce::jmax (0.0f, cover.getWidth() - 12.0f),
                              juce::jmax (0.0f, glintH) },
                            2.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    g.drawLine (cover.getX() + 8.0f, cover.getBottom() - 4.0f, cover.getX() + 0.4f * cover.getWidth(),
                cover.getY() + 6.0f, 3.0f);

    g.setColour (juce::Colour (0xff8a8b84u));
    // Draws the hinge bar, half the cover's width, centred on the top edge.
    g.fillRoundedRectangle ({ c.x - cw / 4.0f, a.getY() - 0.5f, cw / 2.0f, 5.0f }, 2.0f);
}
} // namespace kvui
