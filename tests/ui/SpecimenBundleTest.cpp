// The specimen frame bundle: validation of header and table, decoding of a frame into
// premultiplied pixels, the four-frame cache and the two rescaled sets.

#include <gtest/gtest.h>

#include "ui/specimen/SpecimenBundle.h"
#include "SpecimenTestSupport.h"

#include <climits>
#include <functional>

using spectest::Argb;

namespace
{
// Returns the address of an image's pixel storage, or null for an invalid image. Tests compare
// these addresses to tell a stored picture, which shares storage, from a fresh decode.
const void* pixels (const juce::Image& img)
{
    if (! img.isValid())
        return nullptr;
    const juce::Image::BitmapData d (img, juce::Image::BitmapData::readOnly);
    return d.data;
}

// Reads the red channel of the stored top-left pixel. In a numbered bundle, frame i reads 40 + 40
// * i here, as the tests below expect, so the value identifies which frame came back.
int firstGrey (const juce::Image& img)
{
    return spectest::storedPixel (img, 0, 0).r;
}

// One way of damaging a valid bundle. name labels the case in the failure trace, and apply edits
// the bytes in place.
struct Spoil
{
    const char* name;
    std::function<void (juce::MemoryBlock&)> apply;
};
} // namespace

//==============================================================================
// Every fault leaves the reader without frames, and no check reads past the bytes (they
// end right before an unreadable page).
TEST (SpecimenBundleValidation, RefusesEveryMalformedBundleWithoutReadingPastIt)
{
    using spectest::putLe32;
    using spectest::entryField;

    // The cases address the header as magic in bytes 0 to 3, version at 4 and frame count at 8.
    // Entries of 16 bytes follow a 20-byte header, each reached through entryField (frame, field).
    // Fields 0 to 3 are colour offset, colour size, mask offset and mask size.
    const Spoil table[] = {
        { "empty", [] (auto& b) { b.setSize (0); } },
        { "19 bytes", [] (auto& b) { b.setSize (19); } },
        { "header alone announcing one frame",
          [] (auto& b)
          {
              // A complete 20-byte header claiming one frame, with no room for that frame's
              // 16-byte entry.
              b.setSize (20);
              putLe32 (b, 8, 1);
          } },
        { "bad magic", [] (auto& b) { b[3] = 'X'; } },
        { "magic in lower case", [] (auto& b) { b[0] = 'k'; } },
        { "version 1", [] (auto& b) { putLe32 (b, 4, 1); } },
        { "version 3", [] (auto& b) { putLe32 (b, 4, 3); } },
        { "version 2 in the wrong byte order", [] (auto& b) { putLe32 (b, 4, 0x02000000u); } },
        { "count 0", [] (auto& b) { putLe32 (b, 8, 0); } },
        { "count -1", [] (auto& b) { putLe32 (b, 8, 0xffffffffu); } },
        { "count INT_MIN", [] (auto& b) { putLe32 (b, 8, 0x80000000u); } },
        { "table past the end", [] (auto& b) { putLe32 (b, 8, (std::uint32_t) (b.getSize() - 20) / 16 + 1); } },
        // 16 x count wraps to 0 (and to 16) in 32 bits, which would pass a 32-bit size check.
        { "count 0x10000000", [] (auto& b) { putLe32 (b, 8, 0x10000000u); } },
        { "count 0x10000001", [] (auto& b) { putLe32 (b, 8, 0x10000001u); } },
        { "count INT_MAX", [] (auto& b) { putLe32 (b, 8, 0x7fffffffu); } },
        { "colour offset at the end", [] (auto& b) { putLe32 (b, entryField (0, 0), (std::uint32_t) b.getSize()); } },
        { "colour size past the end", [] (auto& b) { putLe32 (b, entryField (1, 1), 0xffffffffu); } },
        { "last mask one byte past the end",
          [] (auto& b) { putLe32 (b, entryField (2, 3), spectest::getLe32 (b, entryField (2, 3)) + 1); } },
        { "mask offset past the end", [] (auto& b) { putLe32 (b, entryField (1, 2), 0x7fffffffu); } },
        // Offset + size wraps to a small number in 32 bits.
        { "offset plus size wraps",
          [] (auto& b)
          {
              // 0xfffffff0 + 0x20 is 0x100000010, which truncates to 0x10 in 32 bits and would
              // look in range.
              putLe32 (b, entryField (0, 0), 0xfffffff0u);
              putLe32 (b, entryField (0, 1), 0x20);
          } },
    };

    for (const auto& spoil : table)
    {
        SCOPED_TRACE (spoil.name);
        // Each case starts from a fresh intact three-frame bundle, so exactly one fault is present
        // at a time.
        auto bytes = spectest::numberedBundle (3);
        spoil.apply (bytes);
        spectest::GuardedBytes guarded (bytes);
        ASSERT_TRUE (guarded.ok());

        const kvui::SpecimenBundle b (guarded.bytes, guarded.size);
        // A refused bundle keeps its defaults: no frames, a six-second loop and no margin.
        EXPECT_EQ (b.count, 0);
        EXPECT_EQ (b.loopSeconds, 6.0);
        EXPECT_EQ (b.margin, 0);
        EXPECT_TRUE (b.entries.empty());
        EXPECT_TRUE (b.decode (0).isNull());

        // The caches built on a refused bundle must also return null rather than index an empty
        // table.
        kvui::SpecimenFrameCache cache (b);
        EXPECT_TRUE (cache.get (0).isNull());
        kvui::SpecimenSizedFrames sized (b, cache);
        EXPECT_TRUE (sized.get (0, 10, 10).isNull());
    }

    // Null data and a negative size are refused just like malformed bytes.
    EXPECT_EQ (kvui::SpecimenBundle (nullptr, 100).count, 0);
    EXPECT_EQ (kvui::SpecimenBundle ("KVFR", -5).count, 0);
}

TEST (SpecimenBundleValidation, IntactBundleAtTheEdgeOfReadableMemoryDecodesEveryFrame)
{
    const auto bytes = spectest::numberedBundle (3);
    spectest::GuardedBytes guarded (bytes);
    ASSERT_TRUE (guarded.ok());

    const kvui::SpecimenBundle b (guarded.bytes, guarded.size);
    ASSERT_EQ (b.count, 3);
    ASSERT_EQ (b.entries.size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        const auto frame = b.decode (i);
        ASSERT_TRUE (frame.isValid());
        // Every frame of the intact copy keeps its own distinct grey.
        EXPECT_EQ (firstGrey (frame), 40 + 40 * i);
    }

    // decode returns null for out-of-range indices; only the caches wrap them.
    EXPECT_TRUE (b.decode (-1).isNull());
    EXPECT_TRUE (b.decode (3).isNull());
}

TEST (SpecimenBundleValidation, LoopLengthAndMarginFromTheHeader)
{
    // Loop length is milliseconds / 1000 with a floor of 0.5 s, and loopMs is read unsigned, so
    // 0xffffffff gives 4294967.295 s. Margin is clamped to 0..360, so -1 and INT_MIN give 0 and
    // INT_MAX gives 360.
    const struct
    {
        std::uint32_t loopMs;
        std::int32_t margin;
        double loopSeconds;
        int expectedMargin;
    } table[] = {
        { 5950, 12, 5.95, 12 },
        { 0, 0, 0.5, 0 }, // a loop is at least half a second
        { 499, 360, 0.5, 360 },
        { 0xffffffffu, 361, 4294967.295, 360 }, // a margin is at most one specimen width per side
        { 1000, -1, 1.0, 0 },
        { 1000, INT_MIN, 1.0, 0 },
        { 1000, INT_MAX, 1.0, 360 },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (testing::Message() << row.loopMs << " ms, margin " << row.margin);
        // A one-frame bundle whose header carries this row's loop length and margin.
        const auto bytes = spectest::bundle ({ spectest::numberedFrame (0) }, row.loopMs, row.margin);
        const kvui::SpecimenBundle b (bytes.getData(), (int) bytes.getSize());
        ASSERT_EQ (b.count, 1);
        EXPECT_DOUBLE_EQ (b.loopSeconds, row.loopSeconds);
        EXPECT_EQ (b.margin, row.expectedMargin);
    }
}

// The table is checked, not the pictures: any order and placement is accepted, and a
// frame whose bytes are no picture is a null frame, not a rejected bundle.
TEST (SpecimenBundleValidation, PicturesAnywhereAndBrokenPicturesAreNullFrames)
{
    // The colour is a flat grey of 90 and the mask is fully white; both are 4 x 2.
    auto colour = spectest::png (spectest::grey (4, 2, 90));
    auto mask = spectest::png (spectest::grey (4, 2, 255));
    juce::MemoryBlock noise;
    // 256 bytes of a repeated pattern, used where a picture is expected; the expectations below
    // require it to decode as no picture.
    for (int i = 0; i < 64; ++i)
        noise.append ("\x13\x57\x9b\xdf", 4);
    auto wideMask = spectest::png (spectest::grey (5, 2, 255));

    auto bytes = spectest::bundle ({ { colour, mask }, // 0: good
                                     { noise, mask }, // 1: colour is no picture
                                     { colour, noise }, // 2: mask is no picture
                                     { mask, colour }, // 3: white under a mask of 90
                                     { colour, wideMask }, // 4: sizes differ
                                     { colour, {} }, // 5: empty mask
                                     { noise, noise } }); // 6: pointed back at frame 0's pictures
    // Copies all four fields of entry 0 into entry 6. The two entries then share the same bytes,
    // and entry 6's own noise pictures are left unreferenced.
    for (int field = 0; field < 4; ++field)
        spectest::putLe32 (bytes, spectest::entryField (6, field),
                           spectest::getLe32 (bytes, spectest::entryField (0, field)));

    spectest::GuardedBytes guarded (bytes);
    const kvui::SpecimenBundle b (guarded.bytes, guarded.size);
    ASSERT_EQ (b.count, 7);

    EXPECT_TRUE (b.decode (0).isValid());
    ASSERT_TRUE (b.decode (3).isValid());
    // In frame 3 the colour is the white picture and the mask is grey 90. Each channel of 255 is
    // lowered to 90, giving alpha, red, green and blue all 90.
    EXPECT_EQ (spectest::storedPixel (b.decode (3), 0, 0), (Argb { 90, 90, 90, 90 }));
    for (int i : { 1, 2, 4, 5 })
        EXPECT_TRUE (b.decode (i).isNull()) << "frame " << i;
    ASSERT_TRUE (b.decode (6).isValid());
    EXPECT_EQ (firstGrey (b.decode (6)), 90);

    kvui::SpecimenFrameCache cache (b);
    // The call is made twice, and a failed decode is still null on the repeat.
    EXPECT_TRUE (cache.get (1).isNull());
    EXPECT_TRUE (cache.get (1).isNull());
    kvui::SpecimenSizedFrames sized (b, cache);
    // No scaled set can be made from a null frame. Frame 0 scales from its 4 x 2 to the requested
    // 8 x 4.
    EXPECT_TRUE (sized.get (4, 8, 4).isNull());
    EXPECT_EQ (sized.get (0, 8, 4).getWidth(), 8);
}

//==============================================================================
// Colour is taken as already multiplied by the mask; a channel above the mask is lowered
// to it, so every pixel is a valid premultiplied pixel.
TEST (SpecimenFrameDecoding, ColourAndMaskGiveExactPremultipliedPixels)
{
    const juce::Colour colours[] = {
        { 200, 100, 50 }, { 200, 100, 50 }, { 200, 100, 50 }, { 10, 20, 30 }, { 255, 255, 255 }
    };
    const juce::uint8 masks[] = { 255, 128, 0, 40, 1 };
    // A mask of 128 lowers red 200 to 128 while green 100 and blue 50 stay. A mask of 0 clears
    // every channel. White under a mask of 1 gives 1 in each channel.
    const Argb expected[] = {
        { 255, 200, 100, 50 }, { 128, 128, 100, 50 }, { 0, 0, 0, 0 }, { 40, 10, 20, 30 }, { 1, 1, 1, 1 }
    };

    // Column x gets colours[x] and masks[x], and both rows are alike.
    const auto colour = spectest::picture (5, 2, [&] (int x, int) { return colours[x]; });
    const auto mask =
        spectest::picture (5, 2, [&] (int x, int) { return juce::Colour (masks[x], masks[x], masks[x]); });
    const auto bytes = spectest::bundle ({ { spectest::png (colour), spectest::png (mask) } });
    const kvui::SpecimenBundle b (bytes.getData(), (int) bytes.getSize());
    ASSERT_EQ (b.count, 1);

    const auto frame = b.decode (0);
    ASSERT_TRUE (frame.isValid());
    EXPECT_EQ (frame.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 5, 2));

    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ (spectest::storedPixel (frame, x, y), expected[x]) << "pixel " << x << ", " << y;
}

// Masks and colours may come in any pixel format the decoders produce: the mask's grey
// level is its red channel (its only channel for a one-channel picture), colour is straight.
TEST (SpecimenFrameDecoding, AnyPixelFormatOfColourAndMask)
{
    // A one-channel picture stores only the alpha given here, so these pixels carry grey levels
    // 100 and 250.
    juce::Image singleMask (juce::Image::SingleChannel, 2, 1, true);
    singleMask.setPixelAt (0, 0, juce::Colours::white.withAlpha ((juce::uint8) 100));
    singleMask.setPixelAt (1, 0, juce::Colours::white.withAlpha ((juce::uint8) 250));

    juce::Image argbColour (juce::Image::ARGB, 2, 1, true);
    argbColour.setPixelAt (0, 0, juce::Colour (180, 60, 20));
    argbColour.setPixelAt (1, 0, juce::Colour ((juce::uint8) 180, 60, 20, (juce::uint8) 255));

    // At pixel 0, red 180 is above mask 100 and drops to 100, while 60 and 20 stay. At pixel 1,
    // mask 250 is above every channel, so the colour is kept.
    const auto out = kvui::combineColourAndMask (argbColour, singleMask);
    ASSERT_TRUE (out.isValid());
    EXPECT_EQ (spectest::storedPixel (out, 0, 0), (Argb { 100, 100, 60, 20 }));
    EXPECT_EQ (spectest::storedPixel (out, 1, 0), (Argb { 250, 180, 60, 20 }));

    // An empty mask and a 2 x 2 mask under a 2 x 1 colour both give null.
    EXPECT_TRUE (kvui::combineColourAndMask (argbColour, {}).isNull());
    EXPECT_TRUE (kvui::combineColourAndMask (argbColour, juce::Image (juce::Image::RGB, 2, 2, true)).isNull());
}

TEST (SpecimenFrameDecoding, EmbeddedBundleDecodesEveryFrame)
{
    const auto& b = kvui::bundle();
    // The shipped bundle's header gives 178 frames, a 5.95-second loop and a margin of 12.
    ASSERT_EQ (b.count, 178);
    EXPECT_DOUBLE_EQ (b.loopSeconds, 5.95);
    EXPECT_EQ (b.margin, 12);

    for (int i = 0; i < b.count; ++i)
    {
        const auto frame = b.decode (i);
        ASSERT_TRUE (frame.isValid()) << "frame " << i;
        ASSERT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 288, 514)) << "frame " << i;
    }

    // Every pixel of a frame is premultiplied; the specimen is there and so is its border.
    const auto frame = b.decode (0);
    const juce::Image::BitmapData d (frame, juce::Image::BitmapData::readOnly);
    // Counts pixels with alpha above 200 and pixels with alpha 0.
    int opaque = 0, clear = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (d.getPixelPointer (x, y));
            // Premultiplied means no colour channel exceeds the pixel's alpha.
            ASSERT_LE (juce::jmax (p->getRed(), p->getGreen(), p->getBlue()), p->getAlpha()) << x << ", " << y;
            opaque += p->getAlpha() > 200;
            clear += p->getAlpha() == 0;
        }
    EXPECT_GT (opaque, 1000);
    // 288 * 514 / 4 is 37008, so more than a quarter of the frame must be fully clear.
    EXPECT_GT (clear, 288 * 514 / 4);
}

//==============================================================================
TEST (SpecimenFrameCache, IndicesWrapBothWays)
{
    const auto bytes = spectest::numberedBundle (5);
    const kvui::SpecimenBundle b (bytes.getData(), (int) bytes.getSize());
    kvui::SpecimenFrameCache cache (b);

    // Wrapping is a non-negative remainder. 7 gives 2 and -6 gives 4. INT_MAX is 5 * 429496729 + 2
    // and INT_MIN is 5 * -429496730 + 2, so both give 2 without negating INT_MIN.
    const struct
    {
        int index, frame;
    } table[] = { { 0, 0 },  { 4, 4 },  { 5, 0 },       { 7, 2 },      { -1, 4 },
                  { -5, 0 }, { -6, 4 }, { INT_MAX, 2 }, { INT_MIN, 2 } };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.index);
        EXPECT_EQ (kvui::wrapFrameIndex (row.index, 5), row.frame);
        // The cache wraps the index the same way and returns that frame's picture.
        const auto img = cache.get (row.index);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (firstGrey (img), 40 + 40 * row.frame);
    }
}

TEST (SpecimenFrameCache, KeepsTheLastFourFramesAndReplacesTheOldestSlot)
{
    const auto bytes = spectest::numberedBundle (6);
    const kvui::SpecimenBundle b (bytes.getData(), (int) bytes.getSize());
    kvui::SpecimenFrameCache cache (b);

    // Held here, so that a new decode cannot reuse their memory.
    juce::Image first[4];
    // Fills all four slots with frames 0 to 3.
    for (int i = 0; i < 4; ++i)
        first[i] = cache.get (i);

    // In a six-frame bundle, i + 6 wraps to i, so each call is a hit that returns the same
    // storage.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (pixels (cache.get (i + 6)), pixels (first[i])) << "frame " << i << " is cached";

    cache.get (4); // the fifth distinct frame takes the slot filled first
    // Frames 1 and 3 were not in the replaced slot and still come from storage.
    EXPECT_EQ (pixels (cache.get (1)), pixels (first[1]));
    EXPECT_EQ (pixels (cache.get (3)), pixels (first[3]));
    // first[0] still owns the old storage, so the fresh decode must sit at another address.
    EXPECT_NE (pixels (cache.get (0)), pixels (first[0])) << "frame 0 was evicted and decoded again";
}

TEST (SpecimenFrameCache, EmbeddedAccessorWrapsAndCaches)
{
    // -1 wraps to 177, the last of the 178 shipped frames.
    const auto last = kvui::specimenFrame (-1);
    ASSERT_TRUE (last.isValid());
    EXPECT_EQ (last.getBounds(), juce::Rectangle<int> (0, 0, 288, 514));
    // Equal storage shows the second request was served from the cache, and that 178 wraps to
    // frame 0.
    EXPECT_EQ (pixels (kvui::specimenFrame (177)), pixels (last));
    EXPECT_EQ (pixels (kvui::specimenFrame (178)), pixels (kvui::specimenFrame (0)));
}

//==============================================================================
TEST (SpecimenSizedFrames, TwoSizesAreKeptTheLeastRecentlyUsedIsReplaced)
{
    const auto bytes = spectest::numberedBundle (5);
    const kvui::SpecimenBundle b (bytes.getData(), (int) bytes.getSize());
    kvui::SpecimenFrameCache cache (b);
    kvui::SpecimenSizedFrames sized (b, cache);

    // The top-left pixel keeps frame 1's grey of 80 after scaling to 8 x 6.
    const auto a = sized.get (1, 8, 6);
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (0, 0, 8, 6));
    EXPECT_EQ (a.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (firstGrey (a), 80);
    // Index 6 wraps to frame 1 in this five-frame bundle.
    EXPECT_EQ (pixels (sized.get (6, 8, 6)), pixels (a)) << "same frame, same size: the stored picture";

    // A second size is stored beside the first.
    const auto bSize = sized.get (1, 3, 3);
    EXPECT_EQ (pixels (sized.get (1, 8, 6)), pixels (a)) << "a second size keeps the first";

    // A third size replaces the set used least recently (3 x 3), not the one just used.
    const auto c = sized.get (1, 5, 5);
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 5, 5));
    // 8 x 6 was used more recently than 3 x 3 before 5 x 5 arrived, so its set survives.
    EXPECT_EQ (pixels (sized.get (1, 8, 6)), pixels (a));
    // Asking for 3 x 3 again brings a third size in once more. It replaces 5 x 5, now the least
    // recently used, and that is why the next check differs too.
    EXPECT_NE (pixels (sized.get (1, 3, 3)), pixels (bSize)) << "the evicted size is decoded again";
    EXPECT_NE (pixels (sized.get (1, 5, 5)), pixels (c)) << "and 5 x 5 was the one it replaced";
}

TEST (SpecimenSizedFrames, ASizeNotAskedForDuringAWholeLoopIsReleased)
{
    const auto bytes = spectest::numberedBundle (5);
    const kvui::SpecimenBundle b (bytes.getData(), (int) bytes.getSize());
    kvui::SpecimenFrameCache cache (b);
    kvui::SpecimenSizedFrames sized (b, cache);

    // The old scale's frames (8 x 6), then the new scale's (3 x 3) for a whole loop.
    for (int i = 0; i < 5; ++i)
        sized.get (i, 8, 6);
    sized.get (0, 3, 3);
    // At 4 bytes per pixel, five 8 x 6 frames take 960 bytes and one 3 x 3 frame takes 36, for
    // 996.
    EXPECT_EQ (sized.bytesHeld(), 5 * 8 * 6 * 4 + 3 * 3 * 4) << "both sizes while either may still be shown";

    for (int i = 1; i <= 4; ++i)
        sized.get (i, 3, 3);
    EXPECT_EQ (sized.bytesHeld(), 5 * 8 * 6 * 4 + 5 * 3 * 3 * 4) << "one loop: the old size is kept";
    // This is the sixth 3 x 3 request since 8 x 6 was last asked for, one more than the five-frame
    // loop. The old set is dropped, leaving 180 bytes.
    sized.get (5, 3, 3);
    EXPECT_EQ (sized.bytesHeld(), 5 * 3 * 3 * 4) << "after a whole loop without it, the old size is gone";

    // Two sizes drawn in turn (two tubes) both stay.
    for (int i = 0; i < 20; ++i)
    {
        // Each size is asked for every other call, never a whole loop without it, so 960 + 180 =
        // 1140 bytes stay held.
        sized.get (i, 8, 6);
        sized.get (i, 3, 3);
    }
    EXPECT_EQ (sized.bytesHeld(), 5 * 8 * 6 * 4 + 5 * 3 * 3 * 4);
    // After the alternation the 8 x 6 set still answers at its own size.
    const auto again = sized.get (2, 8, 6);
    ASSERT_TRUE (again.isValid());
    EXPECT_EQ (again.getBounds(), juce::Rectangle<int> (0, 0, 8, 6));
}

TEST (SpecimenSizedFrames, SizesOutsideTheMemoryLimitFallBackToFullSizeFrames)
{
    const auto bytes = spectest::numberedBundle (4);
    const kvui::SpecimenBundle b (bytes.getData(), (int) bytes.getSize());
    kvui::SpecimenFrameCache cache (b);
    kvui::SpecimenSizedFrames sized (b, cache);

    // 4096 x 2048 x 4 bytes x 4 frames is exactly 128 MiB.
    EXPECT_TRUE (sized.fits (4096, 2048));
    // One more row exceeds the limit. Sizes whose product overflows, or with a zero or negative
    // side, never fit.
    EXPECT_FALSE (sized.fits (4096, 2049));
    EXPECT_FALSE (sized.fits (INT_MAX, INT_MAX));
    EXPECT_FALSE (sized.fits (INT_MAX, 1));
    EXPECT_FALSE (sized.fits (0, 5));
    EXPECT_FALSE (sized.fits (5, -1));

    for (const auto size : { juce::Point<int> (4096, 2049), { 0, 5 }, { 5, -1 }, { INT_MAX, INT_MAX } })
    {
        SCOPED_TRACE (size.toString());
        // The numbered bundle's frames are 4 x 2. The fallback returns the full-size cache's own
        // image rather than a copy of it.
        const auto img = sized.get (2, size.x, size.y);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getBounds(), juce::Rectangle<int> (0, 0, 4, 2));
        EXPECT_EQ (pixels (img), pixels (cache.get (2))) << "the full-size cache's frame";
    }

    // The shipped bundle: a set at the frames' own size fits, one of 600 x 1071 does not.
    EXPECT_TRUE (kvui::specimenSizedFrames().fits (288, 514));
    EXPECT_FALSE (kvui::specimenSizedFrames().fits (600, 1071));
    // A size that fits comes back at exactly that size. One that does not fit comes back at the
    // frame's own 288 x 514.
    EXPECT_EQ (kvui::specimenFrameSized (3, 143, 256).getBounds(), juce::Rectangle<int> (0, 0, 143, 256));
    EXPECT_EQ (kvui::specimenFrameSized (3, 600, 1071).getBounds(), juce::Rectangle<int> (0, 0, 288, 514));
}
