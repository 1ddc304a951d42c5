// The music script's debugger view.
#include "audio/scriptdbg.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/sys.h"
#include "platform/files/files.h"

// Shows where the music script is executing: its place in the source listing, with the values of
// its watched variables above it. scriptdbg_Open finds the debug block, loads the listing and
// installs scriptdbg_Step as the script machine's hook. Step turns the instruction pointer into a
// source line, redraws the shared cell array through scriptdbg_Print, writes it out as text and
// then runs the callback. Loaded listings stay in their table until scriptdbg_Close frees them,
// turns the hook off and resets the shared view state.
ScriptDbgView ScriptDbg;
ScriptDbgCell scriptdbg_Display[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS];
ScriptDbgListing* scriptdbg_Listings[SCRIPTDBG_LISTINGS];

namespace {

// Shade and arrow of the display, in plain characters.
constexpr char kShade = ':';
constexpr char kArrow = '>';

u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

// A debug offset of 0 means the script carries no debug block, so callers must test for null
// before reading fields from it.
const u8* debugBlock(const ScriptContext* c) {
    const u32 d = script_DebugInfo(c);
    return d ? c->file->block + d : nullptr;
}

// Measures the file by seeking to its end and back. Null means it could not be opened, is 64 MB or
// larger, or found no memory; otherwise the caller owns the text and frees it with mem_FreeMem.
char* readWhole(const char* path) {
    const HFILE f = _lopen(path, OF_READ);
    if (f == HFILE_ERROR) return nullptr;
    const LONG size = _llseek(f, 0, 2);
    _llseek(f, 0, 0);
    char* text = size >= 0 && size < 0x4000000 ? static_cast<char*>(mem_GetMemEx(static_cast<u32>(size) + 1, 4, 0,
                                                                                 "Script Listing"))
                                               : nullptr;
    if (text) {
        const UINT got = _lread(f, text, static_cast<UINT>(size));
        // The terminator follows the bytes actually read: a short read gives a shorter text, a
        // failed one an empty string. The extra byte allocated above leaves room for it after a
        // full read.
        text[got == static_cast<UINT>(HFILE_ERROR) ? 0 : got] = 0;
    }
    _lclose(f);
    return text;
}

// The line number is an index into the listing, counted from 0, and breakpoints are compared in
// the same numbering.
void drawListingLine(u32 row, const ScriptDbgListing* l, u32 line, bool current) {
    char gutter[5] = {kShade, kShade, kShade, kShade, 0};
    for (u32 b = 0; b < ScriptDbg.breakpointCount; b++)
        if (ScriptDbg.breakpoints[b] == line) gutter[0] = 'B', gutter[1] = '>';
    if (current) gutter[3] = kArrow;
    char text[SCRIPTDBG_COLUMNS + 1];
    // Four gutter characters and 76 of text fill the 80 columns exactly, so the inverse bar spans
    // the whole row. Lines past the end of the listing are drawn blank.
    snprintf(text, sizeof text, "%s%-76.76s", gutter, line < l->lineCount ? l->lines[line] : "");
    scriptdbg_Print(text, 0, row, current ? SCRIPTDBG_INVERSE : SCRIPTDBG_NORMAL);
}

void watchValue(const ScriptContext* c, const u8* entry, char* out, size_t size) {
    const u32 off = rd32(entry), kind = rd32(entry + 4);
    const u32 need = (kind == 2 || kind == 3) ? 12 : 4;
    // Testing the offset first keeps the subtraction from wrapping. With a local area of 20 bytes,
    // a 12-byte value at offset 8 is read, while one at offset 9 shows "-".
    if (!c->data || off > c->localSize || need > c->localSize - off) {
        snprintf(out, size, "-");
        return;
    }
    const u8* p = c->data + off;
    switch (kind) {
    case 0:
        snprintf(out, size, "%ld", static_cast<long>(static_cast<i32>(rd32(p))));
        break;
    case 2:
    case 3:
        // Dividing by 65536 turns 16.16 into a decimal: a stored 98304 prints as 1.5.
        snprintf(out, size, "{%3.1f,%3.1f,%3.1f}", static_cast<i32>(rd32(p)) / 65536.0,
                 static_cast<i32>(rd32(p + 4)) / 65536.0, static_cast<i32>(rd32(p + 8)) / 65536.0);
        break;
    case 4:
        snprintf(out, size, "%08x", rd32(p));
        break;
    default:
        snprintf(out, size, "-");
    }
}

void writeOut() {
    char lines[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS + 1];
    scriptdbg_DisplayText(lines);
    for (auto& l : lines) sys_DebugPrintf("%s\n", l);
}

}  // namespace

void scriptdbg_Clear(char ch, u8 attribute) {
    for (auto& row : scriptdbg_Display)
        for (ScriptDbgCell& c : row) c = {ch, attribute};
}

// Text is clipped at the right edge and never wraps; a row outside the display is ignored.
void scriptdbg_Print(const char* text, u32 column, u32 row, u8 attribute) {
    if (!text || row >= SCRIPTDBG_ROWS) return;
    for (; *text && column < SCRIPTDBG_COLUMNS; ++text) {
        if (*text == '\t') {
            // Moves to the next multiple of 4, at least one column on: from column 5 to 8, and
            // from column 4 also to 8.
            const u32 to = (column / 4 + 1) * 4;
            while (column < to && column < SCRIPTDBG_COLUMNS) scriptdbg_Display[row][column++] = {' ', attribute};
            continue;
        }
        scriptdbg_Display[row][column++] = {*text, attribute};
    }
}

void scriptdbg_DisplayText(char out[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS + 1]) {
    for (u32 r = 0; r < SCRIPTDBG_ROWS; r++) {
        for (u32 c = 0; c < SCRIPTDBG_COLUMNS; c++) {
            const char ch = scriptdbg_Display[r][c].ch;
            // Control characters and bytes above 126 become blanks, so a stray newline in a cell
            // cannot split the line.
            out[r][c] = ch >= 32 && ch < 127 ? ch : ' ';
        }
        u32 end = SCRIPTDBG_COLUMNS;
        while (end > 0 && out[r][end - 1] == ' ') --end;
        out[r][end] = 0;
    }
}

// Tries the path as given, then its bare file name, then that name in the current directory. The
// cache is searched first and compares the name exactly, so another spelling of the same path is
// loaded again. The table keeps ownership of the result.
ScriptDbgListing* scriptdbg_LoadListing(const char* name) {
    if (!name || !name[0]) return nullptr;
    for (ScriptDbgListing* l : scriptdbg_Listings)
        if (l && !strcmp(l->name, name)) return l;
    char* text = readWhole(name);
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    if (!text && base != name) text = readWhole(base);
    if (!text) {
        char joined[300];
        snprintf(joined, sizeof joined, ".\\%s", base);
        text = readWhole(joined);
    }
    if (!text) return nullptr;
    u32 slot = 0;
    while (slot < SCRIPTDBG_LISTINGS && scriptdbg_Listings[slot]) ++slot;
    ScriptDbgListing* l = slot < SCRIPTDBG_LISTINGS
                              ? static_cast<ScriptDbgListing*>(mem_GetMemEx(sizeof(ScriptDbgListing), 8, 0, "Script Listing"))
                              : nullptr;
    // With no free slot or no memory for the record, the text already read has no owner yet and
    // must be freed here.
    if (!l) {
        mem_FreeMem(text);
        return nullptr;
    }
    memset(l, 0, sizeof *l);
    snprintf(l->name, sizeof l->name, "%s", name);
    l->text = text;
    // Cuts the text in place, so the line pointers live only as long as the text block. "a\r\nb\n"
    // gives two lines, "a" and "b"; lines beyond SCRIPTDBG_LINES are left out.
    for (char* p = text; *p && l->lineCount < SCRIPTDBG_LINES;) {
        l->lines[l->lineCount++] = p;
        char* lf = strchr(p, '\n');
        if (!lf) break;
        *lf = 0;
        if (lf > p && lf[-1] == '\r') lf[-1] = 0;
        p = lf + 1;
    }
    scriptdbg_Listings[slot] = l;
    return l;
}

// A failed open returns before the view state or the hook is touched; the text view also displays
// the reason.
int scriptdbg_Open(ScriptDbgCallback callback, u32 mode, void* listBox) {
    if (mode == SCRIPTDBG_TEXT) scriptdbg_Clear(' ', SCRIPTDBG_NORMAL);
    const u8* d = debugBlock(&Music_Script);
    if (!d) {
        if (mode == SCRIPTDBG_TEXT) scriptdbg_Print("SBF not loaded", 0, 0, SCRIPTDBG_NORMAL);
        return 0;
    }
    const char* name = reinterpret_cast<const char*>(d);
    ScriptDbgListing* l = scriptdbg_LoadListing(name);
    if (!l) {
        if (mode == SCRIPTDBG_TEXT) {
            char text[300];
            snprintf(text, sizeof text, "Cannot load %s", name);
            scriptdbg_Print(text, 0, 0, SCRIPTDBG_NORMAL);
        }
        return 0;
    }
    ScriptDbg.listing = l;
    ScriptDbg.mode = mode;
    ScriptDbg.listBox = listBox;
    ScriptDbg.callback = callback;
    ScriptDbg.open = 1;
    ScriptDbg.selectedLine = ScriptDbg.topLine = 0;
    // The step function is set before the hook is turned on, so the hook finds it in place.
    script_DebugStep = scriptdbg_Step;
    script_SetDebugHook(1);
    return 1;
}

void scriptdbg_Close() {
    // The loop variable is a reference, so clearing it empties the table slot itself.
    for (ScriptDbgListing*& l : scriptdbg_Listings) {
        if (!l) continue;
        mem_FreeMem(l->text);
        mem_FreeMem(l);
        l = nullptr;
    }
    if (ScriptDbg.mode == SCRIPTDBG_TEXT) scriptdbg_Clear(' ', SCRIPTDBG_NORMAL);
    script_SetDebugHook(0);
    // Comes last because the mode is still needed above. It also drops the breakpoints and the
    // watch window, which must be set again after a later open.
    ScriptDbg = ScriptDbgView{};
}

void scriptdbg_SetWatchWindow(void* window) { ScriptDbg.watchWindow = window; }

void scriptdbg_Step(u32 ip, ScriptContext* c) {
    if (!ScriptDbg.open || !c || !c->file) return;
    const u8* d = debugBlock(c);
    const u8* base = c->file->block + c->record;
    u32 line = 0;
    if (d) {
        const u32 offset = ip - c->code;
        // The line map and watch table are placed from the script record, not from the debug block
        // that holds their offsets.
        const u8* map = base + rd32(d + 292);
        const u32 n = rd32(d + 296);
        for (u32 i = 0; i < n && rd32(map + 8 * i) <= offset; i++) line = rd32(map + 8 * i + 4);
    }
    ScriptDbg.currentLine = line;
    const u32 watches = d ? rd32(d + 272) : 0, watchSize = d ? rd32(d + 256) : 0;
    const u8* watch = d ? base + rd32(d + 268) : nullptr;

    if (ScriptDbg.mode == SCRIPTDBG_WINDOW) {
        ScriptDbg.selectedLine = line;
        ScriptDbg.topLine = line > 10 ? line - 10 : 0;
        size_t at = 0;
        ScriptDbg.watchText[0] = 0;
        for (u32 w = 0; w < watches && at < sizeof ScriptDbg.watchText; w++) {
            char value[64], item[128];
            watchValue(c, watch + w * watchSize, value, sizeof value);
            const char* name = reinterpret_cast<const char*>(watch + w * watchSize + 16);
            snprintf(item, sizeof item, "%s = %s", name, value);
            const bool fourth = w % 4 == 3;
            // snprintf returns the length it wanted, so a cut item can push the position past the
            // buffer; the loop condition then stops before the size subtraction wraps.
            at += snprintf(ScriptDbg.watchText + at, sizeof ScriptDbg.watchText - at, fourth ? "%s\r\n" : "%-20s\t",
                           item);
        }
    }
    // The display, in both views.
    scriptdbg_Clear(' ', SCRIPTDBG_NORMAL);
    // Rounds up to three watches a row: 7 watches take 3 rows.
    const u32 rows = (watches + 2) / 3;
    for (u32 w = 0; w < watches; w++) {
        char value[40], item[64];
        watchValue(c, watch + w * watchSize, value, sizeof value);
        snprintf(item, sizeof item, "%.12s = %.40s", reinterpret_cast<const char*>(watch + w * watchSize + 16), value);
        char cell[26];
        snprintf(cell, sizeof cell, "%-25.25s", item);
        if (w / 3 < SCRIPTDBG_ROWS) scriptdbg_Print(cell, (w % 3) * 25, w / 3, SCRIPTDBG_NORMAL);
    }
    const ScriptDbgListing* l = ScriptDbg.listing;
    // Watches and listing share 20 rows, so 3 watch rows leave 17 for the listing, and 20 or more
    // leave none.
    const u32 listRows = rows < 20 ? 20 - rows : 0;
    if (!l) {
        scriptdbg_Print("Listing not available", 0, rows, SCRIPTDBG_NORMAL);
        char text[300];
        snprintf(text, sizeof text, "%s not found", d ? reinterpret_cast<const char*>(d) : "?");
        scriptdbg_Print(text, 0, rows + 1, SCRIPTDBG_NORMAL);
    } else {
        const u32 first = line > 5 ? line - 5 : 0;
        for (u32 r = 0; r < listRows; r++) drawListingLine(rows + r, l, first + r, first + r == line);
    }
    writeOut();
    // Runs after the state and display are complete, and nothing here is read after it returns.
    if (ScriptDbg.callback) ScriptDbg.callback(line);
}
