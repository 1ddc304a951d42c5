// The menu library's records: lists, the resource file loader, callback binding and
// destruction, lookups, images and the message sink.
#include "shell/mnu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cfg.h"
#include "core/file.h"
#include "core/img.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/text.h"
#include "core/util.h"
#include "ghw/gfont.h"
#include "ghw/gimage.h"
#include "ghw/ghwreg.h"

// Loads a menu resource file into linked lists of named records and lets the rest of the menu code
// find those records by name. mnu_Init sets the scales, mnu_Load replaces whatever was loaded and
// reads one section after another through the shared default configuration record, and
// mnu_RegisterCallbacks then ties handler names to functions. The lists declared here own their
// records, while a window's child list borrows them. Names mostly stay names until a lookup, and
// image pixels are not read until mnu_UseImage first needs them. mnu_Destroy frees the lists and
// clears the pointers into them from mnu_State.
MnuLibState mnu_State;

MnuList mnu_Windows;
MnuList mnu_Colors;
MnuList mnu_Fonts;
MnuList mnu_Strings;
MnuList mnu_Texts;
MnuList mnu_Images;
MnuList mnu_Sprites;
MnuList mnu_Cursors;
MnuList mnu_Buttons;
// mnu_Load does not fill this list, but it is checked and destroyed with the others.
MnuList mnu_ScrollBars;
MnuList mnu_Screens;
MnuList mnu_Elements;

namespace {

constexpr char kLogName[] = "mnulib.log";
// Longer messages are cut to 511 characters by vsnprintf.
constexpr u32 kLogBuffer = 512;
// The texture flags of menu images: clamped, one level.
constexpr u32 kImageTextureFlags = 0x140000;
// In the words of the image flag table: COLOR_TEXTURExITERATED (0x600), NOWRITEDEPTH (0x100000)
// and NOCHECKDEPTH (0x200000).
constexpr u32 kStandard = 0x300600;

MnuMessageFn g_messageHook;

// Names are compared as the nodes keep them: cut to 31 characters.
bool sameName(const char* a, const char* b) {
    // A null name matches nothing, not even another null.
    if (!a || !b) return false;
    // Names that first differ at their 32nd character count as equal, as they would be once stored
    // in a node.
    for (u32 i = 0; i < MNU_NAME_SIZE - 1; ++i) {
        const int x = util_LowerAscii(static_cast<unsigned char>(a[i]));
        const int y = util_LowerAscii(static_cast<unsigned char>(b[i]));
        if (x != y) return false;
        if (!x) return true;
    }
    return true;
}

// False for a null pointer: just the word "NULL", in either case, means a deliberate absence.
bool isNull(const char* name) { return name && util_EqualNoCase(name, "NULL"); }

// A null source gives an empty string, a long one is cut to size - 1 characters, and the result is
// terminated unless size is 0.
void copyName(char* out, u32 size, const char* in) {
    if (!size) return;
    size_t n = in ? strnlen(in, size - 1) : 0;
    if (n) memcpy(out, in, n);
    out[n] = 0;
}

// Records start zeroed, and the loaders rely on it: handlers are null, use counts are 0, child
// lists are empty, and fields that a line leaves out need no code.
template <class T>
T* newRecord(const char* tag, const char* kind) {
    void* p = mem_GetMemEx(sizeof(T), 8, 0, tag);
    if (!p) {
        mnu_Log("ERROR - [%s] primative could not be allocated.", kind);
        return nullptr;
    }
    memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

// Stores a record under its name; on failure the record is freed and null returned.
template <class T>
T* store(MnuList* list, T* record, u32 type, MnuDestroyFn destroy, const char* kind) {
    // Lets a failed newRecord pass straight through.
    if (!record) return nullptr;
    if (!mnu_ListAdd(list, record->name, record, type, destroy)) {
        // What the record owns goes before the record itself. After a null return the caller must
        // not touch its pointer again.
        if (destroy) destroy(record);
        mem_FreeMem(record);
        mnu_Log("ERROR - [%s] primative could not be allocated.", kind);
        return nullptr;
    }
    return record;
}

// The cast holds because each global list receives one record type. With duplicate names the
// record loaded first is returned.
template <class T>
T* findIn(MnuList* list, const char* name) {
    MnuListNode* n = mnu_ListFind(list, name);
    return n ? static_cast<T*>(n->record) : nullptr;
}

template <class T>
T* findLogged(MnuList* list, const char* name, const char* kind) {
    T* r = findIn<T>(list, name);
    if (!r) mnu_Log("ERROR - [%s] primative (%s) was not found.", kind, name ? name : "");
    return r;
}

// ---- Destroy functions --------------------------------------------------------------

void destroyWindow(void* record) { mnu_ListFree(&static_cast<MnuWindow*>(record)->children); }

// Destroy functions release what a record owns and leave the record to the caller, here
// mnu_ListDestroy or store().
void destroyFont(void* record) {
    MnuFont* f = static_cast<MnuFont*>(record);
    if (f->font) {
        GFont_ReleasePages(f->font);
        GFont_Delete(f->font);
        f->font = nullptr;
    }
}

void destroyString(void* record) {
    MnuString* s = static_cast<MnuString*>(record);
    // The text is a separate block made by loadStrings, so freeing the record alone would leak it.
    if (s->text) mem_FreeMem(s->text);
    s->text = nullptr;
}


// ---- Field reading over the default configuration record --------------------------

// A value of the cursor line; the buffers are cleared first, as a missing field reads
// empty or 0.
int fieldText(const char* key, u32 n, char* out, u32 size) {
    out[0] = 0;
    return cfg_GetValue(key, out, size, nullptr, CFG_INTEGER, n);
}

i32 fieldInt(const char* key, u32 n) {
    char tmp[64];
    i32 v = 0;
    cfg_GetValue(key, tmp, sizeof tmp, &v, CFG_INTEGER, n);
    return v;
}

f32 fieldFloat(const char* key, u32 n) {
    char tmp[64];
    f32 v = 0;
    if (!cfg_GetValue(key, tmp, sizeof tmp, &v, CFG_FLOAT, n)) return 0.0f;
    return v;
}

// Asks whether field n exists, not what it holds. Loaders test the highest field they require, so
// one call rejects a line that is too short.
bool hasField(const char* key, u32 n) {
    char tmp[2];
    return cfg_GetValue(key, tmp, sizeof tmp, nullptr, CFG_INTEGER, n) != 0;
}

// Positions far outside the 800 x 600 space mean nothing; keeping them within 2^24 and
// scales within 64 keeps every screen sum inside 32 bits.
i32 coord(i32 v) { return v < -MNU_COORD_LIMIT ? -MNU_COORD_LIMIT : v > MNU_COORD_LIMIT ? MNU_COORD_LIMIT : v; }

f32 scaleValue(f32 s) {
    // NaN or infinity becomes the normal size, 1. Finite values are clamped, so 100 becomes 64.
    if (!std::isfinite(s)) return 1.0f;
    return s < -MNU_SCALE_LIMIT ? -MNU_SCALE_LIMIT : s > MNU_SCALE_LIMIT ? MNU_SCALE_LIMIT : s;
}

// 1.5 becomes 98304 and -0.5 becomes -32768. The product is formed in 64-bit floating point and
// clamped before the cast, because converting an out-of-range value such as 40000 * 65536 to i32
// is undefined.
i32 fixed1616(f32 f) {
    if (!std::isfinite(f)) return 0;
    const f64 v = static_cast<f64>(f) * 65536.0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<i32>(v);
}

// Reads every `key` line of the section in file order.
template <class Fn>
void eachLine(const char* section, const char* key, Fn fn) {
    // The search leaves the configuration cursor on a line and `fn` reads that line's fields
    // through it, so `fn` must not start a search of its own or lines would be skipped.
    if (!cfg_FindSection(section)) return;
    while (cfg_FindValue(key, nullptr, 0, nullptr, CFG_INTEGER, 1)) fn();
}

// The node gets no destroy function because the record belongs to its global list; the window
// merely refers to it. "NULL" is quiet with or without the flag. An empty window name is skipped
// quietly with nullMeansNone and logged as not found without it.
void addChild(const char* windowName, void* record, const char* name, u32 type, bool nullMeansNone) {
    if (nullMeansNone && (isNull(windowName) || !windowName[0])) return;
    MnuWindow* w = mnu_FindWindow(windowName);
    if (w && !mnu_ListAdd(&w->children, name, record, type, nullptr))
        mnu_Log("ERROR - [WND] primative (%s) could not take a child.", w->name);
}

void loadWindows() {
    u32 count = 0;
    eachLine("WND", "WND", [&] {
        char name[MNU_NAME_SIZE];
        fieldText("WND", 1, name, sizeof name);
        // The check comes before the allocation, so a rejected line leaves nothing to free; the
        // name was read first so that the log can give it. The other loaders with this check
        // follow the same order.
        if (!hasField("WND", 5)) {
            mnu_Log("ERROR - [WND] primative (%s) was missing parameters.", name);
            return;
        }
        MnuWindow* w = newRecord<MnuWindow>("_WND", "WND");
        if (!w) return;
        copyName(w->name, sizeof w->name, name);
        // Kept as a name: the images are loaded after the windows.
        fieldText("WND", 2, w->imageName, sizeof w->imageName);
        w->x = coord(fieldInt("WND", 3));
        w->y = coord(fieldInt("WND", 4));
        w->layer = fieldInt("WND", 5);
        if (store(&mnu_Windows, w, MNU_WND, destroyWindow, "WND")) ++count;
    });
    mnu_Log("[WND] - %d primatives were loaded.", static_cast<int>(count));
}

// The word is logged as written, then "NULL" is turned into an empty string, which playSound
// ignores.
void soundField(u32 n, char* out, u32 size, const char* message) {
    if (!fieldText("SOUND", n, out, size)) return;
    mnu_Log(message, out);
    if (isNull(out)) out[0] = 0;
}

void loadSounds() {
    MnuLibState& s = mnu_State;
    // Cleared before the section is looked for, so a file without one does not inherit the sounds
    // of the previous file.
    s.pressSound[0] = s.hoverInSound[0] = s.hoverOutSound[0] = s.newPageSound[0] = s.bankName[0] = 0;
    if (!cfg_FindSection("SOUND")) {
        mnu_Log("[SOUND] - default sound block not found");
        return;
    }
    soundField(1, s.pressSound, sizeof s.pressSound, "SOUND - SBUTTONDOWN] default %s .");
    soundField(2, s.hoverInSound, sizeof s.hoverInSound, "SOUND - SBUTTONHOVRIN] default %s .");
    soundField(3, s.hoverOutSound, sizeof s.hoverOutSound, "SOUND - SBUTTONHOVROUT] default %s .");
    soundField(4, s.newPageSound, sizeof s.newPageSound, "SOUND - SNEWPAGE default %s .");
    soundField(5, s.bankName, sizeof s.bankName, "SOUND - MENUPWF menu pwf %s .");
}

// Must run before loadFonts and loadScreens, which turn colour names into colour words while
// loading.
void loadColors() {
    u32 count = 0;
    eachLine("RGB", "RGB", [&] {
        char name[MNU_NAME_SIZE];
        fieldText("RGB", 1, name, sizeof name);
        if (!hasField("RGB", 4)) {
            mnu_Log("ERROR - [RGB] primative (%s) was missing parameters.", name);
            return;
        }
        MnuColor* c = newRecord<MnuColor>("_MNU_RGB", "RGB");
        if (!c) return;
        copyName(c->name, sizeof c->name, name);
        c->red = fieldInt("RGB", 2);
        c->green = fieldInt("RGB", 3);
        c->blue = fieldInt("RGB", 4);
        if (store(&mnu_Colors, c, MNU_RGB, nullptr, "RGB")) ++count;
    });
    mnu_Log("[RGB] - %d primatives were loaded.", static_cast<int>(count));
}

GFont* loadFontFile(const char* file) {
    void* block = file[0] ? file_LoadFileEx(file) : nullptr;
    if (!block) {
        mnu_Log("ERROR - [FONT] font file (%s) could not be loaded.", file);
        return nullptr;
    }
    // Read at once, because lastSize describes the latest file load and another load would replace
    // it.
    const u32 size = g_FileState.lastSize;
    GFont* font = GFont_New();
    if (font && GFont_LoadFromMemory(font, block, size) != GHW_OK) {
        mnu_Log("ERROR - [FONT] font file (%s) could not be loaded.", file);
        GFont_ReleasePages(font);
        GFont_Delete(font);
        font = nullptr;
    }
    // The file block is freed whether or not the font was built from it.
    mem_FreeMem(block);
    return font;
}

void loadFonts() {
    u32 count = 0;
    eachLine("FONT", "FONT", [&] {
        char name[MNU_NAME_SIZE];
        fieldText("FONT", 1, name, sizeof name);
        if (!hasField("FONT", 8)) {
            mnu_Log("ERROR - [FONT] primative (%s) was missing parameters.", name);
            return;
        }
        MnuFont* f = newRecord<MnuFont>("_MNU_FONT", "FONT");
        if (!f) return;
        copyName(f->name, sizeof f->name, name);
        fieldText("FONT", 2, f->file, sizeof f->file);
        // Fields 3 to 8 map to colours 0 to 5, hence the check for field 8 above. An unknown
        // colour name is logged and leaves that colour 0.
        for (u32 i = 0; i < 6; ++i) {
            fieldText("FONT", 3 + i, f->colorNames[i], sizeof f->colorNames[i]);
            mnu_ColorByName(f->colorNames[i], &f->colors[i]);
        }
        // Field 9 may name ITALIC and SHADOW; they change nothing.
        if (!store(&mnu_Fonts, f, MNU_FONT, destroyFont, "FONT")) return;
        // Loaded after the record is stored: if storing fails there is no font to release, and if
        // the file fails the record stays findable with a null font.
        f->font = loadFontFile(f->file);
        ++count;
    });
    mnu_Log("[FONT] - %d primatives were loaded.", static_cast<int>(count));
}

// The text without its first "{hot}"; the offset of the character that followed it, or
// -1 (no marker, or one at the very end).
i32 takeHotMarker(char* text) {
    // "E{hot}xit" becomes "Exit" with offset 1, the index of the "x". "Exit{hot}" loses its marker
    // but gives -1. A second marker stays in the text.
    char* m = strstr(text, "{hot}");
    if (!m) return -1;
    // The tail overlaps its destination, so memmove is needed; the + 1 carries the terminator
    // along.
    memmove(m, m + 5, strlen(m + 5) + 1);
    return *m ? static_cast<i32>(m - text) : -1;
}

// Each entry gets its own copy of the text because the marker is cut out in place. The resource
// stays loaded in mnu_State.strings until mnu_Destroy.
void loadStrings() {
    u32 count = 0;
    char file[MNU_FILE_SIZE] = {0};
    if (!cfg_FindSection("STRING_RESOURCE") || !cfg_FindValue("RESOURCE", file, sizeof file, nullptr, CFG_INTEGER, 1)) {
        mnu_Log("ERROR - [STRING_RESOURCE] resource file not defined.");
    } else if (!(mnu_State.strings = text_LoadResourceNoGroup(file))) {
        mnu_Log("ERROR - [STRING_RESOURCE] file (%s) could not be loaded.", file);
    } else {
        TextResource* t = mnu_State.strings;
        const u32 n = text_GetCount(t);
        for (u32 i = 0; i < n; ++i) {
            const char* key = text_GetName(t, i);
            const char* text = text_GetText(text_GetEntry(t, i));
            // Entries without a name or text are skipped, but `index` still counts them, so it
            // remains the position in the resource.
            if (!key || !text) continue;
            MnuString* s = newRecord<MnuString>("_MNU_STRING", "STRING");
            if (!s) continue;
            copyName(s->name, sizeof s->name, key);
            s->index = i;
            const size_t len = strlen(text);
            // The limit keeps len + 1 within the u32 size that the allocator takes.
            s->text = len < 0xFFFFFFF ? static_cast<char*>(mem_GetMemEx(u32(len + 1), 4, 0, "STRINGRC TEXT")) : nullptr;
            if (!s->text) {
                // The record is in no list yet, so it has to be freed by hand here.
                mem_FreeMem(s);
                mnu_Log("ERROR - [STRING] primative could not be allocated.");
                continue;
            }
            memcpy(s->text, text, len + 1);
            s->hotOffset = takeHotMarker(s->text);
            if (store(&mnu_Strings, s, MNU_STRING, destroyString, "STRING")) ++count;
        }
    }
    mnu_Log("[STRING_RESOURCE] - %d primatives were loaded.", static_cast<int>(count));
}

void loadTexts() {
    u32 count = 0;
    eachLine("TEXT", "TEXT", [&] {
        char name[MNU_NAME_SIZE];
        fieldText("TEXT", 1, name, sizeof name);
        if (!hasField("TEXT", 11)) {
            mnu_Log("ERROR - [TEXT] primative (%s) was missing parameters.", name);
            return;
        }
        MnuText* t = newRecord<MnuText>("_MNU_TEXT", "TEXT");
        if (!t) return;
        copyName(t->name, sizeof t->name, name);
        fieldText("TEXT", 2, t->windowName, sizeof t->windowName);
        fieldText("TEXT", 3, t->stringName, sizeof t->stringName);
        fieldText("TEXT", 4, t->fontName, sizeof t->fontName);
        char words[128];
        fieldText("TEXT", 5, words, sizeof words);
        t->alignment = mnu_ParseAlignment(words);
        t->x = coord(fieldInt("TEXT", 6));
        t->y = coord(fieldInt("TEXT", 7));
        t->width = coord(fieldInt("TEXT", 8));
        t->height = coord(fieldInt("TEXT", 9));
        t->scale = scaleValue(fieldFloat("TEXT", 10));
        // Held in 16.16 fixed point, unlike the floating-point scale before it.
        t->fixed = fixed1616(fieldFloat("TEXT", 11));
        if (!store(&mnu_Texts, t, MNU_TEXT, nullptr, "TEXT")) return;
        // The child link follows a successful store(), because a failed one frees the record and
        // the window would be left with a dangling pointer.
        addChild(t->windowName, t, t->name, MNU_TEXT, false);
        ++count;
    });
    mnu_Log("[TEXT] - %d primatives were loaded.", static_cast<int>(count));
}

void loadImages() {
    u32 count = 0;
    eachLine("IMAGE", "IMAGE", [&] {
        char name[MNU_NAME_SIZE];
        fieldText("IMAGE", 1, name, sizeof name);
        if (!hasField("IMAGE", 4)) {
            mnu_Log("ERROR - [IMAGE] primative (%s) was missing parameters.", name);
            return;
        }
        MnuImage* im = newRecord<MnuImage>("_MNU_IMAGE", "IMAGE");
        if (!im) return;
        copyName(im->name, sizeof im->name, name);
        fieldText("IMAGE", 2, im->file, sizeof im->file);
        const i32 frames = fieldInt("IMAGE", 3), height = fieldInt("IMAGE", 4);
        // At least one frame, because mnu_LoadImagePixels divides the height by this number.
        im->frames = frames < 1 ? 1 : static_cast<u32>(frames);
        // 0 stands for "use the file's height" and is settled when the pixels are loaded.
        im->height = height < 0 ? 0 : static_cast<u32>(height);
        char words[256];
        // Field 5 is optional: absent, it reads as an empty string and the flags become 0.
        fieldText("IMAGE", 5, words, sizeof words);
        im->flags = mnu_ParseImageFlags(words);
        if (store(&mnu_Images, im, MNU_IMAGE, mnu_DestroyImageRecord, "IMAGE")) ++count;
    });
    mnu_Log("[IMAGE] - %d primatives were loaded.", static_cast<int>(count));
}

void loadSprites() {
    u32 count = 0;
    eachLine("SPRITE", "SPRITE", [&] {
        char name[MNU_NAME_SIZE];
        fieldText("SPRITE", 1, name, sizeof name);
        if (!hasField("SPRITE", 6)) {
            mnu_Log("ERROR - [SPRITE] primative (%s) was missing parameters.", name);
            return;
        }
        MnuSprite* s = newRecord<MnuSprite>("_MNU_SPRITE", "SPRITE");
        if (!s) return;
        copyName(s->name, sizeof s->name, name);
        fieldText("SPRITE", 2, s->windowName, sizeof s->windowName);
        fieldText("SPRITE", 3, s->imageName, sizeof s->imageName);
        s->x = coord(fieldInt("SPRITE", 4));
        s->y = coord(fieldInt("SPRITE", 5));
        s->delay = fieldInt("SPRITE", 6);
        if (!store(&mnu_Sprites, s, MNU_SPRITE, nullptr, "SPRITE")) return;
        // A sprite may stand outside any window, so "NULL" or an empty name is accepted without a
        // log line.
        addChild(s->windowName, s, s->name, MNU_SPRITE, true);
        ++count;
    });
    mnu_Log("[SPRITE] - %d primatives were loaded.", static_cast<int>(count));
}

void loadCursors() {
    u32 count = 0;
    eachLine("CURSOR", "CURSOR", [&] {
        char name[MNU_NAME_SIZE];
        fieldText("CURSOR", 1, name, sizeof name);
        if (!hasField("CURSOR", 3)) {
            mnu_Log("ERROR - [CURSOR] primative (%s) was missing parameters.", name);
            return;
        }
        MnuCursor* c = newRecord<MnuCursor>("_MNU_CURSOR", "CURSOR");
        if (!c) return;
        copyName(c->name, sizeof c->name, name);
        fieldText("CURSOR", 2, c->spriteName, sizeof c->spriteName);
        // One field sets both coordinates: 5 puts the hot spot at (5, 5).
        c->hotX = c->hotY = coord(fieldInt("CURSOR", 3));
        if (store(&mnu_Cursors, c, MNU_CURSOR, nullptr, "CURSOR")) ++count;
    });
    mnu_Log("[CURSOR] - %d primatives were loaded.", static_cast<int>(count));
}

// A sound name "NULL" among the three clears the press sound: the button then uses the
// defaults.
void settleSounds(MnuButton* b) {
    if (isNull(b->pressSound) || isNull(b->hoverInSound) || isNull(b->hoverOutSound)) b->pressSound[0] = 0;
}

// Takes the record over. On 0 it has been freed, so the caller must not use it; the return value
// is what the loaders add to their count.
u32 addButton(MnuButton* b) {
    settleSounds(b);
    if (!store(&mnu_Buttons, b, MNU_BUTTON, nullptr, "BUTTON")) return 0;
    addChild(b->windowName, b, b->name, MNU_BUTTON, false);
    return 1;
}

u32 loadButtonLines() {
    u32 count = 0;
    eachLine("BUTTON", "BUTTON", [&] {
        char name[MNU_NAME_SIZE];
        fieldText("BUTTON", 1, name, sizeof name);
        if (!hasField("BUTTON", 14)) {
            mnu_Log("ERROR - [BUTTON] primative (%s) was missing parameters.", name);
            return;
        }
        MnuButton* b = newRecord<MnuButton>("_MNU_BUTTON", "BUTTON");
        if (!b) return;
        copyName(b->name, sizeof b->name, name);
        fieldText("BUTTON", 2, b->windowName, sizeof b->windowName);
        fieldText("BUTTON", 3, b->imageName, sizeof b->imageName);
        fieldText("BUTTON", 4, b->labelName, sizeof b->labelName);
        fieldText("BUTTON", 5, b->fontName, sizeof b->fontName);
        fieldText("BUTTON", 6, b->activateName, sizeof b->activateName);
        fieldText("BUTTON", 7, b->hoverInName, sizeof b->hoverInName);
        fieldText("BUTTON", 8, b->hoverOutName, sizeof b->hoverOutName);
        char words[128];
        fieldText("BUTTON", 9, words, sizeof words);
        b->flags = mnu_ParseButtonFlags(words);
        const i32 group = fieldInt("BUTTON", 10);
        // The sign is a flag: -3 becomes group 3 with MNU_DEPENDANT set. The negation is done in
        // unsigned arithmetic because negating the smallest i32 would overflow.
        b->group = group < 0 ? (0u - static_cast<u32>(group)) | MNU_DEPENDANT : static_cast<u32>(group);
        b->x = coord(fieldInt("BUTTON", 11));
        b->y = coord(fieldInt("BUTTON", 12));
        b->labelScale = scaleValue(fieldFloat("BUTTON", 13));
        b->fixed = fixed1616(fieldFloat("BUTTON", 14));
        // Fields 15 to 19 lie past the required 14 and are empty when the line ends early.
        fieldText("BUTTON", 15, b->pressSound, sizeof b->pressSound);
        fieldText("BUTTON", 16, b->hoverInSound, sizeof b->hoverInSound);
        fieldText("BUTTON", 17, b->hoverOutSound, sizeof b->hoverOutSound);
        fieldText("BUTTON", 18, b->param1, sizeof b->param1);
        fieldText("BUTTON", 19, b->param2, sizeof b->param2);
        count += addButton(b);
    });
    return count;
}

// Section and line key share one name. The result is an ordinary button record, so binding and
// lookup treat it like the others, but a key triggers it and it has nothing to draw.
u32 loadKeyButtons(const char* section, u32 hotKey) {
    u32 count = 0;
    eachLine(section, section, [&] {
        char name[MNU_NAME_SIZE];
        fieldText(section, 1, name, sizeof name);
        if (!hasField(section, 3)) {
            mnu_Log("ERROR - [%s] primative (%s) was missing parameters.", section, name);
            return;
        }
        MnuButton* b = newRecord<MnuButton>("_MNU_BUTTON", "BUTTON");
        if (!b) return;
        copyName(b->name, sizeof b->name, name);
        fieldText(section, 2, b->windowName, sizeof b->windowName);
        fieldText(section, 3, b->activateName, sizeof b->activateName);
        fieldText(section, 4, b->pressSound, sizeof b->pressSound);
        fieldText(section, 5, b->param1, sizeof b->param1);
        fieldText(section, 6, b->param2, sizeof b->param2);
        // "NULL", not an empty string, so that the lookups return null without logging an error.
        copyName(b->imageName, sizeof b->imageName, "NULL");
        copyName(b->labelName, sizeof b->labelName, "NULL");
        copyName(b->fontName, sizeof b->fontName, "NULL");
        b->labelScale = 1.0f;
        b->hotKey = hotKey;
        count += addButton(b);
    });
    return count;
}

void loadButtons() {
    u32 count = loadButtonLines();
    // 27 and 13 are the ASCII codes of Escape and carriage return.
    count += loadKeyButtons("ESCAPECB", 27);
    count += loadKeyButtons("ENTERCB", 13);
    mnu_Log("[BUTTON] - %d primatives were loaded.", static_cast<int>(count));
}

// The caller's default survives both an empty name and an unknown one, since mnu_ColorByName
// writes nothing when it fails.
void entryColor(const char* name, u32* out) {
    if (name[0]) mnu_ColorByName(name, out);
}

// Each line is one entry, and lines naming the same screen together make up that screen. There is
// no minimum field count, because the number of fields depends on the entry type.
void loadScreens() {
    u32 count = 0;
    eachLine("SCREEN", "SCREEN", [&] {
        MnuScreenEntry* e = newRecord<MnuScreenEntry>("_SCREEN", "SCREEN");
        if (!e) return;
        fieldText("SCREEN", 1, e->screen, MNU_PARAM_SIZE);
        char type[MNU_PARAM_SIZE];
        fieldText("SCREEN", 2, type, sizeof type);
        // An unknown word leaves a WINDOW entry without a window.
        e->thumbColor = 0xFFFFFF;
        // Defaults, white for the thumb and mid grey for the frame, set before the fields that may
        // replace them.
        e->frameColor = 0x7F7F7F;
        if (mnu_ScreenEntryType(type, &e->type)) {
            // The type decides what field 3 is: a name in `target` for most kinds, a number for
            // MUSICVAR and INITGROUP.
            switch (e->type) {
            case MNU_ENTRY_WINDOW:
            case MNU_ENTRY_CURSOR:
                fieldText("SCREEN", 3, e->target, sizeof e->target);
                break;
            case MNU_ENTRY_MUSICVAR:
                e->number = fieldInt("SCREEN", 3);
                break;
            case MNU_ENTRY_SCROLL: {
                char color[MNU_NAME_SIZE];
                fieldText("SCREEN", 3, e->target, sizeof e->target);
                fieldText("SCREEN", 4, e->firstButton, sizeof e->firstButton);
                fieldText("SCREEN", 5, e->secondButton, sizeof e->secondButton);
                // Read as a plain integer without clamping, unlike the coordinates of other
                // records.
                e->visible = fieldInt("SCREEN", 6);
                fieldText("SCREEN", 7, color, sizeof color);
                entryColor(color, &e->thumbColor);
                fieldText("SCREEN", 8, color, sizeof color);
                entryColor(color, &e->frameColor);
                fieldText("SCREEN", 9, e->scrollName, sizeof e->scrollName);
                fieldText("SCREEN", 10, e->scrollText, sizeof e->scrollText);
                break;
            }
            case MNU_ENTRY_INITDATA:
            case MNU_ENTRY_UNINITDATA:
                fieldText("SCREEN", 3, e->target, sizeof e->target);
                fieldText("SCREEN", 4, e->data, sizeof e->data);
                break;
            case MNU_ENTRY_INITGROUP:
                e->number = fieldInt("SCREEN", 3);
                fieldText("SCREEN", 4, e->buttonName, MNU_PARAM_SIZE);
                break;
            case MNU_ENTRY_CODEPUMP:
                fieldText("SCREEN", 3, e->target, sizeof e->target);
                e->seconds = fieldFloat("SCREEN", 4);
                break;
            default:
                break;
            }
        }
        // The node's name is the screen's: a screen is the set of its entries.
        if (!mnu_ListAdd(&mnu_Screens, e->screen, e, MNU_SCREEN, nullptr)) {
            // store() is not used here because it files a record under record->name, so the
            // failure path frees the entry itself.
            mem_FreeMem(e);
            mnu_Log("ERROR - [SCREEN] primative could not be allocated.");
            return;
        }
        ++count;
    });
    mnu_Log("[SCREEN] - %d primatives were loaded.", static_cast<int>(count));
}

// An element maps a name and an index to a string name; mnu_QuietFindElementString does the
// lookup.
void loadElements() {
    u32 count = 0;
    eachLine("ELEMENT", "ELEMENT", [&] {
        MnuElement* el = newRecord<MnuElement>("_ELEMENT", "ELEMENT");
        if (!el) return;
        fieldText("ELEMENT", 1, el->name, sizeof el->name);
        char kind[MNU_PARAM_SIZE];
        fieldText("ELEMENT", 2, kind, sizeof kind);
        el->index = fieldInt("ELEMENT", 3);
        // For other kinds field 4 is not read and stringName stays empty.
        if (util_EqualNoCase(kind, "TEXT") || util_EqualNoCase(kind, "IMAGE"))
            fieldText("ELEMENT", 4, el->stringName, MNU_PARAM_SIZE);
        if (store(&mnu_Elements, el, MNU_ELEMENT, nullptr, "ELEMENT")) ++count;
    });
    mnu_Log("[element] - %d primatives were loaded.", static_cast<int>(count));
}

bool anyLoaded() {
    const MnuList* lists[] = {&mnu_Windows, &mnu_Colors,  &mnu_Fonts,      &mnu_Strings, &mnu_Texts,
                              &mnu_Images,  &mnu_Sprites, &mnu_Cursors,    &mnu_Buttons, &mnu_ScrollBars,
                              &mnu_Screens, &mnu_Elements};
    for (const MnuList* l : lists)
        if (l->count) return true;
    // The string resource counts on its own: it may be loaded while none of its entries became a
    // record.
    return mnu_State.strings != nullptr;
}

void playSound(const char* name) {
    // Without a registered sound function or a name, the call does nothing.
    if (name && name[0] && mnu_State.sound) mnu_State.sound(name, &mnu_State.bank);
}

// A role is bound when the name matches and is a real name.
bool binds(const char* name, const char* row) { return name[0] && !isNull(name) && util_EqualNoCase(name, row); }

// An empty name or "NULL" asks for no handler, so it is not reported.
void reportUnbound(const char* name, MnuHandler fn, const char* message) {
    if (!fn && name[0] && !isNull(name)) mnu_Log(message, name);
}

}  // namespace

// ---- Messages -----------------------------------------------------------------------

void mnu_SetMessageHook(MnuMessageFn hook) { g_messageHook = hook; }

void mnu_Log(const char* format, ...) {
    const bool toFile = std::getenv("GUNSHIP_DEBUG") != nullptr;
    // Leaves before formatting when nobody listens, which is the usual case. The environment is
    // read on each call, so the file log needs no set-up.
    if (!g_messageHook && !toFile) return;
    char text[kLogBuffer];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    if (g_messageHook) g_messageHook(text);
    if (toFile) {
        // Opened and closed for each message, so lines already written survive a later crash. The
        // mode appends; mnu_Init deletes the old log.
        FILE* f = fopen(kLogName, "ab");
        if (!f) return;
        fputs(text, f);
        fputs("\r\n", f);
        fclose(f);
    }
}

// ---- Lists ----------------------------------------------------------------------------

MnuListNode* mnu_ListAdd(MnuList* list, const char* name, void* record, u32 type, MnuDestroyFn destroy) {
    // Nodes go to the tail, so walking a list follows file order. Duplicate names are accepted,
    // and a lookup then finds the earlier one.
    if (!list) return nullptr;
    MnuListNode* n = static_cast<MnuListNode*>(mem_GetMemEx(sizeof(MnuListNode), 8, 0, "_DLL_LINK"));
    if (!n) return nullptr;
    memset(n, 0, sizeof *n);
    n->owner = list;
    copyName(n->name, sizeof n->name, name);
    n->record = record;
    n->type = type;
    n->destroy = destroy;
    n->prev = list->last;
    // An empty list has no last node, so the new node also becomes the first.
    if (list->last) list->last->next = n;
    else list->first = n;
    list->last = n;
    ++list->count;
    return n;
}

MnuListNode* mnu_ListFind(MnuList* list, const char* name) {
    if (!list || !name) return nullptr;
    for (MnuListNode* n = list->first; n; n = n->next)
        if (sameName(n->name, name)) return n;
    return nullptr;
}

// Takes out the first node of that name and frees the node but not its record, which the caller or
// another list must still hold. Returns 0 when no node matches.
int mnu_ListRemove(MnuList* list, const char* name) {
    MnuListNode* n = mnu_ListFind(list, name);
    if (!n) return 0;
    // A node without a predecessor is the head and one without a successor is the tail, so the
    // list's own ends are moved instead of a neighbour's link.
    if (n->prev) n->prev->next = n->next;
    else list->first = n->next;
    if (n->next) n->next->prev = n->prev;
    else list->last = n->prev;
    --list->count;
    mem_FreeMem(n);
    return 1;
}

// For borrowing lists such as a window's children: the nodes go and the records stay. Use
// mnu_ListDestroy for a list that owns its records.
void mnu_ListFree(MnuList* list) {
    if (!list) return;
    for (MnuListNode* n = list->first; n;) {
        // Saved first because the node is gone after the free.
        MnuListNode* next = n->next;
        mem_FreeMem(n);
        n = next;
    }
    *list = MnuList{};
}

// For owning lists: runs a record's destroy function, then frees the record, then its node. The
// list is reset to empty, so a second call returns 0.
u32 mnu_ListDestroy(MnuList* list) {
    if (!list) return 0;
    u32 count = 0;
    for (MnuListNode* n = list->first; n;) {
        MnuListNode* next = n->next;
        if (n->record) {
            if (n->destroy) n->destroy(n->record);
            mem_FreeMem(n->record);
        }
        mem_FreeMem(n);
        ++count;
        n = next;
    }
    *list = MnuList{};
    return count;
}

u32 mnu_ListCount(const MnuList* list) { return list ? list->count : 0; }

// ---- Parsing the words of fields ------------------------------------------------------

u32 mnu_ParseAlignment(const char* words) {
    if (!words) return MNU_ALIGN_LEFT;
    // Later tests override earlier ones, so the longer words must come last. "MULTI_CENTER" is set
    // to CENTER, then to MULTI_LEFT by the bare "MULTI", and ends as MULTI_CENTER. Case matters
    // here.
    u32 a = MNU_ALIGN_LEFT;
    if (strstr(words, "LEFT")) a = MNU_ALIGN_LEFT;
    if (strstr(words, "CENTER")) a = MNU_ALIGN_CENTER;
    if (strstr(words, "RIGHT")) a = MNU_ALIGN_RIGHT;
    if (strstr(words, "MULTI") || strstr(words, "MULTI_LEFT")) a = MNU_ALIGN_MULTI_LEFT;
    if (strstr(words, "MULTI_CENTER")) a = MNU_ALIGN_MULTI_CENTER;
    if (strstr(words, "MULTI_RIGHT")) a = MNU_ALIGN_MULTI_RIGHT;
    return a;
}

namespace {

// Calls fn(token, length) for each run between '+' and '|'.
template <class Fn>
void eachToken(const char* words, Fn fn) {
    // Empty runs are skipped: "LEFT+|CHECKBOX" gives two tokens. A token points into the input and
    // is not terminated, so `fn` must respect the length.
    if (!words) return;
    const char* p = words;
    while (*p) {
        while (*p == '+' || *p == '|') ++p;
        const char* s = p;
        while (*p && *p != '+' && *p != '|') ++p;
        if (p > s) fn(s, static_cast<u32>(p - s));
    }
}

// A case-sensitive search that stays inside the token. Written as i + w <= length, the test also
// holds for a token shorter than the word, where length - w would wrap around.
bool containsWord(const char* token, u32 length, const char* word) {
    const size_t w = strlen(word);
    for (u32 i = 0; i + w <= length; ++i)
        if (!memcmp(token + i, word, w)) return true;
    return false;
}

struct FlagWord {
    const char* word;
    u32 value;
};

const FlagWord kButtonFlags[] = {
    {"LEFT", MNU_BTN_LEFT},
    {"CENTER", MNU_BTN_CENTER},
    {"RIGHT", MNU_BTN_RIGHT},
    {"ACTIVE_ON_DOWN", MNU_BTN_ACTIVE_ON_DOWN},
    {"TEXT_ENTRY", MNU_BTN_TEXT_ENTRY},
    {"NOGROUPINIT", MNU_BTN_NOGROUPINIT},
    {"BROWSER", MNU_BTN_BROWSER},
    {"CHECKBOX", MNU_BTN_CHECKBOX},
};

// The low 12 bits are three 4-bit fields: AFUNC, ASRC and COLOR. Words are combined with OR, so
// one word per field is expected: AFUNC_BLEND (1) with AFUNC_ADD (2) would read as AFUNC_SHADE
// (3).
const FlagWord kImageFlags[] = {
    {"STANDARD", kStandard},
    {"STANDARD_TRANSPARENT", 0x300651},
    {"AFUNC_BITMASK", 0xF},
    {"ASRC_BITMASK", 0xF0},
    {"COLOR_BITMASK", 0xF00},
    {"AFUNC_NONE", 0x0},
    {"AFUNC_BLEND", 0x1},
    {"AFUNC_SRCCOPY", 0x0},
    {"AFUNC_ADD", 0x2},
    {"AFUNC_SHADE", 0x3},
    {"AFUNC_GLOW", 0x4},
    {"AFUNC_ALPHALIGHT", 0x5},
    {"AFUNC_MULTIPLY", 0x6},
    {"AFUNC_DEST", 0x7},
    {"AFUNC_MULTIPLYDBL", 0x8},
    {"AFUNC_SQR", 0x9},
    {"AFUNC_SQRADD", 0xA},
    {"ASRC_NONE", 0x0},
    {"ASRC_CONSTANT", 0x10},
    {"ASRC_ITERATED", 0x20},
    {"ASRC_TEXTURE", 0x30},
    {"ASRC_TEXTURExCONSTANT", 0x40},
    {"ASRC_TEXTURExITERATED", 0x50},
    {"COLOR_NONE", 0x0},
    {"COLOR_CONSTANT", 0x100},
    {"COLOR_ITERATED", 0x200},
    {"COLOR_ITERATEDxCONSTANT", 0x300},
    {"COLOR_TEXTURE", 0x400},
    {"COLOR_TEXTURExCONSTANT", 0x500},
    {"COLOR_TEXTURExITERATED", 0x600},
    {"COLOR_TEXTURERAMP", 0x700},
    {"COLOR_TEXTUREdpCONSTANT", 0x800},
    {"COLOR_TEXTUREdpITERATED", 0x900},
    {"COLOR2_SQRD", 0x1000},
    {"APPLYSPECULAR", 0x10000},
    {"APPLYFOG", 0x20000},
    {"ALPHATEST", 0x40000},
    {"NATIVE2X", 0x80000},
    {"NOWRITEDEPTH", 0x100000},
    {"NOCHECKDEPTH", 0x200000},
    {"GMAT_OVR_CLAMPUV1", 0x1000000},
    {"GMAT_OVR_CLAMPUV2", 0x2000000},
};

// The position is the MNU_ENTRY_ value, so the order must match those constants. Slot 2 has no
// word and cannot be chosen from a file.
const char* const kEntryTypes[] = {"WINDOW", "MUSICVAR", nullptr, "CURSOR", "SCROLL",
                                   "INITDATA", "INITGROUP", "CODEPUMP", "UNINITDATA"};

}  // namespace

u32 mnu_ParseButtonFlags(const char* words) {
    u32 flags = 0;
    eachToken(words, [&](const char* t, u32 n) {
        for (const FlagWord& f : kButtonFlags) {
            if (containsWord(t, n, f.word)) {
                // A token contributes one flag, that of the first table word found anywhere inside
                // it.
                flags |= f.value;
                break;
            }
        }
    });
    return flags;
}

// Whole-word match with case ignored. Success is returned separately from the value because 0 is a
// valid value, as for AFUNC_NONE.
int mnu_ImageFlagWord(const char* word, u32* value) {
    for (const FlagWord& f : kImageFlags) {
        if (util_EqualNoCase(word, f.word)) {
            if (value) *value = f.value;
            return 1;
        }
    }
    return 0;
}

u32 mnu_ParseImageFlags(const char* words) {
    u32 flags = 0;
    eachToken(words, [&](const char* t, u32 n) {
        char word[64];
        // No table word is this long, so such a token could not match anyway and is dropped.
        if (n >= sizeof word) return;
        memcpy(word, t, n);
        word[n] = 0;
        u32 v = 0;
        if (mnu_ImageFlagWord(word, &v)) flags |= v;
    });
    return flags;
}

int mnu_ScreenEntryType(const char* word, u32* type) {
    for (u32 i = 0; i < sizeof kEntryTypes / sizeof kEntryTypes[0]; ++i) {
        if (kEntryTypes[i] && word && util_EqualNoCase(word, kEntryTypes[i])) {
            if (type) *type = i;
            return 1;
        }
    }
    // An unknown word still gives `type` a defined value; the 0 return tells the caller not to
    // read further fields.
    if (type) *type = MNU_ENTRY_WINDOW;
    return 0;
}

// ---- Start, load, bind, destroy -------------------------------------------------------

int mnu_Init(i32 width, i32 height) {
    // A size below 1 would make the divisions for toMenuX and toMenuY meaningless, so both are
    // raised to 1.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    file_Delete(kLogName);
    MnuLibState& s = mnu_State;
    s.inputPasses = s.drawPasses = 0;
    s.width = width;
    s.height = height;
    // The factors are 1/800 and 1/600, the menu's own space. At a width of 1024, toScreenX is 1.28
    // and toMenuX is 0.78125.
    s.toScreenX = static_cast<f32>(width) * 0.00125f;
    s.toScreenY = static_cast<f32>(height) * 0.0016666667f;
    s.toMenuX = 800.0f / static_cast<f32>(width);
    s.toMenuY = 600.0f / static_cast<f32>(height);
    s.caps = GhwCaps{};
    // The entry may be null before the graphics layer fills it; the capabilities then stay zeroed.
    if (Ghw.GetCaps) Ghw.GetCaps(&s.caps);
    // A period that is already set survives a later call, along with its running count.
    if (!s.blinkPeriod) s.blink = s.blinkPeriod = 64;
    key_CenterCursor();
    return 1;
}

int mnu_Load(const char* name) {
    // The old menus go before the new file is opened, so a failed load leaves no menus rather than
    // the previous ones.
    if (anyLoaded()) mnu_Destroy();
    // Raised here and in mnu_Destroy, so code that remembers a value can tell that its record
    // pointers are out of date.
    ++mnu_State.epoch;
    // The loaders read the single default configuration record, so a leftover one is dropped
    // first.
    if (g_CfgDefault.text) cfg_FreeDefault();
    if (!name || !cfg_LoadDefault(name)) {
        mnu_Log("ERROR - Menu resource file (%s) could not be opened.", name ? name : "");
        return 0;
    }
    // The order matters: windows before the texts, sprites and buttons that attach to them,
    // colours before the fonts and screens that resolve them. Faulty lines are logged and skipped,
    // and the load still returns 1.
    loadWindows();
    loadSounds();
    loadColors();
    loadFonts();
    loadStrings();
    loadTexts();
    loadImages();
    loadSprites();
    loadCursors();
    loadButtons();
    loadScreens();
    loadElements();
    cfg_FreeDefault();
    if (mnu_State.bankName[0] && sndtrig_Load(mnu_State.bankName, &mnu_State.bank)) {
        mnu_State.bankPresent = 1;
        // Played last because the sound comes from the bank that was just loaded.
        playSound(mnu_State.newPageSound);
    }
    return 1;
}

// Call after mnu_Load. The table ends at a row with an empty name, and a null table binds nothing.
// When two rows share a name the later one wins. Handlers from an earlier call stay unless a row
// replaces them, and names still without a handler are logged at the end.
void mnu_RegisterCallbacks(const MnuAction* table) {
    for (const MnuAction* row = table; row && row->name[0]; ++row) {
        for (MnuListNode* n = mnu_Buttons.first; n; n = n->next) {
            MnuButton* b = static_cast<MnuButton*>(n->record);
            if (binds(b->activateName, row->name)) {
                b->activate = row->handler;
                // The row's value goes with the activate handler; the hover roles take just the
                // function.
                b->value = row->value;
            }
            if (binds(b->hoverInName, row->name)) b->hoverIn = row->handler;
            if (binds(b->hoverOutName, row->name)) b->hoverOut = row->handler;
        }
        for (MnuListNode* n = mnu_Screens.first; n; n = n->next) {
            MnuScreenEntry* e = static_cast<MnuScreenEntry*>(n->record);
            // The type is checked because the same fields serve other purposes: the target of a
            // WINDOW entry, for example, is a window name and must not be matched against
            // handlers.
            if (e->type == MNU_ENTRY_SCROLL && binds(e->scrollName, row->name)) e->scroll = row->handler;
            if ((e->type == MNU_ENTRY_INITDATA || e->type == MNU_ENTRY_CODEPUMP || e->type == MNU_ENTRY_UNINITDATA) &&
                binds(e->target, row->name))
                e->function = row->handler;
        }
    }
    for (MnuListNode* n = mnu_Buttons.first; n; n = n->next) {
        MnuButton* b = static_cast<MnuButton*>(n->record);
        settleSounds(b);
        reportUnbound(b->activateName, b->activate, "ERROR - [BUTTON] activate callback function (%s) not found.");
        reportUnbound(b->hoverInName, b->hoverIn, "ERROR - [BUTTON] hover in callback function (%s) not found.");
        reportUnbound(b->hoverOutName, b->hoverOut, "ERROR - [BUTTON] hover out callback function (%s) not found.");
    }
    for (MnuListNode* n = mnu_Screens.first; n; n = n->next) {
        MnuScreenEntry* e = static_cast<MnuScreenEntry*>(n->record);
        switch (e->type) {
        case MNU_ENTRY_SCROLL:
            reportUnbound(e->scrollName, e->scroll, "ERROR - [SCREEN] SCROLL callback function (%s) not found.");
            break;
        case MNU_ENTRY_INITDATA:
            reportUnbound(e->target, e->function, "ERROR - [SCREEN] MENUINIT callback function (%s) not found.");
            break;
        case MNU_ENTRY_CODEPUMP:
            reportUnbound(e->target, e->function, "ERROR - [SCREEN] CODEPUMP callback function (%s) not found.");
            break;
        case MNU_ENTRY_UNINITDATA:
            reportUnbound(e->target, e->function, "ERROR - [SCREEN] MENUUNINIT callback function (%s) not found.");
            break;
        default:
            break;
        }
    }
}

void mnu_SetSoundFunction(MnuSoundFn function) { mnu_State.sound = function; }

void mnu_Destroy() {
    struct Step {
        MnuList* list;
        const char* name;
    };
    const Step steps[] = {{&mnu_Windows, "WND"},   {&mnu_Colors, "RGB"},         {&mnu_Fonts, "FONT"},
                          {&mnu_Texts, "TEXT"},    {&mnu_Strings, "STRING_RESOURCE"}, {&mnu_Images, "IMAGE"},
                          {&mnu_Sprites, "SPRITE"}, {&mnu_Cursors, "CURSOR"},     {&mnu_Buttons, "BUTTON"},
                          {&mnu_ScrollBars, "SCROLLBAR"}, {&mnu_Elements, "ELEMENTS"}, {&mnu_Screens, "SCREEN"}};
    MnuLibState& s = mnu_State;
    for (const Step& st : steps) {
        const u32 n = mnu_ListDestroy(st.list);
        // The string records hold their own copies of the texts, so the resource they came from
        // can be freed once they are gone.
        if (st.list == &mnu_Strings && s.strings) {
            mem_FreeMem(s.strings);
            s.strings = nullptr;
        }
        mnu_Log("[%s] - %d primatives were destroyed.", st.name, static_cast<int>(n));
    }
    // Nothing may point at a freed record afterwards.
    s.cursor = nullptr;
    s.pump = nullptr;
    s.pumpInterval = s.pumpDue = 0;
    // The key lock is dropped when an entry was active; otherwise it is left as it was.
    if (s.entry) s.keyLock = 0;
    s.entry = nullptr;
    s.destroyed = 1;
    ++s.destroys;
    ++s.epoch;
}

// ---- Lookups ----------------------------------------------------------------------------

MnuWindow* mnu_QuietFindWindow(const char* name) { return isNull(name) ? nullptr : findIn<MnuWindow>(&mnu_Windows, name); }
// The quiet lookups return null without a log line, for callers that can do without the record.
MnuFont* mnu_QuietFindFont(const char* name) { return isNull(name) ? nullptr : findIn<MnuFont>(&mnu_Fonts, name); }
MnuString* mnu_QuietFindString(const char* name) { return isNull(name) ? nullptr : findIn<MnuString>(&mnu_Strings, name); }
MnuImage* mnu_QuietFindImage(const char* name) { return isNull(name) ? nullptr : findIn<MnuImage>(&mnu_Images, name); }

MnuWindow* mnu_FindWindow(const char* name) {
    return isNull(name) ? nullptr : findLogged<MnuWindow>(&mnu_Windows, name, "WND");
}
// Unlike the window, font, string and image lookups, this one does not treat "NULL" specially, so
// that word is logged as not found.
MnuColor* mnu_FindColor(const char* name) { return findLogged<MnuColor>(&mnu_Colors, name, "RGB"); }
MnuFont* mnu_FindFont(const char* name) { return isNull(name) ? nullptr : findLogged<MnuFont>(&mnu_Fonts, name, "FONT"); }
MnuString* mnu_FindString(const char* name) {
    return isNull(name) ? nullptr : findLogged<MnuString>(&mnu_Strings, name, "STRING");
}
MnuText* mnu_FindText(const char* name) { return findLogged<MnuText>(&mnu_Texts, name, "TEXT"); }
MnuImage* mnu_FindImage(const char* name) {
    return isNull(name) ? nullptr : findLogged<MnuImage>(&mnu_Images, name, "IMAGE");
}
MnuSprite* mnu_FindSprite(const char* name) { return findLogged<MnuSprite>(&mnu_Sprites, name, "SPRITE"); }
MnuCursor* mnu_FindCursor(const char* name) { return findLogged<MnuCursor>(&mnu_Cursors, name, "CURSOR"); }
MnuButton* mnu_FindButton(const char* name) { return findLogged<MnuButton>(&mnu_Buttons, name, "BUTTON"); }
MnuScrollBar* mnu_FindScrollBar(const char* name) { return findIn<MnuScrollBar>(&mnu_ScrollBars, name); }
// Returns the first entry filed under the screen's name; the others have to be found by walking
// mnu_Screens.
MnuScreenEntry* mnu_FindScreen(const char* name) {
    return findLogged<MnuScreenEntry>(&mnu_Screens, name, "SCREEN");
}

MnuString* mnu_QuietFindElementString(const char* name, i32 index) {
    if (!name) return nullptr;
    for (MnuListNode* n = mnu_Elements.first; n; n = n->next) {
        const MnuElement* e = static_cast<const MnuElement*>(n->record);
        // Once an element matches both name and index, its string decides the result, even if that
        // is null. The name is tried as a string name only when no element matches.
        if (e->index == index && sameName(n->name, name)) return mnu_QuietFindString(e->stringName);
    }
    return mnu_QuietFindString(name);
}

MnuString* mnu_FindElementString(const char* name, i32 index) {
    MnuString* s = mnu_QuietFindElementString(name, index);
    // Logged under the name the caller gave, not the string name an element may have led to.
    if (!s && name && !isNull(name)) mnu_Log("ERROR - [STRING] primative (%s) was not found.", name);
    return s;
}

u32 mnu_ColorWord(const MnuColor* c) {
    // Red 255, green 128, blue 0 give 0xFF8000. The parts are not masked, so a value above 255
    // carries into the next one: green 256 adds 1 to red.
    return static_cast<u32>(c->red) * 65536u + static_cast<u32>(c->green) * 256u + static_cast<u32>(c->blue);
}

// On failure `out` keeps its value, which entryColor relies on for its defaults.
int mnu_ColorByName(const char* name, u32* out) {
    MnuColor* c = mnu_FindColor(name);
    if (!c) return 0;
    if (out) *out = mnu_ColorWord(c);
    return 1;
}

// ---- Images -------------------------------------------------------------------------------

namespace {

// The image's GImage while the graphics layer still has it: a display restart destroys
// every image, and a later one may sit at the same address.
GImage* liveImage(MnuImage* im) {
    // The serial distinguishes this image from a later one at the same address. A dead pointer is
    // just cleared, because its object has already been destroyed.
    if (im->image && !GRegistry_IsLive(im->image, GHW_KIND_IMAGE, im->serial)) im->image = nullptr;
    return im->image;
}

void lowerInPlace(char* s) {
    for (; *s; ++s) *s = static_cast<char>(util_LowerAscii(static_cast<unsigned char>(*s)));
}

}  // namespace

GImage* mnu_ImageOf(MnuImage* image) { return image ? liveImage(image) : nullptr; }

void mnu_DestroyImageRecord(void* record) {
    MnuImage* im = static_cast<MnuImage*>(record);
    // Deletes the graphics image if the layer still has it; after a display restart there is
    // nothing left to delete.
    if (GImage* g = liveImage(im)) GImage_Delete(g);
    im->image = nullptr;
}

void mnu_LoadImagePixels(MnuImage* im) {
    // Does nothing while the image is live, so repeated calls are cheap; after a display restart
    // the same call loads the file again.
    if (!im || liveImage(im)) return;
    // The extension tests below are case-sensitive, so "LOGO.TGA" has to become "logo.tga" first.
    lowerInPlace(im->file);
    Image32 pixels;
    img_ClearImage32(&pixels);
    int r;
    if (strstr(im->file, ".tga")) r = img_LoadTgaEx(&pixels, im->file);
    else if (strstr(im->file, ".pcx")) r = img_LoadPcx32Ex(&pixels, im->file);
    else return;
    // A loader may report success with an empty picture, so the size is checked as well. The pixel
    // record is released on this path too.
    if (r != IMG_OK || !pixels.pixels || pixels.width < 1 || pixels.height < 1) {
        mnu_Log("ERROR - [IMAGE] primative %s could not be loaded.", im->name);
        img_FreeImage32(&pixels);
        return;
    }
    const u32 fileW = static_cast<u32>(pixels.width), fileH = static_cast<u32>(pixels.height);
    // The width comes from the file, while the height from the menu line may select just the top
    // rows.
    im->width = fileW;
    // A height taller than the file's would read past its rows.
    if (im->height == 0 || im->height > fileH) im->height = fileH;
    GImage* g = GImage_New();
    // The frames are stacked: a height of 128 with 4 frames gives 32 rows each. The division drops
    // a remainder, so 130 rows also give 32.
    if (g && GImage_CreateFromPixelsEx(g, pixels.pixels, im->width, im->height, static_cast<i32>(im->height / im->frames),
                                       im->flags, kImageTextureFlags) != GHW_OK) {
        GImage_Delete(g);
        g = nullptr;
        mnu_Log("ERROR - [IMAGE] primative %s could not be loaded.", im->name);
    }
    im->image = g;
    // Stored beside the pointer because liveImage needs both to recognise the image later.
    im->serial = g ? g->header.serial : 0;
    img_FreeImage32(&pixels);
}

// Returns 1 and counts one use when the image is ready; each such call needs a matching
// mnu_ReleaseImage. On 0 nothing was counted.
int mnu_UseImage(MnuImage* im) {
    if (!im) return 0;
    mnu_LoadImagePixels(im);
    if (!liveImage(im)) {
        mnu_Log("ERROR - [IMAGE] primative (%s) did not load correctly.", im->name);
        return 0;
    }
    ++im->uses;
    return 1;
}

void mnu_ReleaseImage(MnuImage* im) {
    // An image without uses is left alone; decrementing an unsigned 0 would wrap to a huge count.
    if (!im || !im->uses) return;
    if (--im->uses == 0 && im->image) {
        // The last release deletes the image if it is still live. The record stays in its list, so
        // a later mnu_UseImage can load the file again.
        if (liveImage(im)) GImage_Delete(im->image);
        im->image = nullptr;
    }
}
