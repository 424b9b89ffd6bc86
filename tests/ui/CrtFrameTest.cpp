/*
 * Checks the CRT frame's pixel routines (laying a picture over the frame, clearing, drawing a
 * band, laying the frame over what lies below) against the framework's own renderer and blend, and
 * against each other. Two generators make the inputs: speckled sets colours through juce::Colour,
 * while noise writes raw 32-bit words that need not be valid premultiplied pixels. Both leave
 * clear stripes, so coverage runs have gaps. Results are compared either word for word
 * (differingWords) or by the worst channel gap (largestDifference). The last two tests switch
 * kvui::pixels through every target EachPixelTarget lists and require identical bits from each
 * build.
 */
#include "ui/screens/CrtFrame.h"

#include "tests/support/EachPixelTarget.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// A premultiplied picture of varied colours and alphas, with fully clear stretches.
juce::Image speckled (int w, int h, int seed)
{
    // The image starts fully clear (last argument true), so every pixel skipped below stays a
    // transparent zero word.
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Random r (seed);
    // Pixels where (x / 7 + y) % 3 == 0 are skipped, which leaves seven-column clear runs that
    // shift from row to row; row 0, for example, leaves columns 0–6, 21–27, 42–48 and so on clear.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 7 + y) % 3 != 0)
                img.setPixelAt (x, y,
                                juce::Colour ((juce::uint8) r.nextInt (256), (juce::uint8) r.nextInt (256),
                                              (juce::uint8) r.nextInt (256), (juce::uint8) r.nextInt (256)));
    return img;
}

// Raw words, premultiplied or not, with fully clear stretches: whatever they hold, every build
// of a loop must give the same bits.
juce::Image noise (int w, int h, int seed)
{
    // Skipping pixels where (x / 5 + y) % 4 == 0 leaves five-column clear runs. Every other pixel
    // gets an arbitrary word, so alpha may be lower than a colour channel.
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Random r (seed);
    // Writing through writeOnly BitmapData stores the words as they are; setPixelAt would
    // premultiply a Colour first.
    juce::Image::BitmapData data (img, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 5 + y) % 4 != 0)
                reinterpret_cast<juce::uint32*> (data.getLinePointer (y))[x] = (juce::uint32) r.nextInt();
    return img;
}

// Reads the stored word with no conversion, so two pictures can be compared bit for bit.
juce::uint32 word (const juce::Image& img, int x, int y)
{
    const juce::Image::BitmapData data (img, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::uint32*> (data.getPixelPointer (x, y));
}

// How many pixels differ in any bit.
int differingWords (const juce::Image& a, const juce::Image& b)
{
    // Only a's size is walked, so b must be at least as large as a.
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += word (a, x, y) != word (b, x, y) ? 1 : 0;
    return count;
}

// The largest difference of any channel of any pixel.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    // Tolerant of rounding where differingWords is not: a result of 3 means no channel of any
    // pixel is more than three levels off.
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y).getPixelARGB(), q = b.getPixelAt (x, y).getPixelARGB();
            worst = juce::jmax (worst, std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()));
            worst = juce::jmax (worst, std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
        }
    return worst;
}
} // namespace

// The offsets cover three cases: (30, 12) runs past the right and bottom edges (30 + 40 > 61, 12 +
// 15 > 23), and (-5, -3) is clipped at the left and top. Opacity 0 must leave the base within the
// same tolerance.
TEST (CrtFrame, LayingOverMatchesTheRenderersBlend)
{
    const auto base = speckled (61, 23, 1);
    const auto layer = speckled (40, 15, 2);

    for (const float opacity : { 1.0f, 0.93f, 0.5f, 0.0f })
        for (const auto offset : { juce::Point<int> (0, 0), juce::Point<int> (30, 12), juce::Point<int> (-5, -3) })
        {
            // The reference is the framework's own drawImageAt at the same opacity; the Graphics
            // is scoped so it is finished before the comparison.
            auto expected = base.createCopy();
            {
                juce::Graphics g (expected);
                g.setOpacity (opacity);
                g.drawImageAt (layer, offset.x, offset.y);
            }
            auto frame = base.createCopy();
            kvui::crtframe::over (frame, layer, offset.x, offset.y, opacity);
            // Both are 8-bit approximations of the same blend (the renderer truncates, the
            // frame rounds): a few levels apart at most.
            EXPECT_LE (largestDifference (frame, expected), 3) << opacity << " at " << offset.toString();

            // Laying it over only where it covers gives the same picture.
            auto spans = base.createCopy();
            // The coverage is made from the layer in the layer's own coordinates. The result must
            // equal the plain over exactly, so skipping clear stretches may not change a single
            // level.
            kvui::crtframe::over (spans, layer, kvui::crtframe::Coverage::of (layer), offset.x, offset.y, opacity);
            EXPECT_EQ (largestDifference (spans, frame), 0) << opacity << " at " << offset.toString();
        }
}

// Runs are half-open [start, end). A gap of up to seven clear columns is bridged and a gap of
// eight is not: columns 2 and 6 are separated by 3, 4, 5, which gives one run {2, 7}.
TEST (CrtFrame, CoverageHoldsEveryVisiblePixelAndBridgesSmallGaps)
{
    using Runs = std::vector<std::pair<int, int>>;
    const struct
    {
        const char* name;
        // Odd columns are white; even ones are red at alpha 0.01, which is almost invisible but
        // must still count as covered.
        std::vector<int> marked; // columns of a 40-pixel row that are not transparent
        Runs runs;
    } rows[] = {
        { "nothing", {}, {} },
        { "a gap of 3 bridged, one far away", { 2, 6, 30 }, { { 2, 7 }, { 30, 31 } } },
        { "a gap of 7 bridged", { 1, 9 }, { { 1, 10 } } },
        { "a gap of 8 not", { 1, 10 }, { { 1, 2 }, { 10, 11 } } },
        { "gaps of 7 in a chain", { 0, 8, 16, 24, 32 }, { { 0, 33 } } },
        { "at the row's end", { 39 }, { { 39, 40 } } },
        { "bridged to the row's end", { 31, 38, 39 }, { { 31, 40 } } },
        { "all", {}, { { 0, 40 } } },
    };

    // One 40-column row for each case, in table order.
    juce::Image img (juce::Image::ARGB, 40, (int) std::size (rows), true);
    for (int y = 0; y < img.getHeight(); ++y)
    {
        const auto& r = rows[(size_t) y];
        // The "all" row gets the faint red on every column, so nothing in it is clear.
        if (std::string (r.name) == "all")
            for (int x = 0; x < img.getWidth(); ++x)
                img.setPixelAt (x, y, juce::Colours::red.withAlpha (0.01f));
        for (const int x : r.marked)
            img.setPixelAt (x, y, (x % 2) != 0 ? juce::Colours::white : juce::Colours::red.withAlpha (0.01f));
    }

    // runs is one flat list, and firstRun holds each row's start index plus one final end index.
    // Row y's runs are therefore runs[firstRun[y]] up to runs[firstRun[y + 1]], which is why there
    // are rows + 1 entries.
    const auto c = kvui::crtframe::Coverage::of (img);
    ASSERT_EQ (c.firstRun.size(), std::size (rows) + 1);
    for (int y = 0; y < img.getHeight(); ++y)
        EXPECT_EQ (Runs (c.runs.begin() + c.firstRun[(size_t) y], c.runs.begin() + c.firstRun[(size_t) y + 1]),
                   rows[(size_t) y].runs)
            << rows[(size_t) y].name;
    // A coverage must fit the picture it was made from.
    EXPECT_TRUE (c.fits (img));

    // An empty image yields no runs.
    EXPECT_TRUE (kvui::crtframe::Coverage::of ({}).runs.empty());
}

// Every case must end fully transparent. With the coverage of a narrower picture (40 columns
// against 53), or with an empty coverage, clear must therefore reach the whole image, not just the
// runs.
TEST (CrtFrame, ClearingAlongACoverageLeavesNothing)
{
    // Along the picture's own coverage, or all of it when the coverage is another picture's.
    const auto speckles = speckled (53, 17, 3);
    const juce::Image transparent (juce::Image::ARGB, 53, 17, true);
    const struct
    {
        const char* name;
        kvui::crtframe::Coverage coverage;
    } cases[] = { { "its own", kvui::crtframe::Coverage::of (speckles) },
                  { "another picture's", kvui::crtframe::Coverage::of (speckled (40, 17, 3)) },
                  { "none", {} } };
    for (const auto& c : cases)
    {
        auto img = speckles.createCopy();
        kvui::crtframe::clear (img, c.coverage);
        EXPECT_EQ (largestDifference (img, transparent), 0) << c.name;
    }
}

TEST (CrtFrame, TheBandStaysInsideItsCoverageAndItsRows)
{
    // The frame starts clear. Only columns 10–19 of the coverage are opaque, so the band may touch
    // only those.
    juce::Image frame (juce::Image::ARGB, 20, 100, true);
    juce::Image coverage (juce::Image::ARGB, 20, 100, true);
    {
        juce::Graphics g (coverage);
        g.setColour (juce::Colours::black);
        g.fillRect (10, 0, 10, 100); // the right half is inside the outline
    }
    // With these arguments the test expects a peak near 127 (0.5 of 255) at row 50 and about half
    // that at row 35, fifteen rows out. Rows 10 and 90 stay clear.
    kvui::crtframe::band (frame, coverage, 1.0f, 50.0f, 30.0f, juce::Colours::white, 0.5f);

    EXPECT_EQ (frame.getPixelAt (5, 50).getAlpha(), 0) << "outside the outline";
    EXPECT_NEAR (frame.getPixelAt (15, 50).getAlpha(), 127, 2) << "the peak, at the centre";
    EXPECT_NEAR (frame.getPixelAt (15, 35).getAlpha(), 64, 3) << "halfway out";
    EXPECT_EQ (frame.getPixelAt (15, 10).getAlpha(), 0) << "above the band";
    EXPECT_EQ (frame.getPixelAt (15, 90).getAlpha(), 0) << "below the band";

    // Bad input changes nothing.
    const auto before = frame.createCopy();
    // Zero in the third argument, a NaN centre, a coverage of another size, and a null layer must
    // each leave the frame untouched.
    kvui::crtframe::band (frame, coverage, 0.0f, 50.0f, 30.0f, juce::Colours::white, 0.5f);
    kvui::crtframe::band (frame, coverage, 1.0f, std::nanf (""), 30.0f, juce::Colours::white, 0.5f);
    kvui::crtframe::band (frame, juce::Image (juce::Image::ARGB, 5, 5, true), 1.0f, 50.0f, 30.0f, juce::Colours::white,
                          0.5f);
    kvui::crtframe::over (frame, juce::Image(), 0, 0, 1.0f);
    EXPECT_EQ (largestDifference (frame, before), 0);
}

// A "vector" here means a whole block of 4, 8 or 16 pixels. Widths 1–3 are shorter than any such
// block; the others sit one pixel either side of whole blocks, so each build's leftover-pixel code
// runs.
TEST (CrtFrame, EveryTargetsBuildLaysTheSamePixels)
{
    // Rows shorter than a vector, and one pixel either side of whole vectors of 4, 8 and 16
    // pixels, so that every build's tail is reached.
    const int widths[] = { 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 64, 70 };
    using Lay = std::function<void (juce::Image & frame, const juce::Image& layer)>;
    const struct
    {
        const char* name;
        Lay lay;
    } steps[] = {
        { "over", [] (auto& f, auto& l) { kvui::crtframe::over (f, l, 0, 0, 1.0f); } },
        { "over at an opacity", [] (auto& f, auto& l) { kvui::crtframe::over (f, l, 0, 0, 0.93f); } },
        { "over along a coverage",
          [] (auto& f, auto& l) { kvui::crtframe::over (f, l, kvui::crtframe::Coverage::of (l), 0, 0, 0.6f); } },
        { "over, moved", [] (auto& f, auto& l) { kvui::crtframe::over (f, l, 2, 1, 0.93f); } },
        { "band",
          [] (auto& f, auto& l) { kvui::crtframe::band (f, l, 1.0f, 3.0f, 4.0f, juce::Colour (0xff40ff90), 0.7f); } },
        { "over what lies below",
          [] (auto& f, auto& l) { kvui::crtframe::overBelow (f, l, kvui::crtframe::Coverage::of (f)); } },
    };

    EachPixelTarget each;
    ASSERT_FALSE (each.targets.empty());
    for (const int w : widths)
        for (const auto& step : steps)
        {
            // Seeding by width gives every width different words, and the layer's seed is 100
            // apart so frame and layer differ.
            const auto frame = noise (w, 6, w), layer = noise (w, 6, w + 100);
            juce::Image first;
            for (const auto t : each.targets)
            {
                // The assertion stops the test if switching fails; otherwise one target would be
                // compared with itself.
                kvui::pixels::use (t);
                ASSERT_EQ (kvui::pixels::active(), t);
                auto laid = frame.createCopy();
                step.lay (laid, layer);
                // The first target's result is the reference for all later targets.
                if (first.isNull())
                    first = laid;
                else
                    EXPECT_EQ (differingWords (laid, first), 0)
                        << step.name << ", " << w << " pixels, target " << (int) t;
            }
        }
}

// noise feeds raw words on purpose, because clamping only shows with channels above alpha.
TEST (CrtFrame, OverWhatLiesBelowIsTheFrameworksBlendOnEveryTarget)
{
    // Raw words too: the framework's blend clamps each channel, which every build must copy.
    const auto frame = noise (37, 9, 5), below = noise (37, 9, 6);
    // The framework's blend of each pixel; only along the coverage of another picture of its
    // size (where that one is clear, the frame stays as it was).
    const auto along = kvui::crtframe::Coverage::of (noise (37, 9, 7));
    auto expected = frame.createCopy();
    {
        juce::Image::BitmapData out (expected, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < 9; ++y)
            for (int r = along.firstRun[(size_t) y]; r < along.firstRun[(size_t) y + 1]; ++r)
                for (int x = along.runs[(size_t) r].first; x < along.runs[(size_t) r].second; ++x)
                {
                    auto* d = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
                    const auto under = word (below, x, y);
                    // The word is split from the top byte down as alpha, red, green, blue; that is
                    // the order PixelARGB's constructor takes.
                    juce::PixelARGB p ((juce::uint8) (under >> 24), (juce::uint8) (under >> 16),
                                       (juce::uint8) (under >> 8), (juce::uint8) under);
                    // PixelARGB::blend lays the frame pixel *d over the picture below, and the
                    // result replaces the frame pixel, so the frame ends up on top.
                    p.blend (*d);
                    *d = p;
                }
    }

    EachPixelTarget each;
    for (const auto t : each.targets)
    {
        kvui::pixels::use (t);
        auto laid = frame.createCopy();
        kvui::crtframe::overBelow (laid, below, along);
        EXPECT_EQ (differingWords (laid, expected), 0) << "target " << (int) t;
    }
}
