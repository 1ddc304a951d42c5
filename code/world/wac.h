// The mission script: "game.wac" and the mission's own script (its file name with the
// extension "wac") compiled at mission start into one buffer of 32-bit words and run
// from its start every 64th game tick. A script is a run of IF ... THEN ... [ELSE ...]
// ENDIF blocks; conditions and actions come from two fixed tables.
//
// Words: IF n ('I' in the top byte, the IF number below), THEN and ELSE ('T', 'E', the
// word index to continue at), the end word "xxxx", and calls: bits 0-14 the row, bit 15
// set for the action table, bits 16-23 the argument count, bits 24-30 the combining
// operator ('A', 'O', 'X' or 0), bit 31 NOT, followed by one word per argument. An
// argument word names a cell by its space (top byte) and index, never by address, so
// nothing the program holds can reach outside its spaces.
#pragma once
#include "platform/types.h"

constexpr u32 WAC_BUFFER_BYTES = 8192;
constexpr u32 WAC_WORDS = WAC_BUFFER_BYTES / 4;
// Compilation stops 48 bytes short of the buffer's end.
constexpr u32 WAC_LIMIT_WORDS = (WAC_BUFFER_BYTES - 48) / 4;
constexpr u32 WAC_END = 0x78787878;
constexpr u32 WAC_IFS = 1024;
constexpr u32 WAC_VARS = 512;
constexpr u32 WAC_NUMBERS = 512;
constexpr u32 WAC_STRING_SPACE = 2048;
constexpr u32 WAC_TOKEN = 64;
constexpr u32 WAC_NAMED = 10;
constexpr u32 WAC_MUSIC_CELLS = 15;
constexpr u32 WAC_RANDOM_SEED = 0x12333333;
constexpr u32 WAC_TICKS_PER_RUN = 64;

// Argument spaces (the top byte of an argument word).
constexpr u32 WAC_SPACE_V = 1;
constexpr u32 WAC_SPACE_G = 2;
constexpr u32 WAC_SPACE_MUSIC = 3;
constexpr u32 WAC_SPACE_NAMED = 4;
constexpr u32 WAC_SPACE_NUMBER = 5;
constexpr u32 WAC_SPACE_STRING = 6;
constexpr u32 WAC_SPACE_SCRATCH = 7;  // a cell of its own, 0 at every call

// The named variables, in their order.
enum WacNamed {
    WAC_RESULT = 0,
    WAC_TICKS,
    WAC_WIND,
    WAC_HEALTH,
    WAC_MANA,
    WAC_NEAR_TID,
    WAC_NEAR_DIST,
    WAC_NEAR_TYPE,
    WAC_NEAR_MOVE,
    WAC_NEAR_ID,
};

typedef i32 (*WacFn)(i32** cells, const char** texts);

struct WacRow {
    const char* name;
    i32 args;
    WacFn function;
};

extern const WacRow wac_Conditions[];
extern const u32 wac_ConditionCount;
extern const WacRow wac_Actions[];
extern const u32 wac_ActionCount;
extern const char* const wac_NamedNames[WAC_NAMED];

// The program and its spaces.
extern u32* wac_Buffer;  // WAC_WORDS words, null while no script is loaded
extern u32 wac_EndIndex;  // the loaded program's end word
extern i32 wac_V[WAC_VARS];
extern i32 wac_G[WAC_VARS];
extern i32 wac_Named[WAC_NAMED];
extern i32 wac_Numbers[WAC_NUMBERS];
extern u32 wac_NumberCount;
extern char wac_Strings[WAC_STRING_SPACE + 1];
extern u32 wac_StringUsed;
extern u32 wac_IfTimes[WAC_IFS];  // clock of each IF's last THEN; 0 = never
extern u32 wac_IfCount;
extern i32 wac_Clock;      // -1 at load, + 1 at every run
extern i32 wac_TickCount;  // -1 at load
extern u32 wac_RandomState;
// The load's first compile error, "%s (%d) %s" (file, line, message); empty when none.
extern char wac_FirstError[400];
// The program's error-box setting: while set, the first compile error also shows in a
// "Script Error" box whose Cancel quits the game.
extern u32 wac_ErrorBoxes;

// Compiles both scripts and runs the program once (the mission start's environment).
void wac_LoadScripts();
// Counts a game tick; every 64th (the first call included) advances the clock and runs
// the program.
void wac_Tick();
// Stops and frees the near wave and frees the buffer.
void wac_Unload();
// Keeps the near wave's volume and pan with the soldier, every frame.
void wac_UpdateNearWave();

// Loads a source file through the file layer and compiles it at *code (advanced) below
// limit: 0 done, 1 not found.
i32 wac_CompileFile(const char* name, u32** code, const u32* limit);
// Compiles a source text named `name` at *code: 1 when the buffer overflowed ("Over
// Buffersize"), else 0. Errors keep the first message (file, line) in wac_FirstError.
i32 wac_Compile(const char* name, u32** code, const u32* limit, const char* text, u32 length);
// Starts every compilation over: empty spaces, IF counter 0, no first error.
void wac_ResetCompiler();
// Runs the program from word `start`.
void wac_Run(u32 start);
// Compiles a line after the loaded program, runs it and reports the outcome on the
// system message list.
void wac_EvaluateConsoleLine(const char* text);
// The script's developer page.
void wac_DrawStatus();
