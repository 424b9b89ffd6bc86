// Cost of the engine's sub-block: one 64-sample stereo sub-block at 48 kHz per iteration.
// Counters: ns_per_frame (time per stereo sample frame) and realtime_x (how many times
// faster than real time one core runs it).

#include "engine/CombEngine.h"
#include "tests/engine/EngineSettings.h"
#include "engine/Disperser.h"
#include "VectorPaths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// A second of stereo noise at about -12 dB, played in a loop.
struct Input
{
    std::vector<float> l, r;
    Input()
        : l (48000)
        , r (48000)
    {
        std::mt19937 rng (99);
        std::uniform_real_distribution<float> u (-0.43f, 0.43f);
        for (size_t t = 0; t < l.size(); ++t)
        {
            l[t] = u (rng);
            r[t] = u (rng);
        }
    }
};

// Times the benchmark loop itself (one core, wall clock) so that the counters read as plain
// numbers: nanoseconds per stereo frame and the real-time factor at 48 kHz.
template <class Step>
void timedLoop (benchmark::State& state, Step&& step)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        step();
    const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double> (state.iterations()) * kBlock;
    state.counters["ns_per_frame"] = ns / frames;
    state.counters["realtime_x"] = (frames / kRate) / (ns * 1e-9);
}

void runEngine (benchmark::State& state, const kv::EngineParams& p, kv::VectorPath path)
{
    auto engine = std::make_unique<kv::CombEngine>();
    engine->prepare (kRate, path);
    static const Input input;
    float l[kBlock], r[kBlock];
    float* ch[2] = { l, r };
    size_t pos = 0;
    auto step = [&]
    {
        std::copy (input.l.begin() + pos, input.l.begin() + pos + kBlock, l);
        std::copy (input.r.begin() + pos, input.r.begin() + pos + kBlock, r);
        pos = (pos + kBlock) % (input.l.size() - kBlock);
        engine->processBlock (ch, kBlock, p);
        benchmark::DoNotOptimize (l);
        benchmark::DoNotOptimize (r);
    };
    for (int i = 0; i < 750; ++i) // one second of warm-up: rings, ramps and followers settle
        step();
    timedLoop (state, step);
}

// Three combs of 16 plain voices: no mutation, no disperser. What a voice costs on its own.
kv::EngineParams plainEngine()
{
    kv::EngineParams p;
    for (int k = 0; k < 3; ++k)
    {
        p.comb[k].freq = 90.0f * static_cast<float> (k + 1);
        p.comb[k].density = 16;
        p.comb[k].genome = 17 + k;
        p.on[k] = true;
    }
    return p;
}

// Factory settings; three combs at full load; the same with zap, where the envelope moves the
// fan so that the 48 coefficients are recomputed at every 16-sample refresh; 48 plain voices.
const bool registeredEngine = kvbench::registerPerPath ("BM_EngineDefault",
                                                        [] (benchmark::State& state, kv::VectorPath path)
                                                        { runEngine (state, kv::EngineParams {}, path); })
    && kvbench::registerPerPath ("BM_EngineHeavy",
                                 [] (benchmark::State& state, kv::VectorPath path)
                                 { runEngine (state, kvtest::heavyEngine (0.0f), path); })
    && kvbench::registerPerPath ("BM_EngineHeavyZap",
                                 [] (benchmark::State& state, kv::VectorPath path)
                                 { runEngine (state, kvtest::heavyEngine (0.7f), path); })
    && kvbench::registerPerPath ("BM_EnginePlain48",
                                 [] (benchmark::State& state, kv::VectorPath path)
                                 { runEngine (state, plainEngine(), path); });

// One disperser with all 48 stages, alone.
void runDisperser48 (benchmark::State& state, kv::VectorPath path)
{
    kv::Disperser d;
    kv::DisperserParams p;
    p.amount = 1.0f;
    d.setParams (p);
    d.prepare (kRate, path);
    static const Input input;
    float l[kBlock], r[kBlock];
    size_t pos = 0;
    timedLoop (state,
               [&]
               {
                   std::copy (input.l.begin() + pos, input.l.begin() + pos + kBlock, l);
                   std::copy (input.r.begin() + pos, input.r.begin() + pos + kBlock, r);
                   pos = (pos + kBlock) % (input.l.size() - kBlock);
                   d.processBlock (l, r, kBlock);
                   benchmark::DoNotOptimize (l);
                   benchmark::DoNotOptimize (r);
               });
}

const bool registeredDisperser = kvbench::registerPerPath ("BM_Disperser48", runDisperser48);

} // namespace
