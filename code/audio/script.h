// The music script: a compiled script file ("SCR0") of named scripts in a small
// bytecode, run a slice at a time by the music player whenever a track has been queued
// whole. The game talks to the running script through its local area (`MusicVars`).
//
// SCR0 file (little-endian):
//   0 "SCR0"   4 u32 not read   8 u32 script count   12 u32 offset of the script table
//   16 u32 import count   20 u32 offset of the import names ({u8 length, name, NUL})
//   24 u32 offset of the import table (import count u32 slots)
// Script record (offsets in it are from the record's start):
//   0 8 bytes not read   8 name[16]   24 u32 local size   28 u32 global size
//   32 code   36 state table   40 u32 state count   44 u32 initial state
//   48 constant table   52 u32 constant count   56 debug information or 0
//   60 u32 offset in the global area where opcode 56 stores   64 event start or 0
//   68 not read
// Code addresses stay offsets into the loaded file. The machine's cells hold addresses
// of a virtual space of its own, every access checked: the local area, the global area,
// the file (constants) and the context.
#pragma once
#include "platform/types.h"

constexpr u32 SCRIPT_HEADER_SIZE = 28;
constexpr u32 SCRIPT_RECORD_SIZE = 72;
constexpr u32 SCRIPT_NAME_SIZE = 16;
constexpr u32 SCRIPT_SLICE = 32;
constexpr u32 SCRIPT_STACK = 256;
constexpr u32 SCRIPT_CALLS = 32;
// Instructions one run may take before the script is stopped as running away.
constexpr u32 SCRIPT_BUDGET = 1u << 16;
constexpr u32 SCRIPT_MAX_DATA = 1u << 20;  // local + global bytes
constexpr u32 SCRIPT_IMPORTS = 256;
constexpr u32 SCRIPT_BUILTINS = 8;
constexpr u32 SCRIPT_NATIVES = 32;
constexpr u32 MUSIC_VARS = 15;

// The virtual space: region in the top byte, offset below.
constexpr u32 SCRIPT_LOCAL = 0x10000000u;
constexpr u32 SCRIPT_GLOBAL = 0x20000000u;
constexpr u32 SCRIPT_FILE = 0x30000000u;
constexpr u32 SCRIPT_CONTEXT = 0x40000000u;
constexpr u32 SCRIPT_REGION = 0xF0000000u;
constexpr u32 SCRIPT_CONTEXT_WORDS = 8;

struct ScriptContext;
// A built-in: given the evaluation stack and the number of cells on it (the top is
// cells[count - 1]); its result is pushed over the arguments. False stops the script
// (it found the stack too short or an address outside the script's space).
typedef bool (*ScriptBuiltinFn)(ScriptContext* context, const i32* cells, u32 count, i32* result);
typedef i32 (*ScriptNativeFn)();

struct ScriptBuiltin {
    const char* name;
    ScriptBuiltinFn function;
};

// The loaded file.
struct ScriptFile {
    u8* block;  // the whole file, as read
    u32 size;
    u32 scriptCount;
    u32 scriptTable;
    u32 importCount;
    u32 importNames;
    u32 importTable;
    ScriptBuiltinFn imports[SCRIPT_IMPORTS];
    char name[260];
};

typedef void (*ScriptRunFn)(ScriptContext* context);

struct ScriptContext {
    ScriptRunFn run;  // null while no script runs
    const ScriptFile* file;
    u32 record;      // offset of the script record in the file
    u32 code;        // offset of its code
    u8* data;        // "Script Data Block": local, then global
    u32 localSize;
    u32 globalSize;
    u32 ip;  // saved instruction pointer, a file offset
    u32 state;
    u32 error;  // set when the machine stopped the script
};

extern ScriptFile* Music_ScriptFile;
extern ScriptContext Music_Script;
extern u32 script_DebugHook;
// The debugger's step routine, called before each instruction while the hook flag is set.
extern void (*script_DebugStep)(u32 ip, ScriptContext* context);
// What the machine counted in its last run (the tools trace it).
extern u32 script_LastRunInstructions;

// The file loaded and checked; null when missing, not SCR0 or malformed (a line in the
// error log).
ScriptFile* music_LoadScript(const char* name);
// The same from bytes in memory, copied into a block of the arena.
ScriptFile* script_LoadImage(const u8* image, u32 size, const char* name);
void music_FreeScript();
void script_FreeFile(ScriptFile* file);
// Starts the named script of the file (the first when none has the name).
void script_Start(const char* name);
void script_StartIn(ScriptContext* context, const ScriptFile* file, const char* name);
void script_Run(ScriptContext* context);
void script_Stop(ScriptContext* context);
void script_SetBuiltins(const ScriptBuiltin* table, u32 count);
void script_SetNatives(const ScriptNativeFn* table, u32 count);
const char* script_GetName(u32 index);
void script_SetDebugHook(u32 flag);
// The running script's record (file offset) and its debug information's offset, 0 for none.
u32 script_DebugInfo(const ScriptContext* context);
// The music player's eight built-ins.
extern const ScriptBuiltin script_MusicBuiltins[SCRIPT_BUILTINS];
u32 script_GGRndState();
void script_SeedGGRnd(u32 state);

// A 32-bit slot of the local area; null outside it.
i32* script_LocalSlot(ScriptContext* context, u32 slot);
