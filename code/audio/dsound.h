// The sound output: a 32 KB looping DirectSound buffer at 22050 Hz, 16-bit stereo, kept
// about 200 ms ahead of its play cursor by the timer thread's tick with frames from the
// mixing pass.
#pragma once
#include <atomic>
#include <mutex>

#include "platform/dsound/dsound.h"
#include "platform/types.h"

constexpr u32 DSOUND_BUFFER_BYTES = 32768;
constexpr u32 DSOUND_BYTES_PER_FRAME = 4;
// 200 ms of frames.
constexpr u32 DSOUND_TARGET = DSOUND_BYTES_PER_FRAME * 22050 / 5;

enum { DSOUND_MODE_NONE = 0, DSOUND_MODE_PRIMARY = 1, DSOUND_MODE_SECONDARY = 2 };

struct DsoundState {
    std::atomic<u32> mode;  // DSOUND_MODE_; 0 for the rest of the run once there is no device
    IDirectSound* ds;
    IDirectSoundBuffer* primary;
    IDirectSoundBuffer* secondary;
    std::atomic<u32> started;
    u32 kind;  // 1 primary, 2 secondary buffer filled
    std::atomic<u32> running;  // output running (the voice module reads it)
    u32 bufferSize;
    u32 writeOffset;  // where the next mixed byte goes
    // Held by a running fill and by start and stop, so that the buffers are never
    // released under a fill; recursive, as the fill restarts the output when it cannot
    // read the cursor.
    std::recursive_mutex fillLock;
};
extern DsoundState Dsound;

// The DirectSound result of the failing step, or 0.
HRESULT dsound_Start();
void dsound_Stop();
// Stop and start again, only while started.
void dsound_Restart();
// Every 33 ms on the timer thread: fills the buffer unless a fill still runs.
void dsound_Tick();
// Tops the buffer up to 200 ms ahead of its play cursor.
void dsound_Fill(IDirectSoundBuffer* buffer);
