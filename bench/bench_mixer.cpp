// The mixing pass: a second of 20 busy channels, packed lanes against the plain pass and
// against a plain loop that only sums the same samples; one busy channel alone and
// among 19 idle ones. "core%" is the share of one processor core that mixing in real
// time takes (the goal is under 1%).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/dsound.h"
#include "audio/mixer.h"
#include "core/file.h"
#include "core/mem.h"

namespace {

constexpr u32 kSecond = MIXER_RATE;
// The output asks for at most 200 ms at a time.
constexpr u32 kPiece = DSOUND_TARGET / DSOUND_BYTES_PER_FRAME;

std::vector<u8*> g_sounds;

u8* sine(u32 count, double hz, u32 rate) {
    u8* b = static_cast<u8*>(mem_GetMemEx(16 + 2 * (count + 4), 16, 0, "bench sound"));
    const u32 step = static_cast<u32>((static_cast<u64>(rate) * (1ull << 29) + 22050) / 44100);
    memcpy(b, "AUD1", 4);
    memcpy(b + 4, &count, 4);
    memcpy(b + 8, &step, 4);
    b[12] = b[13] = b[14] = 0;
    b[15] = 1;
    i16* s = reinterpret_cast<i16*>(b + 16);
    for (u32 i = 0; i < count + 4; i++) s[i] = static_cast<i16>(6000 * std::sin(2 * M_PI * hz * (i % count) / rate));
    return b;
}

void setUp() {
    static bool ready = false;
    if (!ready) {
        mem_SetArenaSizes(0x1000000, 0x100000, 0x100000);
        file_Init();
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        Dsound.mode = DSOUND_MODE_NONE;
        mixer_Init();
        const u32 rates[] = {11025, 22050, 44100};
        for (u32 i = 0; i < MIXER_CHANNELS; i++) g_sounds.push_back(sine(3000 + 97 * i, 200 + 37 * i, rates[i % 3]));
        ready = true;
    }
    mixer_StopAll();
}

void play(u32 busy) {
    setUp();
    for (u32 ch = 0; ch < busy; ch++)
        mixer_PlayLoop(ch, g_sounds[ch], ch * 13, 200, 100, 0xC000 + ch * 0x1000);
}

void mixSecond(benchmark::State& state, u32 busy, u32 scalar) {
    play(busy);
    Mixer.scalarPass = scalar;
    std::vector<i16> out(2 * kPiece);
    for (auto _ : state) {
        for (u32 done = 0; done < kSecond; done += kPiece) mixer_Mix(out.data(), std::min(kPiece, kSecond - done));
        benchmark::DoNotOptimize(out.data());
    }
    Mixer.scalarPass = 0;
    // Seconds of processor per second of sound, as a percentage.
    state.counters["core%"] = benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_Mix20Packed(benchmark::State& state) { mixSecond(state, 20, 0); }
void BM_Mix20Plain(benchmark::State& state) { mixSecond(state, 20, 1); }
void BM_Mix1Busy19IdlePacked(benchmark::State& state) { mixSecond(state, 1, 0); }

// One busy channel and nothing else in the mixer's state to skip: the mixer's start
// leaves all 20 channels idle, so the same pass runs on a mixer that never held more.
void BM_Mix1BusyAlonePacked(benchmark::State& state) {
    setUp();
    Dsound.mode = DSOUND_MODE_NONE;
    mixer_Init();
    mixSecond(state, 1, 0);
}

// The floor: the same 20 sounds summed sample by sample into stereo with saturation,
// without resampling, gains, bass split or reverb.
void BM_PlainSum20(benchmark::State& state) {
    setUp();
    std::vector<i16> out(2 * kSecond);
    for (auto _ : state) {
        for (u32 f = 0; f < kSecond; f++) {
            i32 sum = 0;
            for (u32 ch = 0; ch < MIXER_CHANNELS; ch++) {
                const u8* b = g_sounds[ch];
                u32 count;
                memcpy(&count, b + 4, 4);
                sum += reinterpret_cast<const i16*>(b + 16)[f % count];
            }
            const i16 v = static_cast<i16>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
            out[2 * f] = out[2 * f + 1] = v;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["core%"] = benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Mix20Packed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix20Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSum20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix1Busy19IdlePacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix1BusyAlonePacked)->Unit(benchmark::kMillisecond);
