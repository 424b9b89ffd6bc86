#include "ui/specimen/Tube.h"

#include "ui/look/CopyingRenderer.h"
#include "ui/look/DevicePixels.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

#include <algorithm>
#include <cmath>

namespace kvui
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double breathPeriod = 4.6; // seconds: the sprite's breathing, the trickle and the tint

constexpr float minBox = 0.01f; // drawn units
constexpr int maxSpriteBucket = 200; // bubble pictures up to size 20

const juce::Colour washColour { 0xffeaffb0u };
const juce::Colour popColour { 0xfff4ffc0u };
const juce::Colour bubbleFill { 0x1aeaffb0u };
const juce::Colour bubbleRim { 0x593d4a08u };
const juce::Colour bubbleInnerRim { 0x8cf6ffd0u };
const juce::Colour tintColour { 0xffd4ff3au };
const juce::Colour boltGlow { 0xff7dfcffu };
const juce::Colour boltHalo { 0xffb8fbffu };
const juce::Colour electrodeEdge { 0x007dfcffu };

double frac (double x)
{
    return x - std::floor (x);
}

float spriteAspect()
{
    const auto& s = specimenSprite();
    return s.isValid() ? (float) s.getWidth() / (float) s.getHeight() : 0.545f;
}

// Leaves nothing non-finite in what is drawn: an unset or broken liquid draws nothing.
bool drawable (juce::Rectangle<float> r)
{
    return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth())
        && std::isfinite (r.getHeight()) && r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}
} // namespace

// Where the liquid and the specimen are at the tube's current time.
struct Tube::Geometry
{
    float lx, ly, lw, lh;
    float specW, specH;
    float x0, y0; // top-left of the specimen's box

    juce::Rectangle<float> local() const { return { lx, ly, lw, lh }; }
    juce::Point<float> emitter() const { return { x0 + 0.36f * specW, y0 + 0.4f * specH }; }
};

Tube::Geometry Tube::geometry() const
{
    const auto l = liquid - getPosition().toFloat();
    Geometry g;
    g.lx = l.getX();
    g.ly = l.getY();
    g.lw = l.getWidth();
    g.lh = l.getHeight();
    g.specW = 0.96f * g.lw;
    g.specH = g.specW / spriteAspect();

    const auto bob = (float) (5.0 * std::sin (0.52 * now) + 2.0 * std::sin (1.31 * now + 0.7));
    g.x0 = g.lx + g.lw / 2.0f + 1.0f - g.specW / 2.0f;
    g.y0 = g.ly + g.lh / 2.0f + 8.0f + bob - g.specH / 2.0f;
    return g;
}

//==============================================================================
Tube::Tube()
    : Tube (bundle(), specimenSizedFrames())
{
}

Tube::Tube (const SpecimenBundle& b, SpecimenSizedFrames& sized)
    : frames (b)
    , sizedFrames (sized)
{
    setInterceptsMouseClicks (false, false);
    bubbles.reserve ((size_t) maxBubbles);
}

Tube::~Tube() = default;

void Tube::animateOnVBlank (std::function<double()> clockToUse)
{
    vblank.reset();
    clock = std::move (clockToUse);
    setAnimating (true);
}

void Tube::setAnimating (bool shouldAnimate)
{
    if (! shouldAnimate || ! clock)
    {
        vblank.reset();
        return;
    }

    if (vblank == nullptr)
        vblank = std::make_unique<juce::VBlankAttachment> (this,
                                                           [this]
                                                           {
                                                               lastVBlank =
                                                                   juce::Time::getMillisecondCounterHiRes() * 0.001;
                                                               if (clock)
                                                                   tick (clock());
                                                           });
}

float Tube::flash() const
{
    const double t = now - zapTime;

    if (t >= 0.0 && t < 0.08)
        return (float) (t / 0.08);

    if (t >= 0.08 && t < flashSeconds)
        return (float) std::pow (1.0 - (t - 0.08) / 1.02, 1.6);

    return 0.0f;
}

void Tube::spawn (float x, float y, float size)
{
    if ((int) bubbles.size() >= maxBubbles)
        return;

    Bubble b;
    b.x = x;
    b.y = y;
    b.size = size;
    b.speed = 4.0f + 6.0f * rng.nextFloat();
    b.phase = 6.28f * rng.nextFloat();
    b.wobble = 0.6f + 1.6f * rng.nextFloat();
    b.popAge = -1.0f;
    bubbles.push_back (b);
}

void Tube::tick (double timeNow)
{
    if (! std::isfinite (timeNow))
        return;

    const float dt = advanceClock (timeNow);
    chooseFrame();

    const float f = flash();
    const auto geo = geometry();
    spawnBubbles (geo, f, dt);
    moveBubbles (geo, f, dt);
    askForRepaint (geo, f > 0.0f);
}

float Tube::advanceClock (double timeNow)
{
    // Time step: a long pause moves nothing by more than 0.1 s.
    now = timeNow;
    const float dt = lastTick < 0.0 ? 0.0f : (float) juce::jlimit (0.0, 0.1, now - lastTick);
    lastTick = now;

    if (dt > 0.0f)
        smoothedDt = smoothedDt <= 0.0 ? (double) dt : smoothedDt + ((double) dt - smoothedDt) * 0.05;
    return dt;
}

void Tube::chooseFrame()
{
    // When the refresh gives an almost whole number of ticks per frame, a tick that lands
    // near a frame boundary would flicker between neighbours as its timing jitters: push
    // the phase a quarter frame away from the boundary.
    const int n = frames.count;
    if (n <= 0)
        return;

    const double pos = frac (now / frames.loopSeconds) * n;
    const double ratio = smoothedDt > 0.0 ? frames.loopSeconds / (smoothedDt * n) : 0.0;

    if (ratio > 0.9 && std::abs (ratio - std::round (ratio)) < 0.06)
    {
        const double m = frac (pos + phaseNudge);
        if (m < 0.12 || m > 0.88)
            phaseNudge = std::fmod (phaseNudge + 0.25, 1.0);
    }
    else
    {
        phaseNudge = 0.0;
    }

    frame = wrapFrameIndex ((int) std::floor (pos + phaseNudge), n);
}

void Tube::spawnBubbles (const Geometry& geo, float f, float dt)
{
    const auto e = geo.emitter();

    // A burst from the creature every 3 to 9 s.
    if (now > nextBurst)
    {
        nextBurst = now + 3.0 + 6.0 * rng.nextDouble();

        for (int i = 0; i < 4; ++i)
        {
            const float x = e.x + (rng.nextFloat() - 0.5f) * 10.0f;
            const float size = 1.5f + 2.0f * rng.nextFloat();
            spawn (x, e.y, size);
        }
    }

    // A trickle while it breathes out.
    if (std::sin (twoPi * now / breathPeriod) < -0.2)
    {
        trickle += 2.2 * dt;

        while (trickle > 1.0)
        {
            trickle -= 1.0;
            const float x = e.x + (rng.nextFloat() - 0.5f) * 5.0f;
            const float size = 1.2f + 1.8f * rng.nextFloat();
            spawn (x, e.y, size);
        }
    }

    // Rising from the bottom, much more during a flash.
    if ((45.0f * f + 0.9f) * dt > rng.nextFloat())
    {
        const float x = geo.lx + 6.0f + rng.nextFloat() * (geo.lw - 12.0f);
        const float size = 1.5f + rng.nextFloat() * (f > 0.0f ? 4.5f : 3.5f);
        spawn (x, geo.ly + geo.lh - 2.0f, size);
    }
}

void Tube::moveBubbles (const Geometry& geo, float f, float dt)
{
    const float topSpeed = 60.0f * f + 34.0f;

    for (auto& b : bubbles)
    {
        if (b.popAge >= 0.0f)
        {
            b.popAge += dt;
            continue;
        }

        b.speed = juce::jmin (b.speed + (2.0f * b.size + 5.0f) * dt, topSpeed);
        b.phase += (b.wobble + 2.0f) * dt;
        b.x += std::sin (b.phase) * b.wobble * 6.0f * dt;
        b.y -= b.speed * dt;

        if (geo.ly + 3.0f >= b.y - b.size)
            b.popAge = 0.0f;
    }

    bubbles.erase (std::remove_if (bubbles.begin(), bubbles.end(), [] (const Bubble& b) { return b.popAge > 0.3f; }),
                   bubbles.end());
}

void Tube::askForRepaint (const Geometry& geo, bool flashing)
{
    // Once per new frame, on every tick of a flash and on the tick after it (the lightning
    // leaves the liquid), and on every tick when there are no frames.
    if (frames.count > 0 && ! flashing && ! wasFlashing && frame == lastFrame)
        return;

    lastFrame = frame;

    if (flashing || wasFlashing)
        repaint();
    else if (drawable (geo.local()))
        repaint (geo.local().getSmallestIntegerContainer());

    wasFlashing = flashing;
}

//==============================================================================
void Tube::paint (juce::Graphics& g)
{
    const auto geo = geometry();
    const auto l = geo.local();

    if (! drawable (l))
        return;

    const float f = flash();
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int layerW = juce::jmax (1, juce::roundToInt (geo.lw * s));
    const int layerH = juce::jmax (1, juce::roundToInt (geo.lh * s));

    if (! (s > 0.0f) || layerW > maxLayerSide || layerH > maxLayerSide)
        return;

    // Everything inside the liquid goes into one layer at device resolution, in the order
    // specimen, flash wash, bubbles, glass sheen, tint.
    updateGlass (geo, s);

    const auto tint = tintColour.withAlpha ((float) (0.04 + 0.035 * std::sin (twoPi * now / breathPeriod + 0.6)));

    if (overlayTint != tint.getAlpha() || overlay.getWidth() != layerW)
    {
        tubelayer::overlayRow (glassCache, tint, overlay);
        overlayTint = tint.getAlpha();
    }

    layer.setSize (layerW, layerH);

    const auto picture = placeSpecimen (geo, f, s);

    juce::PixelARGB wash (0, 0, 0, 0);
    if (f > 0.0f)
        wash = washColour.withAlpha ((0.25f + 0.45f * rng.nextFloat()) * f * 0.55f).getPixelARGB();

    drawBubbles (geo, s);

    // Where the renderer will put the layer's top left pixel, counted from the tube's.
    const float tubeX = s * (float) getX(), tubeY = s * (float) getY();
    const juce::Rectangle<int> layerArea (devicePosition (s * geo.lx + tubeX) - devicePosition (tubeX),
                                          devicePosition (s * geo.ly + tubeY) - devicePosition (tubeY), layerW, layerH);
    const bool overBehind = isOpaque() && takeBehind (s, layerArea);
    layer.compose (picture, specimenMap, wash, overlay, overBehind ? liquidBehind : juce::Image());
    markOpaque (layer.picture(), overBehind);

    const juce::Rectangle<int> liquidClip (juce::roundToInt (geo.lx), juce::roundToInt (geo.ly),
                                           juce::roundToInt (geo.lw), juce::roundToInt (geo.lh));
    if (overBehind)
        drawBehindOutside (g, liquidClip, s);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (liquidClip);
        // One device pixel per layer pixel: the framework blits it untransformed.
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (layer.picture(), juce::AffineTransform::scale (1.0f / s).translated (geo.lx, geo.ly));
    }

    // The lightning may leave the liquid.
    if (f > 0.0f)
        paintLightning (g, geo, f);
}

void Tube::setBehind (Behind pixels)
{
    behind = std::move (pixels);
    setOpaque (behind != nullptr);
    behindScale = 0.0f; // taken again at the next paint
    behindPicture = {};
    liquidBehind = {};
    repaint();
}

bool Tube::takeBehind (float s, juce::Rectangle<int> layerArea)
{
    if (sameDeviceScale (s, behindScale) && behindBounds == getBounds() && behindLayerArea == layerArea)
        return liquidBehind.isValid();

    behindScale = s;
    behindBounds = getBounds();
    behindLayerArea = layerArea;
    behindPicture = {};
    liquidBehind = {};

    const auto pixels = behind ? behind (s) : juce::Image();
    if (pixels.isNull() || pixels.getWidth() < juce::roundToInt ((float) getWidth() * s)
        || pixels.getHeight() < juce::roundToInt ((float) getHeight() * s) || ! pixels.getBounds().contains (layerArea))
        return false;

    // An ARGB copy (the framework's own conversion of each pixel): copied to the window as it
    // is, and the part under the layer composed over.
    behindPicture = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), false);
    {
        juce::Graphics g (behindPicture);
        g.drawImageAt (pixels, 0, 0);
    }
    markOpaque (behindPicture);
    liquidBehind = behindPicture.getClippedImage (layerArea);
    return true;
}

void Tube::drawBehindOutside (juce::Graphics& g, juce::Rectangle<int> liquidClip, float s) const
{
    // Inside the liquid the layer covers every pixel: the pixels behind are copied only around
    // it, and along its edges, where a rounded place may leave a pixel to them (a margin of a
    // device pixel and a unit's rounding).
    const juce::Graphics::ScopedSaveState saved (g);
    g.excludeClipRegion (liquidClip.reduced (1 + (int) std::ceil (1.0f / s)));
    if (g.isClipEmpty())
        return;

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (behindPicture, juce::AffineTransform::scale (1.0f / s));
}

juce::Image Tube::placeSpecimen (const Geometry& geo, float f, float s)
{
    const float m = geo.specW * (float) frames.margin / (float) SpecimenBundle::marginUnits;
    specimenMap.rowSpans = nullptr;

    juce::Image picture;

    if (frames.count > 0)
        picture = sizedFrames.get (frame, juce::roundToInt (s * juce::jmax (0.0f, geo.specW + 2.0f * m)),
                                   juce::roundToInt (s * juce::jmax (0.0f, geo.specH + 2.0f * m)));

    const bool isFrame = picture.isValid();

    if (! isFrame)
        picture = specimenSprite();

    // The drawn box: a frame covers the specimen grown by its margin; the sprite its box.
    const auto box = isFrame ? juce::Rectangle<float> (geo.x0 - m, geo.y0 - m, juce::jmax (0.0f, geo.specW + 2.0f * m),
                                                       juce::jmax (0.0f, geo.specH + 2.0f * m))
                             : juce::Rectangle<float> (geo.x0, geo.y0, geo.specW, geo.specH);

    // A box too small to see (the liquid not set yet) draws nothing: rows per unit would
    // grow without bound.
    if (! picture.isValid() || box.getWidth() < minBox || box.getHeight() < minBox)
        return {};

    if (picture.getFormat() != juce::Image::ARGB)
        picture = picture.convertedToFormat (juce::Image::ARGB);

    // The visible extent of each picture row, found once per frame and size.
    if (isFrame)
    {
        const juce::Point<int> size (picture.getWidth(), picture.getHeight());

        if (size != spansSize || (int) frameSpans.size() != frames.count)
        {
            frameSpans.assign ((size_t) frames.count, {});
            spansSize = size;
        }

        auto& spans = frameSpans[(size_t) wrapFrameIndex (frame, frames.count)];
        if (spans.empty())
            tubelayer::findRowSpans (picture, spans);
        specimenMap.rowSpans = &spans;
    }
    else
    {
        if ((int) spriteSpans.size() != picture.getHeight())
            tubelayer::findRowSpans (picture, spriteSpans);
        specimenMap.rowSpans = &spriteSpans;
    }

    const int iw = picture.getWidth();
    const int ih = picture.getHeight();
    const float q = (float) ih / box.getHeight(); // picture rows per drawn unit
    const float columns = (float) iw / box.getWidth(); // picture columns per drawn unit

    // The sprite breathes; every picture leans slowly about the specimen's foot.
    const float breath = isFrame ? 0.0f : (float) std::sin (twoPi * now / breathPeriod);
    const float px = geo.x0 + 0.45f * geo.specW;
    const auto pose =
        juce::AffineTransform::scale (1.0f + 0.016f * breath, 1.0f + 0.022f * breath, px, geo.y0 + 0.25f * geo.specH)
            .rotated ((float) (0.03 * std::sin (0.37 * now)), px, geo.y0 + geo.specH);

    // Layer pixel centre -> liquid -> unposed box -> picture (before the strip shifts).
    specimenMap.layerToPicture =
        juce::AffineTransform::scale (1.0f / s)
            .translated (geo.lx, geo.ly)
            .followedBy (pose.inverted())
            .followedBy (juce::AffineTransform::translation (-box.getX(), -box.getY()).scaled (columns, q));

    // Horizontal strips: one for a calm frame; thin, swaying and torn ones for the sprite
    // and during a flash.
    const float swayWeight = isFrame ? 0.0f : 1.0f;
    const bool jitter = f > 0.0f;
    const float step = (isFrame && ! jitter) ? box.getHeight() : 3.0f;
    const auto phase = (float) (1.6 * std::sin (0.43 * now) + 0.7 * std::sin (0.91 * now + 1.0));
    const auto t = (float) now;

    specimenMap.stripRows = step >= box.getHeight() ? 0.0f : step * q;
    specimenMap.shifts.clear();

    for (float y = 0.0f; y < box.getHeight(); y += step)
    {
        const float fy = y / box.getHeight();
        const float w = juce::jlimit (0.0f, 1.0f, 2.0f * (fy - 0.35f)) * swayWeight;

        float offset =
            3.2f * w * w * std::sin (1.7f * t - 9.0f * fy) + phase + 1.1f * w * std::sin (2.9f * t - 17.0f * fy);

        if (jitter)
            offset += (3.5f * std::sin (38.0f * t + 22.0f * fy) + 1.2f * (rng.nextFloat() - 0.5f)) * f;

        specimenMap.shifts.push_back (offset * columns);
    }

    return picture;
}

void Tube::drawBubbles (const Geometry& geo, float s)
{
    std::unique_ptr<juce::Graphics> canvas; // only for bubbles without a picture

    for (const auto& b : bubbles)
    {
        if (b.popAge < 0.0f)
        {
            if (const auto& sprite = bubbleSprite (b.size, s); sprite.isValid())
            {
                const float k = 1.0f + 0.12f * std::sin (2.0f * b.phase);
                layer.stamp (sprite, { (b.x - geo.lx) * s, (b.y - geo.ly) * s }, k, 1.0f / k);
                continue;
            }
        }

        const auto area =
            ((bubbleBounds (b, geo.ly) - juce::Point<float> (geo.lx, geo.ly)) * s).getSmallestIntegerContainer();
        auto& image = layer.bubbleCanvas (area.expanded (1));

        if (canvas == nullptr)
        {
            canvas = std::make_unique<juce::Graphics> (image);
            canvas->addTransform (juce::AffineTransform::translation (-geo.lx, -geo.ly).scaled (s));
        }

        drawBubble (*canvas, b, geo.ly);
    }
}

// Everything drawBubble may touch, stroke and smoothing included.
juce::Rectangle<float> Tube::bubbleBounds (const Bubble& b, float liquidTop) const
{
    const float extent = b.popAge >= 0.0f ? b.size * 5.0f : b.size * 2.5f;
    const float y = b.popAge >= 0.0f ? liquidTop + 4.0f : b.y;
    return juce::Rectangle<float> (extent + 2.0f, extent + 2.0f).withCentre ({ b.x, y });
}

// A rising bubble (squashed as it wobbles) or the ring of one that popped at the surface.
void Tube::drawBubble (juce::Graphics& g, const Bubble& b, float liquidTop) const
{
    if (b.popAge >= 0.0f)
    {
        const float p = b.popAge / 0.3f;
        g.setColour (popColour.withAlpha ((1.0f - p) * 0.6f));
        g.drawEllipse (juce::Rectangle<float> (b.size * (2.0f + 3.0f * p), b.size * (1.0f + 1.2f * p))
                           .withCentre ({ b.x, liquidTop + 4.0f }),
                       0.8f);
        return;
    }

    const float k = 1.0f + 0.12f * std::sin (2.0f * b.phase);
    const auto body = juce::Rectangle<float> (2.0f * b.size * k, 2.0f * b.size / k).withCentre ({ b.x, b.y });

    g.setColour (bubbleFill);
    g.fillEllipse (body);
    g.setColour (bubbleRim);
    g.drawEllipse (body, 0.7f);
    g.setColour (bubbleInnerRim);
    g.drawEllipse (body.reduced (0.6f), 0.6f);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.fillEllipse (juce::Rectangle<float> (0.55f * b.size, 0.45f * b.size)
                       .withCentre ({ b.x - 0.35f * b.size, b.y - 0.4f * b.size }));
}

// A rising bubble drawn once per size (to a tenth of a unit) and device scale; stamping it
// squashed costs a fraction of drawing its ellipses. Null for sizes out of range.
const juce::Image& Tube::bubbleSprite (float size, float s)
{
    static const juce::Image none;
    const int bucket = juce::roundToInt (size * 10.0f);

    if (! std::isfinite (size) || bucket < 1 || bucket > maxSpriteBucket)
        return none;

    if (! sameDeviceScale (s, spriteScale) || sprites.empty())
    {
        sprites.assign ((size_t) maxSpriteBucket + 1, juce::Image());
        spriteScale = s;
    }

    auto& sprite = sprites[(size_t) bucket];

    if (sprite.isNull())
    {
        const float exact = (float) bucket / 10.0f;
        const int side = (int) std::ceil ((2.0f * exact + 2.0f) * s) + 2;
        sprite = juce::Image (juce::Image::ARGB, side, side, true);

        juce::Graphics sg (sprite);
        sg.addTransform (juce::AffineTransform::scale (s).translated ((float) side * 0.5f, (float) side * 0.5f));
        drawBubble (sg, { 0.0f, 0.0f, exact, 0.0f, 0.0f, 0.0f, -1.0f }, 0.0f);
    }

    return sprite;
}

void Tube::updateGlass (const Geometry& geo, float s)
{
    const auto l = geo.local();

    if (glassCache.isValid() && sameDeviceScale (s, glassScale) && glassArea == l)
        return;

    glassScale = s;
    glassArea = l;
    glassCache = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (geo.lw * s)),
                              juce::jmax (1, juce::roundToInt (geo.lh * s)), true);
    overlayTint = -1;

    juce::Graphics ig (glassCache);
    ig.addTransform (juce::AffineTransform::translation (-geo.lx, -geo.ly).scaled (s));

    // A soft highlight down the left and a shade on the right: light from the left.
    juce::ColourGradient sheen (juce::Colours::transparentWhite, geo.lx + 0.08f * geo.lw, geo.ly,
                                juce::Colours::transparentWhite, geo.lx + 0.32f * geo.lw, geo.ly, false);
    sheen.addColour (0.45, juce::Colour (0x1affffffu));
    ig.setGradientFill (sheen);
    ig.fillRect (l);

    const float shadeX = geo.lx + 0.78f * geo.lw;
    ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, shadeX, geo.ly,
                                              juce::Colour (0x24000000u), geo.lx + geo.lw, geo.ly, false));
    ig.fillRect (juce::Rectangle<float> (shadeX, geo.ly, juce::jmax (0.0f, geo.lw - 0.78f * geo.lw), geo.lh));
}

void Tube::paintLightning (juce::Graphics& g, const Geometry& geo, float f)
{
    const float yt = geo.ly - 2.0f;
    const float yb = geo.ly + geo.lh + 2.0f;
    const int attempts = (int) (4.0f * f) + 2;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (rng.nextFloat() > 0.35f + 0.65f * f)
            continue;

        // The main bolt, electrode to electrode, bowing sideways.
        const juce::Point<float> p0 (geo.lx + geo.lw * (0.2f + 0.6f * rng.nextFloat()), yt);
        const juce::Point<float> p1 (geo.lx + geo.lw * (0.2f + 0.6f * rng.nextFloat()), yb);
        jagged (bolt, p0, p1, 14, 0.35f * geo.lw);
        strokeBolt (g, bolt, f);

        // A branch off its upper third into the liquid.
        const float bx = geo.lx + geo.lw * rng.nextFloat();
        const juce::Point<float> end (bx, geo.ly + geo.lh * (0.3f + 0.4f * rng.nextFloat()));
        jagged (branch, p0 + (p1 - p0) * 0.3f, end, 6, 10.0f);
        strokeBolt (g, branch, 0.7f * f);
    }

    // The electrodes glow at the liquid's top and bottom.
    const float cx = geo.lx + geo.lw / 2.0f;

    for (const float cy : { geo.ly, geo.ly + geo.lh })
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.9f * f), cx, cy, electrodeEdge,
                                                 cx + 36.0f, cy, true));
        g.fillEllipse (juce::Rectangle<float> (72.0f, 30.0f).withCentre ({ cx, cy }));
    }
}

// A line from `from` to `to` in `segments` pieces, each inner point pushed sideways by up
// to `amplitude` (most in the middle), at random.
void Tube::jagged (juce::Path& path, juce::Point<float> from, juce::Point<float> to, int segments, float amplitude)
{
    const auto d = to - from;
    const auto normal = juce::Point<float> (-d.y, d.x) / juce::jmax (1.0f, d.getDistanceFromOrigin());

    path.clear();
    path.startNewSubPath (from);

    for (int i = 1; i < segments; ++i)
    {
        const float a = (float) i / (float) segments;
        const float bow = (2.0f * rng.nextFloat() - 1.0f) * amplitude * std::sin (juce::MathConstants<float>::pi * a);
        path.lineTo (from + d * a + normal * bow);
    }

    path.lineTo (to);
}

void Tube::strokeBolt (juce::Graphics& g, const juce::Path& path, float a)
{
    const struct
    {
        float thickness;
        juce::Colour colour;
    } passes[] = { { 11.0f, boltGlow.withAlpha (0.12f * a) },
                   { 4.5f, boltHalo.withAlpha (0.35f * a) },
                   { 1.6f, zap.withAlpha (a) } };

    for (const auto& p : passes)
    {
        g.setColour (p.colour);
        g.strokePath (path,
                      juce::PathStrokeType (p.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
} // namespace kvui
