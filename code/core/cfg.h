// The configuration library: INI-like text files, and the same data compiled into the
// "CBIN" form, read into tables of sections (labels), keys (elements) and typed values
// (data). Lookups compare names without ASCII case and are driven by a cursor: finding
// a section puts its cursor on the first key, and value lookups move through the
// section's keys in file order, so repeated keys are read one after another.
//
// Text syntax: lines end at CR LF or a lone LF; tabs count as blanks. "[NAME" starts a
// section (the name is the run of A-Z, '_' and 0-9 after '[', stored lower-cased); a
// line that begins with '[' and some non-blank text ends the section above it. Key
// lines are KEY = values ; comment, the values split at commas and blanks and typed as
// integers (sign, digits), floats (one '.' besides) or strings.
//
// Compiled form, little-endian u32 words:
//   0 "CBIN"   4 string-table offset   8 string-table bytes   12 string count
//   16 key word: scrambler start for everything from 20 to the end of the strings
//   20 L, then L labels {name string, key count E}; then per label with E > 0, E + 1
//   keys {name string, value count V} (the last {0, 0}); then per such label, per key,
//   V values {value, kind}; then the NUL-terminated strings, numbered from 1.
#pragma once
#include "platform/types.h"

constexpr u32 CFG_INTEGER = 1;
constexpr u32 CFG_FLOAT = 2;
constexpr u32 CFG_STRING = 4;

struct CfgData {
    union {
        i32 i;
        f32 f;
        const char* s;
    } value;
    const char* section;
    const char* key;
    u32 kind;      // CFG_INTEGER, CFG_FLOAT or CFG_STRING
    u32 position;  // 1-based place in the line; 0 in the compiled form
};

struct CfgElement {
    const char* name;  // null for a section's terminator
    u32 line;
    const char* lineText;
    u32 valueCount;
    CfgData* values;
};

struct CfgLabel {
    const char* name;  // lower-cased
    u32 line;          // first line after the header
    const char* lineText;
    u32 keyCount;
    CfgElement* cursor;
    CfgElement* next;
    CfgElement* keys;  // keyCount + 1, the last a terminator
};

struct CfgFile {
    char* text;  // TEMPMEM block: the file, a line end and a NUL, then the tag text
    u32 length;
    char* readPointer;
    char* lastLine;
    u32 lineCount;
    u32 lineIndex;
    u32 labelCount;
    u32 tablesBuilt;
    u32 keyWord;  // scrambler start used by cfg_WriteCompiled; 0 unless the owner sets it
    CfgLabel* current;
    CfgLabel* labels;
    u32 elementTotal;
    u32 valueTotal;
    u32 labelBytes;
    u32 keyBytes;
    u32 stringBytes;
    // SYSMEM stores. Text form: "label strings", "config labels", "element structs",
    // "element strings", "data structs", "data strings"; compiled form: "config labels"
    // (the labels and their lower-cased names) and "config elements" (keys and data).
    char* labelStrings;
    CfgElement* elements;
    char* elementStrings;
    CfgData* data;
    char* dataStrings;
    u32 elementFill;
    u32 dataFill;
    u32 compiled;
};

// One row of a cfg_ReadTable table; a null target ends the table.
struct CfgDescriptor {
    void* target;
    const char* section;
    const char* key;
    u32 flags;     // the first set decides: 1 integer, 2 float, 4 text, 8 character (16: lower-cased)
    u32 size;      // text size for flag 4
    u32 position;  // value position, 1-based
};

constexpr u32 CFG_READ_INTEGER = 1;
constexpr u32 CFG_READ_FLOAT = 2;
constexpr u32 CFG_READ_TEXT = 4;
constexpr u32 CFG_READ_CHAR = 8;
constexpr u32 CFG_READ_LOWER = 16;

extern CfgFile g_CfgDefault;

// Non-zero when the file was loaded and parsed; 0 when it is missing, empty, cannot be
// read, is malformed (compiled form) or the tables do not fit in memory.
int cfg_Load(const char* name, CfgFile* record);
// The same over bytes already in memory (they are copied); `name` tags the block.
int cfg_LoadBuffer(const void* data, u32 length, const char* name, CfgFile* record);
int cfg_LoadDefault(const char* name);
int cfg_ReloadDefault(const char* name);
int cfg_Free(CfgFile* record);
int cfg_FreeDefault();
void cfg_ClearDefault();
int cfg_SetSortLabels(u32 on);

// `number` receives an i32, or an f32 when `wanted` is CFG_FLOAT; it may be null, as
// may `text`.
int cfg_FindSectionIn(const char* section, CfgFile* record);
int cfg_FindSection(const char* section);
int cfg_GetValueIn(const char* key, char* text, u32 size, void* number, u32 wanted, u32 n, CfgFile* record);
int cfg_GetValue(const char* key, char* text, u32 size, void* number, u32 wanted, u32 n);
int cfg_FindValueIn(const char* key, char* text, u32 size, void* number, u32 wanted, u32 n, CfgFile* record);
int cfg_FindValue(const char* key, char* text, u32 size, void* number, u32 wanted, u32 n);
int cfg_GetKeyValueIn(const char* key, char* text, u32 size, i32* integer, CfgFile* record);
int cfg_GetKeyValue(const char* key, char* text, u32 size, i32* integer);
int cfg_FindKeyValueIn(const char* section, const char* key, char* text, u32 size, i32* integer, CfgFile* record);
int cfg_FindKeyValue(const char* section, const char* key, char* text, u32 size, i32* integer);
int cfg_FindSectionValueIn(const char* section, const char* key, char* text, u32 size, void* number, u32 wanted,
                           u32 n, CfgFile* record);
int cfg_FindSectionValue(const char* section, const char* key, char* text, u32 size, void* number, u32 wanted,
                         u32 n);
u32 cfg_CountKeysIn(const char* section, const char* key, CfgFile* record);
u32 cfg_CountKeys(const char* section, const char* key);
u32 cfg_SumValueLengthsIn(const char* section, const char* key, u32 size, u32 n, CfgFile* record);
u32 cfg_SumValueLengths(const char* section, const char* key, u32 size, u32 n);
// `format` holds one integer conversion.
u32 cfg_CountNumberedSectionsIn(const char* format, i32 first, CfgFile* record);
u32 cfg_CountNumberedSections(const char* format);
int cfg_ReadTableIn(const CfgDescriptor* table, CfgFile* record);
int cfg_ReadTable(const CfgDescriptor* table);
int cfg_LoadTableIn(const char* name, const CfgDescriptor* table, CfgFile* record);
int cfg_LoadTable(const char* name, const CfgDescriptor* table);

// Line reading over the default record's text.
char* cfg_ReadLine(char* buffer, u32 size);
char* cfg_CopyLastLine(char* buffer, u32 size);
const char* cfg_NextLine();

// 1, or 0 when the name is empty, the record null or the file cannot be written.
int cfg_WriteCompiled(const char* name, CfgFile* record);

// The managers' debug levels, from the optional "debug.cfg".
struct DebugLevels {
    i32 audioMgr;
    i32 fileMgr;
    i32 joyMgr;
    i32 keyMgr;
    i32 memMgr;
    i32 pcxMgr;
    i32 sndTrigMgr;
    i32 videoMgr;
};
extern DebugLevels g_DebugLevels;
void debug_LoadSettings();
