// DlgMgr: mission dialogue. A mission's dialogue file (extension "dbf") holds named
// conversations, each a list of spoken lines with the pause after each; up to 16 run at
// once, every line plays on mixer channel 3 from the dialogue's own sound bank, shows
// its subtitle, and a host passes it on to the network players.
//
// DLG0 file (little-endian):
//   0  "DLG0"   4  8 bytes not read   12  u32 id definition count   16  u32 their offset
//   20 u32 dialogue count   24 u32 offset of the first dialogue; the dialogues follow
//   one another: a 52-byte header {4 not read, name[24] at 4, u32 line count at 28,
//   20 not read} and line count lines of 68 bytes {4 not read, sound entry name[24] at
//   4, subtitle key[24] at 28, u8 at 52, u8 pause in tenths of a second at 53, three
//   u32 at 56, 60, 64}.
#pragma once
#include "audio/mixer.h"
#include "audio/sndtrig.h"
#include "platform/types.h"

constexpr u32 DLG_HEADER_SIZE = 28;
constexpr u32 DLG_IDDEF_SIZE = 32;
constexpr u32 DLG_DIALOGUE_SIZE = 52;
constexpr u32 DLG_LINE_SIZE = 68;
constexpr u32 DLG_NAME_SIZE = 24;
constexpr u32 DLG_RUNNING = 16;
constexpr u32 DLG_PLAYED = 256;
constexpr u32 DLG_CHANNEL = 3;
constexpr u32 DLG_MISSING_TICKS = 12;
// The longest dialogue name a network message carries.
constexpr u32 DLG_NET_NAME = 7;

struct DlgLine {
    u32 unused0;
    char entry[DLG_NAME_SIZE];     // the sound entry of the dialogue bank
    char subtitle[DLG_NAME_SIZE];  // its number after the last '_' is the fallback text
    u8 value52;
    u8 pause;  // tenths of a second
    u32 value56, value60, value64;
};

struct DlgDialogue {
    u32 unused0;
    char name[DLG_NAME_SIZE];
    u32 lineCount;
    u8 unused32[20];
    DlgLine* lines;  // follow the dialogue in its block
};

struct DlgNode {
    DlgDialogue* dialogue;
    DlgNode* next;
};

// What the play-parameter hook fills for a line.
struct DlgPlayParams {
    u32 pan;
    u32 volume;
    u32 pitch;
    u8 value52;
    u32 value56, value60, value64;
};

// 0: the line is not played (no sound and no subtitle).
typedef int (*DlgRequestHook)(DlgPlayParams* params);
typedef void (*DlgSubtitleHook)(const char* text);

struct DlgRunningSlot {
    DlgDialogue* dialogue;
    u32 line;
    u32 countdown;  // ticks
    u32 started;
};

struct DlgPlayed {
    SoundHandle handle;
    char entry[DLG_NAME_SIZE];
};

struct DlgManager {
    u32 loaded;
    u32 tickRate;
    DlgRequestHook request;
    DlgSubtitleHook subtitle;
    SndTrigBank bank;
    u8* idDefs;  // loaded, not used
    u32 idDefCount;
    DlgNode* dialogues;
    u32 dialogueCount;
    DlgRunningSlot running[DLG_RUNNING];
    u32 runningCount;
    DlgPlayed played[DLG_PLAYED];
    u32 playedCount;
};
extern DlgManager Dlg;

// 1 when loaded; 0 when the file is missing or malformed (a line in the error log).
int dlg_Load(const char* name);
// The same from bytes in memory; the bank is the name's own, as dlg_Load finds it.
int dlg_LoadImage(const u8* image, u32 size, const char* name);
void dlg_Unload();
int dlg_Start(const char* name);
int dlg_Stop(const char* name);
void dlg_StopAll();
void dlg_SetTickRate(u32 n);
void dlg_SetRequestHook(DlgRequestHook hook);
void dlg_SetSubtitleHook(DlgSubtitleHook hook);
DlgDialogue* dlg_Find(const char* name);
// Plays a line; its duration in ticks. 1 when it was played (or its sound was missing).
int dlg_PlayLine(DlgDialogue* dialogue, u32 line, u32* duration);
int dlg_PlayLineVariant(i32 number, DlgDialogue* dialogue, u32 line, u32* duration);
// A line a host passed on: the dialogue's name in 8 bytes (at most 7 characters and a
// zero) and the line's index; nothing for a name without its zero or a line past the
// dialogue.
void dlg_OnPlayDialogLine(i32 number, const char* name8, i32 line);
void dlg_Update(u32 frameDrawn);
void dlg_FreeFinished();
// Ticks a sound of that many samples at that rate step lasts, to the next even count.
u32 dlg_DurationOf(u32 samples, u32 rateStep, u32 tickRate);
