#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Entry points that take arbitrary bytes the way a host or a user hands them to the plug-in.
// Each checks its own invariants after every input and aborts when one fails, so a fuzzer and
// the corpus replay report it like a crash: the processor still plays finite audio, a refused
// input changes nothing, and an accepted document reads back as it was.
namespace fuzz
{

struct Target
{
    const char* name;
    void (*run) (const std::uint8_t* data, size_t size);
};

// state: a saved state handed back by a host (even first byte: the rest is the XML text of a
//        block; odd: the rest is the whole block).
// preset: a user preset file. combunit: a comb-unit file (first byte: the comb it loads into).
// text: the text readers (first byte chooses: the XML reader, the LFO-shape and voicing
//       texts, typed parameter values, typed preset names).
const std::vector<Target>& targets();

// Seed inputs for each target: documents as the plug-in writes them.
std::vector<std::vector<std::uint8_t>> seeds (const char* target);

} // namespace fuzz
