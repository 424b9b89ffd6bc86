// One comb stage on 64-sample stereo sub-blocks at 48 kHz.
// Counters: ns per sample frame and the real-time factor of the stage alone.

#include "engine/CombStage.h"
#include "VectorPaths.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

// The sample rate that the stage is prepared at and that x_realtime divides frames by, to turn
// them into audio seconds.
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// Density 16 and raised settings for each of the mutation parameters set here, against which the
// default CombParams show an unloaded stage.
kv::CombParams heavyComb()
{
    kv::CombParams p;
    p.density = 16;
    p.drift = 1.0f;
    p.stretch = 2.0f;
    p.coupling = 0.5f;
    p.drive = 0.6f;
    p.disperse = 0.5f;
    p.loopHp = 0.4f;
    p.bend = 0.5f;
    p.shift = 0.5f;
    p.crush = 0.3f;
    p.duck = 0.4f;
    p.tilt = 0.5f;
    return p;
}

void runComb (benchmark::State& state, const kv::CombParams& params, bool chained, kv::VectorPath path)
{
    auto stage = std::make_unique<kv::CombStage>();
    stage->prepare (kRate, path);
    stage->chained = chained;

    // A few seconds of noise cycled through, so the loops are full and ringing.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    // 64 × 750 = 48000 samples, one second at kRate; being a whole number of blocks, a block read
    // at pos never runs past the end.
    std::vector<float> source (kBlock * 750);
    for (auto& s : source)
        s = dist (rng);
    float left[kBlock], right[kBlock];
    size_t pos = 0;
    auto next = [&]
    {
        for (int t = 0; t < kBlock; ++t)
        {
            left[t] = source[pos + static_cast<size_t> (t)];
            // The right channel is the left one inverted at half level, so both channels carry
            // signal without being identical.
            right[t] = -0.5f * source[pos + static_cast<size_t> (t)];
        }
        pos = (pos + kBlock) % source.size();
    };
    // 1500 untimed blocks, 96000 frames or two seconds, run before the measured loop.
    for (int warm = 0; warm < 1500; ++warm)
    {
        next();
        stage->process (params, left, right, kBlock);
    }

    for (auto _ : state)
    {
        next();
        stage->process (params, left, right, kBlock);
        // These keep the compiler from dropping the process calls whose output nothing reads.
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
        benchmark::ClobberMemory();
    }

    const double frames = static_cast<double> (state.iterations()) * kBlock;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    // Seconds of CPU per frame (inverted rate), and audio seconds per CPU second.
    state.counters["ns_per_frame"] =
        benchmark::Counter (frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Audio seconds over elapsed seconds: for example 1,000,000 iterations give 64,000,000 frames,
    // about 1333 s of audio, so 2 s of run time reads as about 667.
    state.counters["x_realtime"] = benchmark::Counter (frames / kRate, benchmark::Counter::kIsRate);
}

const bool registered = kvbench::registerPerPath ("BM_CombStage_Default",
                                                  [] (benchmark::State& state, kv::VectorPath path)
                                                  { runComb (state, kv::CombParams {}, false, path); })
    && kvbench::registerPerPath ("BM_CombStage_Heavy",
                                 [] (benchmark::State& state, kv::VectorPath path)
                                 { runComb (state, heavyComb(), false, path); })
    && kvbench::registerPerPath ("BM_CombStage_HeavyChained",
                                 [] (benchmark::State& state, kv::VectorPath path)
                                 { runComb (state, heavyComb(), true, path); });

} // namespace
