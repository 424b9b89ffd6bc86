#pragma once

// The animated specimen of the tube: a loop of frames embedded as one bundle ("KVFR":
// header, frame table, then a colour picture and a greyscale mask per frame), the reader
// that validates it, and the caches that hand the tube decoded and pre-scaled frames.
//
// Layout, little-endian, offsets from the start of the bundle:
//     0  "KVFR"            12  loop length, ms (uint32)
//     4  version 2         16  margin per side, 1/360 of the specimen's drawn width (int32)
//     8  frame count > 0   20  frame table: { colourOffset, colourSize, maskOffset, maskSize } (uint32 each)

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kvui
{
struct FrameEntry
{
    std::uint32_t colourOffset = 0, colourSize = 0, maskOffset = 0, maskSize = 0;
};

class SpecimenBundle
{
public:
    // Validates the bytes (not copied: they must outlive the reader). A bundle with any
    // fault in its header or table has no frames at all.
    SpecimenBundle (const void* bytes, int numBytes);

    // The margin is kept within 0..marginUnits: a whole specimen width per side at most.
    static constexpr int marginUnits = 360;

    // Frame `index` (0..count - 1) as premultiplied ARGB, the mask's grey level as alpha;
    // null when either picture does not decode, their sizes differ, or the index is out of range.
    juce::Image decode (int index) const;

    const unsigned char* data = nullptr;
    int size = 0;
    int count = 0; // 0 unless the whole bundle validated
    double loopSeconds = 6.0; // one loop of all frames
    int margin = 0;
    std::vector<FrameEntry> entries;

    JUCE_DECLARE_NON_COPYABLE (SpecimenBundle)
};

// Colour premultiplied by the mask, clamped so that no channel exceeds the mask value.
// Null when the pictures differ in size.
juce::Image combineColourAndMask (const juce::Image& colour, const juce::Image& mask);

// The last four full-size frames decoded.
class SpecimenFrameCache
{
public:
    explicit SpecimenFrameCache (const SpecimenBundle&);

    // Frame `index` modulo the count (negative indices count back from the end); null
    // when the bundle has no frames. A frame that failed to decode stays null while cached.
    juce::Image get (int index);

private:
    struct Slot
    {
        int index = -1;
        juce::Image image;
    };

    const SpecimenBundle& source;
    std::array<Slot, 4> cache;
    int next = 0;
};

// Whole frame sets rescaled to a drawn pixel size, for the two sizes used most recently.
class SpecimenSizedFrames
{
public:
    SpecimenSizedFrames (const SpecimenBundle&, SpecimenFrameCache& fullSize);

    // A set never holds more than this.
    static constexpr std::int64_t maxSetBytes = 128 * 1024 * 1024;

    // Frame `index` modulo the count at width x height pixels; the full-size frame instead
    // when a size is below 1, the bundle has no frames, or the set would exceed maxSetBytes.
    juce::Image get (int index, int width, int height);

    // True when a whole set of this size stays within maxSetBytes.
    bool fits (int width, int height) const;

    // The pixel bytes of the frames held now. A size that has not been asked for while a
    // whole loop's worth of frames were (a scale no longer shown) is released.
    std::int64_t bytesHeld() const;

private:
    struct Set
    {
        int width = 0, height = 0;
        std::vector<juce::Image> frames;
        std::uint32_t lastUse = 0;
    };

    void releaseUnused (Set&);

    const SpecimenBundle& source;
    SpecimenFrameCache& fullSize;
    std::array<Set, 2> sets;
    std::uint32_t clock = 0;
};

// (count + index % count) % count: negative indices count back from the end. count > 0.
int wrapFrameIndex (int index, int count);

// The embedded bundle, validated on first use.
const SpecimenBundle& bundle();

// Frames of the embedded bundle through the process-wide caches.
juce::Image specimenFrame (int index);
juce::Image specimenFrameSized (int index, int width, int height);
SpecimenSizedFrames& specimenSizedFrames();
} // namespace kvui
