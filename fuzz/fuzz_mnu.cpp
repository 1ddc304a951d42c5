// Menu resource files from outside, in text or compiled form: each input is loaded by
// the menu library, every screen is opened, a few scripted input passes (pointer over
// each button, presses, keys, a text-entry field) and draw passes run over a stand-in
// graphics table, and the menu is destroyed. Every block taken from the arenas must come
// back, and every name a record keeps must stay terminated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/text.h"
#include "core/util.h"
#include "fuzz_support.h"
#include "ghw/ghw.h"
#include "shell/mnu.h"
#include "shell/mnudraw.h"
#include "shell/mnuinput.h"

// Loads each input as a menu file over a fixed font, image and string table, then opens its
// screens one at a time and plays a script of pointer moves, clicks and keys on each. Drawing goes
// through the Ghw function table, which is filled with functions that do nothing, and time comes
// from a counter that only the script advances. The initializer writes the fixed files and fills
// the table before mnu_Init, so the library finds both in place. After each input the menu is
// destroyed and three arenas are compared with their counts from before the load.
const char fuzz_TargetName[] = "fuzz_mnu";

namespace {

std::string g_dir;
// The menu library reads this through tick. It is not reset between inputs, so time only moves
// forward.
u32 g_clock;
// Reset for each input, so the same file gets the same sequence of answers from the callbacks.
u32 g_calls;

// The graphics layer as a table of stand-ins: objects are distinct addresses that
// nothing reads, drawing does nothing.
u8 g_handles[4096];
u32 g_next;
// The addresses wrap after 4096 handles and then repeat. The result is never null, so creation
// always appears to succeed.
void* fakeHandle() { return g_handles + (g_next++ % sizeof g_handles); }
int caps(GhwCaps* c) {
    *c = GhwCaps{};
    // The limit of 256 in both directions matches the 256 by 256 page that font() writes.
    c->words[GHWCAPS_MAX_TEX_WIDTH] = c->words[GHWCAPS_MAX_TEX_HEIGHT] = 256;
    c->words[GHWCAPS_TEXOP_DISABLE] = 1;
    return GHW_OK;
}
GTexture* texture(const char*, const u32*, u32, u32, u32, u32) { return static_cast<GTexture*>(fakeHandle()); }
GMaterial* material(GTexture*, u32) { return static_cast<GMaterial*>(fakeHandle()); }
GMaterial* stock(u32) { return static_cast<GMaterial*>(fakeHandle()); }
int releaseTexture(GTexture*) { return GHW_OK; }
int releaseMaterial(GMaterial*) { return GHW_OK; }
int apply(GMaterial*, u32) { return GHW_OK; }
void colour(u32) {}
int line(i32, i32, i32, i32) { return GHW_OK; }
int rect(const f32*, const f32*) { return GHW_OK; }
int prim(u32, const GhwVertex*, u32) { return GHW_OK; }
int indexed(u32, const GhwVertex*, u32, const u16*, u32) { return GHW_OK; }

// Only these entries are set, so a menu path that calls another Ghw function needs one added here.
void fakeGraphics() {
    Ghw.GetCaps = caps;
    Ghw.CreateTextureFromPixels = texture;
    Ghw.CreateMaterial = material;
    Ghw.GetStockMaterial = stock;
    Ghw.ReleaseTexture = releaseTexture;
    Ghw.ReleaseMaterial = releaseMaterial;
    Ghw.ApplyMaterial = apply;
    Ghw.SetColor = colour;
    Ghw.Line = line;
    Ghw.DrawRect = rect;
    Ghw.DrawPrimitive = prim;
    Ghw.DrawIndexedPrimitive = indexed;
}

// Callbacks: queries answer on for every other call; scroll bars ask for 25 items.
i32 handler(void*, i32 value) {
    ++g_calls;
    // The first call answers 1, the second 0, and so on. Item queries and text callbacks advance
    // the same counter.
    return value == -1 ? 25 : static_cast<i32>(g_calls & 1);
}
void textFn() { ++g_calls; }
// The entry with an empty name and no handler closes the table, which is passed on without a
// count.
const MnuAction kActions[] = {{"act", handler, 1},   {"hin", handler, 0},   {"hout", handler, 0},
                              {"scroll", handler, 0}, {"init", handler, 0}, {"uninit", handler, 0},
                              {"pump", handler, 0},  {"", nullptr, 0}};
u32 tick() { return g_clock; }

void put32(std::string* f, u32 v) {
    // Lowest byte first: 800, which is 0x320, is written as 20 03 00 00.
    for (int i = 0; i < 4; i++) *f += char((v >> (8 * i)) & 0xFF);
}

// A one-page font whose glyphs are 8 page pixels wide and 16 high.
std::string font() {
    std::string f = "FNT0";
    put32(&f, 800);
    put32(&f, 1);
    put32(&f, 1);
    f += std::string(16, '\0');
    for (u32 k = 0; k < 224; k++) {
        // Sixteen cells of 16 pixels fill a row, and the edges are stored as fractions of the 256
        // pixel page. Glyph 17 lies in column 1, row 1: left and top 0.0625, right 0.09375, bottom
        // 0.125.
        const f32 r[4] = {f32((k % 16) * 16) / 256, f32((k / 16) * 16) / 256, f32((k % 16) * 16 + 8) / 256,
                          f32((k / 16) * 16 + 16) / 256};
        put32(&f, 0);
        for (f32 v : r) {
            u32 bits;
            // Copying the bytes gives the float's bit pattern without reading it through a pointer
            // of another type.
            memcpy(&bits, &v, 4);
            put32(&f, bits);
        }
    }
    f += std::string(256 * 256 * 4, '\xFF');
    return f;
}

// Builds an uncompressed 32-bit TGA with its first row at the top. Only the low byte of each
// dimension is written, so width and height must stay below 256. A 32 by 64 image takes 18 + 8192
// bytes.
std::string tga(u32 w, u32 h) {
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = char(w);
    f[14] = char(h);
    f[16] = 32;
    f[17] = 0x28;
    f += std::string(size_t(w) * h * 4, '\x80');
    return f;
}

void writeFile(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(name.c_str(), "wb");
    fuzz_Check(f != nullptr, "cannot write the scratch files");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool terminated(const char* s, size_t n) { return memchr(s, 0, n) != nullptr; }

// Called after loading and again after each script, since input can change button states and
// scroll positions.
void checkRecords() {
    for (MnuListNode* n = mnu_Buttons.first; n; n = n->next) {
        const MnuButton* b = static_cast<const MnuButton*>(n->record);
        fuzz_Check(terminated(b->name, sizeof b->name) && terminated(b->label, sizeof b->label) &&
                       terminated(b->param1, sizeof b->param1) && terminated(b->pressSound, sizeof b->pressSound),
                   "a button's text runs past its field");
        fuzz_Check(b->state <= MNU_STATE_DISABLED, "a button state out of range");
    }
    for (MnuListNode* n = mnu_ScrollBars.first; n; n = n->next) {
        const MnuScrollBar* s = static_cast<const MnuScrollBar*>(n->record);
        fuzz_Check(s->position >= 0 && s->position <= s->highest, "a scroll position outside its range");
    }
}

// Pointer over each button of the open windows, pressed and released, then keys.
void script() {
    mnu_Draw();  // lays the buttons out
    // All positions are gathered before any input is played, so the lists are not being walked
    // while mnu_Frame runs actions that may change them. At most 24 are kept over all open
    // windows.
    std::vector<std::pair<i32, i32>> spots;
    for (MnuListNode* wn = mnu_Windows.first; wn; wn = wn->next) {
        const MnuWindow* w = static_cast<const MnuWindow*>(wn->record);
        if (!w->open) continue;
        for (MnuListNode* n = w->children.first; n && spots.size() < 24; n = n->next) {
            if (n->type != MNU_BUTTON && n->type != MNU_SCROLLBAR) continue;
            i32 x = 0, y = 0;
            if (n->type == MNU_BUTTON) {
                const MnuButton* b = static_cast<const MnuButton*>(n->record);
                // Each edge is halved before the addition so that large values from the file
                // cannot overflow the sum. Edges 10 and 21 give 5 + 10 = 15. The window's position
                // is then added, as the rectangle is relative to it.
                x = (b->hit[0] / 2 + b->hit[2] / 2) + w->x;
                y = (b->hit[1] / 2 + b->hit[3] / 2) + w->y;
            } else {
                const MnuScrollBar* s = static_cast<const MnuScrollBar*>(n->record);
                // Here the third and fourth values are a size, not a far edge, so half of them is
                // added to the start.
                x = s->thumb[0] + s->thumb[2] / 2 + w->x;
                y = s->thumb[1] + s->thumb[3] / 2 + w->y;
            }
            spots.push_back({x, y});
        }
    }
    // Each spot gets four frames: hover, press, a move of 7 down with the button held, and release
    // at the moved position. The move is what drags a scroll bar's thumb.
    for (auto [x, y] : spots) {
        MouseState.x = x;
        MouseState.y = y;
        MouseState.buttons = 0;
        mnu_Frame();
        MouseState.buttons = 1;
        mnu_Frame();
        MouseState.y = y + 7;
        mnu_Frame();
        MouseState.buttons = 0;
        mnu_Frame();
        g_clock += 700;
    }
    // Each entry packs a key code in the low byte and its character in the next, so 'P' with 'p'
    // is 0x7050. The values 27, 13 and 8 are Escape, Enter and Backspace.
    const u32 keys[] = {'P' | ('p' << 8), 27 | (27 << 8), 13 | (13 << 8), 'Q' | ('q' << 8), 8 | (8 << 8)};
    for (u32 k : keys) {
        key_PushKeyEvent(k & 0xFF, 0);
        key_OnChar(k >> 8);
    }
    mnu_Frame();
    mnu_Draw();
    // A text-entry field on the first text.
    static char buffer[8];
    buffer[0] = 0;
    if (mnu_Texts.first) {
        const char* name = mnu_Texts.first->name;
        mnu_RegisterTextEntry(name, buffer, sizeof buffer, textFn, textFn);
        mnu_ActivateTextEntry(name);
        // Twelve letters are typed into a field with room for seven and a terminator, so the
        // length limit is always reached. Subtracting 32 turns the letter into its capital for the
        // key code.
        for (u32 c = 'a'; c < 'a' + 12; ++c) {
            key_PushKeyEvent(c - 32, 0);
            key_OnChar(c);
        }
        key_PushKeyEvent(13, 0);
        key_OnChar(13);
        mnu_Frame();
        mnu_Draw();
        fuzz_Check(strlen(buffer) < sizeof buffer, "a text entry ran past its buffer");
        mnu_DeactivateTextEntries();
    }
    // Keys the menu did not consume are dropped here, so they cannot reach the next screen.
    key_FlushKeyEvents();
    checkRecords();
}

// The target works in a scratch folder of its own: the paths on the command line (the
// corpus folders, the artifact prefix) are made absolute before it moves there.
void absolutePaths(int* argc, char*** argv) {
    // Both vectors are static because argv goes on pointing into them after the return.
    static std::vector<std::string> kept;
    static std::vector<char*> args;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return;
    kept.reserve(size_t(*argc));
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        const size_t eq = a.find('=');
        const bool flag = a[0] == '-';
        const size_t at = flag ? (eq == std::string::npos ? a.size() : eq + 1) : 0;
        // The program name, absolute paths and other flags stay as they are. In folder /w,
        // "corpus" becomes "/w/corpus" and "-dict=d" becomes "-dict=/w/d", while "-runs=5" is
        // unchanged.
        const bool path = i > 0 && at < a.size() && a[at] != '/' &&
                          (!flag || a.rfind("-artifact_prefix=", 0) == 0 || a.rfind("-exact_artifact_path=", 0) == 0 ||
                           a.rfind("-dict=", 0) == 0);
        if (path) a.insert(at, std::string(cwd) + "/");
        kept.push_back(a);
    }
    // Pointers are taken only once every string is in place, since a vector that grows moves its
    // strings.
    for (std::string& a : kept) args.push_back(a.data());
    args.push_back(nullptr);
    *argv = args.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // This must come before chdir, while the current folder is still the one the arguments refer
    // to.
    absolutePaths(argc, argv);
    mem_SetArenaSizes(0x2000000, 0x400000, 0x800000);
    fuzz_Check(mem_Init() == 0 && mem_InitTempMem() == 0 && mem_InitSysMem() == 0, "no arenas");
    file_Init();
    char shm[] = "/dev/shm/fuzz_mnu.XXXXXX", tmp[] = "/tmp/fuzz_mnu.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    g_dir = dir;
    fuzz_Check(chdir(dir) == 0, "cannot enter the scratch folder");
    writeFile("f.fnt", font());
    writeFile("a.tga", tga(32, 64));
    // The texts put the {hot} mark at the start, at the end and nowhere, and one is long.
    const TextSourceString strings[] = {{"PLAY", "{hot}Play"}, {"LONG", "one two three four five six seven eight"},
                                        {"END", "End{hot}"}};
    const TextSourceGroup group{"Menu", strings, 3};
    const char* why = nullptr;
    fuzz_Check(text_WriteResource("s.bin", &group, 1, &why) == 0, "cannot write the string table");
    atexit([] {
        for (const char* f : {"f.fnt", "a.tga", "s.bin", "m.mnu"}) unlink((g_dir + "/" + f).c_str());
        rmdir(g_dir.c_str());
    });
    fakeGraphics();
    mnu_SetClock(tick);
    mnu_Init(800, 600);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x8000) return 0;
    writeFile("m.mnu", std::string(reinterpret_cast<const char*>(data), size));
    // The counts are taken after the initializer's own allocations, so only what this input takes
    // is measured.
    const u32 blocks = fuzz_Blocks(mem_GetStats), temp = fuzz_Blocks(mem_GetTempStats),
              sys = fuzz_Blocks(mem_GetSysStats);
    g_calls = 0;
    if (mnu_Load("m.mnu")) {
        mnu_RegisterCallbacks(kActions);
        checkRecords();
        // The distinct screens, at most 12 of them.
        std::vector<std::string> screens;
        // Names are compared without case, so "Main" and "MAIN" are opened once. They are copied,
        // so the list does not rely on the menu's records while screens open and close.
        for (MnuListNode* n = mnu_Screens.first; n && screens.size() < 12; n = n->next) {
            bool seen = false;
            for (const std::string& s : screens) seen = seen || util_EqualNoCase(s.c_str(), n->name);
            if (!seen) screens.push_back(n->name);
        }
        for (const std::string& s : screens) {
            mnu_ActivateScreen(s.c_str(), 7);
            script();
            mnu_DeactivateScreen(s.c_str());
        }
    }
    // Runs even when the load was refused, so anything a partial load took must also be returned.
    mnu_Destroy();
    fuzz_Check(fuzz_Blocks(mem_GetStats) == blocks, "menu blocks were not given back");
    fuzz_Check(fuzz_Blocks(mem_GetTempStats) == temp && fuzz_Blocks(mem_GetSysStats) == sys,
               "the configuration library kept blocks");
    return 0;
}
