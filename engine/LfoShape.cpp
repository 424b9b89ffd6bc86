/*
 * Builds the default LFO cycle and evaluates a drawn one: it finds the segment around x, bends the
 * fraction along it with an exponential curve, and interpolates between the segment's end levels.
 */
#include "engine/LfoShape.h"

#include <algorithm>
#include <cmath>

namespace kv
{

LfoShape LfoShape::defaultShape()
{
    return LfoShape { { { 0.0f, 0.0f, 0.0f }, { 0.5f, 1.0f, 0.45f }, { 1.0f, 0.0f, -0.45f } } };
}

float lfoSegmentShape (float u, float curve)
{
    const float c = -8.0f * curve;
    if (std::abs (c) < 0.001f)
        return u;
    // curve 0.5 gives c = -4, and u = 0.5 then maps to about 0.88, a bend upward.
    return (std::exp (c * u) - 1.0f) / (std::exp (c) - 1.0f);
}

float lfoShapeValueAt (const LfoShape& shape, float x)
{
    const auto& p = shape.points;
    const size_t n = p.size();
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return p[0].y;

    // The first segment whose end lies at or beyond x; the last one otherwise.
    size_t j = 1;
    while (j < n && ! (x <= p[j].x))
        ++j;
    if (j == n)
        j = n - 1;

    const float x0 = p[j - 1].x, x1 = p[j].x, y0 = p[j - 1].y, y1 = p[j].y;
    // A segment of zero or negative width jumps straight to its end level.
    float t = x1 <= x0 ? 1.0f : std::clamp ((x - x0) / (x1 - x0), 0.0f, 1.0f);
    t = lfoSegmentShape (t, p[j].curve);
    return y0 + (y1 - y0) * t;
}

} // namespace kv
