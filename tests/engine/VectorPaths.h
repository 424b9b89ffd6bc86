#pragma once

// Engine tests that run once on every vector path: a fixture derived from OnEveryPath and
// instantiated with KV_ON_EVERY_PATH runs each test with GetParam() set to avx512, avx2 and
// sse4.1 in turn, and skips a path the processor lacks.

#include "engine/VectorPath.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kv
{

// Test output names the path rather than printing its bytes.
inline void PrintTo (VectorPath path, std::ostream* os)
{
    *os << vectorPathName (path);
}

} // namespace kv

namespace kvtest
{

class OnEveryPath : public ::testing::TestWithParam<kv::VectorPath>
{
protected:
    void SetUp() override
    {
        if (! kv::vectorPathSupported (GetParam()))
            GTEST_SKIP() << "this processor has no " << kv::vectorPathName (GetParam());
    }
};

inline std::string pathTestName (const ::testing::TestParamInfo<kv::VectorPath>& info)
{
    std::string name;
    for (const char* c = kv::vectorPathName (info.param); *c != 0; ++c)
        if (*c != '.')
            name += *c;
    return name;
}

} // namespace kvtest

#define KV_ON_EVERY_PATH(Fixture)                                                                                      \
    INSTANTIATE_TEST_SUITE_P (EveryPath, Fixture,                                                                      \
                              ::testing::Values (kv::VectorPath::avx512, kv::VectorPath::avx2, kv::VectorPath::sse41), \
                              kvtest::pathTestName)
