// The response screen, checked through the pixels it paints: its cached layers must
// give exactly what a freshly made screen paints, whatever changed in between.

#include <gtest/gtest.h>

#include "ui/look/CombLook.h"
#include "ui/screens/CrtScreen.h"
#include "ui/screens/ResponseCurve.h"

#include "UiTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{
class CrtScreenTest : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> look;

    // A screen as the editor sets it up, at a fixed moment (no GENERATE episode).
    static std::unique_ptr<kvui::CrtScreen> screen (std::vector<float> curve = {})
    {
        auto s = std::make_unique<kvui::CrtScreen>();
        s->setSize (565, 200);
        s->rightReserve = 148.0f;
        s->title = "110 HZ  x6  FB +85";
        s->leftLabel = "COMB 1  SPECIMEN #00001";
        s->now = 5.0;
        s->curve = std::move (curve);
        return s;
    }

    static std::vector<float> flat (float level, size_t size = 640) { return std::vector<float> (size, level); }

    static std::vector<float> factoryCurve()
    {
        kvui::CrtScreen s;
        std::vector<float> c;
        s.compute (c, 0.0);
        return c;
    }
};

using uitest::sameImage;

// True when any pixel of the rows y0..y1 (component units) differs.
bool rowsDiffer (const juce::Image& a, const juce::Image& b, float scale, float y0, float y1)
{
    for (int y = (int) (y0 * scale); y <= (int) (y1 * scale); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}

float brightness (juce::Colour c)
{
    return c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue();
}
} // namespace

//==============================================================================
TEST_F (CrtScreenTest, StartsEmptyTakesNoClicksAndComputesItsRecord)
{
    kvui::CrtScreen s;
    bool self = true, children = true;
    s.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_TRUE (s.dirty);
    EXPECT_EQ (s.changeTime, -10.0);
    EXPECT_EQ (s.sampleRate, 48000.0);
    EXPECT_TRUE (s.curve.empty());

    s.params.density = 11;
    s.params.drift = 0.6f;
    s.sampleRate = 96000.0;
    std::vector<float> mine, expected;
    s.compute (mine, 12.5);
    kvui::responseCurve (s.params, 96000.0, 12.5, expected);
    EXPECT_EQ (mine, expected);
}

// The frame loop hands the screen its record on every frame: only a real change (any field,
// the voicing included, or the rate by more than half a hertz) may cost a recompute.
TEST_F (CrtScreenTest, ARecordMarksTheCurveForRecomputingOnlyWhenItChanged)
{
    kvui::CrtScreen s;
    kv::CombParams record;
    s.setRecord (record, 48000.0);
    s.dirty = false;

    struct Case
    {
        const char* what;
        std::function<void (kv::CombParams&, double&)> change;
        bool changed;
    };
    const Case cases[] = {
        { "the same record", [] (kv::CombParams&, double&) {}, false },
        { "the rate by 0.25 Hz", [] (kv::CombParams&, double& r) { r += 0.25; }, false },
        { "the rate by 1 Hz", [] (kv::CombParams&, double& r) { r += 1.0; }, true },
        { "drift", [] (kv::CombParams& p, double&) { p.drift += 0.1f; }, true },
        { "an envelope flag", [] (kv::CombParams& p, double&) { p.envOnFreq = ! p.envOnFreq; }, true },
        { "the last voicing level", [] (kv::CombParams& p, double&) { p.voicing[47] *= 0.5f; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kv::CombParams p = record;
        double rate = 48000.0;
        c.change (p, rate);
        EXPECT_EQ (s.setRecord (p, rate), c.changed);
        EXPECT_EQ (s.dirty, c.changed);
        s.setRecord (record, 48000.0);
        s.dirty = false;
    }
}

TEST_F (CrtScreenTest, EmptyOrTinyCurvesDrawNoTraceAndTheSweepHeadStaysInsideTheCurve)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto empty = uitest::paintAt (*screen(), scale);

        // One point is a path without a line: nothing is drawn.
        EXPECT_TRUE (sameImage (uitest::paintAt (*screen ({ 0.0f }), scale), empty));

        // Mid-sweep with nothing to sweep: no old curve, no new one, no head.
        auto sweeping = screen();
        sweeping->changeTime = sweeping->now - 0.6;
        EXPECT_TRUE (sameImage (uitest::paintAt (*sweeping, scale), empty));

        // A full curve does draw.
        EXPECT_FALSE (sameImage (uitest::paintAt (*screen (flat (-10.0f)), scale), empty));

        // Mid-sweep (0.46 of the way) over a three-point curve: the head reads the last
        // point there is, so it glows at the top when that point is at the top.
        auto head = [&] (float last)
        {
            auto s = screen ({ -42.0f, -42.0f, last });
            s->changeTime = s->now - 0.6;
            const auto plot = kvui::CrtScreen::plotArea (565.0f, 200.0f);
            const float sx = plot.getX() + plot.getWidth() * (float) ((0.6 - 0.22) / 0.83);
            return brightness (uitest::pixelAt (uitest::paintAt (*s, scale), scale, sx + 3.0f, plot.getY() + 3.0f));
        };
        EXPECT_GT (head (4.0f), head (-42.0f) + 0.5f);
    }
}

TEST_F (CrtScreenTest, LevelsBeyondThePlotSitOnItsEdges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto top = uitest::paintAt (*screen (flat (4.0f)), 1.0f);
    const auto bottom = uitest::paintAt (*screen (flat (-42.0f)), 1.0f);
    EXPECT_FALSE (sameImage (top, bottom));
    EXPECT_TRUE (sameImage (uitest::paintAt (*screen (flat (30.0f)), 1.0f), top));
    EXPECT_TRUE (sameImage (uitest::paintAt (*screen (flat (-80.0f)), 1.0f), bottom));
    EXPECT_TRUE (sameImage (uitest::paintAt (*screen (flat (nan)), 1.0f), bottom));
}

TEST_F (CrtScreenTest, SweepAndNoiseOnlyDuringAGenerateEpisode)
{
    const auto curve = factoryCurve();
    const auto still = uitest::paintAt (*screen (curve), 1.0f);

    auto at = [&] (double sinceChange, bool withPrevious)
    {
        auto s = screen (curve);
        s->changeTime = s->now - sinceChange;
        if (withPrevious)
            s->previous = flat (-20.0f);
        return uitest::paintAt (*s, 1.0f);
    };

    // A GENERATE in the future or more than 1.05 s ago shows nothing.
    EXPECT_TRUE (sameImage (at (-0.5, true), still));
    EXPECT_TRUE (sameImage (at (1.2, true), still));
    EXPECT_TRUE (sameImage (at (1.05, true), still));

    // The noise burst, then the sweep with the old curve faint behind it.
    EXPECT_FALSE (sameImage (at (0.05, false), still));
    EXPECT_FALSE (sameImage (at (0.6, false), still));
    EXPECT_FALSE (sameImage (at (0.6, true), at (0.6, false)));

    // After the sweep the trace is drawn anew from the whole curve.
    auto s = screen (curve);
    s->changeTime = s->now - 0.6;
    uitest::paintAt (*s, 1.0f);
    s->changeTime = -10.0;
    EXPECT_TRUE (sameImage (uitest::paintAt (*s, 1.0f), still));
}

TEST_F (CrtScreenTest, TextLayersFollowTheirTexts)
{
    auto s = screen (factoryCurve());
    s->status = "MUTATION: GRIT  THIN";
    const auto withStatus = uitest::paintAt (*s, 1.0f);

    // A status that becomes empty disappears at once.
    s->status = {};
    auto fresh = screen (factoryCurve());
    EXPECT_TRUE (sameImage (uitest::paintAt (*s, 1.0f), uitest::paintAt (*fresh, 1.0f)));
    EXPECT_FALSE (sameImage (withStatus, uitest::paintAt (*fresh, 1.0f)));

    // A new reserve, title, label or status redraws the texts that show it, one at a time
    // (a long status hides the decades' labels it would cover).
    const struct
    {
        void (*edit) (kvui::CrtScreen&);
    } edits[] = {
        { [] (kvui::CrtScreen& c)
          {
              c.rightReserve = 40.0f;
              c.status = "MUTATION: ECHO x2.0";
          } },
        { [] (kvui::CrtScreen& c) { c.title = "1.50 KHZ  KBD C#3  x16  FB -99"; } },
        { [] (kvui::CrtScreen& c) { c.leftLabel = "COMB 3 (OFF)  SPECIMEN #99999"; } },
        { [] (kvui::CrtScreen& c) { c.status = "MUTATION: ECHO x12.5  DIFFUSE  GRIT  DISPERSE  THIN  RUST"; } },
        { [] (kvui::CrtScreen& c) { c.rightReserve = 148.0f; } },
        { [] (kvui::CrtScreen& c) { c.title = "55.0 HZ  x2  FB +3"; } },
    };
    for (size_t i = 0; i < std::size (edits); ++i)
    {
        SCOPED_TRACE (i);
        edits[i].edit (*s);
        // A screen never painted before, given every edit so far.
        fresh = screen (factoryCurve());
        for (size_t j = 0; j <= i; ++j)
            edits[j].edit (*fresh);
        EXPECT_TRUE (sameImage (uitest::paintAt (*s, 1.0f), uitest::paintAt (*fresh, 1.0f)));
    }
}

TEST_F (CrtScreenTest, WideTextsShrinkButNeverBelowAMinimum)
{
    EXPECT_FLOAT_EQ (kvui::CrtScreen::labelFont ("110 HZ", 300.0f, 11.5f).getHeight(), 11.5f);

    const juce::String longTitle = "20.0 KHZ  KBD C#3  x16  FB -99";
    const float natural = kvui::CrtScreen::labelFont (longTitle, 1000.0f, 11.5f).getStringWidthFloat (longTitle);
    const auto shrunk = kvui::CrtScreen::labelFont (longTitle, natural * 0.8f, 11.5f);
    EXPECT_NEAR (shrunk.getHeight(), 11.5f * 0.8f, 0.01f);
    EXPECT_LE (shrunk.getStringWidthFloat (longTitle), natural * 0.8f + 0.5f);

    EXPECT_FLOAT_EQ (kvui::CrtScreen::labelFont (longTitle, 20.0f, 11.5f).getHeight(), 8.5f);
    EXPECT_FLOAT_EQ (kvui::CrtScreen::labelFont (longTitle, 0.0f, 11.5f).getHeight(), 8.5f);
}

TEST_F (CrtScreenTest, EveryLayerIsRedrawnAtANewDeviceScale)
{
    auto prepare = [this]
    {
        auto s = screen (factoryCurve());
        s->status = "MUTATION: THIN";
        s->showVoicing = true;
        return s;
    };
    auto moving = prepare();
    for (const float scale : { 1.0f, 2.0f, 1.5f, 1.0f })
    {
        SCOPED_TRACE (scale);
        auto fresh = prepare();
        EXPECT_TRUE (sameImage (uitest::paintAt (*moving, scale), uitest::paintAt (*fresh, scale)));
    }
}

TEST_F (CrtScreenTest, TheTraceIsKeptThroughSmallMovesAndRedrawnForLargeOnes)
{
    const auto curve = factoryCurve();
    auto shifted = [&] (float db)
    {
        auto c = curve;
        for (auto& v : c)
            v += db;
        return c;
    };

    auto s = screen (curve);
    const auto first = uitest::paintAt (*s, 1.0f);

    // 0.05 dB is a sixth of a unit on this plot: the trace is not redrawn.
    s->curve = shifted (-0.05f);
    EXPECT_TRUE (sameImage (uitest::paintAt (*s, 1.0f), first));
    EXPECT_FALSE (sameImage (uitest::paintAt (*screen (shifted (-0.05f)), 1.0f), first));

    s->curve = shifted (-2.0f);
    EXPECT_TRUE (sameImage (uitest::paintAt (*s, 1.0f), uitest::paintAt (*screen (shifted (-2.0f)), 1.0f)));
}

TEST_F (CrtScreenTest, VoicingOverlayLiesOnItsLevels)
{
    const auto plot = kvui::CrtScreen::plotArea (565.0f, 200.0f);
    const float zeroDb = kvui::CrtScreen::levelY (plot, 0.0f);
    const auto without = uitest::paintAt (*screen(), 1.0f);

    // A flat voicing (every level 1) runs along the 0 dB line and nowhere else.
    auto s = screen();
    s->showVoicing = true;
    const auto with = uitest::paintAt (*s, 1.0f);
    EXPECT_TRUE (rowsDiffer (with, without, 1.0f, zeroDb - 2.0f, zeroDb + 2.0f));
    EXPECT_FALSE (rowsDiffer (with, without, 1.0f, 0.0f, zeroDb - 4.0f));
    EXPECT_FALSE (rowsDiffer (with, without, 1.0f, zeroDb + 4.0f, 199.0f));

    // Level 0 lies on the bottom edge.
    std::fill (std::begin (s->params.voicing), std::end (s->params.voicing), 0.0f);
    const auto silent = uitest::paintAt (*s, 1.0f);
    EXPECT_TRUE (rowsDiffer (silent, without, 1.0f, plot.getBottom() - 2.0f, plot.getBottom() + 2.0f));
    EXPECT_FALSE (rowsDiffer (silent, without, 1.0f, 0.0f, plot.getBottom() - 4.0f));
}

TEST_F (CrtScreenTest, BypassWarningCoversTheScreen)
{
    auto s = screen (factoryCurve());
    const auto normal = uitest::paintAt (*s, 2.0f);
    s->bypassed = true;
    const auto warned = uitest::paintAt (*s, 2.0f);

    // Inside the warning box (360 x 88 in the middle of a 104-unit band): dark red.
    const auto box = uitest::pixelAt (warned, 2.0f, 125.0f, 128.0f);
    EXPECT_GT (box.getRed(), box.getGreen());
    // Outside the band everything is dimmed.
    EXPECT_LT (brightness (uitest::pixelAt (warned, 2.0f, 282.0f, 170.0f)),
               brightness (uitest::pixelAt (normal, 2.0f, 282.0f, 170.0f)));
}

TEST_F (CrtScreenTest, AnySizePaintsAndKeepsItsLayersValid)
{
    const int sizes[][2] = { { 1, 1 }, { 20, 30 }, { 27, 43 }, { 28, 44 }, { 60, 200 }, { 565, 12 }, { 1200, 500 } };
    for (const auto& size : sizes)
        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            SCOPED_TRACE (testing::Message() << size[0] << " x " << size[1] << " at " << scale);
            auto s = screen (factoryCurve());
            s->setSize (size[0], size[1]);
            s->status = "MUTATION: TILT";
            s->showVoicing = true;
            s->bypassed = true;
            s->previous = s->curve;
            s->changeTime = s->now - 0.1;
            const auto img = uitest::paintAt (*s, scale);
            EXPECT_TRUE (img.isValid());
        }
}
