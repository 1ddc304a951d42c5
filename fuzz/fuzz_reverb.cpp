// reverb.def texts from outside: the reader reads every preset or gives the error
// message it shows, never reading past the text; presets it did not reach stay as
// they were.
#include <cstring>

#include "audio/reverb.h"
#include "fuzz_support.h"

const char fuzz_TargetName[] = "fuzz_reverb";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReverbPreset presets[REVERB_PRESETS], builtIn[REVERB_PRESETS];
    reverb_SetBuiltIn(presets);
    reverb_SetBuiltIn(builtIn);
    char reason[128];
    const int n = reverb_Parse(reinterpret_cast<const char*>(data), static_cast<u32>(size), presets, reason,
                               sizeof reason);
    if (n < 0) {
        fuzz_Check(!strncmp(reason, "REVERB: ", 8), "an error without its message");
    } else {
        fuzz_Check(n <= static_cast<int>(REVERB_PRESETS), "more presets than the table");
        for (u32 i = static_cast<u32>(n); i < REVERB_PRESETS; i++)
            fuzz_Check(!memcmp(&presets[i], &builtIn[i], sizeof presets[i]), "a preset past the end changed");
    }
    return 0;
}
