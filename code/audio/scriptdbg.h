// The music script's debugger view: while open, the script machine calls it before
// every instruction; it finds the instruction's line in the script's source listing and
// shows the listing around it with the script's watched variables. Both views draw an
// 80 x 25 character display, written to the debugger output as 25 lines at every step.
//
// Debug information (offsets from its block unless said otherwise): 0 listing file
// name[256]; 256 u32 watch entry size; 268 u32 watch table offset (from the script
// record); 272 u32 watch count; 292 u32 line map offset (from the script record); 296
// u32 line map count. Line map entry: u32 code offset, u32 source line, ascending.
// Watch entry: +0 u32 offset in the local area, +4 u32 kind (0 integer, 2 and 3 three
// 16.16 values, 4 hexadecimal), +16 name.
#pragma once
#include "audio/script.h"
#include "platform/types.h"

constexpr u32 SCRIPTDBG_COLUMNS = 80;
constexpr u32 SCRIPTDBG_ROWS = 25;
constexpr u32 SCRIPTDBG_LISTINGS = 8;
constexpr u32 SCRIPTDBG_LINES = 1024;
constexpr u32 SCRIPTDBG_BREAKPOINTS = 16;
constexpr u8 SCRIPTDBG_NORMAL = 7;
constexpr u8 SCRIPTDBG_INVERSE = 112;
constexpr u32 SCRIPTDBG_DEBUG_SIZE = 300;

enum { SCRIPTDBG_WINDOW = 1, SCRIPTDBG_TEXT = 2 };

struct ScriptDbgCell {
    char ch;
    u8 attribute;
};

struct ScriptDbgListing {
    char name[256];
    char* text;
    u32 lineCount;
    char* lines[SCRIPTDBG_LINES];
};

typedef void (*ScriptDbgCallback)(u32 line);

struct ScriptDbgView {
    u32 open;
    u32 mode;
    void* listBox;      // the window view's listing (its selection and top line below)
    void* watchWindow;  // the window view's watch text (below)
    ScriptDbgCallback callback;
    u32 currentLine;
    ScriptDbgListing* listing;
    u32 breakpoints[SCRIPTDBG_BREAKPOINTS];
    u32 breakpointCount;
    // What the window view shows.
    u32 selectedLine;
    u32 topLine;
    char watchText[2048];
};

extern ScriptDbgView ScriptDbg;
extern ScriptDbgCell scriptdbg_Display[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS];
extern ScriptDbgListing* scriptdbg_Listings[SCRIPTDBG_LISTINGS];

// 1 when the view opened on the running script.
int scriptdbg_Open(ScriptDbgCallback callback, u32 mode, void* listBox);
void scriptdbg_Close();
void scriptdbg_SetWatchWindow(void* window);
void scriptdbg_Step(u32 ip, ScriptContext* context);
void scriptdbg_Clear(char ch, u8 attribute);
void scriptdbg_Print(const char* text, u32 column, u32 row, u8 attribute);
// The display as 25 lines of text.
void scriptdbg_DisplayText(char out[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS + 1]);
// The listing of that name, loaded once; null when no file has it.
ScriptDbgListing* scriptdbg_LoadListing(const char* name);
