/*
 * Reads a bundle of animation frames embedded in the program's resources and serves them as
 * premultiplied ARGB pictures. The constructor checks the header and the frame table before
 * keeping anything; decode then loads an entry's colour and mask pictures and merges them, with
 * the mask as alpha. SpecimenFrameCache keeps a small ring of decoded full-size frames.
 * SpecimenSizedFrames keeps up to two sets of frames rescaled to a requested size, and falls back
 * to the full-size cache when a set would be too large. The bundle and both caches are
 * function-local statics, made on first use and shared by every caller.
 */
#include "ui/specimen/SpecimenBundle.h"

#include "BinaryData.h"
#include "ui/look/DevicePixels.h"

namespace kvui
{
namespace
{
// The header is five little-endian 32-bit words: tag, version, frame count, loop length in
// milliseconds and margin. Each table entry is four more words.
constexpr int headerBytes = 20;
constexpr int entryBytes = 16;

std::uint32_t le32 (const unsigned char* p)
{
    // Byte order is fixed whatever the host's order, so bytes 02 00 00 00 read as 2.
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
        | ((std::uint32_t) p[3] << 24);
}

juce::Image picture (const unsigned char* data, std::uint32_t offset, std::uint32_t size)
{
    // An empty entry gives a null picture, which combineColourAndMask rejects, so that frame
    // decodes to nothing.
    if (size == 0)
        return {};

    return juce::ImageFileFormat::loadFrom (data + offset, (size_t) size);
}

// The grey level of a mask row: its red channel (the only channel of a one-channel
// picture), straight rather than premultiplied.
void maskRow (const juce::Image::BitmapData& d, int y, juce::uint8* out)
{
    // RGB and one-channel rows are read straight through pixelStride. Other formats go through
    // getPixelColour, which returns unpremultiplied colour.
    const auto* p = d.getLinePointer (y);

    switch (d.pixelFormat)
    {
        case juce::Image::RGB:
            for (int x = 0; x < d.width; ++x, p += d.pixelStride)
                out[x] = reinterpret_cast<const juce::PixelRGB*> (p)->getRed();
            break;

        case juce::Image::SingleChannel:
            for (int x = 0; x < d.width; ++x, p += d.pixelStride)
                out[x] = *p;
            break;

        case juce::Image::ARGB:
        case juce::Image::UnknownFormat:
        default:
            for (int x = 0; x < d.width; ++x)
                out[x] = d.getPixelColour (x, y).getRed();
            break;
    }
}
} // namespace

//==============================================================================
SpecimenBundle::SpecimenBundle (const void* bytes, int numBytes)
    : data (static_cast<const unsigned char*> (bytes))
    , size (juce::jmax (0, numBytes))
{
    // Each failed check returns before entries and count are assigned.
    if (data == nullptr || size < headerBytes)
        return;

    // The tag is compared as one little-endian word, the same way the file is read, and only
    // version 2 is accepted.
    if (le32 (data) != le32 (reinterpret_cast<const unsigned char*> ("KVFR")) || le32 (data + 4) != 2)
        return;

    const auto frameCount = (std::int32_t) le32 (data + 8);
    const auto loopMs = le32 (data + 12);
    const auto headerMargin = (std::int32_t) le32 (data + 16);

    // In 64 bits: a huge count must not wrap the table's size to something small.
    if (frameCount <= 0 || headerBytes + entryBytes * (std::int64_t) frameCount > size)
        return;

    // For example, three frames need 20 + 3 × 16 = 68 bytes, which the check above has already
    // ensured.
    std::vector<FrameEntry> table;
    table.reserve ((size_t) frameCount);

    for (std::int32_t i = 0; i < frameCount; ++i)
    {
        const auto* e = data + headerBytes + entryBytes * i;
        const FrameEntry entry { le32 (e), le32 (e + 4), le32 (e + 8), le32 (e + 12) };

        // The sums are done in 64 bits so that an offset near 2^32 plus its size cannot wrap to a
        // small value that looks in range.
        if ((std::uint64_t) entry.colourOffset + entry.colourSize > (std::uint64_t) size
            || (std::uint64_t) entry.maskOffset + entry.maskSize > (std::uint64_t) size)
            return;

        table.push_back (entry);
    }

    // The table is kept only after every entry has passed, so one bad entry leaves the bundle with
    // no frames at all.
    entries = std::move (table);
    count = frameCount;
    // A missing or tiny loop length still gives a loop of half a second, and the margin is clamped
    // into 0…marginUnits.
    loopSeconds = juce::jmax ((double) loopMs / 1000.0, 0.5);
    margin = juce::jlimit (0, marginUnits, (int) headerMargin);
}

juce::Image SpecimenBundle::decode (int index) const
{
    if (index < 0 || index >= count)
        return {};

    const auto& e = entries[(size_t) index];
    return combineColourAndMask (picture (data, e.colourOffset, e.colourSize),
                                 picture (data, e.maskOffset, e.maskSize));
}

juce::Image combineColourAndMask (const juce::Image& colour, const juce::Image& mask)
{
    // Both pictures must be valid and the same size, or the frame decodes to null.
    if (! colour.isValid() || ! mask.isValid() || colour.getBounds() != mask.getBounds())
        return {};

    const int w = colour.getWidth();
    const int h = colour.getHeight();

    juce::Image out (juce::Image::ARGB, w, h, false);
    const juce::Image::BitmapData src (colour, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData alpha (mask, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
    juce::HeapBlock<juce::uint8> m ((size_t) w);

    for (int y = 0; y < h; ++y)
    {
        maskRow (alpha, y, m);
        auto* o = reinterpret_cast<juce::PixelARGB*> (dst.getLinePointer (y));

        if (src.pixelFormat == juce::Image::RGB)
        {
            const auto* c = src.getLinePointer (y);

            for (int x = 0; x < w; ++x, c += src.pixelStride)
            {
                const auto* rgb = reinterpret_cast<const juce::PixelRGB*> (c);
                const auto a = m[x];
                // Each colour channel is capped at the alpha so the result is a valid
                // premultiplied pixel. For example, red 200 under mask 128 is stored as 128.
                o[x].setARGB (a, juce::jmin (rgb->getRed(), a), juce::jmin (rgb->getGreen(), a),
                              juce::jmin (rgb->getBlue(), a));
            }
        }
        else
        {
            // Any other picture: its straight colour, as stored in the file.
            for (int x = 0; x < w; ++x)
            {
                const auto c = src.getPixelColour (x, y);
                const auto a = m[x];
                o[x].setARGB (a, juce::jmin (c.getRed(), a), juce::jmin (c.getGreen(), a), juce::jmin (c.getBlue(), a));
            }
        }
    }

    return out;
}

int wrapFrameIndex (int index, int count)
{
    jassert (count > 0);
    // This works for negative indices too. With count 5, index −1 gives (5 + −1) % 5 = 4 and index
    // 7 gives (5 + 2) % 5 = 2.
    return (count + index % count) % count;
}

//==============================================================================
SpecimenFrameCache::SpecimenFrameCache (const SpecimenBundle& b)
    : source (b)
{
}

juce::Image SpecimenFrameCache::get (int index)
{
    if (source.count <= 0)
        return {};

    const int j = wrapFrameIndex (index, source.count);

    // On a miss the slot at `next` is overwritten, so slots are reused round robin, oldest first.
    for (const auto& slot : cache)
        if (slot.index == j)
            return slot.image;

    auto& slot = cache[(size_t) next];
    slot.index = j;
    slot.image = source.decode (j);
    next = (next + 1) % (int) cache.size();
    return slot.image;
}

//==============================================================================
SpecimenSizedFrames::SpecimenSizedFrames (const SpecimenBundle& b, SpecimenFrameCache& full)
    : source (b)
    , fullSize (full)
{
}

bool SpecimenSizedFrames::fits (int width, int height) const
{
    if (width < 1 || height < 1 || source.count <= 0)
        return false;

    // Both factors below 2^31, so the frame's bytes fit in 64 bits; the set's product is
    // only formed once one frame is known to be small.
    const auto frameBytes = (std::uint64_t) width * (std::uint64_t) height * 4u;
    // If the size is out of range, get falls back to the full-size cache rather than building a
    // set.
    return frameBytes <= (std::uint64_t) maxSetBytes
        && frameBytes * (std::uint64_t) source.count <= (std::uint64_t) maxSetBytes;
}

std::int64_t SpecimenSizedFrames::bytesHeld() const
{
    std::int64_t bytes = 0;
    for (const auto& set : sets)
        for (const auto& image : set.frames)
            if (image.isValid())
                bytes += (std::int64_t) image.getWidth() * image.getHeight() * 4;
    return bytes;
}

void SpecimenSizedFrames::releaseUnused (Set& set)
{
    // The unsigned difference still holds when clock wraps. A set is released once more than
    // `count` calls of get have passed without it, about one loop of the animation.
    if (set.frames.empty() || clock - set.lastUse <= (std::uint32_t) source.count)
        return;

    set.frames.clear();
    set.frames.shrink_to_fit();
    set.width = set.height = 0;
    // The frames were many blocks of the same size, which the allocator keeps for reuse
    // unless asked to give them back.
    releaseFreeMemory();
}

juce::Image SpecimenSizedFrames::get (int index, int width, int height)
{
    if (! fits (width, height))
        return fullSize.get (index);

    const int j = wrapFrameIndex (index, source.count);

    auto sameSize = [width, height] (const Set& s) { return s.width == width && s.height == height; };
    // With two sizes in alternate use, each keeps its own set of frames.
    Set* set = sameSize (sets[1]) ? &sets[1] : sameSize (sets[0]) ? &sets[0] : nullptr;

    if (set == nullptr)
    {
        // The least recently used set takes the new size, and its frames are rebuilt lazily.
        set = sets[0].lastUse <= sets[1].lastUse ? &sets[0] : &sets[1];
        set->width = width;
        set->height = height;
        set->frames.clear();
        set->frames.shrink_to_fit(); // the old size's pictures go now, not with the next
        set->frames.resize ((size_t) source.count);
        set->lastUse = 0;
    }

    set->lastUse = ++clock;
    // Only the set not just used can be stale, so only that one is checked.
    releaseUnused (set == &sets[0] ? sets[1] : sets[0]);

    auto& image = set->frames[(size_t) j];

    // Frames are rescaled on their first request. If decoding fails, the slot stays null and that
    // frame is tried again on the next request.
    if (image.isNull())
        if (auto full = source.decode (j); full.isValid())
            image = full.rescaled (width, height, juce::Graphics::highResamplingQuality);

    return image;
}

//==============================================================================
const SpecimenBundle& bundle()
{
    // A function-local static is built once, on the first call, with initialisation that is
    // thread-safe under C++11.
    static const SpecimenBundle b = []
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource ("specimen_frames_bin", size);
        return SpecimenBundle (data, size);
    }();
    return b;
}

namespace
{
SpecimenFrameCache& fullSizeFrames()
{
    static SpecimenFrameCache cache (bundle());
    return cache;
}
} // namespace

juce::Image specimenFrame (int index)
{
    return fullSizeFrames().get (index);
}

SpecimenSizedFrames& specimenSizedFrames()
{
    // Both sized frames and specimenFrame share the same full-size cache, so the fallback path and
    // direct callers reuse the same decoded frames.
    static SpecimenSizedFrames sets (bundle(), fullSizeFrames());
    return sets;
}

juce::Image specimenFrameSized (int index, int width, int height)
{
    return specimenSizedFrames().get (index, width, height);
}
} // namespace kvui
