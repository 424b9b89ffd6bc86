// Replays the fuzz targets' seeds and every input kept in corpus/<target>/ (among them each
// input that once crashed or hung the plug-in), in the normal build:
//   kelvane_fuzz_replay CORPUS_DIR [TARGET]       replay, one target or all
//   kelvane_fuzz_replay --seeds OUT_DIR           write the seeds, one folder per target
// A failing input aborts, naming the file.
#include "tests/fuzz/FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstring>

namespace
{
int writeSeeds (const juce::File& out)
{
    for (const auto& t : fuzz::targets())
    {
        const auto folder = out.getChildFile (t.name);
        folder.createDirectory();
        int n = 0;
        for (const auto& seed : fuzz::seeds (t.name))
            folder.getChildFile ("seed-" + juce::String (++n)).replaceWithData (seed.data(), seed.size());
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--seeds") == 0)
        return writeSeeds (juce::File (juce::String::fromUTF8 (argv[2])));
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: kelvane_fuzz_replay CORPUS_DIR [TARGET] | --seeds OUT_DIR\n");
        return 2;
    }

    const juce::File corpus (juce::String::fromUTF8 (argv[1]));
    int passed = 0;
    for (const auto& t : fuzz::targets())
    {
        if (argc > 2 && std::strcmp (argv[2], t.name) != 0)
            continue;
        for (const auto& seed : fuzz::seeds (t.name))
        {
            t.run (seed.data(), seed.size());
            ++passed;
        }
        auto files = corpus.getChildFile (t.name).findChildFiles (juce::File::findFiles, false);
        files.sort();
        for (const auto& file : files)
        {
            std::fprintf (stderr, "%s: %s\n", t.name, file.getFileName().toRawUTF8());
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            t.run (static_cast<const std::uint8_t*> (data.getData()), data.getSize());
            ++passed;
        }
    }
    std::printf ("%d passed, 0 failed\n", passed);
    return passed > 0 ? 0 : 1;
}
