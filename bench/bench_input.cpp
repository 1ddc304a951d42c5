// The in-game input pass with a full key ring (127 presses of the letter and digit
// keys) and full command and deferred queues, against a plain scan of the 512 table
// rows once per event (the "ratio" is the pass's processor time over the scan's).
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/key.h"
#include "shell/gamesetup.h"
#include "shell/input.h"
#include "shell/inputcmd.h"
#include "shell/shell_hooks.h"
#include "shell/textentry.h"
#include "units/player.h"

namespace {

const u8 kKeys[] = "QWEASDZXC1234HGBRK";

void fillRing() {
    for (u32 i = 0; i < KEY_RING_SIZE - 1; ++i) {
        key_OnKeyDown(kKeys[i % (sizeof kKeys - 1)], 0);
        key_OnKeyUp(kKeys[i % (sizeof kKeys - 1)], 0);
    }
}

void fillQueues(u32 tick) {
    for (u32 i = 0; i < INPUT_QUEUE_COMMANDS; ++i) input_QueueCommand(140, tick, 0, 0, 0);
    for (u32 i = 0; i < INPUT_DEFERRED_COMMANDS; ++i) input_PostDeferredCommand(140, tick, 0, 0, 0);
}

void setUp() {
    input_RestoreCommandTable();
    input_SortBindings();
    memset(&GameSetup, 0, sizeof GameSetup);
    GameSetup.mouseScale = 128;
    player_State.object = nullptr;
    input_Init();
}

void BM_InputPass(benchmark::State& state) {
    setUp();
    u32 tick = 1;
    for (auto _ : state) {
        state.PauseTiming();
        fillRing();
        fillQueues(tick);
        state.ResumeTiming();
        input_Tick(tick++);
    }
    state.counters["passes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InputPass)->Unit(benchmark::kMicrosecond);

// The reference: every event of the same ring against every row, nothing queued.
void BM_PlainRowScan(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        state.PauseTiming();
        fillRing();
        state.ResumeTiming();
        u32 found = 0;
        for (u32 e; (e = key_GetKeyEvent()) != 0;)
            for (const KeyBinding& b : input_CommandTable) found += b.key == (e & 0xFF);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainRowScan)->Unit(benchmark::kMicrosecond);

}  // namespace
