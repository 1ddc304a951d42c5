// The menu library's passes over a screen of 60 image buttons with labels and a wrapped
// text: one input pass, one draw pass, and the draw pass against the same images and
// strings drawn straight through GImage and GFont (the "ratio" is the menu's processor
// time over the direct drawing's). Works in a scratch folder of its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/file.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/text.h"
#include "ghw/gfont.h"
#include "ghw/ghwdraw.h"
#include "ghw/gimage.h"
#include "platform/testing/d3d8_test.h"
#include "shell/mnu.h"
#include "shell/mnudraw.h"
#include "shell/mnuinput.h"

namespace {

constexpr u32 kSize = 800;
// Laid out below as ten rows of six.
constexpr int kButtons = 60;

const char kLong[] =
    "The convoy leaves the harbour at dawn and follows the river road north through the hills. Keep the "
    "escort close, watch the ridge lines for launchers and do not cross the border markers.";

i32 noAction(void*, i32 value) { return value ? 0 : 1; }
// Buttons name their action as act, so the first row must keep that name. The row with the null
// function closes the table.
const MnuAction kActions[] = {{"act", noAction, 1}, {"", nullptr, 0}};

// Appends v low byte first, the byte order of both the font and the image file.
void put32(std::string* f, u32 v) {
    for (int i = 0; i < 4; i++) *f += char((v >> (8 * i)) & 0xFF);
}

// A one-page font of 8 x 16 glyphs.
std::string font() {
    std::string f = "FNT0";
    put32(&f, 800);
    put32(&f, 1);
    put32(&f, 1);
    f += std::string(16, '\0');
    // The 224 glyphs sit in cells of 16 x 16 pixels, 16 to a row, with the corners given as
    // fractions of the 256-pixel page. Glyph 17 is in column 1 of row 1: 16/256, 16/256, 24/256,
    // 32/256.
    for (u32 k = 0; k < 224; k++) {
        const f32 r[4] = {f32((k % 16) * 16) / 256, f32((k / 16) * 16) / 256, f32((k % 16) * 16 + 8) / 256,
                          f32((k / 16) * 16 + 16) / 256};
        put32(&f, 0);
        for (f32 v : r) {
            u32 bits;
            // Copying the bits writes the float's exact pattern without reading it through a
            // pointer of another type.
            memcpy(&bits, &v, 4);
            put32(&f, bits);
        }
    }
    // A solid block 7 wide and 14 high in each cell. With the 8 x 16 glyph rectangle this leaves
    // one clear column and two clear rows between letters and lines.
    for (u32 i = 0; i < 256 * 256; i++) put32(&f, (i / 256) % 16 < 14 && (i % 16) < 7 ? 0xFFFFFFFFu : 0);
    return f;
}

// An uncompressed 32-bit TGA with its first row at the top (0x28: top-left origin, 8 alpha bits).
// Only the low byte of each side is written, so w and h must stay below 256.
std::string tga(u32 w, u32 h) {
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = char(w);
    f[14] = char(h);
    f[16] = 32;
    f[17] = 0x28;
    // The shifted product fills the lower 24 bits only, so alpha stays 255 while the colours vary
    // from pixel to pixel.
    for (u32 i = 0; i < w * h; i++) put32(&f, 0xFF000000u | (i * 2654435761u >> 8));
    return f;
}

bool writeFile(const char* name, const std::string& bytes) {
    FILE* f = fopen(name, "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write. It also reports data that
    // failed to leave the buffer.
    return fclose(f) == 0 && ok;
}

// Builds the menu and its files once. A failing step returns early and leaves ok false, which the
// benchmarks test before they touch the menu.
struct Screen {
    bool ok = false;
    std::string dir;
    std::vector<std::string> wrapped;  // the long text's lines, for the direct pass

    Screen() {
        char tmp[] = "/tmp/bench_mnu.XXXXXX";
        // The working directory moves to the new folder, so the plain file names used from here
        // on, by the menu's own text too, resolve inside it.
        if (!mkdtemp(tmp) || chdir(tmp) != 0) return;
        dir = tmp;
        mem_SetArenaSizes(0x2000000, 0x400000, 0x800000);
        if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) return;
        file_Init();
        if (!bench_StartLayer("MNUBENCH", kSize)) return;
        std::vector<TextSourceString> strings;
        std::vector<std::string> names, texts;
        for (int i = 0; i < kButtons; i++) {
            char b[32];
            snprintf(b, sizeof b, "B%d", i);
            names.push_back(b);
            snprintf(b, sizeof b, "Button %d", i);
            texts.push_back(b);
        }
        // A second loop, because the entries keep pointers into names and texts. Taken while those
        // vectors were still growing, the pointers could be left dangling when the strings move.
        for (int i = 0; i < kButtons; i++) strings.push_back({names[i].c_str(), texts[i].c_str()});
        strings.push_back({"LONG", kLong});
        const TextSourceGroup group{"Menu", strings.data(), u32(strings.size())};
        const char* why = nullptr;
        if (text_WriteResource("bench.bin", &group, 1, &why) != 0) return;
        // Each section refers to names from the ones before it: fonts to colours, buttons to the
        // window, image, string and font, and the screen to the window.
        std::string menu =
            "[WND]\r\nWND=Main,NULL,0,0,1\r\n"
            "[RGB]\r\nRGB=White,255,255,255\r\nRGB=Grey,128,128,128\r\n"
            "[FONT]\r\nFONT=Body,bench.fnt,White,White,Grey,Grey,Grey,Grey\r\n"
            "[STRING_RESOURCE]\r\nRESOURCE=bench.bin\r\n"
            "[TEXT]\r\nTEXT=Long,Main,LONG,Body,MULTI_CENTER,400,520,360,80,1,0\r\n"
            "[IMAGE]\r\nIMAGE=Btn,button.tga,4,0,STANDARD\r\n"
            "[BUTTON]\r\n";
        for (int i = 0; i < kButtons; i++) {
            // Columns are 130 apart and rows 48, so button 59 is at 670, 452. Its 32-pixel image
            // ends at 484, above the long text at 520.
            const int x = 20 + (i % 6) * 130, y = 20 + (i / 6) * 48;
            char b[128];
            snprintf(b, sizeof b, "BUTTON=%s,Main,Btn,%s,Body,act,NULL,NULL,RIGHT,0,%d,%d,1,0\r\n", names[i].c_str(),
                     names[i].c_str(), x, y);
            menu += b;
        }
        menu += "[SCREEN]\r\nSCREEN=S,WINDOW,Main\r\n";
        // The image is 64 x 128, four frames of 64 x 32 on top of each other, matching the 4 in
        // the IMAGE line.
        if (!writeFile("bench.fnt", font()) || !writeFile("button.tga", tga(64, 128)) ||
            !writeFile("bench.mnu", menu))
            return;
        mnu_Init(800, 600);
        if (!mnu_Load("bench.mnu")) return;
        mnu_RegisterCallbacks(kActions);
        mnu_ActivateScreen("S", 0);
        Ghw.BeginScene();
        mnu_Draw();  // the first pass lays the buttons out
        Ghw.EndScene();
        // The long text's lines as the menu wraps them.
        MnuFont* body = mnu_FindFont("Body");
        const char* text = mnu_FindString("LONG")->text;
        std::string line;
        i32 width = 0;
        for (const char* p = text;; ++p) {
            // A line ends at the first space after its width has passed 340, and that space is
            // dropped. The end of the text also closes a line, so the last words aren't lost.
            if (!*p || (*p == ' ' && width > 340)) {
                wrapped.push_back(line);
                line.clear();
                width = 0;
                if (!*p) break;
                continue;
            }
            line += *p;
            width += mnu_MeasureText(std::string(1, *p).c_str(), body, 1.0f).width;
        }
        ok = true;
    }
    ~Screen() {
        mnu_Destroy();
        // The files go first, as rmdir removes only an empty folder.
        for (const char* f : {"bench.fnt", "button.tga", "bench.mnu", "bench.bin"}) unlink(f);
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

Screen& screen() {
    static Screen s;
    return s;
}

// The same images and strings as the menu draws them, without the library.
void drawDirect(const Screen& s) {
    GImage* image = mnu_ImageOf(mnu_FindImage("Btn"));
    GFont* font = mnu_FindFont("Body")->font;
    // Reads the menu's own button records, so positions, labels and states are those the menu pass
    // has just drawn.
    for (MnuListNode* n = mnu_Buttons.first; n; n = n->next) {
        const MnuButton* b = static_cast<const MnuButton*>(n->record);
        const i32 rect[4] = {b->x, b->y, b->x + 64, b->y + 32};
        GImage_DrawFrame(image, rect, 0xFF7F7F7F, i32(b->state));
        // The label starts 5 pixels right of the 64-pixel image and 8 down, which centres 16-pixel
        // text on a height of 32.
        GFont_DrawTextScaled(font, f32(b->x + 69), f32(b->y + 8), 0xFF7F7F7F, b->string->text, 1.0f, 1.0f, 0);
    }
    // Comes to 520, the y of the TEXT line, and moves down by one 16-pixel line at a time.
    f32 y = 520 * 600.0f / 600.0f;
    for (const std::string& l : s.wrapped) {
        GFont_DrawTextScaled(font, 400, y, 0xFF7F7F7F, l.c_str(), 1.0f, 1.0f, GFONT_DRAW_CENTRE);
        y += 16;
    }
}

void BM_MnuInputPass(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ok) {
        state.SkipWithError("no screen");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // The pointer walks over the buttons, pressing now and then.
        MouseState.x = 40 + (i % 6) * 130;
        // Points 20 pixels right and 10 down inside button i, starting over after 60. With i = 13
        // the pointer is at 170, 126, and button 13 covers 150 to 214 by 116 to 148.
        MouseState.y = 30 + ((i / 6) % 10) * 48;
        // Down for three passes and up for three, so presses and releases both occur as the
        // pointer moves.
        MouseState.buttons = (i / 3) & 1;
        mnu_Frame();
        ++i;
    }
    state.counters["passes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MnuInputPass)->Unit(benchmark::kMicrosecond);

void BM_MnuDrawPass(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ok) {
        state.SkipWithError("no screen");
        return;
    }
    // Both ways of drawing run in each iteration and are summed apart, so the ratio compares work
    // done under the same conditions.
    double menu = 0, direct = 0;
    for (auto _ : state) {
        double c0 = bench_ThreadCpuSeconds();
        Ghw.BeginScene();
        mnu_Draw();
        Ghw.EndScene();
        menu += bench_ThreadCpuSeconds() - c0;
        // Comes after the clock is read and before it starts again, so its own time is in neither
        // sum.
        pl_D3D8Finish(Ghw_GetDevice());
        c0 = bench_ThreadCpuSeconds();
        Ghw.BeginScene();
        drawDirect(s);
        Ghw.EndScene();
        direct += bench_ThreadCpuSeconds() - c0;
        pl_D3D8Finish(Ghw_GetDevice());
    }
    const double n = double(state.iterations());
    state.counters["menu cpu us/pass"] = n > 0 ? menu / n * 1e6 : 0;
    state.counters["direct cpu us/pass"] = n > 0 ? direct / n * 1e6 : 0;
    state.counters["ratio"] = direct > 0 ? menu / direct : 0;
}
// The number of iterations is chosen by elapsed time, while the counters above keep their own
// processor time.
BENCHMARK(BM_MnuDrawPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
