// Settings files from outside: each input is read as "kx.cfg" is read, and the record
// must then hold only terminated texts and values inside their clamps; written out and
// read again, it must give the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/def.h"
#include "core/file.h"
#include "fuzz_support.h"
#include "shell/config.h"
#include "shell/main.h"

// Passes the input through the settings reader into the global GameSettings, checks the fields
// there, formats them as text, then sends that text through the same reader and formats again.
// Both passes share one reading routine, which resets the globals first, so values from one pass
// do not stand in for values absent in the next. The initializer has to run before any input,
// because it points the configuration folder at a scratch directory.
const char fuzz_TargetName[] = "fuzz_kxcfg";

namespace {

std::string g_dir;

bool terminated(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

// The reading steps of config_Load over bytes in memory.
void readSettings(const char* data, size_t size) {
    static std::string buf;
    buf.assign(data, size);
    // The parser gets a writable copy with a zero after it; the size passed on leaves that zero
    // out.
    buf.push_back(0);
    config_SetDefaults();
    // With -1 in place, a text that sets no version cannot pass the test for 3 below.
    GameSettings.version = -1;
    main_Display.deviceNumber = 0;
    util_ParseDefBuffer(buf.data(), static_cast<u32>(size), config_ReadKey, 0);
    // Any other version throws away all that was parsed. The device number is reset separately
    // because it lives in main_Display.
    if (GameSettings.version != 3) {
        config_SetDefaults();
        main_Display.deviceNumber = 0;
    }
    config_Clamp();
    config_CheckResolution();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    file_Init();
    main_PhysicalMemoryMB = 4096;
    // The passwords' key is made in a scratch folder, never in the user's own.
    char shm[] = "/dev/shm/fuzz_kxcfg.XXXXXX", tmp[] = "/tmp/fuzz_kxcfg.XXXXXX";
    // mkdtemp fills in the X's in place and returns the same array, so the templates are writable
    // locals and g_dir takes a copy.
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    g_dir = dir;
    setenv("XDG_CONFIG_HOME", g_dir.c_str(), 1);
    // rmdir removes only empty folders, hence the order: key file, inner folder, outer folder.
    atexit([] {
        std::string key = g_dir + "/gunship/password.key";
        unlink(key.c_str());
        rmdir((g_dir + "/gunship").c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    readSettings(reinterpret_cast<const char*>(data), size);
    const GameSettingsRecord& s = GameSettings;
    for (auto [field, n] : {std::pair<const char*, size_t>{s.deviceName, sizeof s.deviceName},
                            {s.deviceGuid, sizeof s.deviceGuid},
                            {s.loginPassword, sizeof s.loginPassword},
                            {s.gamePassword, sizeof s.gamePassword},
                            {s.squadPassword, sizeof s.squadPassword},
                            {s.redPassword, sizeof s.redPassword},
                            {s.bluePassword, sizeof s.bluePassword},
                            {s.yellowPassword, sizeof s.yellowPassword},
                            {s.violetPassword, sizeof s.violetPassword},
                            {s.gameName, sizeof s.gameName},
                            {s.country, sizeof s.country},
                            {s.phoneNumber, sizeof s.phoneNumber},
                            {s.internetAddress, sizeof s.internetAddress}})
        fuzz_Check(terminated(field, n), "a text runs past its field");
    fuzz_Check(s.resolutionIndex >= 4 && s.resolutionIndex <= 8, "a resolution index that names no resolution");
    // A NaN fails both comparisons, so it is caught here too.
    fuzz_Check(s.gamma >= 0.5f && s.gamma <= 2.0f, "gamma outside its range");
    fuzz_Check(s.maxPlayers <= 16 && s.startDelay >= 1 && s.startDelay <= 3, "players or start delay unclamped");
    fuzz_Check(s.detail[DETAIL_WATER] >= 1 && s.detail[DETAIL_WATER] <= 3, "water unclamped");
    fuzz_Check(s.detail[DETAIL_ANTIALIAS] >= 1 && s.detail[DETAIL_ANTIALIAS] <= 16, "antialiasing unclamped");

    static char first[16384], second[16384];
    i32 n = config_Format(first, sizeof first);
    fuzz_Check(n > 0, "the settings do not fit the writer's buffer");
    readSettings(first, static_cast<size_t>(n));
    i32 m = config_Format(second, sizeof second);
    // Lengths are compared first, so memcmp covers the whole of both texts.
    fuzz_Check(m == n && memcmp(first, second, static_cast<size_t>(n)) == 0, "the written file reads differently");
    return 0;
}
