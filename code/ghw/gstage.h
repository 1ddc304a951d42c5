// Stage programs: the blend states and the colour and alpha operations of up to four
// texture stages that a material's flag word describes. Cards differ in what they accept,
// so each mode has a short list of alternatives (permutations) that the search sends to
// the device one by one, keeping the first one ValidateDevice accepts; some cards get a
// fixed answer from their forced table instead. Finished programs live in a cache of 1024
// entries, so each description is searched once per run. Main thread only.
#pragma once
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

// --- the program ---

constexpr u32 GSTAGE_PROGRAM_WORDS = 41;
constexpr u32 GSTAGE_STAGES = 4;

// Word numbers in a program.
enum : u32 {
    GSP_COUNT = 0,      // stage count 1 to 4
    GSP_SRCBLEND = 1,
    GSP_DESTBLEND = 2,
    GSP_BLEND = 3,      // ALPHABLENDENABLE when non-zero
    GSP_STAGE0 = 4,     // stage s at GSP_STAGE0 + 9 s
    GSP_STAGE_WORDS = 9,
    GSP_CODE = 40,      // the permutation code; compared in the cache, never sent
};

// Word numbers within a stage.
enum : u32 {
    GSS_ALPHAOP = 0,
    GSS_ALPHAARG0 = 1,
    GSS_ALPHAARG1 = 2,
    GSS_ALPHAARG2 = 3,
    GSS_COLOROP = 4,
    GSS_COLORARG0 = 5,
    GSS_COLORARG1 = 6,
    GSS_COLORARG2 = 7,
    GSS_TEMP = 8,  // the stage writes D3DTA_TEMP instead of CURRENT
};

struct GStageProgram {
    u32 words[GSTAGE_PROGRAM_WORDS];

    u32& stage(u32 s, u32 word) { return words[GSP_STAGE0 + GSP_STAGE_WORDS * s + word]; }
    u32 stage(u32 s, u32 word) const { return words[GSP_STAGE0 + GSP_STAGE_WORDS * s + word]; }
};

// --- the cache ---

constexpr u32 GSTAGE_CACHE_SIZE = 1024;
constexpr u32 GSTAGE_EXPLICIT_KEY = 0xFFFFFFFF;

// Which Find made an entry: a one-word program, a two-word program (of any stage count,
// its single-stage fallback included) or a program handed in whole.
enum : u32 {
    GSTAGE_SINGLE = 1,
    GSTAGE_DOUBLE = 2,
    GSTAGE_EXPLICIT = 3,
};

struct GStageCacheEntry {
    u32 key0;  // flag & 0x3FFF, or GSTAGE_EXPLICIT_KEY
    u32 key1;  // the second flag word of two-word programs
    u32 kind;  // GSTAGE_SINGLE ...
    GStageProgram program;
};

struct GStageCache {
    u32 count;
    GStageCacheEntry entries[GSTAGE_CACHE_SIZE];
};
extern GStageCache GStage_Cache;

// Empties the cache (with all materials, which point into it).
void GStage_ClearCache();

// --- finding programs ---

// The cached or newly built program of a one-word description, run on the device; null
// when the cache is full.
GStageCacheEntry* GStage_FindSingle(u32 flags);
// The same for a two-texture description; null also when no program works.
GStageCacheEntry* GStage_FindDouble(u32 flags0, u32 flags1);
// A program handed in whole (not validated); null for a null program or a full cache.
GStageCacheEntry* GStage_FindExplicit(const GStageProgram* program, u32 flags);

// Sends a program: blending, then stage 0 (only the words that differ from the program
// last sent, unless the state shadow is due for a full send), stages 1 to 3 in full or
// disabled.
void GMaterial_RunProgram(const GStageProgram* program);

// --- the builders (1 when the permutation asked for is the last one, else 0) ---

int GStage_BlendOps(u32 flags, GStageProgram* program, u32 permutation);
int GStage_AlphaOps(u32 flags, GStageProgram* program, u32 stage, u32 permutation);
int GStage_ColorOps(u32 flags, GStageProgram* program, u32 stage, u32 permutation);

// The searches behind the Find operations, into the work programs; the one-word search
// always gives a program, the two-word one null when nothing is found.
GStageProgram* GStage_BuildSingle(u32 flags);
GStageProgram* GStage_BuildDouble(u32 flags0, u32 flags1);

// What the search asks after sending a candidate: the device's ValidateDevice (failing
// without a device). Tests put a scripted card's judgement here.
extern HRESULT (*GStage_Validate)(const GStageProgram* candidate, DWORD* passes);
HRESULT GStage_ValidateOnDevice(const GStageProgram* candidate, DWORD* passes);

// The program last sent to the device (lives for the whole run).
extern GStageProgram GStage_LastSent;
// Forgets what was sent, so the next program sends every stage-0 word: the device's
// stage states went back to their defaults (device created or reset).
void GStage_ForgetLastSent();
