#pragma once

// Small specimen bundles made in the test: PNG colour pictures and masks, so that the
// decoded pixels are exact, and bytes that end right before an unreadable page, so that
// a read past the end crashes instead of passing unnoticed.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace spectest
{
inline juce::MemoryBlock png (const juce::Image& img)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (img, out);
    return out.getMemoryBlock();
}

// An opaque picture, pixel (x, y) given by `colourAt`.
template <typename Fn>
juce::Image picture (int w, int h, Fn colourAt)
{
    juce::Image img (juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelAt (x, y, colourAt (x, y));
    return img;
}

inline juce::Image solid (int w, int h, juce::Colour c)
{
    return picture (w, h, [c] (int, int) { return c; });
}

inline juce::Image grey (int w, int h, juce::uint8 level)
{
    return solid (w, h, juce::Colour (level, level, level));
}

struct Frame
{
    juce::MemoryBlock colour, mask;
};

// Frame i: a w x h picture of grey level 40 + 40 i under a full mask, so that frames
// can be told apart by their first pixel.
inline Frame numberedFrame (int i, int w = 4, int h = 2)
{
    return { png (grey (w, h, (juce::uint8) (40 + 40 * i))), png (grey (w, h, 255)) };
}

inline void putLe32 (juce::MemoryBlock& b, size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + (size_t) i] = (char) ((v >> (8 * i)) & 0xff);
}

inline std::uint32_t getLe32 (const juce::MemoryBlock& b, size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (std::uint8_t) b[offset + (size_t) i];
    return v;
}

constexpr size_t entryField (int frame, int field)
{
    return 20 + 16 * (size_t) frame + 4 * (size_t) field;
}

// Header, table, then each frame's colour picture and mask in table order.
inline juce::MemoryBlock bundle (const std::vector<Frame>& frames, std::uint32_t loopMs = 2000,
                                 std::int32_t margin = 12)
{
    juce::MemoryBlock b;
    b.append ("KVFR", 4);
    b.setSize (20 + 16 * frames.size(), true);
    putLe32 (b, 4, 2);
    putLe32 (b, 8, (std::uint32_t) frames.size());
    putLe32 (b, 12, loopMs);
    putLe32 (b, 16, (std::uint32_t) margin);

    for (size_t i = 0; i < frames.size(); ++i)
    {
        putLe32 (b, entryField ((int) i, 0), (std::uint32_t) b.getSize());
        putLe32 (b, entryField ((int) i, 1), (std::uint32_t) frames[i].colour.getSize());
        b.append (frames[i].colour.getData(), frames[i].colour.getSize());
        putLe32 (b, entryField ((int) i, 2), (std::uint32_t) b.getSize());
        putLe32 (b, entryField ((int) i, 3), (std::uint32_t) frames[i].mask.getSize());
        b.append (frames[i].mask.getData(), frames[i].mask.getSize());
    }
    return b;
}

inline juce::MemoryBlock numberedBundle (int count, int w = 4, int h = 2)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back (numberedFrame (i, w, h));
    return bundle (frames);
}

// A copy of some bytes placed so that the first byte past them is on a page that cannot
// be read.
class GuardedBytes
{
public:
    explicit GuardedBytes (const juce::MemoryBlock& src)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        const size_t n = src.getSize();
        const size_t dataPages = (n + page - 1) / page;
        total = (dataPages + 1) * page;
        base = static_cast<char*> (mmap (nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED)
        {
            base = nullptr;
            return;
        }
        mprotect (base + dataPages * page, page, PROT_NONE);
        bytes = base + dataPages * page - n;
        if (n > 0)
            std::memcpy (bytes, src.getData(), n);
        size = (int) n;
    }

    ~GuardedBytes()
    {
        if (base != nullptr)
            munmap (base, total);
    }

    bool ok() const { return base != nullptr; }

    char* bytes = nullptr;
    int size = 0;

private:
    char* base = nullptr;
    size_t total = 0;

    JUCE_DECLARE_NON_COPYABLE (GuardedBytes)
};

// A premultiplied pixel as stored.
struct Argb
{
    int a, r, g, b;
    bool operator== (const Argb& o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
    bool operator!= (const Argb& o) const { return ! (*this == o); }
};

inline Argb storedPixel (const juce::Image& img, int x, int y)
{
    const juce::Image::BitmapData d (img, juce::Image::BitmapData::readOnly);
    const auto* p = reinterpret_cast<const juce::PixelARGB*> (d.getPixelPointer (x, y));
    return { p->getAlpha(), p->getRed(), p->getGreen(), p->getBlue() };
}

inline std::ostream& operator<< (std::ostream& os, const Argb& p)
{
    return os << "(a " << p.a << ", r " << p.r << ", g " << p.g << ", b " << p.b << ")";
}
} // namespace spectest
