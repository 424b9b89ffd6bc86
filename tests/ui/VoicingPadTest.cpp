// The voicing pad: where a point lands (bin and level), straight strokes between mouse
// events, the order of its reports, and pads too small to have a plot.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/VoicingPad.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{
using Levels = kvui::VoicingPad::Levels;

// The editor's pad over the 565 x 200 screen: plot x from 14 over 537, bottom edge at
// y 180, plot height 156; the 0 dB line (level 1) at 180 - 156 x 42/46.
struct Pad : ::testing::Test
{
    kvui::VoicingPad pad;
    std::string log;
    Levels fetched {};
    int changes = 0;

    static constexpr float plotX = 14.0f, plotW = 537.0f, bottom = 180.0f;
    static constexpr float fullHeight = 156.0f * 42.0f / 46.0f;

    static float xOfBin (float bin) { return plotX + plotW * bin / 47.0f; }
    static float yOfLevel (float level) { return bottom - fullHeight * level; }

    void SetUp() override
    {
        pad.setSize (565, 200);
        fetched.fill (0.5f);
        pad.getLevels = [this]
        {
            log += "get ";
            return fetched;
        };
        pad.onBegin = [this] { log += "begin "; };
        pad.onChange = [this] (const Levels&)
        {
            ++changes;
            log += "change ";
        };
        pad.onEnd = [this] { log += "end "; };
    }

    void click (float x, float y) { uitest::Gesture (pad).click ({ x, y }); }
};
} // namespace

TEST_F (Pad, PointsLandOnBinsAndLevels)
{
    EXPECT_EQ (pad.plotArea(), juce::Rectangle<float> (14.0f, 24.0f, 537.0f, 156.0f));

    const struct
    {
        float x, y;
        int bin;
        float level;
    } table[] = {
        { xOfBin (20), yOfLevel (0.5f), 20, 0.5f },
        { xOfBin (20), yOfLevel (1.0f), 20, 1.0f },
        { xOfBin (20), 30.0f, 20, 1.0f }, // above the 0 dB line: capped
        { xOfBin (20), yOfLevel (0.031f), 20, 0.031f },
        { xOfBin (20), yOfLevel (0.029f), 20, 0.0f }, // just above the bottom edge: silent
        { xOfBin (20), 195.0f, 20, 0.0f }, // below the plot
        { 2.0f, yOfLevel (0.7f), 0, 0.7f }, // left of the plot
        { 560.0f, yOfLevel (0.7f), 47, 0.7f }, // right of it
        { xOfBin (3.52f), yOfLevel (0.4f), 4, 0.4f }, // fractional bins round to the nearest
        { xOfBin (3.48f), yOfLevel (0.4f), 3, 0.4f },
        { xOfBin (46.6f), yOfLevel (0.4f), 47, 0.4f },
    };

    for (const auto& row : table)
    {
        fetched.fill (0.5f);
        click (row.x, row.y);
        for (int k = 0; k < 48; ++k)
            EXPECT_NEAR (pad.levels[(size_t) k], k == row.bin ? row.level : 0.5f, 1e-4f)
                << "bin " << k << " for " << row.x << ", " << row.y;
    }
}

TEST_F (Pad, AFastStrokeDrawsAStraightLine)
{
    // Bin 3 at 0.2 to bin 10 at 0.9 in one event, then back to bin 6 at 0.
    uitest::Gesture g (pad);
    g.down ({ xOfBin (3), yOfLevel (0.2f) });
    g.drag ({ xOfBin (10), yOfLevel (0.9f) });
    for (int k = 0; k < 48; ++k)
    {
        const float expected = k >= 3 && k <= 10 ? 0.2f + 0.7f * (float) (k - 3) / 7.0f : 0.5f;
        EXPECT_NEAR (pad.levels[(size_t) k], expected, 1e-4f) << "bin " << k;
    }
    EXPECT_NEAR (pad.lastBin, 10.0f, 1e-4f);
    EXPECT_NEAR (pad.lastLevel, 0.9f, 1e-4f);

    g.drag ({ xOfBin (6), 190.0f });
    for (int k = 6; k <= 10; ++k)
        EXPECT_NEAR (pad.levels[(size_t) k], 0.9f * (float) (k - 6) / 4.0f, 1e-4f) << "bin " << k;
    EXPECT_NEAR (pad.levels[5], 0.2f + 0.7f * 2.0f / 7.0f, 1e-4f);
    g.up();

    // A vertical move within one bin sets that bin to the new level.
    uitest::Gesture v (pad);
    v.down ({ xOfBin (30), yOfLevel (0.1f) });
    v.drag ({ xOfBin (30), yOfLevel (0.8f) });
    EXPECT_NEAR (pad.levels[30], 0.8f, 1e-4f);
    v.up();
}

TEST_F (Pad, ReportsInGestureOrder)
{
    uitest::Gesture g (pad);
    g.down ({ xOfBin (5), yOfLevel (0.5f) });
    g.drag ({ xOfBin (8), yOfLevel (0.5f) });
    g.drag ({ xOfBin (9), yOfLevel (0.5f) });
    g.up();
    EXPECT_EQ (log, "get begin change change change end ");

    // A double-click is a whole gesture of its own that flattens every level.
    log.clear();
    pad.mouseDoubleClick (uitest::mouseEvent (pad, { 100, 100 }));
    EXPECT_EQ (log, "begin change end ");
    for (const float l : pad.levels)
        EXPECT_EQ (l, 1.0f);

    // Without callbacks it still draws.
    pad.getLevels = nullptr;
    pad.onBegin = pad.onEnd = nullptr;
    pad.onChange = nullptr;
    click (xOfBin (0), yOfLevel (0.25f));
    EXPECT_NEAR (pad.levels[0], 0.25f, 1e-4f);
}

TEST_F (Pad, PadsWithoutAPlotIgnoreStrokes)
{
    // Width 28 leaves no plot width, height 44 no plot height: nothing to map a point onto.
    for (const auto size : { juce::Point<int> (28, 200), juce::Point<int> (20, 200), juce::Point<int> (565, 44),
                             juce::Point<int> (565, 10), juce::Point<int> (0, 0) })
    {
        SCOPED_TRACE (size.toString());
        pad.setSize (size.x, size.y);
        pad.levels.fill (0.5f);
        log.clear();

        uitest::Gesture g (pad);
        g.down ({ 14.0f, 24.0f });
        g.drag ({ 14.0f, 0.0f });
        g.drag ({ 300.0f, 300.0f });
        g.up();
        pad.paintAt ({ 14.0f, 24.0f }, true);

        EXPECT_EQ (log, "");
        for (const float l : pad.levels)
            EXPECT_EQ (l, 0.5f);
    }

    // The smallest pad with a plot draws finite levels.
    pad.setSize (29, 45);
    uitest::Gesture g (pad);
    g.down ({ 14.0f, 24.0f });
    g.drag ({ 15.0f, 25.0f });
    g.up();
    EXPECT_EQ (log, "get begin change change end ");
    for (const float l : pad.levels)
        EXPECT_TRUE (std::isfinite (l) && l >= 0.0f && l <= 1.0f);
}

TEST_F (Pad, NonFinitePointsAreIgnored)
{
    pad.levels.fill (0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto p :
         { juce::Point<float> (nan, 50.0f), juce::Point<float> (100.0f, nan), juce::Point<float> (inf, 50.0f) })
        pad.paintAt (p, true);
    EXPECT_EQ (changes, 0);
    for (const float l : pad.levels)
        EXPECT_EQ (l, 0.5f);
}
