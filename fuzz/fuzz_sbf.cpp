// Music stream files from outside: the player opens a file only when its tables fit, and
// streams whatever tracks the script picks without reading or decoding past the bytes it
// read; tracks it cannot step through are empty. The file goes through the system's
// file calls, as the game reads it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/music.h"
#include "audio/script.h"
#include "fuzz_audio_support.h"

const char fuzz_TargetName[] = "fuzz_sbf";

namespace {

std::string g_dir;

void put32(std::string& s, u32 v) {
    for (int i = 0; i < 4; i++) s += static_cast<char>((v >> (8 * i)) & 255);
}

// A script that plays every track in turn: M0 counts the runs and picks the case of a
// switch of eight plays; a run that ends in a case goes on with the next case.
bool writeScript() {
    std::string code = std::string("\x28\x00\x03\x00\x35\x08\x00\x02\x15", 9);  // incl 0; ldl 0; switch 8 cases of 2
    for (int t = 0; t < 8; t++) code += std::string("\x3e", 1) + static_cast<char>(t);  // playb t
    code += std::string("\x30\x00\x00\x00\x00", 5);                               // jmp to the start
    std::string f = "SCR0";
    put32(f, 0);
    put32(f, 1);   // one script
    put32(f, 28);  // its table
    put32(f, 0);   // no imports
    put32(f, 36);
    put32(f, 36);
    put32(f, 32);  // the script table: the record at 32
    put32(f, 0);
    put32(f, 0);
    f += std::string("fz\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    put32(f, 64);  // locals
    put32(f, 0);
    put32(f, 72);  // code
    put32(f, 72 + static_cast<u32>(code.size()));  // state table
    put32(f, 1);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    f += code;
    put32(f, 72);
    FILE* out = fopen((g_dir + "/fz.bin").c_str(), "wb");
    if (!out) return false;
    fwrite(f.data(), 1, f.size(), out);
    return fclose(out) == 0;
}

bool start() {
    if (!fuzz_StartAudio()) return false;
    char tmpl[] = "/tmp/fuzz_sbf.XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    g_dir = tmpl;
    return writeScript();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = start();
    fuzz_Check(ready, "no arenas or no folder");
    if (size > (1u << 20)) return 0;
    const std::string sbf = g_dir + "/fz.sbf";
    FILE* out = fopen(sbf.c_str(), "wb");
    fuzz_Check(out != nullptr, "cannot write the file");
    fwrite(data, 1, size, out);
    fclose(out);
    const u32 before = fuzz_Blocks(mem_GetStats);
    if (music_Start(sbf.c_str(), (g_dir + "/fz.bin").c_str(), "fz")) {
        for (u32 t = 0; t < Music.trackCount; t++) {
            const MusicTrack& k = Music.tracks[t];
            fuzz_Check(k.bytes == 0 || (k.blockBytes && k.blockBytes <= MUSIC_BLOCK_MAX && k.bytes >= k.blockBytes),
                       "a track the player cannot step through");
        }
        for (int frame = 0; frame < 80; frame++) {
            music_Step();
            if (frame % 8 == 0) fuzz_MixSome();
            fuzz_Check(mixer_MusicQueued() <= 7, "more blocks queued than buffer pairs");
        }
        music_Close();
    }
    fuzz_Check(Music.open == 0 && Music.playing == 0, "the player kept the file");
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block kept");
    return 0;
}
