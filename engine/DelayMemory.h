#pragma once

// kv::DelayMemory: the memory of one delay line, placed at a chosen cache set.
//
// Large blocks all start at the same offset within a page, so lines that are written at the
// same index in the same sample (every voice of every comb) would all fall into one set of
// the level-1 data cache, which holds 8 lines per set; their 48 writes would evict each other
// every sample. Lines are therefore spread over kSets sets, a few to a set. Not one set each:
// a read that lies a multiple of 4 KB from a pending write to another line waits for it (the
// processor matches loads to stores by their low 12 address bits), and every extra start
// offset adds delays at which that happens.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv
{

class DelayMemory
{
public:
    // 64-byte lines, 64 sets: the set index repeats every 4 KB.
    static constexpr size_t kCacheLine = 64;
    static constexpr size_t kSetSpan = 4096;
    // Sets used, far apart: 48 lines give 4 to a set, half its ways.
    static constexpr int kSets = 12;
    static constexpr int kSetStride = 5;

    // Zeroed memory of `length` floats for the line numbered `index` among those written
    // together: it starts in set (index mod kSets) x kSetStride. Allocates.
    void allocate (size_t length, int index)
    {
        constexpr size_t pad = kSetSpan / sizeof (float);
        store.assign (length + pad, 0.0f);
        const auto address = reinterpret_cast<uintptr_t> (store.data());
        const size_t wanted = static_cast<size_t> (index % kSets * kSetStride) * kCacheLine;
        start = ((wanted + kSetSpan - address % kSetSpan) % kSetSpan) / sizeof (float);
        count = length;
    }

    float* data() { return store.data() + start; }
    const float* data() const { return store.data() + start; }
    size_t size() const { return count; }
    float* begin() { return data(); }
    float* end() { return data() + count; }
    const float* begin() const { return data(); }
    const float* end() const { return data() + count; }
    float& operator[] (size_t i) { return data()[i]; }
    float operator[] (size_t i) const { return data()[i]; }

private:
    std::vector<float> store;
    size_t start = 0;
    size_t count = 0;
};

} // namespace kv
