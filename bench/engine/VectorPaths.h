#pragma once

// Registers an engine benchmark once for every vector path this processor has, widest first,
// as "<name>/<path>", so that one run shows the paths side by side.

#include "engine/VectorPath.h"

#include <benchmark/benchmark.h>

#include <string>

namespace kvbench
{

template <class Body>
bool registerPerPath (const char* name, Body body)
{
    for (int i = kv::kNumVectorPaths - 1; i >= 0; --i)
    {
        const auto path = static_cast<kv::VectorPath> (i);
        if (! kv::vectorPathSupported (path))
            continue;
        const std::string full = std::string (name) + "/" + kv::vectorPathName (path);
        benchmark::RegisterBenchmark (full.c_str(), [body, path] (benchmark::State& state) { body (state, path); });
    }
    return true;
}

} // namespace kvbench
