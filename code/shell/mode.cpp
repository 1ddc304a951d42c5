// The mode stack and the mode loop with its fixed 16 ms ticks.
#include "shell/mode.h"

#include <cstring>

#include "audio/audio_hooks.h"
#include "core/util.h"
#include "platform/win/timer.h"
#include "shell/shell_hooks.h"

// Runs one mode after another until none is pending, turning elapsed milliseconds into fixed 16 ms
// ticks. mode_RunLoop hands the current mode to runMode, which calls start, then frame and draw in
// passes, then end; whatever a callback left in mode_Pending becomes the next mode. mode_Push and
// the screen functions choose that mode and keep the stack of screens beside it. The tick counters
// are shared with the frame functions, which read them during a pass.
ModeRecord* mode_Current = nullptr;
ModeRecord* mode_Pending = nullptr;
ModeRecord mode_Stack[MODE_STACK_SIZE];
i32 mode_StackTop = 0;
u32 mode_TicksThisPass = 0;
u32 mode_FirstTick = 0;
u32 mode_LastTick = 0;
u32 mode_FixedStepping = 0;
u32 mode_PlaybackFlag = 0;
u32 mode_RecordingFlag = 0;
u32 mode_StepCount = 2;

namespace {

u32 g_frameTime;

u32 realTick() { return GetTickCount(); }
void realSleep(u32 ms) { Sleep(ms); }

ModeTickFn g_tick = realTick;
ModeSleepFn g_sleep = realSleep;

// Runs one mode from its start to its end; the time debt carries over to the next.
void runMode(u32& debt) {
    // The functions are taken from a copy: a push onto a full stack may overwrite the
    // entry the current mode points to while it runs.
    const ModeRecord mode = *mode_Current;
    // The clock is read only after start returns, so a slow start adds nothing to the debt.
    if (mode.start) mode.start();
    u32 previous = g_tick();
    u32 done = mode.frame ? 0 : 1;
    while (!done) {
        u32 now = g_tick();
        debt += now - previous;
        previous = now;
        // The measured time is replaced, not added to: a step count of 2 makes the debt 32,
        // exactly two ticks.
        if (mode_FixedStepping && mode_PlaybackFlag) debt = mode_StepCount * MODE_TICK_MS;
        // Only where a spinning loop would waste time that no drawing needs.
        if ((fe_Active || gameloop_IsNetworkedHost()) && debt < MODE_TICK_MS) {
            while (debt < MODE_TICK_MS) {
                g_sleep(1);
                now = g_tick();
                debt += now - previous;
                previous = now;
            }
        }
        if (debt > MODE_MAX_DEBT_MS) debt = MODE_MAX_DEBT_MS;
        // Whole ticks only: a debt of 40 gives 2 ticks, leaving 24 and then 8, so the second is
        // marked last and the 8 ms carry into the next pass.
        mode_TicksThisPass = debt / MODE_TICK_MS;
        mode_FirstTick = 1;
        while (debt >= MODE_TICK_MS) {
            debt -= MODE_TICK_MS;
            mode_LastTick = debt < MODE_TICK_MS ? 1 : 0;
            done = mode.frame();
            mode_FirstTick = 0;
            if (done) break;
        }
        if (!done && mode.draw) mode.draw();
        if (fesnd_MusicActive) {
            fesnd_Update();
            music_Step();
        }
        // Counts from the latest clock reading, so time slept while waiting for a tick is left
        // out.
        g_frameTime += g_tick() - now;
    }
    if (mode.end) mode.end();
}

}  // namespace

void mode_SetClock(ModeTickFn tick, ModeSleepFn sleep) {
    g_tick = tick ? tick : realTick;
    g_sleep = sleep ? sleep : realSleep;
}

void mode_RunLoop(ModeRecord* first) {
    mode_Current = first;
    mode_StackTop = 0;
    mode_Pending = nullptr;
    if (!first) return;
    mode_Stack[0] = *first;
    // The first pass runs one tick at once.
    u32 debt = MODE_TICK_MS;
    while (mode_Current) {
        runMode(debt);
        // Read after end has run, so end can still choose the next mode. If nothing is pending the
        // loop stops.
        mode_Current = mode_Pending;
        mode_Pending = nullptr;
    }
}

// The pending pointer is the caller's record, not the stack copy, so that record must outlive the
// push or the caller must repoint mode_Pending.
void mode_Push(ModeRecord* record) {
    mode_Pending = record;
    if (!record) return;
    if (mode_StackTop < MODE_STACK_SIZE - 1) ++mode_StackTop;
    if (&mode_Stack[mode_StackTop] != record) mode_Stack[mode_StackTop] = *record;
}

ModeRecord* mode_GetCurrent() { return mode_Current; }

ModeRecord* mode_GetPending() { return mode_Pending; }

void mode_GoBack(const char* name) {
    i32 taken = mode_StackTop;
    if (name) {
        for (i32 i = 0; i <= mode_StackTop; ++i) {
            if (util_EqualNoCase(mode_Stack[i].menu, name)) {
                taken = i;
                break;
            }
        }
    }
    mode_StackTop = taken > 0 ? taken - 1 : 0;
    mode_Pending = nullptr;
}

void mode_ChangeScreen(const char* screen) {
    ModeRecord record{};
    if (mode_Current) {
        memcpy(record.name, mode_Current->name, sizeof record.name);
        record.start = mode_Current->start;
        record.frame = mode_Current->frame;
        record.draw = mode_Current->draw;
        record.end = mode_Current->end;
    }
    if (screen) {
        strncpy(record.menu, screen, sizeof record.menu - 1);
        record.menu[sizeof record.menu - 1] = 0;
    }
    mnu_DeactivateScreen(mode_Stack[mode_StackTop].menu);
    mode_Push(&record);
    // The pushed record is a local, so the pending mode is moved to its stack copy before this
    // function returns.
    mode_Pending = &mode_Stack[mode_StackTop];
    mnu_ActivateScreen(mode_Stack[mode_StackTop].menu, 0);
}

void mode_ReopenScreen() {
    mnu_DeactivateScreen(mode_Stack[mode_StackTop].menu);
    mnu_ActivateScreen(mode_Stack[mode_StackTop].menu, 0);
}

void mode_Back(const char* name) {
    mnu_DeactivateScreen(mode_Stack[mode_StackTop].menu);
    mode_GoBack(name);
    // Runs after mode_GoBack has lowered the top, so it opens the earlier screen.
    mnu_ActivateScreen(mode_Stack[mode_StackTop].menu, fe_BackParam);
}

u32 mode_TakeFrameTime() {
    u32 t = g_frameTime;
    g_frameTime = 0;
    return t;
}
