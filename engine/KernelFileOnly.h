#pragma once

// Included first by the headers that only the kernel files (engine/Kernels*.cpp) may use: each
// of those files compiles its own copy of them for one instruction set, and defines
// KV_KERNEL_FILE to say so.

#ifndef KV_KERNEL_FILE
#error "This header belongs to the kernel files (engine/Kernels*.cpp), which define KV_KERNEL_FILE"
#endif
