// The music stream player: tracks streamed from one large file ("KXMUSIC.SBF") into
// mixer channels 1 and 2 a block at a time, while the music script decides which track
// follows and how loud it plays.
//
// SBF0 file (little-endian), read with the system's own file calls, so it is a loose
// file beside the game:
//   0 "SBF0"   4 u32 not read   8 u32 block format (1: 8-bit stereo PCM; else stereo
//   IMA ADPCM)   12 u32 not read   16 u32 offset of the track table   20 u32 tracks
// Track entry (32 bytes): 16 bytes not read (a name), u32 data offset, u32 data bytes,
// u32 block bytes (read per step, at most 4352), u32 samples per channel.
// PCM block: u32 byte count n (8 to 4096, even), u32 gain shifts (byte 0 left, byte 1
// right), n bytes of interleaved unsigned 8-bit samples, left first.
// IMA block (1024 bytes): {i16 first sample, u8 step index, u8} for the left and for the
// right channel, then 127 groups of 4 bytes of left nibbles and 4 of right nibbles, low
// nibble first: 1017 samples a channel.
#pragma once
#include "platform/files/files.h"
#include "platform/types.h"

constexpr u32 MUSIC_HEADER_SIZE = 24;
constexpr u32 MUSIC_TRACK_SIZE = 32;
constexpr u32 MUSIC_TRACKS = 500;
constexpr u32 MUSIC_BLOCK_MAX = 4352;
constexpr u32 MUSIC_STEP_SAMPLES = 4068;
constexpr u32 MUSIC_IMA_BLOCK = 1024;
constexpr u32 MUSIC_IMA_SAMPLES = 1017;
constexpr u32 MUSIC_FORMAT_PCM = 1;
constexpr u32 MUSIC_WAITING_MAX = 6;  // more waiting on channel 1: the step waits

struct MusicTrack {
    char name[16];  // not read by the player
    u32 offset;
    u32 bytes;
    u32 blockBytes;
    u32 samples;
};

// Hook slots.
enum { MUSIC_HOOK_TRACK = 1, MUSIC_HOOK_ECHO, MUSIC_HOOK_START, MUSIC_HOOK_STOP, MUSIC_HOOK_STEP };
typedef void (*MusicHook)();
typedef void (*MusicTrackHook)(u32 n, const MusicTrack* track);
typedef void (*MusicEchoHook)(i32 value);
typedef int (*MusicStartHook)(const char* music, const char* script, const char* name);
typedef int (*MusicStopHook)();
typedef int (*MusicStepHook)();

struct MusicPlayer {
    HFILE file = HFILE_ERROR;
    u32 open;
    u32 playing;
    u32 format;
    u32 trackCount;
    MusicTrack tracks[MUSIC_TRACKS];
    u32 current;
    u32 bytesLeft;
    u32 samplesLeft;
    u32 samplesPerStep;
    u32 blockBytes;
    u8 buffer[MUSIC_BLOCK_MAX];
    i32 master;  // 16.16, 0..255.0
    i32 fade;
    i32 target;
    i32 fadeStep;  // per block
    i32 fadeOut;   // taken off the master per block
    MusicHook hooks[6];  // by slot, 1-5
};
extern MusicPlayer Music;

int music_Start(const char* music, const char* script, const char* name);
int music_Open(const char* music, const char* script);
void music_Restart(const char* name);
// 0 when not playing or a read failed, else 1.
int music_Step();
int music_Stop();
void music_Close();
void music_PlayTrack(u32 n);
void music_SetVolume(i32 v);
void music_SetFadeNow(i32 v);
void music_SetFadeTarget(i32 v);
void music_SetFadeOut(i32 v);
int music_IsSilent();
void music_SetHook(u32 slot, MusicHook function);
// The echo built-in's call.
void music_Echo(i32 value);
// Slots 0-14 of the running script's local area, while the music plays.
void music_SetVar(u32 slot, i32 value);
i32 music_GetVar(u32 slot);
i32* music_GetVarAddress(u32 slot);
// The mission script's music cells: cell n (0-14), null for another number or while no
// music plays.
i32* music_GetCell(i32 n);
// The volume byte the mixer gets: master x fade / 256.
u32 music_VolumeByte();
