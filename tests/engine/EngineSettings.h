#pragma once

// Settings and signals shared by the engine tests and benchmarks.

#include "engine/EngineParams.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kvtest
{

// Three combs at full load: density 16, drift 1, every mutation active, dispersers at 1.
inline kv::EngineParams heavyEngine (float zap)
{
    kv::EngineParams p;
    for (int k = 0; k < 3; ++k)
    {
        kv::CombParams& c = p.comb[k];
        c.freq = 90.0f * static_cast<float> (k + 1);
        c.density = 16;
        c.drift = 1.0f;
        c.stretch = 1.5f;
        c.coupling = 0.3f;
        c.drive = 0.5f;
        c.disperse = 0.4f;
        c.loopHp = 0.3f;
        c.bend = 0.5f;
        c.shift = 0.4f;
        c.crush = 0.2f;
        c.duck = 0.3f;
        c.tilt = 0.5f;
        c.genome = 17 + k;
        p.on[k] = true;
        p.disp[k].amount = 1.0f;
        p.disp[k].zap = zap;
        p.disp[k].post = k == 1;
    }
    p.autogain = true;
    p.clipMode = 1;
    p.tailSeconds = 4.0f;
    return p;
}

// Uniform noise in -amplitude..amplitude, reproducible by seed.
inline std::vector<float> noise (size_t length, float amplitude, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (length);
    for (auto& s : x)
        s = dist (rng);
    return x;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

} // namespace kvtest
