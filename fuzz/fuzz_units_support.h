// What the units fuzz targets share: the arenas, a scratch folder for the error log and
// the files the readers open, and a small bones file the animation maps can load.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "fuzz_support.h"

// The scratch folder, entered; removed at exit.
inline void fuzz_StartUnits(const char* tag) {
    mem_SetArenaSizes(0x4000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    static std::string dir;
    std::string shm = std::string("/dev/shm/") + tag + ".XXXXXX", tmp = std::string("/tmp/") + tag + ".XXXXXX";
    char* d = mkdtemp(shm.data());
    if (!d) d = mkdtemp(tmp.data());
    fuzz_Check(d != nullptr, "no scratch folder");
    dir = d;
    fuzz_Check(chdir(d) == 0, "cannot enter the scratch folder");
    util_ResetErrorLog(1);
    atexit([] {
        for (const char* f : {"errorlog.txt", "plain.adm", "scram.adm", "failsafe.bad", "walk.bad"}) unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    });
}

inline void fuzz_WriteFile(const char* name, const void* data, size_t size) {
    FILE* f = fopen(name, "wb");
    fuzz_Check(f != nullptr, "cannot write a scratch file");
    if (size) fuzz_Check(fwrite(data, 1, size, f) == size, "cannot write a scratch file");
    fclose(f);
}

// A bones file of two bones, four frames, looping, with motion and events: the layout
// of the game's reader (render/bonefile.h).
inline std::string fuzz_SmallBonesFile() {
    std::string f(80, '\0');
    auto put = [&f](size_t at, uint32_t v) {
        if (f.size() < at + 4) f.resize(at + 4, '\0');
        for (int b = 0; b < 4; ++b) f[at + b] = char(v >> (8 * b));
    };
    auto putF = [&](size_t at, float v) {
        uint32_t b;
        memcpy(&b, &v, 4);
        put(at, b);
    };
    put(8, 60);
    put(12, 4);
    put(16, 1);
    put(20, 2);
    put(24, 80);
    for (int i = 0; i < 2; ++i) {
        const size_t b = 80 + 100 * i;
        f.resize(b + 100, '\0');
        f[b] = char('A' + i);
        put(b + 32, 2u | uint32_t(i) << 24);
        if (i) put(b + 44, 80);
        for (int k = 0; k < 9; k += 4) putF(b + 64 + 4 * k, 1.0f);
    }
    put(28, 280);
    f.resize(304, '\0');
    for (int i = 0; i < 2; ++i) {
        put(280 + 12 * i, 2);
        put(284 + 12 * i, 304);
        put(288 + 12 * i, 308);
    }
    put(304, 2 | 2u << 16);
    f.resize(340, '\0');
    putF(308 + 12, 1.0f);
    putF(308 + 16 + 8, 1.0f);
    putF(308 + 16 + 12, 0.0f);
    put(32, 340);
    put(36, 2);
    put(340, 1);
    put(344, 356);
    put(348, 0);
    put(352, 356);
    put(356, 5);
    put(68, 2);
    put(56, 2);
    put(64, 360);
    for (int m = 0; m < 3; ++m) {
        putF(360 + 20 * m, float(m));
        put(364 + 20 * m, m == 1 ? 16u : 0u);
        putF(368 + 20 * m, 1.0f);
        putF(372 + 20 * m, 0.5f);
        putF(376 + 20 * m, 0.25f);
    }
    return f;
}
