// Recording files from outside: each input is written to a file and opened for
// playback, then played to its end. A file shorter than a header and a record starts
// no playback and leaves the set-up as it was; one that plays gives terminated texts
// within the set-up's fields and ends its playback on a short read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz_support.h"
#include "shell/gamesetup.h"
#include "shell/input.h"
#include "shell/inputcmd.h"
#include "shell/rec.h"
#include "shell/shell_hooks.h"
#include "shell/textentry.h"

const char fuzz_TargetName[] = "fuzz_recording";

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    input_RestoreCommandTable();
    input_SortBindings();
    char name[] = "/tmp/fuzz_recordingXXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    g_path = name;
    atexit([] { unlink(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    snprintf(GameSetup.playerName, sizeof GameSetup.playerName, "%s", "Before");
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "%s", "before.bms");
    u32 started = rec_OpenPlayback(g_path.c_str());
    if (size < REC_HEADER_BYTES + REC_RECORD_BYTES) fuzz_Check(!started, "a short file started a playback");
    if (!started) {
        fuzz_Check(!strcmp(GameSetup.playerName, "Before") && !strcmp(GameSetup.missionPath, "before.bms"),
                   "a refused file changed the set-up");
        return 0;
    }
    fuzz_Check(memchr(GameSetup.playerName, 0, sizeof GameSetup.playerName) != nullptr, "name past its field");
    fuzz_Check(memchr(GameSetup.missionPath, 0, sizeof GameSetup.missionPath) != nullptr, "path past its field");
    // Played to the end: every record runs through the dispatcher, whatever its id.
    u32 records = static_cast<u32>((size - REC_HEADER_BYTES) / REC_RECORD_BYTES);
    for (u32 guard = 0; !input_PlaybackEnd && guard <= records + 1; ++guard) {
        input_PlaybackNext.time = 0;
        input_Tick(1);
        input_CommandCount = 0;
        input_CloseTextEntry();
    }
    fuzz_Check(input_PlaybackEnd == 1, "the playback did not end");
    fclose(input_PlaybackFile);
    input_PlaybackFile = nullptr;
    return 0;
}
