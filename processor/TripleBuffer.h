#pragma once

#include <array>
#include <atomic>

// A table that the message thread publishes and the audio thread reads, wait-free on both
// sides. Of three slots the writer fills one, the reader holds one and the third is handed
// over between them with a single exchange, so a publication never writes the slot being
// read, however many publications follow each other (two halves cannot promise that).
template <typename Table>
class TripleBuffer
{
public:
    explicit TripleBuffer (const Table& initial = {}) { slots.fill (initial); }

    // Message thread: fill the slot this returns, then publish it.
    Table& writeSlot() noexcept { return slots[(size_t) back]; }

    void publish() noexcept
    {
        published = back;
        back = handover.exchange (back | fresh, std::memory_order_acq_rel) & indexMask;
    }

    // Message thread: the table it published last. Only the writer ever writes a slot, and
    // never this one until a later publication, so reading it needs no synchronisation.
    const Table& latest() const noexcept { return slots[(size_t) published]; }

    // The one reader (the audio callback): the newest published table, held until its next
    // acquire.
    const Table& acquire() noexcept
    {
        if ((handover.load (std::memory_order_relaxed) & fresh) != 0)
            front = handover.exchange (front, std::memory_order_acq_rel) & indexMask;
        return slots[(size_t) front];
    }

private:
    static constexpr int fresh = 4, indexMask = 3;

    std::array<Table, 3> slots;
    std::atomic<int> handover { 1 }; // the slot between the two sides, with "fresh" when unread
    int front = 0; // the reader's
    int back = 2, published = 1; // the writer's
};
