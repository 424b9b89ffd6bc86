#pragma once

#include <vector>

namespace kv
{

// One breakpoint of an LFO cycle. `curve` bends the segment that ends at this point
// (0 is straight); the first point's curve is never used.
struct LfoPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float curve = 0.0f;
};

// One comb's drawn LFO cycle, points in drawing order.
struct LfoShape
{
    std::vector<LfoPoint> points;

    // A rounded hump that rises fast, holds near 1 and falls fast.
    static LfoShape defaultShape();
};

// Position u (0..1) along a segment bent by `curve`: (e^(c u) - 1) / (e^c - 1) with
// c = -8 curve, or u itself for a straight segment.
float lfoSegmentShape (float u, float curve);

// The cycle's level at x (0..1): zero points give 0, one point its y.
float lfoShapeValueAt (const LfoShape& shape, float x);

} // namespace kv
