// The software mixer: twenty channels that play AUD1 sound blocks, and the mixing pass
// that turns them into 16-bit stereo frames at 22050 Hz for the sound output.
//
// Channels 0 (the mission script's positional sound), 1 and 2 (music, left and right),
// 3 (dialogue), 4-9 (the 3-D loops) and 10-19 (one-shots) are fixed by their callers.
// The main thread makes every channel edit while it holds the edit lock; the mixing
// pass runs on the timer thread, tries the lock and mixes nothing when it cannot have
// it (the output then leaves its write offset where it is).
#pragma once
#include <atomic>

#include "platform/types.h"

constexpr u32 MIXER_CHANNELS = 20;
constexpr u32 MIXER_QUEUE_SIZE = 16;  // a ring: at most 15 entries wait
constexpr u32 MIXER_RATE = 22050;
// Resampling steps run from 1 to this: at a step of 0 a sound never ends, and above it
// the last taps would read past the four guard samples.
constexpr u32 MIXER_STEP_MAX = 2730;
constexpr u32 MIXER_AVERAGE_FRAMES = 128;
constexpr u32 MIXER_DELAY_FRAMES = 64;
constexpr u32 MIXER_REVERB_FRAMES = 4096;
constexpr u32 MIXER_LEVEL_FRAMES = 2048;
constexpr u32 MIXER_PITCH_SILENT = 0x100;

// Play handle: (serial of the sound block << 6) | channel; 0 is no sound.
typedef u32 SoundHandle;

// Lanes of a gain vector and of the mixing sums.
enum { MIXER_LEFT, MIXER_RIGHT, MIXER_BASS, MIXER_REVERB, MIXER_LANES };

struct QueuedSound {
    const u8* sound;  // AUD1 block
    u32 pitch;        // 16.16, 0x10000 = the sound's own rate
    u8 pan;
    u8 volume;
    u8 reverb;
};

struct MixerChannel {
    const u8* sound;  // the AUD1 block being played; the silent sound when idle
    u32 serial;       // the block's serial, for the handles
    u8 pan;
    u8 volume;
    u8 reverb;
    u32 pitch;
    // Minus the source samples still to play times 512, counting up to 0 (64 bits: a
    // long sound times 512 does not fit 32).
    i64 position;
    u32 step;  // 512 = one source sample per output frame
    u32 tap;   // spacing of the four taps
    i16 gains[MIXER_LANES];
    const u8* end;  // just past the last sample; the guard follows
    u32 count;
    u8 wide;  // 16-bit samples
    QueuedSound follow;  // made current when the sound ends and the queue is empty
    QueuedSound queue[MIXER_QUEUE_SIZE];
    u32 queueRead;
    u32 queueWrite;
};

// What the pass keeps from one frame to the next.
struct MixerHistory {
    u32 frame;  // output frame counter
    i16 average[MIXER_AVERAGE_FRAMES][MIXER_LANES];  // the scaled sums of the last 128 frames
    i32 total[MIXER_LANES];                          // their running total: the moving average
    i16 delay[MIXER_DELAY_FRAMES][MIXER_LANES];      // the doubled sums of the last 64 frames
    i16 reverbRing[MIXER_REVERB_FRAMES][2];
    i16 reverbLast[2];
    u32 level0Counter;
};

// Everything the pass reads and writes; plain data, so a test can copy it.
struct MixerCore {
    MixerChannel channels[MIXER_CHANNELS];
    MixerHistory history;
};

struct MixerState {
    MixerCore core;
    std::atomic<u32> ready;        // the pass mixes only while it is 1
    u32 soundState;                // 1 on, 0 off; unset (0xFF) until the first init
    std::atomic<u32> reverbIndex;  // preset the next pass applies, 0-19
    std::atomic<u32> level0;       // channel 0's level, 0-2048, published every 2048 frames
    u32 musicVolume;               // 0-255
    // Output held back while the application was inactive; activation starts it.
    u32 outputWanted;
    // The pass in plain integer code rather than packed lanes (tests, benchmarks).
    std::atomic<u32> scalarPass;
};
extern MixerState Mixer;

// The built-in silent sound: 10 zero 8-bit samples, never ending at its own pitch.
extern const u8* const mixer_SilentSound;

// The main thread's edit lock, held around every channel edit; the music stream holds
// it across the edits of both its channels. Recursive.
void mixer_LockEdits();
void mixer_UnlockEdits();

void mixer_Init();
SoundHandle mixer_PlayOnce(u32 channel, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch);
SoundHandle mixer_PlayLoop(u32 channel, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch);
SoundHandle mixer_PlayFree(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch);
SoundHandle mixer_PlayFreeLooped(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch);
// 1 when played at once or queued, 0 when the queue is full.
int mixer_Queue(u32 channel, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch);
void mixer_StopChannel(u32 channel);
void mixer_StopAll();
// Stops every channel playing the sound: the one way to let go of a sound block that
// may still be playing.
void mixer_StopSound(const u8* sound);
void mixer_Change(u32 channel, u32 pan, u32 volume, u32 reverb, u32 pitch);
SoundHandle mixer_CheckHandle(SoundHandle handle);
u32 mixer_CountPlaying(const u8* sound);
void mixer_SoundOnOff(u32 state);
void mixer_Activate();
void mixer_Deactivate();
void mixer_SetMusicVolume(u32 volume);

// The music stream on channels 1 (left, pan 64) and 2 (right, pan 192): eight pairs of
// stream buffers used in turn, so with at most seven blocks waiting besides the one
// playing none is written while queued.
constexpr u32 MIXER_MUSIC_PAIRS = 8;
constexpr u32 MIXER_MUSIC_SAMPLES = 4068;
constexpr u32 MIXER_MUSIC_LEFT = 1;
constexpr u32 MIXER_MUSIC_RIGHT = 2;
// Decodes count (1-4068) samples a channel of stereo IMA blocks from the `bytes` bytes
// read, no more than they hold, and queues them.
void mixer_QueueAdpcmBlock(u32 count, const u8* block, u32 bytes);
// n bytes of interleaved unsigned 8-bit frames (4 to 2048 frames), with the gain shifts
// of the left (byte 0) and right (byte 1) channel.
void mixer_QueuePcmBlock(u32 bytes, const u8* data, u32 gainShifts);
// Blocks waiting on channel 1.
u32 mixer_MusicQueued();
void mixer_StopMusic();
void mixer_StartOutput();
void mixer_StopOutput();

// The mixing pass over a region of the output (length in bytes, 4 a frame): 1 when it
// mixed, 0 when it wrote nothing (not ready, or the main thread is editing).
int mixer_FillBuffer(void* region, u32 length);
// The pass itself over `frames` frames, without the ready test and the lock.
void mixer_Mix(i16* out, u32 frames);

// A 44-byte PCM WAVE header for a sound block; the first sample and the data bytes.
const u8* mixer_MakeWavHeader(const u8* sound, const u8** samples, u32* dataBytes);

// The parts of the pass, for the tests: a pan row (left, right, bass, reverb), the lane
// gains of a sound's parameters, and its resampling step.
extern const i8 mixer_PanTable[256][4];
void mixer_LaneGains(const u8* sound, u32 pan, u32 volume, u32 reverb, i16 gains[MIXER_LANES]);
u32 mixer_StepOf(const u8* sound, u32 pitch);
// The mean of a channel's four taps at a position (what the pass adds in, before the gains).
i32 mixer_TapsAt(const MixerChannel& channel, i64 position);
// The serial of a sound block: its offset in its arena / 16.
u32 mixer_SerialOf(const u8* sound);
