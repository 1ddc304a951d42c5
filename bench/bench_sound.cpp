// The game sound's hot paths: the 3-D loop update over a full table of 320 emitters
// against a plain loop that only computes their distances, and the music stream's IMA
// decoding of a step against a copy of its bytes. Both pairs run in the same program.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/dsound.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "core/file.h"
#include "core/mem.h"
#include "world/dcb.h"

namespace {

// Each emitter points at its own record here and shares one of the four definitions, so these
// tables must outlive the benchmarks that walk sound_Emitters.
dcb g_owners[SOUND_EMITTERS];
AmbientDef g_defs[4];
u8* g_sample;

// Runs its body once however often the library re-enters a benchmark. The arena sizes come before
// mem_Init, and the memory layer before mem_GetMemEx and the loops.
void setUp() {
    static bool ready = false;
    if (ready) return;
    mem_SetArenaSizes(0x1000000, 0x100000, 0x100000);
    file_Init();
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    Dsound.mode = DSOUND_MODE_NONE;
    mixer_Init();
    const u32 count = 2205;
    // Room for a 16-byte header and two bytes for each of 2205 + 4 samples, 4434 bytes in all. The
    // memset leaves silence and zeroes the header bytes that are not written below.
    g_sample = static_cast<u8*>(mem_GetMemEx(16 + 2 * (count + 4), 16, 0, "bench loop"));
    memset(g_sample, 0, 16 + 2 * (count + 4));
    memcpy(g_sample, "AUD1", 4);
    memcpy(g_sample + 4, &count, 4);
    const u32 step = 1u << 28;
    memcpy(g_sample + 8, &step, 4);
    g_sample[15] = 1;
    for (u32 d = 0; d < 4; d++) {
        g_defs[d] = AmbientDef{};
        g_defs[d].sample = g_sample;
        // Ranges of 600, 900, 1200 and 1500 units in 16.16, so neighbouring emitters differ in
        // reach.
        g_defs[d].range = static_cast<i32>((600 + 300 * d) << 16);
        g_defs[d].volume = 255;
        g_defs[d].cap = 150;
    }
    // A mission's worth of loops: vehicles spread over a 4 km square around the listener.
    u32 seed = 12345;
    for (u32 i = 0; i < SOUND_EMITTERS; i++) {
        seed = seed * 1103515245 + 12345;
        g_owners[i].typeIndex = 1;
        SoundEmitter& e = sound_Emitters[i];
        e.def = &g_defs[i % 4];
        e.owner = &g_owners[i];
        // The remainder 0 .. 3999 less 2000 gives -2000 .. 1999 whole units. The fixed seed makes
        // the layout the same in every run.
        e.x = static_cast<i32>((seed >> 8) % 4000) * 65536 - 2000 * 65536;
        e.y = static_cast<i32>((seed >> 4) % 4000) * 65536 - 2000 * 65536;
        e.z = static_cast<i32>(seed % 200) * 65536;
        e.pitch = 0x10000;
        e.gain = 0xFFFF;
        e.slot = 0;
    }
    sound_SetListener(0, 0, 100 << 16, 0, 0);
    ready = true;
}

void BM_UpdateLoops320(benchmark::State& state) {
    setUp();
    u32 now = 0;
    // The marking pass is inside the measured time along with the update.
    for (auto _ : state) {
        // The objects refresh their loops each frame.
        for (SoundEmitter& e : sound_Emitters) e.marks |= 0x80;
        sound_UpdateLoops(now += 16);
    }
    state.SetItemsProcessed(state.iterations() * SOUND_EMITTERS);
    // Loops still playing are stopped and their slots emptied, so the next entry does not inherit
    // handles from this one.
    for (SoundLoopSlot& s : sound_LoopSlots)
        if (s.handle) audio_StopHandle(s.handle), s = SoundLoopSlot{};
}

void BM_PlainDistances320(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        i64 sum = 0;
        for (const SoundEmitter& e : sound_Emitters)
            sum += sound_Distance(static_cast<i64>(e.x) - sound_Listener.x, static_cast<i64>(e.y) - sound_Listener.y,
                                  static_cast<i64>(e.z) - sound_Listener.z);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * SOUND_EMITTERS);
}

std::vector<u8> imaStep() {
    std::vector<u8> b(4096);
    u32 s = 99;
    for (u8& x : b) x = static_cast<u8>((s = s * 1664525 + 1013904223) >> 24);
    // The IMA step table has 89 entries, 0 .. 88, and a random byte could go past it. Bytes 2 and
    // 6 are fixed in each 1024-byte part: offsets 2, 6, 1026, 1030 and so on.
    for (u32 k = 0; k < 4; k++) b[1024 * k + 2] = b[1024 * k + 6] = 40;  // step indexes in range
    return b;
}

void BM_DecodeAdpcmStep(benchmark::State& state) {
    setUp();
    const std::vector<u8> block = imaStep();
    u32 n = 0;
    for (auto _ : state) {
        mixer_QueueAdpcmBlock(MIXER_MUSIC_SAMPLES, block.data(), 4096);
        // Stopping after every eighth step keeps the queue from growing with the iteration count;
        // the cost of the stop is part of the figure.
        if (++n % 8 == 0) mixer_StopMusic();
    }
    mixer_StopMusic();
    state.SetItemsProcessed(state.iterations() * MIXER_MUSIC_SAMPLES * 2);
    state.SetBytesProcessed(state.iterations() * 4096);
}

void BM_CopyAdpcmStep(benchmark::State& state) {
    const std::vector<u8> block = imaStep();
    std::vector<u8> out(4096);
    for (auto _ : state) {
        memcpy(out.data(), block.data(), block.size());
        // Together with ClobberMemory this makes the compiler treat the copied bytes as read, so
        // the memcpy cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}

}  // namespace

BENCHMARK(BM_PlainDistances320);
BENCHMARK(BM_UpdateLoops320);
BENCHMARK(BM_CopyAdpcmStep);
BENCHMARK(BM_DecodeAdpcmStep);
