#pragma once

// Pixel loops compiled twice, for the baseline and for AVX2 (twice the baseline's vector
// lanes), the one the processor runs chosen once when the program loads. They do integer
// arithmetic only, so both give the very same pixels.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVUI_PIXEL_LOOP __attribute__ ((target_clones ("avx2", "default")))
#else
#define KVUI_PIXEL_LOOP
#endif

// The loops that run over whole frames at every frame are built three times from one body: the
// baseline, AVX2, and AVX-512 with its byte permutes (16 pixels to a vector). Each build can be
// called by name, so that tests lay the same pictures with every one the processor runs. The
// body is an always-inlined function; each build compiles it for its own instruction set.
namespace kvui::pixels
{
enum class Target
{
    baseline,
    avx2,
    avx512
};

// True when the processor runs the target's instructions.
bool runs (Target);

// The target the loops use: the widest the processor runs, or the one a test asked for.
Target active();
// For tests and benchmarks: the loops use `target` from now on (the widest the processor runs
// when it does not run `target`).
void use (Target);

// The three builds of one loop; called, the active one runs.
template <typename Loop>
struct Builds
{
    Loop baseline, avx2, avx512;

    Loop operator[] (Target t) const { return t == Target::avx512 ? avx512 : t == Target::avx2 ? avx2 : baseline; }

    template <typename... Args>
    void operator() (Args... args) const
    {
        (*this)[active()](args...);
    }
};
} // namespace kvui::pixels

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVUI_LOOP_BODY inline __attribute__ ((always_inline))
#define KVUI_TARGET_AVX2 __attribute__ ((target ("avx2")))
#define KVUI_TARGET_AVX512 __attribute__ ((target ("avx512f,avx512bw,avx512vbmi")))
#else
#define KVUI_LOOP_BODY inline
#define KVUI_TARGET_AVX2
#define KVUI_TARGET_AVX512
#endif

// Defines `name`, the three builds of the loop body `name##Body` taking `params` (in
// parentheses) and called with `args` (in parentheses).
#define KVUI_PIXEL_BUILDS(name, params, args)                                                                          \
    KVUI_TARGET_AVX512 void name##Avx512 params                                                                        \
    {                                                                                                                  \
        name##Body args;                                                                                               \
    }                                                                                                                  \
    KVUI_TARGET_AVX2 void name##Avx2 params                                                                            \
    {                                                                                                                  \
        name##Body args;                                                                                               \
    }                                                                                                                  \
    void name##Baseline params                                                                                         \
    {                                                                                                                  \
        name##Body args;                                                                                               \
    }                                                                                                                  \
    const kvui::pixels::Builds<decltype (&name##Baseline)> name { name##Baseline, name##Avx2, name##Avx512 };
