// Embedded resources: the by-name lookup, the decoded pictures, the load-once
// accessors, the typefaces and the specimen frame bundle's container.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"
#include "ui/look/CombLook.h"
#include "ui/look/Resources.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace
{
// These are the thirteen names the lookup must know; the count test checks them against the
// generated list, and the hash test builds colliding twins from them.
const char* const resourceNames[] = {
    "JetBrainsMonoBold_ttf", "JetBrainsMonoMedium_ttf", "bg_comb_jpg",          "key_grey_png",    "key_lit_png",
    "keyswitch_png",         "knob_comb_png",           "launch_closed_png",    "launch_open_png", "launch_pressed_png",
    "specimen_comb_png",     "specimen_frames_bin",     "tova_logo_sphere_svg",
};

// The lookup's hash: each byte as a signed 8-bit value, h = 31 h + c, wrapping at 32 bits.
std::int32_t nameHash (const std::string& name)
{
    // Unsigned arithmetic makes the wrap at 32 bits well defined; for "ab" the hash is 31 x 97 +
    // 98 = 3105.
    std::uint32_t h = 0;
    for (char c : name)
        h = 31u * h + (std::uint32_t) (std::int32_t) (signed char) c;
    return (std::int32_t) h;
}

const char* lookup (const char* name, int& size)
{
    size = -1; // the lookup must overwrite it
    return BinaryData::getNamedResource (name, size);
}

std::uint32_t le32 (const unsigned char* p)
{
    // The four bytes are assembled lowest first, so the bytes 02 00 00 00 read as 2, the version
    // the bundle test expects.
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
        | ((std::uint32_t) p[3] << 24);
}
} // namespace

//==============================================================================
TEST (ResourceLookup, NamesThatMatchNothingGiveNullAndSizeZero)
{
    // Each name is degenerate or close to a real one: null, empty, the file name with its dot, the
    // name in capitals and the name with a trailing space; all of them must miss.
    for (const char* name : { (const char*) nullptr, "", "nothing", "key_lit.png", "KEY_LIT_PNG", "key_lit_png " })
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        int size = 0;
        EXPECT_EQ (lookup (name, size), nullptr);
        // Because lookup first sets size to -1, this check passes only if the miss itself writes
        // 0.
        EXPECT_EQ (size, 0);
    }
}

TEST (ResourceLookup, EveryNameResolvesToItsOwnZeroTerminatedBytes)
{
    // Thirteen is the length of resourceNames, so with each name listed exactly once the generated
    // list and the table hold the same names.
    ASSERT_EQ (BinaryData::namedResourceListSize, 13);

    std::set<std::string> listed;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        listed.insert (BinaryData::namedResourceList[i]);

    // This holds the data pointers seen so far; a failed insert means two names resolve to the
    // same address.
    std::set<const char*> seen;

    for (const char* name : resourceNames)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (listed.count (name), 1u);

        int size = 0;
        const char* data = lookup (name, size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 0);
        EXPECT_EQ (data[size], 0) << "a zero byte follows every resource";
        EXPECT_TRUE (seen.insert (data).second) << "two names share one resource";
    }

    int size = 0;
    const char* keyLit = lookup ("key_lit_png", size);
    // At least eight bytes are needed before the PNG file signature can be compared.
    ASSERT_GE (size, 8);
    EXPECT_EQ (std::memcmp (keyLit, "\x89PNG\r\n\x1a\n", 8), 0);
}

// The generated lookup switches on the hash of the name and compares nothing else:
// a different name with the same hash finds the same resource.
TEST (ResourceLookup, MatchesOnTheNameHashAlone)
{
    // A failed insert into this set of hashes means two resource names collide.
    std::set<std::int32_t> hashes;

    for (const char* name : resourceNames)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (hashes.insert (nameHash (name)).second) << "hash collision between resource names";

        // Raising the first byte by one and lowering the second by 31 keeps the hash.
        std::string twin (name);
        // With h = 31 h + c the first byte counts 31^(n-1) and the second 31^(n-2), so +1 on the
        // first byte and -31 on the second cancel out: "ab" (3105) becomes "bC", and 31 x 98 + 67
        // is also 3105.
        twin[0] = (char) (twin[0] + 1);
        twin[1] = (char) (twin[1] - 31);
        ASSERT_EQ (nameHash (twin), nameHash (name));

        int size = 0, twinSize = 0;
        const char* data = lookup (name, size);
        // No resource has the twin's name, yet it must find the same bytes and size, because only
        // the hash is compared.
        EXPECT_EQ (lookup (twin.c_str(), twinSize), data);
        EXPECT_EQ (twinSize, size);
    }

    EXPECT_EQ (hashes.count (0), 0u) << "the empty name would resolve";
}

//==============================================================================
struct ImageSize
{
    const char* name;
    int width, height;
};

TEST (EmbeddedImages, EachDecodesToItsSize)
{
    // These are the pixel sizes of each raster resource; the SVG and the frame bundle are left
    // out, since loadImage refuses them further down.
    const ImageSize table[] = {
        { "bg_comb_jpg", 2480, 1446 },   { "key_grey_png", 256, 256 },       { "key_lit_png", 256, 256 },
        { "keyswitch_png", 320, 320 },   { "knob_comb_png", 320, 320 },      { "launch_closed_png", 808, 646 },
        { "launch_open_png", 808, 646 }, { "launch_pressed_png", 808, 646 }, { "specimen_comb_png", 360, 661 },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        const auto img = kvui::loadImage (row.name);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getWidth(), row.width);
        EXPECT_EQ (img.getHeight(), row.height);
    }
}

TEST (EmbeddedImages, LoadImageCachesAndRefusesWhatIsNotAPicture)
{
    const auto a = kvui::loadImage ("knob_comb_png");
    const auto b = kvui::loadImage ("knob_comb_png");
    ASSERT_TRUE (a.isValid());
    // juce::Image compares equal only when both objects share the same pixel data, so equal a and
    // b show that the second call reused the first decode.
    EXPECT_TRUE (a == b) << "the second request must return the cached image, not a new decode";

    // Besides null, empty and unknown names, two resources that do exist but are not raster
    // pictures must give a null image.
    for (const char* name : { (const char*) nullptr, "", "nothing", "specimen_frames_bin", "tova_logo_sphere_svg" })
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        EXPECT_TRUE (kvui::loadImage (name).isNull());
    }
}

TEST (EmbeddedImages, AccessorsHoldOneImageOfTheirResource)
{
    struct Row
    {
        // Each accessor takes no arguments and returns a reference, so comparing the addresses
        // from two calls shows whether it hands out a single stored image.
        const juce::Image& (*accessor)();
        const char* name;
    };
    const Row table[] = {
        { kvui::background, "bg_comb_jpg" },
        { kvui::knobCap, "knob_comb_png" },
        { kvui::keySwitchImage, "keyswitch_png" },
        { kvui::specimenSprite, "specimen_comb_png" },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        const juce::Image& first = row.accessor();
        EXPECT_EQ (&row.accessor(), &first) << "the accessor must return its one static";
        ASSERT_TRUE (first.isValid());
        // The accessor's image must share its pixels with the image loadImage caches for that
        // name, rather than being a second decode.
        EXPECT_TRUE (first == kvui::loadImage (row.name));
    }
}

TEST (EmbeddedImages, LaunchImageClampsItsIndex)
{
    const juce::Image closed = kvui::loadImage ("launch_closed_png");
    const juce::Image open = kvui::loadImage ("launch_open_png");
    const juce::Image pressed = kvui::loadImage ("launch_pressed_png");

    const struct
    {
        int index;
        const juce::Image* expected;
    } table[] = { { -5, &closed },
                  { 0, &closed },
                  { 1, &open },
                  { 2, &pressed },
                  { 7, &pressed },
                  { std::numeric_limits<int>::min(), &closed },
                  { std::numeric_limits<int>::max(), &pressed } };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.index);
        EXPECT_TRUE (kvui::launchImage (row.index) == *row.expected);
    }

    // Comparing addresses shows that a clamped index returns the same stored image as index 0, not
    // a copy of it.
    EXPECT_EQ (&kvui::launchImage (-1), &kvui::launchImage (0));
}

TEST (EmbeddedImages, KeyImageChoosesGreyLitOrRed)
{
    const juce::Image& grey = kvui::keyImage (false, false);
    const juce::Image& on = kvui::keyImage (true, false);
    const juce::Image& onRed = kvui::keyImage (true, true);

    EXPECT_TRUE (grey == kvui::loadImage ("key_grey_png"));
    EXPECT_TRUE (on == kvui::loadImage ("key_lit_png"));
    // The red flag is ignored for an unlit key, which returns the grey cap's own reference.
    EXPECT_EQ (&kvui::keyImage (false, true), &grey) << "red only matters for a lit key";

    ASSERT_TRUE (onRed.isValid());
    // The red cap is a separate image derived from the lit one; it is ARGB, has the same bounds,
    // and repeated calls return one stored object.
    EXPECT_FALSE (onRed == on) << "the red cap is a copy, never the lit cap itself";
    EXPECT_EQ (onRed.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (onRed.getBounds(), on.getBounds());
    EXPECT_EQ (&kvui::keyImage (true, true), &onRed);
}

//==============================================================================
namespace
{
// Red cap of one non-premultiplied source colour, by the rule written out channel by
// channel: hue 0.995 puts red at V', green at V'(1 - S') and blue at V'(1 - 0.97 S').
juce::Colour expectedRed (juce::Colour c)
{
    const int hi = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    const int lo = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
    // For (200, 100, 50): hi is 200 and lo is 50, so s = min (1, 1.1 x 150 / 200) = 0.825 and v =
    // 184, which gives a red cap of (184, 32, 37).
    const double s = hi > 0 ? juce::jmin (1.0, 1.1 * (hi - lo) / hi) : 0.0;
    const double v = 0.92 * hi; // already x 255
    // Alpha is carried over unchanged, and each channel is rounded to the nearest integer before
    // the 8-bit cast.
    return juce::Colour ((juce::uint8) juce::roundToInt (v), (juce::uint8) juce::roundToInt (v * (1.0 - s)),
                         (juce::uint8) juce::roundToInt (v * (1.0 - 0.97 * s)), c.getAlpha());
}

void expectNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // All four channels, alpha included, may each differ by up to the tolerance, which absorbs
    // rounding in the recolouring.
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance);
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance);
}
} // namespace

TEST (RedKeyCap, RecoloursEachPixelAndLeavesTheSourceAlone)
{
    const juce::Colour pixels[] = {
        juce::Colour (200, 100, 50), // ordinary orange
        juce::Colour (200, 0, 0), // saturation 1: 1.1 x clamps to 1
        juce::Colour (120, 120, 120), // grey stays grey, only darker
        juce::Colour (0, 0, 0), // black: saturation taken as 0
        juce::Colour (250, 240, 200), // pale
    };

    juce::Image src (juce::Image::RGB, 5, 1, true); // not ARGB: the copy must still be ARGB
    for (int x = 0; x < 5; ++x)
        src.setPixelAt (x, 0, pixels[x]);
    // This deep copy is taken before recolouring, so the check below shows that no source pixel
    // was written.
    const auto before = src.createCopy();

    const auto red = kvui::redKeyCapFrom (src);
    ASSERT_TRUE (red.isValid());
    EXPECT_EQ (red.getFormat(), juce::Image::ARGB);

    for (int x = 0; x < 5; ++x)
    {
        SCOPED_TRACE (x);
        expectNear (red.getPixelAt (x, 0), expectedRed (pixels[x]), 1);
        EXPECT_EQ (src.getPixelAt (x, 0), before.getPixelAt (x, 0));
    }

    // A null source must give a null result rather than an empty ARGB image.
    EXPECT_TRUE (kvui::redKeyCapFrom ({}).isNull());
}

TEST (RedKeyCap, KeepsAlphaAndStaysPremultiplied)
{
    juce::Image src (juce::Image::ARGB, 3, 1, true);
    src.setPixelAt (0, 0, juce::Colour (240, 180, 60).withAlpha ((juce::uint8) 128));
    // At alpha 0 the premultiplied source keeps no colour, so the expected red is worked out from
    // what src reads back, not from the colour given here.
    src.setPixelAt (1, 0, juce::Colour (240, 180, 60).withAlpha ((juce::uint8) 0));
    src.setPixelAt (2, 0, juce::Colour (90, 200, 255).withAlpha ((juce::uint8) 255));

    const auto red = kvui::redKeyCapFrom (src);
    // BitmapData exposes the stored premultiplied values, where no channel may exceed alpha;
    // getPixelAt below returns unpremultiplied colours for the rule.
    const juce::Image::BitmapData data (red, juce::Image::BitmapData::readOnly);

    for (int x = 0; x < 3; ++x)
    {
        SCOPED_TRACE (x);
        const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, 0));
        const auto a = p->getAlpha();
        EXPECT_EQ (a, src.getPixelAt (x, 0).getAlpha());
        EXPECT_LE (p->getRed(), a);
        EXPECT_LE (p->getGreen(), a);
        EXPECT_LE (p->getBlue(), a);
        // The tolerance is 2 rather than 1 because the result passes through premultiplied 8-bit
        // storage, which at alpha 128 halves each channel's resolution.
        expectNear (red.getPixelAt (x, 0), expectedRed (src.getPixelAt (x, 0)), 2);
    }
}

TEST (RedKeyCap, ShippedCapFollowsTheRuleOnAChosenPixel)
{
    const juce::Image& on = kvui::keyImage (true, false);
    const juce::Image& onRed = kvui::keyImage (true, true);
    ASSERT_TRUE (on.isValid());

    // The middle of the cap: opaque on any sensible artwork, so no premultiplying loss.
    const int x = on.getWidth() / 2, y = on.getHeight() / 2;
    const auto source = on.getPixelAt (x, y);
    SCOPED_TRACE (source.toDisplayString (true).toStdString());
    // A pixel that is not opaque gets a tolerance of 3, to allow for the extra rounding of
    // premultiplied storage.
    expectNear (onRed.getPixelAt (x, y), expectedRed (source), source.getAlpha() == 255 ? 1 : 3);

    // Every pixel keeps its alpha.
    for (int py = 0; py < on.getHeight(); py += 17)
        for (int px = 0; px < on.getWidth(); px += 13)
            ASSERT_EQ (onRed.getPixelAt (px, py).getAlpha(), on.getPixelAt (px, py).getAlpha()) << px << "," << py;
}

//==============================================================================
TEST (Typefaces, EmbeddedFacesLoadOnceAndBadBytesCountAsMissing)
{
    const auto& bold = kvui::typefaceBold();
    const auto& medium = kvui::typefaceMedium();
    ASSERT_NE (bold, nullptr);
    ASSERT_NE (medium, nullptr);
    // A second call to each accessor must return the same stored pointer, not a fresh load.
    EXPECT_EQ (&kvui::typefaceBold(), &bold);
    EXPECT_EQ (&kvui::typefaceMedium(), &medium);

    EXPECT_EQ (bold->getName(), "JetBrains Mono");
    EXPECT_EQ (bold->getStyle(), "Bold");
    EXPECT_EQ (medium->getName(), "JetBrains Mono");
    EXPECT_EQ (medium->getStyle(), "Medium");

    // A null name, an unknown name and a resource that is not a font must all give a null
    // typeface.
    EXPECT_EQ (kvui::loadTypeface (nullptr), nullptr);
    EXPECT_EQ (kvui::loadTypeface ("nothing"), nullptr);
    EXPECT_EQ (kvui::loadTypeface ("key_lit_png"), nullptr) << "a picture is not a font";
}

// The framework crashes on bytes that FreeType cannot open, so a damaged font must be
// refused before it gets there.
TEST (Typefaces, DamagedFontBytesAreRefusedWithoutCrashing)
{
    int size = 0;
    const char* ttf = lookup ("JetBrainsMonoMedium_ttf", size);
    ASSERT_NE (ttf, nullptr);
    // The font is over 1000 bytes, so the header-only, half and one-byte-short slices below are
    // all real truncations of a whole font.
    ASSERT_GT (size, 1000);

    juce::MemoryBlock wrongSignature (ttf, (size_t) size);
    // Only the first byte of the font's leading signature changes; every byte after it is intact.
    static_cast<char*> (wrongSignature.getData())[0] = 'X';

    juce::MemoryBlock tableOutside (ttf, (size_t) size);
    // TrueType table records begin after the 12-byte offset table, and bytes 8 to 11 of a record
    // hold the table's big-endian offset, so 0x7f in the top byte puts the table at 0x7f000000 or
    // later.
    auto* firstRecord = static_cast<unsigned char*> (tableOutside.getData()) + 12;
    firstRecord[8] = 0x7f; // first table's offset now far past the end

    const struct
    {
        const char* what;
        const void* data;
        size_t size;
    } table[] = {
        { "null", nullptr, 100 },
        { "empty", ttf, 0 },
        { "header only", ttf, 12 },
        { "cut in half", ttf, (size_t) size / 2 },
        { "one byte short", ttf, (size_t) size - 1 },
        { "wrong signature", wrongSignature.getData(), wrongSignature.getSize() },
        { "table outside the data", tableOutside.getData(), tableOutside.getSize() },
        { "not a font", "\x89PNG\r\n\x1a\n0000000000000000", 24 },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        // Every damaged or foreign input must give null; reaching the lines after the loop shows
        // that none of them crashed.
        EXPECT_EQ (kvui::typefaceFromBytes (row.data, row.size), nullptr);
    }

    // The untouched bytes must still load, which shows that the refusals above come from the
    // damage and not from a loader that refuses everything.
    const auto whole = kvui::typefaceFromBytes (ttf, (size_t) size);
    ASSERT_NE (whole, nullptr);
    EXPECT_EQ (whole->getStyle(), "Medium");
}

TEST (Typefaces, FontIsTheEmbeddedFaceAtTheAskedHeight)
{
    const struct
    {
        float asked, expected;
        bool bold;
    } table[] = {
        { 12.5f, 12.5f, true }, { 13.5f, 13.5f, false }, { 0.0f, 0.1f, true }, { 20000.0f, 10000.0f, false }
    };

    // Heights are clamped: 0 comes back as 0.1 and 20000 as 10000, while 12.5 and 13.5 pass
    // through unchanged.
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.asked);
        const auto f = kvui::font (row.asked, row.bold);
        EXPECT_FLOAT_EQ (f.getHeight(), row.expected);
        EXPECT_EQ (f.getTypefacePtr(), row.bold ? kvui::typefaceBold() : kvui::typefaceMedium());
        // The face must be used at its natural width, with no horizontal squeeze.
        EXPECT_FLOAT_EQ (f.getHorizontalScale(), 1.0f);
    }
}

TEST (Typefaces, FontAndLookAndFeelShareOneTypefaceObject)
{
    kvui::CombLookAndFeel lnf;
    const auto fromFont = kvui::font (12.5f, true).getTypefacePtr();
    // Asking the look and feel for the default sans-serif font in Bold must yield the embedded
    // bold face's own object.
    const auto fromLook =
        lnf.getTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", 12.0f));
    ASSERT_NE (fromFont, nullptr);
    EXPECT_EQ (fromFont.get(), fromLook.get());
    EXPECT_EQ (fromFont.get(), kvui::typefaceBold().get());
}

//==============================================================================
// The artwork ships the animated specimen as one bundle: header, frame table, then a
// colour picture and a mask per frame. Any fault here leaves the tube without frames.
TEST (SpecimenBundleResource, HeaderAndTableAreValidForItsSize)
{
    int size = 0;
    const auto* d = reinterpret_cast<const unsigned char*> (lookup ("specimen_frames_bin", size));
    ASSERT_NE (d, nullptr);
    ASSERT_GE (size, 20) << "placeholder bundle: no header";

    EXPECT_EQ (std::memcmp (d, "KVFR", 4), 0);
    // The header fields are little-endian: the magic at 0, version 2 at 4, the frame count at 8,
    // the loop length in ms at 12 and the margin at 16, 20 bytes in all.
    EXPECT_EQ (le32 (d + 4), 2u);
    const auto frameCount = (std::int32_t) le32 (d + 8);
    const auto loopMs = le32 (d + 12);
    const auto margin = (std::int32_t) le32 (d + 16);
    ASSERT_GT (frameCount, 0);
    // The table end is worked out in 64 bits so a huge frame count cannot wrap; three frames give
    // a table that ends at 20 + 48 = 68.
    const std::int64_t tableEnd = 20 + 16 * (std::int64_t) frameCount;
    ASSERT_LE (tableEnd, size);
    EXPECT_GE (loopMs, 500u) << "a loop shorter than half a second is stretched to it";
    EXPECT_GE (margin, 0);

    for (std::int32_t i = 0; i < frameCount; ++i)
    {
        const auto* e = d + 20 + 16 * i;
        // Offsets and sizes are widened to 64 bits so that offset + size cannot wrap past the
        // bound checks.
        const std::int64_t colourOffset = le32 (e), colourSize = le32 (e + 4);
        const std::int64_t maskOffset = le32 (e + 8), maskSize = le32 (e + 12);
        // Each picture must start after the table and end inside the resource, so no frame
        // overlaps the header or reads past the data.
        ASSERT_GE (colourOffset, tableEnd) << "frame " << i;
        ASSERT_GE (maskOffset, tableEnd) << "frame " << i;
        ASSERT_GT (colourSize, 0) << "frame " << i;
        ASSERT_GT (maskSize, 0) << "frame " << i;
        ASSERT_LE (colourOffset + colourSize, size) << "frame " << i;
        ASSERT_LE (maskOffset + maskSize, size) << "frame " << i;
    }

    // The first and last frames decode, colour and mask of one size.
    for (std::int32_t i : { 0, frameCount - 1 })
    {
        SCOPED_TRACE (i);
        const auto* e = d + 20 + 16 * i;
        const auto colour = juce::ImageFileFormat::loadFrom (d + le32 (e), le32 (e + 4));
        const auto mask = juce::ImageFileFormat::loadFrom (d + le32 (e + 8), le32 (e + 12));
        ASSERT_TRUE (colour.isValid());
        ASSERT_TRUE (mask.isValid());
        // A mask must cover exactly the same pixel area as its colour frame.
        EXPECT_EQ (colour.getBounds(), mask.getBounds());
    }
}
