// What the fuzz targets share: the stop on a failed check, named after the target, and
// the count of an arena's blocks (every block a run takes must come back).
#pragma once
#include <cstdio>
#include <cstdlib>

#include "platform/types.h"

// Each target defines its name, as its messages give it.
extern const char fuzz_TargetName[];

inline void fuzz_Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "%s: %s\n", fuzz_TargetName, what);
        abort();
    }
}

// Blocks in use in an arena, through its stats call (mem_GetStats, mem_GetTempStats, ...).
inline u32 fuzz_Blocks(void (*stats)(u32*, u32*, u32*)) {
    u32 n = 0, used = 0, gaps = 0;
    stats(&n, &used, &gaps);
    return n;
}
