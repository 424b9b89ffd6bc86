// The specimen tube: its clock, bubbles, flash and repaint rule driven with synthetic
// times, and what its paint leaves on the picture.

#include <gtest/gtest.h>

#include "../engine/AllocationCounter.h"
#include "ui/look/DevicePixels.h"
#include "ui/specimen/Tube.h"
#include "SpecimenTestSupport.h"
#include "UiTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
// The tube as it sits on the canvas: its box and the liquid inside it.
const juce::Rectangle<int> tubeBox { 925, 92, 200, 362 };
const juce::Rectangle<float> liquidArea { 955.0f, 125.0f, 140.0f, 295.0f };
const juce::Rectangle<float> localLiquid { 30.0f, 33.0f, 140.0f, 295.0f };

void place (kvui::Tube& t)
{
    t.setBounds (tubeBox);
    t.liquid = liquidArea;
    t.rng.setSeed (1234);
}

// Records the tube's repaint requests (installed as its cached image, which the framework
// asks to invalidate before it repaints).
struct RepaintLog : juce::CachedComponentImage
{
    int whole = 0;
    std::vector<juce::Rectangle<int>> areas;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++whole;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& a) override
    {
        areas.push_back (a);
        return false;
    }
    void releaseResources() override {}

    int total() const { return whole + (int) areas.size(); }
};

RepaintLog& logRepaints (kvui::Tube& t)
{
    auto* log = new RepaintLog();
    t.setCachedComponentImage (log);
    t.setVisible (true);
    log->whole = 0; // showing it repainted it
    log->areas.clear();
    return *log;
}

double frac (double x)
{
    return x - std::floor (x);
}

// Pixels of the picture inside the liquid that are mostly opaque: the specimen.
int solidPixels (const juce::Image& img, float scale)
{
    int n = 0;
    const auto area = (localLiquid * scale).toNearestInt();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += img.getPixelAt (x, y).getAlpha() > 160;
    return n;
}

struct Tube : ::testing::Test
{
    Tube() { place (tube); }
    kvui::Tube tube;
};
} // namespace

//==============================================================================
TEST_F (Tube, FirstTickMovesNothingAndBurstsOnlyAfterThreeSeconds)
{
    tube.tick (2.0);
    EXPECT_EQ (tube.now, 2.0);
    EXPECT_TRUE (tube.getBubbles().empty()) << "no burst before 3 s, nothing rises with dt = 0";
    EXPECT_EQ (tube.getNextBurst(), 3.0);
    EXPECT_EQ (tube.getSmoothedDt(), 0.0);

    kvui::Tube late;
    place (late);
    late.tick (5.0);
    const auto& bubbles = late.getBubbles();
    ASSERT_EQ (bubbles.size(), 4u) << "one burst from the creature";
    EXPECT_GE (late.getNextBurst(), 8.0);
    EXPECT_LT (late.getNextBurst(), 14.0);

    for (const auto& b : bubbles)
    {
        EXPECT_EQ (b.y, bubbles[0].y) << "all from the emitter, not moved yet";
        EXPECT_NEAR (b.x, bubbles[0].x, 10.0f);
        EXPECT_TRUE (localLiquid.contains (b.x, b.y));
        EXPECT_GE (b.size, 1.5f);
        EXPECT_LT (b.size, 3.5f);
        EXPECT_EQ (b.popAge, -1.0f);
    }
}

TEST_F (Tube, NeverHoldsMoreThanNinetyOneBubbles)
{
    for (int i = 0; i < 120; ++i)
        tube.spawn (100.0f, 300.0f, 2.0f);
    EXPECT_EQ (tube.getBubbles().size(), 91u);

    tube.tick (5.0); // a burst: adds none
    EXPECT_EQ (tube.getBubbles().size(), 91u);

    // A flash showers bubbles from the bottom; the cap holds.
    tube.zapTime = 5.0;
    for (int i = 1; i < 120; ++i)
        tube.tick (5.0 + i / 60.0);
    EXPECT_LE (tube.getBubbles().size(), 91u);
}

TEST_F (Tube, ALongPauseAdvancesBubblesByAtMostATenthOfASecond)
{
    tube.tick (0.0);
    for (int i = 0; i < 5; ++i)
        tube.spawn (60.0f + 20.0f * (float) i, 300.0f, 3.0f);
    tube.tick (1.0); // dt clamped to 0.1
    EXPECT_FLOAT_EQ ((float) tube.getSmoothedDt(), 0.1f);

    const auto before = tube.getBubbles();
    ASSERT_EQ (before.size(), 5u);
    tube.tick (6.0); // five seconds later

    const auto& after = tube.getBubbles();
    ASSERT_GE (after.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        const float rise = before[i].y - after[i].y;
        EXPECT_GT (rise, 0.0f);
        EXPECT_LE (rise, 34.0f * 0.1f + 1.0e-4f) << "top speed 34 px/s for at most 0.1 s";
        EXPECT_LE (std::abs (after[i].x - before[i].x), 2.2f * 6.0f * 0.1f + 1.0e-4f);
        EXPECT_EQ (after[i].popAge, -1.0f);
    }
}

TEST_F (Tube, ABubblePopsAtTheSurfaceShowsItsRingForATenthsAndIsGone)
{
    tube.tick (0.0);
    tube.spawn (100.0f, localLiquid.getBottom() - 2.0f, 3.0f);
    const auto mine = tube.getBubbles()[0];

    // Bubbles made by the tube itself have random sizes and come after this one.
    auto isMine = [&] { return ! tube.getBubbles().empty() && tube.getBubbles()[0].size == mine.size; };

    double popped = -1.0, gone = -1.0;
    float lastRisingY = 0.0f;
    for (int i = 1; i < 60 * 30 && gone < 0.0; ++i)
    {
        const double t = i / 60.0;
        tube.tick (t);

        if (! isMine())
        {
            gone = t;
            break;
        }
        const auto& b = tube.getBubbles()[0];
        if (b.popAge < 0.0f)
            lastRisingY = b.y;
        else if (popped < 0.0)
        {
            popped = t;
            EXPECT_LE (b.y - b.size, localLiquid.getY() + 3.0f) << "its top reached the surface";
            EXPECT_GT (lastRisingY - b.size, localLiquid.getY() + 3.0f) << "and not a tick earlier";
        }
    }

    ASSERT_GT (popped, 0.0) << "the bubble reached the surface";
    ASSERT_GT (gone, popped);
    EXPECT_NEAR (gone - popped, 0.3, 1.5 / 60.0) << "the ring stays 0.3 s";
}

//==============================================================================
// At 60 Hz the shipped loop has about two refreshes per frame: a tick near a frame
// boundary is pushed a quarter frame away, so jitter cannot flicker between neighbours.
TEST_F (Tube, PhaseNudgeKeepsTicksAwayFromFrameBoundariesAt60Hz)
{
    const auto& b = tube.getBundle();
    ASSERT_EQ (b.count, 178);

    for (const double jitter : { 0.0, 0.0015 })
    {
        SCOPED_TRACE (jitter);
        kvui::Tube t;
        place (t);
        juce::Random timing (99);
        int nudges = 0, previous = -1;
        double lastNudge = 0.0;

        for (int k = 0; k < 60 * 12; ++k)
        {
            const double now = 100.0 + k / 60.0 + jitter * (2.0 * timing.nextDouble() - 1.0);
            t.tick (now);

            const double pos = frac (now / b.loopSeconds) * b.count;
            const double m = frac (pos + t.getPhaseNudge());
            EXPECT_EQ (t.getFrame(), (int) std::floor (pos + t.getPhaseNudge()) % b.count);

            if (k > 60) // once the tick period has settled
            {
                EXPECT_GE (m, 0.12 - 1e-9) << "tick " << k;
                EXPECT_LE (m, 0.88 + 1e-9) << "tick " << k;
                const int step = (t.getFrame() - previous + b.count) % b.count;
                EXPECT_TRUE (step == 0 || step == 1) << "tick " << k << " steps " << step << " frames";
            }

            nudges += t.getPhaseNudge() != lastNudge;
            lastNudge = t.getPhaseNudge();
            previous = t.getFrame();
        }
        EXPECT_GT (nudges, 0);
    }
}

TEST_F (Tube, NoPhaseNudgeAt50Hz)
{
    const auto& b = tube.getBundle();
    for (int k = 0; k < 50 * 12; ++k)
    {
        const double now = 100.0 + k / 50.0;
        tube.tick (now);
        ASSERT_EQ (tube.getPhaseNudge(), 0.0) << "tick " << k;
        EXPECT_EQ (tube.getFrame(), (int) std::floor (frac (now / b.loopSeconds) * b.count));
    }
}

//==============================================================================
TEST_F (Tube, FlashRisesInEightyMillisecondsAndFadesByOnePointOne)
{
    tube.zapTime = 10.0;
    const struct
    {
        double t;
        float flash;
    } table[] = {
        { 9.99, 0.0f },    { 10.0, 0.0f }, { 10.04, 0.5f }, { 10.08, 1.0f }, { 10.59, (float) std::pow (0.5, 1.6) },
        { 11.0999, 0.0f }, { 11.1, 0.0f }, { 50.0, 0.0f }
    };

    for (const auto& row : table)
    {
        tube.tick (row.t);
        EXPECT_NEAR (tube.flash(), row.flash, 2e-3f) << "at " << row.t;
    }
}

// One repaint per new frame (of the liquid only), every tick of a flash and the tick
// after it (whole tube: the lightning leaves the liquid), and nothing in between.
TEST_F (Tube, RepaintsOncePerFrameAndOnEveryTickOfAFlash)
{
    auto& log = logRepaints (tube);

    tube.tick (100.0);
    ASSERT_EQ (log.areas.size(), 1u);
    EXPECT_EQ (log.areas[0], localLiquid.getSmallestIntegerContainer());
    EXPECT_EQ (log.whole, 0);

    // 60 Hz for a second: about 30 frames, each asking once.
    int frames = 0, last = tube.getFrame();
    for (int k = 1; k <= 60; ++k)
    {
        tube.tick (100.0 + k / 60.0);
        frames += tube.getFrame() != last;
        last = tube.getFrame();
    }
    EXPECT_EQ ((int) log.areas.size(), 1 + frames);
    EXPECT_NEAR (frames, 30, 2);
    EXPECT_EQ (log.whole, 0);

    tube.tick (101.0); // the same time again: same frame, nothing
    EXPECT_EQ (log.total(), 1 + frames);

    // A flash: every tick until 1.1 s, then exactly one more.
    tube.zapTime = 101.0;
    log.whole = 0;
    log.areas.clear();
    int flashTicks = 0;
    for (int k = 1; k <= 90; ++k)
    {
        tube.tick (101.0 + k / 60.0);
        flashTicks += tube.flash() > 0.0f;
    }
    EXPECT_NEAR (flashTicks, 66, 1);
    EXPECT_EQ (log.whole, flashTicks + 1);
}

TEST_F (Tube, WithoutFramesEveryTickRepaints)
{
    const juce::MemoryBlock nothing;
    const kvui::SpecimenBundle empty (nothing.getData(), 0);
    kvui::SpecimenFrameCache cache (empty);
    kvui::SpecimenSizedFrames sized (empty, cache);
    kvui::Tube still (empty, sized);
    place (still);
    auto& log = logRepaints (still);

    for (int k = 0; k < 10; ++k)
        still.tick (100.0 + k / 60.0);
    EXPECT_EQ (log.total(), 10);
    EXPECT_EQ (still.getFrame(), 0);
}

// The tube animates for as long as the window is open: a tick allocates nothing, bursts,
// flashes and all.
TEST_F (Tube, TicksDoNotAllocate)
{
    tube.setVisible (false);
    tube.tick (100.0);
    tube.zapTime = 103.0;

    kvtest::AllocationScope scope;
    for (int k = 1; k < 60 * 10; ++k)
        tube.tick (100.0 + k / 60.0);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_FALSE (tube.getBubbles().empty());
}

TEST_F (Tube, NonFiniteTimesAreIgnored)
{
    tube.tick (100.0);
    tube.tick (100.5);
    const auto bubbles = tube.getBubbles().size();

    for (const double t : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity() })
        tube.tick (t);

    EXPECT_EQ (tube.now, 100.5);
    EXPECT_EQ (tube.getBubbles().size(), bubbles);
    tube.tick (100.6);
    EXPECT_TRUE (std::isfinite (tube.getSmoothedDt()));
    EXPECT_GE (tube.getFrame(), 0);
    EXPECT_LT (tube.getFrame(), tube.getBundle().count);
}

//==============================================================================
TEST_F (Tube, PaintsTheSpecimenInsideTheLiquidOnly)
{
    tube.tick (100.0);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto img = uitest::paintAt (tube, scale);
        EXPECT_GT (solidPixels (img, scale), 1000 * scale * scale) << "the specimen is drawn";
        EXPECT_GT (uitest::pixelAt (img, scale, 40.0f, 300.0f).getAlpha(), 0) << "the liquid is tinted";
        EXPECT_EQ (uitest::pixelAt (img, scale, 10.0f, 10.0f).getAlpha(), 0) << "nothing outside the liquid";
        EXPECT_EQ (uitest::pixelAt (img, scale, 100.0f, 30.0f).getAlpha(), 0);
        EXPECT_EQ (uitest::pixelAt (img, scale, 185.0f, 200.0f).getAlpha(), 0);
    }
}

// Every pixel the tube leaves is a valid premultiplied pixel, and away from the specimen
// the liquid is only lightly tinted: the tube lays glass over what is behind it.
TEST_F (Tube, PaintsValidPixelsAndOnlyATintAwayFromTheSpecimen)
{
    for (const bool flashing : { false, true })
    {
        kvui::Tube t;
        place (t);
        t.zapTime = flashing ? 100.0 : -10.0;
        for (int k = 0; k < 30; ++k)
            t.tick (100.0 + k / 60.0);

        for (const float scale : { 1.0f, 2.0f, 1.37f })
        {
            SCOPED_TRACE (testing::Message() << (flashing ? "flash" : "calm") << " at " << scale);
            const auto img = uitest::paintAt (t, scale);
            for (int y = 0; y < img.getHeight(); ++y)
                for (int x = 0; x < img.getWidth(); ++x)
                {
                    const auto p = spectest::storedPixel (img, x, y);
                    ASSERT_LE (juce::jmax (p.r, p.g, p.b), p.a) << x << ", " << y;
                }

            if (! flashing)
            {
                EXPECT_LT (uitest::pixelAt (img, scale, 160.0f, 40.0f).getAlpha(), 40) << "glass and tint only";
            }
        }
    }
}

// A bubble changes the picture around itself and nowhere else, drawn from its stored
// picture or, for sizes beyond those, by the framework.
TEST_F (Tube, ABubbleIsDrawnWhereItIs)
{
    for (const float size : { 3.0f, 25.0f })
    {
        SCOPED_TRACE (size);
        kvui::Tube t;
        place (t);
        t.tick (2.0); // no burst yet, no bubbles
        ASSERT_TRUE (t.getBubbles().empty());
        const auto before = uitest::paintAt (t, 2.0f);
        t.spawn (100.0f, 250.0f, size);
        const auto after = uitest::paintAt (t, 2.0f);

        int changed = 0;
        juce::Rectangle<int> where;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (spectest::storedPixel (before, x, y) != spectest::storedPixel (after, x, y))
                {
                    ++changed;
                    where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
                }

        EXPECT_GT (changed, 20);
        const auto expected =
            juce::Rectangle<float> (2.4f * size + 2.0f, 2.4f * size + 2.0f).withCentre ({ 100.0f, 250.0f }) * 2.0f;
        EXPECT_TRUE (expected.contains (where.toFloat())) << where.toString() << " outside " << expected.toString();
        // Its highlight: white, up and to the left of its centre.
        EXPECT_GT (uitest::pixelAt (after, 2.0f, 100.0f - 0.35f * size, 250.0f - 0.4f * size).getBrightness(),
                   uitest::pixelAt (before, 2.0f, 100.0f - 0.35f * size, 250.0f - 0.4f * size).getBrightness() + 0.05f);
    }
}

TEST_F (Tube, FlashDrawsLightningBeyondTheLiquid)
{
    tube.zapTime = 100.0;
    tube.tick (100.1);
    ASSERT_GT (tube.flash(), 0.9f);

    const auto img = uitest::paintAt (tube, 1.0f);
    // The electrode glows at the liquid's top and bottom centre.
    EXPECT_GT (uitest::pixelAt (img, 1.0f, 100.0f, 25.0f).getAlpha(), 100);
    EXPECT_GT (uitest::pixelAt (img, 1.0f, 100.0f, 335.0f).getAlpha(), 100);
}

TEST_F (Tube, FallsBackToTheStillSpriteWithoutFrames)
{
    // A bundle whose only frame does not decode, and one with no frames at all.
    const auto broken = spectest::bundle (
        { { spectest::png (spectest::grey (4, 2, 90)), spectest::png (spectest::grey (5, 2, 255)) } });
    const juce::MemoryBlock nothing;

    for (const auto* bytes : { &broken, &nothing })
    {
        const kvui::SpecimenBundle b (bytes->getData(), (int) bytes->getSize());
        kvui::SpecimenFrameCache cache (b);
        kvui::SpecimenSizedFrames sized (b, cache);
        kvui::Tube still (b, sized);
        place (still);
        still.tick (100.0);

        const auto img = uitest::paintAt (still, 1.0f);
        EXPECT_GT (solidPixels (img, 1.0f), 1000) << "the sprite is drawn";
    }
}

TEST_F (Tube, DrawsNothingUntilTheLiquidIsSet)
{
    const auto painted = [] (const juce::Image& img)
    {
        int n = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                n += img.getPixelAt (x, y).getAlpha() > 0;
        return n;
    };

    // Unset or broken: nothing at all, even during a flash.
    for (const auto liquid :
         { juce::Rectangle<float>(), juce::Rectangle<float> (955.0f, 125.0f, 0.0f, 295.0f),
           juce::Rectangle<float> (955.0f, 125.0f, 140.0f, 0.0f),
           juce::Rectangle<float> (std::numeric_limits<float>::quiet_NaN(), 125.0f, 140.0f, 295.0f) })
    {
        SCOPED_TRACE (liquid.toString());
        kvui::Tube t;
        t.setBounds (tubeBox);
        t.liquid = liquid;
        t.zapTime = 100.0;
        t.tick (100.0);
        t.tick (100.2);

        for (const float scale : { 1.0f, 2.0f })
            EXPECT_EQ (painted (uitest::paintAt (t, scale)), 0);
    }

    // A sliver of liquid holds no specimen (its box would be far below a pixel).
    tube.liquid = liquidArea.withWidth (1.0e-6f);
    tube.tick (100.0);
    EXPECT_EQ (painted (uitest::paintAt (tube, 2.0f)), 0);

    kvui::Tube empty;
    empty.tick (100.0);
    EXPECT_EQ (painted (uitest::paintAt (empty, 1.0f)), 0) << "a tube of size 0";
}

// The sheen is rendered once per device scale and liquid rectangle. A sheen kept at a
// slightly different scale would be resampled on every paint: any change makes it anew.
TEST_F (Tube, GlassSheenIsRebuiltOnlyWhenTheDeviceScaleMoves)
{
    tube.tick (100.0);

    const auto glassAt = [this] (float scale)
    {
        uitest::paintAt (tube, scale);
        return tube.getGlassCache();
    };

    const auto one = glassAt (1.0f);
    ASSERT_TRUE (one.isValid());
    EXPECT_EQ (one.getBounds(), juce::Rectangle<int> (0, 0, 140, 295));
    EXPECT_EQ (glassAt (1.0f).getPixelData(), one.getPixelData()) << "the same scale keeps it";
    EXPECT_NE (glassAt (1.005f).getPixelData(), one.getPixelData()) << "a scale 0.5 % away does not";

    const auto moved = glassAt (1.02f);
    EXPECT_NE (moved.getPixelData(), one.getPixelData());
    EXPECT_EQ (moved.getBounds(), juce::Rectangle<int> (0, 0, 143, 301));

    const auto two = glassAt (2.0f);
    EXPECT_EQ (two.getBounds(), juce::Rectangle<int> (0, 0, 280, 590));
    EXPECT_EQ (glassAt (2.0f).getPixelData(), two.getPixelData());

    tube.liquid = liquidArea.withTrimmedTop (10.0f);
    EXPECT_NE (glassAt (2.0f).getPixelData(), two.getPixelData()) << "a new liquid rectangle";
}

namespace
{
// A panel under the tube, as the editor's canvas: an opaque backdrop at the device scale in
// which no two neighbouring pixels are alike, so that pixels taken one off show.
struct Panel : juce::Component
{
    juce::Image backdrop;
    float scale = 0.0f;

    void paint (juce::Graphics& g) override
    {
        const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (! kvui::sameDeviceScale (s, scale))
        {
            scale = s;
            backdrop = juce::Image (juce::Image::RGB, juce::roundToInt ((float) getWidth() * s),
                                    juce::roundToInt ((float) getHeight() * s), false);
            for (int y = 0; y < backdrop.getHeight(); ++y)
                for (int x = 0; x < backdrop.getWidth(); ++x)
                    backdrop.setPixelAt (x, y,
                                         juce::Colour ((juce::uint8) (x * 37 + y * 11), (juce::uint8) (x * 5 + y * 53),
                                                       (juce::uint8) (x * y + 91)));
        }
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));
    }

    // The backdrop's pixels behind `area` from the device pixel where its corner lands, and
    // `short` fewer columns than it needs.
    juce::Image behind (juce::Rectangle<int> area, float s, int shortBy = 0)
    {
        const auto p = juce::Point<float> ((float) area.getX() * s, (float) area.getY() * s);
        const auto w = juce::roundToInt ((float) area.getWidth() * s) - shortBy;
        juce::Image pixels (juce::Image::RGB, juce::jmax (1, w), juce::roundToInt ((float) area.getHeight() * s),
                            false);
        juce::Graphics g (pixels);
        g.drawImageAt (backdrop, -kvui::devicePosition (p.x), -kvui::devicePosition (p.y));
        return pixels;
    }
};
} // namespace

TEST_F (Tube, OverThePixelsBehindItLooksAsBlendedOverThem)
{
    // Given the pixels behind it, the tube is opaque and shows them around its liquid: the
    // panel must look as when it was painted under a translucent tube, for liquids on whole
    // and on fractional units, at scales whose device pixels split units, calm and flashing.
    // Given too few pixels, the tube draws as without them.
    const struct
    {
        juce::Rectangle<int> box;
        juce::Rectangle<float> liquid;
    } places[] = { { tubeBox, liquidArea },
                   { { 21, 13, 200, 362 }, { 51.4f, 46.7f, 139.3f, 294.6f } },
                   { { 20, 10, 181, 333 }, { 40.5f, 40.5f, 120.5f, 250.5f } } };

    Panel panel;
    panel.setBounds (0, 0, 1140, 470);
    panel.addAndMakeVisible (tube);
    double now = 100.0;
    for (int i = 0; i < 900; ++i) // bursts, a trickle and pops
        tube.tick (now += 1.0 / 60.0);

    for (const auto& place : places)
        for (const double sinceZap : { 5.0, 0.3 })
            for (const float scale : { 0.6f, 1.0f, 1.3f, 1.5f, 1.75f, 2.0f })
            {
                SCOPED_TRACE (testing::Message() << place.liquid.toString() << " zap " << sinceZap << " at " << scale);
                tube.setBounds (place.box);
                tube.liquid = place.liquid;
                tube.zapTime = tube.now - sinceZap;
                const auto paint = [&] (kvui::Tube::Behind behind, juce::Component& what)
                {
                    tube.setBehind (std::move (behind));
                    tube.rng.setSeed (5);
                    return uitest::paintAt (what, scale);
                };

                const auto opaque = paint ([&] (float s) { return panel.behind (tube.getBounds(), s); }, panel);
                ASSERT_TRUE (tube.isOpaque());
                const auto overPanel = paint (nullptr, panel);
                const auto crop = (tube.getBounds().expanded (2).toFloat() * scale).getSmallestIntegerContainer();
                EXPECT_TRUE (uitest::sameImage (opaque.getClippedImage (crop), overPanel.getClippedImage (crop)));

                // Too few pixels: the tube alone, as drawn without any.
                const auto tooFew = paint ([&] (float s) { return panel.behind (tube.getBounds(), s, 1); }, tube);
                EXPECT_TRUE (uitest::sameImage (tooFew, paint (nullptr, tube)));
            }
}
