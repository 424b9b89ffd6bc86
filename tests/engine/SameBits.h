#pragma once

// Bit-for-bit comparison of two stereo outputs for the engine's path tests: -0 against +0 and
// one NaN against another count as differences, as they would in the sound.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kvtest
{

inline uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// Both channels against the reference's, over the first n samples; the first difference is
// named (at sample `first` + t).
inline ::testing::AssertionResult sameBits (const std::vector<float>& l, const std::vector<float>& r,
                                            const std::vector<float>& l2, const std::vector<float>& r2, size_t n,
                                            size_t first = 0)
{
    for (size_t t = 0; t < n; ++t)
        if (bitsOf (l[t]) != bitsOf (l2[t]) || bitsOf (r[t]) != bitsOf (r2[t]))
            return ::testing::AssertionFailure()
                << "sample " << first + t << ": " << l[t] << ", " << r[t] << " against " << l2[t] << ", " << r2[t];
    return ::testing::AssertionSuccess();
}

} // namespace kvtest
