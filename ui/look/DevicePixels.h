#pragma once

// Pictures cached at the device's resolution. A cache is only worth keeping at the very scale
// it was made for: kept at a nearby one, it no longer lands pixel for pixel on the device and
// the renderer resamples it on every paint, which costs far more than making it again once.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kvui
{
// True when a picture made at device scale `made` still matches the scale `now`.
inline bool sameDeviceScale (float now, float made)
{
    return std::abs (now - made) <= 1.0e-4f * std::abs (made);
}

// Where the renderer puts a picture whose corner lies at `v` device pixels: to the nearest
// pixel, halves up, as it blits untransformed pictures.
inline int devicePosition (float v)
{
    return ((int) (v * 256.0f) + 128) >> 8;
}

// The part of a rounded rectangle (bounds, corner radius) that is surely covered, as two
// crossing rectangles; a unit is left at each edge, where an edge at a fraction of a device
// pixel is only partly covered.
inline std::array<juce::Rectangle<int>, 2> roundedInterior (juce::Rectangle<int> bounds, int corner)
{
    return { bounds.reduced (corner, 1), bounds.reduced (1, corner) };
}

// Hands the memory of released pictures back to the system: freed blocks of one size stay
// with the allocator for reuse otherwise, and the application keeps the size of its largest
// scale after returning to a smaller one.
inline void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}
} // namespace kvui
