#pragma once

#include "ui/look/PixelLoops.h"

#include <vector>

// The pixel loops' targets that this processor runs, to be used in turn (kvui::pixels::use);
// the widest is used again afterwards.
struct EachPixelTarget
{
    std::vector<kvui::pixels::Target> targets;

    EachPixelTarget()
    {
        for (const auto t :
             { kvui::pixels::Target::baseline, kvui::pixels::Target::avx2, kvui::pixels::Target::avx512 })
            if (kvui::pixels::runs (t))
                targets.push_back (t);
    }
    ~EachPixelTarget() { kvui::pixels::use (kvui::pixels::Target::avx512); }
};
