// The in-game screen kit: the mission's strings, the game fonts, the HUD colours, the
// standard box, the shaded panel, the loading screen with its meter and digits, and the
// page flip.
#include <cfenv>
#include <cstdio>

#include "cockpit/cockpit_hooks.h"
#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/sys.h"
#include "core/text.h"
#include "core/util.h"
#include "ghw/box.h"
#include "ghw/draw2d.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/font.h"
#include "ghw/gimage.h"
#include "ghw/ghwvertex.h"
#include "platform/d3d8/d3d8.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "render/r3dstate.h"
#include "shell/shell_hooks.h"
#include "terrain/terrain_hooks.h"
#include "world/hookrec.h"

// Holds the shared fonts, colours and images of the in-game screens and draws with them through
// the Ghw device. Layouts are given in canvas units and turned into pixels by draw2d_ToScreen, so
// they follow the display size. Fonts, HUD colours and the overlay material have to be set up
// before the boxes, panels and statistics that use them. A loading step draws a whole frame of its
// own, with picture, meter and digits, and presents it at once.
FontSlot gameloop_Fonts[3];
u32 gameloop_HudColours[GAMELOOP_HUD_COLOURS];
u32 gameloop_HudColour = 0;
u32 gameloop_TextGreen = 0;
u32 gameloop_OverlayBack[2];
GMaterial* gameloop_OverlayMaterial = nullptr;
GImage* gameloop_LoadingImage = nullptr;
u32 gameloop_LoadingTint = 0xFFFFFFFFu;

namespace {
constexpr u32 MISSION_TEXT_GROUP = 12288;
}

void* gameloop_LoadMissionText() {
    // The previous mission's table is released and its pointer cleared first, so every failing
    // path below leaves no table rather than a stale one.
    if (GameSetup.missionTextTable) {
        mem_FreeMem(GameSetup.missionTextTable);
        GameSetup.missionTextTable = nullptr;
    }
    // The 8 spare bytes leave room for the new extension when the path has a shorter one or none.
    char name[GAMESETUP_MISSION_PATH + 8];
    snprintf(name, sizeof name, "%s", GameSetup.missionPath);
    util_SetExtension(name, "bin", sizeof name);
    if (GameSetup.looseMission) {
        // A mission of the working folder has its strings beside it on the disk.
        if (!file_Exists(name)) return nullptr;
        void* block = file_LoadFile(name);
        // The loader's result is checked for both null and -1 before the block is used.
        if (!block || block == reinterpret_cast<void*>(-1)) return nullptr;
        mem_SetGroup(block, MISSION_TEXT_GROUP);
        GameSetup.missionTextTable = text_FixUp(block, static_cast<u32>(mem_GetSize(block)));
        // When the fix-up fails nothing else holds the block, so it is freed here. On success
        // GameSetup keeps the table until the next call.
        if (!GameSetup.missionTextTable) mem_FreeMem(block);
        return GameSetup.missionTextTable;
    }
    if (!file_ExistsEx(name)) return nullptr;
    GameSetup.missionTextTable = text_LoadResource(name, MISSION_TEXT_GROUP);
    return GameSetup.missionTextTable;
}

void gameloop_ShowTriggeredText(i32 n) {
    char key[24];
    // The number is padded to at least three digits: 7 gives "ID007" and 1234 gives "ID1234". An
    // empty text adds no message.
    snprintf(key, sizeof key, "ID%03i", n);
    const char* text = lang_GetMissionText("Triggered Text", key);
    if (text[0]) msglist_AddSystem(text, 0xFFFFFFFFu);
}

// Each font has the width at which it is drawn unscaled. A width of 1280 takes arial16 at 1280 *
// 65536 / 1024 = 81920, or 1.25; 700 takes arial14 at 57344, or 0.875.
const char* gameloop_BodyFontFor(u32 w, i32* scale) {
    const char* name = "arial12.fnt";
    u32 reference = 640;
    if (w >= 1024) {
        name = "arial16.fnt";
        reference = 1024;
    } else if (w > 640) {
        name = "arial14.fnt";
        reference = 800;
    }
    *scale = static_cast<i32>(static_cast<u64>(w) * 65536 / reference);
    return name;
}

void gameloop_LoadFonts(u32 w) {
    // Old fonts go first, so the function can be called again for a new display width without
    // losing the loaded ones.
    gameloop_FreeFonts();
    i32 scale = 0;
    const char* body = gameloop_BodyFontFor(w, &scale);
    font_Load(body, &gameloop_Fonts[0], static_cast<u32>(scale));
    // Title fonts have one reference width, 800, at every display size, so 1024 gives 83886, about
    // 1.28.
    const u32 title = static_cast<u32>(static_cast<u64>(w) * 65536 / 800);
    font_Load("Serpen36.fnt", &gameloop_Fonts[1], title);
    font_Load("Serpen36.fnt", &gameloop_Fonts[2], title);
}

void gameloop_FreeFonts() {
    for (FontSlot& f : gameloop_Fonts) font_Free(&f);
}

void gameloop_SetHudColours() {
    static const u32 table[GAMELOOP_HUD_COLOURS] = {0xFFFFFFFF, 0xFF010101, 0xFF00FF00, 0xFF50A0FF, 0xFFFFFF00,
                                                    0xFFFF0101, 0xFFFF40FF, 0xFFFF6000, 0xFF6F6F6F};
    for (u32 i = 0; i < GAMELOOP_HUD_COLOURS; ++i) gameloop_HudColours[i] = table[i];
    gameloop_TextGreen = 0x0000FF00;
    gameloop_OverlayBack[0] = 0x41018101;
    gameloop_OverlayBack[1] = 0x1E093309;
    // A colour index outside the table falls back to entry 0, so a bad setting cannot read past
    // the array.
    const i32 index = GameSetup.hudColorIndex;
    gameloop_HudColour = gameloop_HudColours[index >= 0 && index < static_cast<i32>(GAMELOOP_HUD_COLOURS) ? index : 0];
}

// With the subview visible only the scope colour steps, through 0 to 8 and round again. Otherwise
// colours 0 to 8 are followed by one step with the crosshairs off.
void gameloop_CycleCrosshairColour() {
    if (subview_IsVisible()) {
        if (++GameSetup.scopeCrosshairsColor > 8) GameSetup.scopeCrosshairsColor = 0;
        return;
    }
    if (++GameSetup.crosshairsColor <= 8) return;
    if (GameSetup.crosshairs) {
        GameSetup.crosshairs = 0;
        // The value 9 lies past the last colour and is held while the crosshairs are off. The next
        // press makes it 10, which fails the test above and turns them on again at colour 0.
        GameSetup.crosshairsColor = 9;
    } else {
        GameSetup.crosshairs = 1;
        GameSetup.crosshairsColor = 0;
    }
}

void gameloop_CreateOverlayMaterial() { gameloop_OverlayMaterial = Ghw.CreateMaterial(nullptr, 0x200221); }

void gameloop_DrawStdBox(const Canvas2D* canvas, i32 x1, i32 y1, i32 x2, i32 y2, const char* title) {
    const BoxStyle* style = box_Find("stdbox");
    // Box art is scaled from a width of 1024: the factor is 1.0 there and 0.625 at 640.
    const f32 s = static_cast<f32>(SysSettings.displayWidth) * (1.0f / 1024.0f);
    i32 tx = x1 + 20, ty = y1 + 6;
    i32 rect[4] = {x1, y1, x2, y2};
    draw2d_ToScreen(canvas, &rect[0], &rect[1]);
    draw2d_ToScreen(canvas, &rect[2], &rect[3]);
    draw2d_ToScreen(canvas, &tx, &ty);
    if (!title) {
        box_Draw(style, rect, 0, s);
        return;
    }
    const i32 t = font_TextWidth(title, &gameloop_Fonts[0]);
    const i32 inset = static_cast<i32>(24 * s);
    // The width passed for the title is its text width less 24 scaled pixels, unless nothing would
    // be left. At 1024, a title of 100 pixels passes 76 and one of 20 passes 20.
    box_Draw(style, rect, t > inset ? t - inset : t, s);
    // The light copy is drawn first, one pixel right and down, so the dark copy on top leaves it
    // showing as an edge.
    font_DrawLeft(&gameloop_Fonts[0], tx + 1, ty + 1, title, 0x20E0E0E0u, 0);
    font_DrawLeft(&gameloop_Fonts[0], tx, ty, title, 0x20202020u, 0);
}

void gameloop_DrawShadedPanel(const Canvas2D* canvas, i32 x1, i32 y1, i32 x2, i32 y2, i32 outline) {
    draw2d_ToScreen(canvas, &x1, &y1);
    draw2d_ToScreen(canvas, &x2, &y2);
    auto vertex = [](i32 x, i32 y, u32 c) {
        // The corners are already in pixels, so rhw is 1.
        GhwVertex v{};
        v.x = static_cast<f32>(x);
        v.y = static_cast<f32>(y);
        v.z = 0.9f;
        v.rhw = 1.0f;
        v.diffuse = c;
        return v;
    };
    // The order top left, top right, bottom left, bottom right is what a strip needs to cover the
    // rectangle with two triangles. Alpha rises from 0x20 to 0xA0, so the panel darkens towards
    // the bottom right.
    const GhwVertex v[4] = {vertex(x1, y1, 0x20000000), vertex(x2, y1, 0x60000000), vertex(x1, y2, 0x60000000),
                            vertex(x2, y2, 0xA0000000)};
    Ghw.ApplyMaterial(gameloop_OverlayMaterial, 0);
    Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, v, 4);
    if (!outline) return;
    const i32 r = x2 - 1, b = y2 - 1;
    draw2d_Line(canvas, x1, y1, 0, r, y1, 0, gameloop_TextGreen);
    draw2d_Line(canvas, r, y1, 0, r, b, 0, gameloop_TextGreen);
    draw2d_Line(canvas, r, b, 0, x1, b, 0, gameloop_TextGreen);
    draw2d_Line(canvas, x1, b, 0, x1, y1, 0, gameloop_TextGreen);
}

void gameloop_LoadLoadingImage() {
    GhwCaps caps{};
    Ghw.GetCaps(&caps);
    gameloop_LoadingTint = caps.words[6] ? 0xFF7F7F7Fu : 0xFFFFFFFFu;
    // The old image is dropped before loading, so a failed load leaves a null pointer, which the
    // draw function takes as nothing to draw.
    gameloop_FreeLoadingImage();
    Image32 pixels{};
    if (img_LoadPcx32Ex(&pixels, "loadscrn.pcx") == IMG_OK && pixels.pixels) {
        GImage* image = GImage_New();
        // A negative result means failure, and the image object is then deleted instead of kept.
        if (image && GImage_CreateFromPixels(image, pixels.pixels, static_cast<u32>(pixels.width),
                                             static_cast<u32>(pixels.height), 0x600, 0x40000) >= 0)
            gameloop_LoadingImage = image;
        else if (image)
            GImage_Delete(image);
    }
    // Runs after success and failure alike, which is why the structure is zeroed before the load.
    // The image must not rely on these pixels afterwards.
    img_FreeImage32(&pixels);
}

void gameloop_FreeLoadingImage() {
    if (gameloop_LoadingImage) GImage_Delete(gameloop_LoadingImage);
    gameloop_LoadingImage = nullptr;
}

void gameloop_DrawLoadingImage() {
    if (!gameloop_LoadingImage) return;
    const i32 rect[4] = {0, 0, static_cast<i32>(SysSettings.displayWidth), static_cast<i32>(SysSettings.displayHeight)};
    GImage_Draw(gameloop_LoadingImage, rect, gameloop_LoadingTint);
}

void gameloop_LoadingStep(const char* text, i32 percent) {
    hookrec_Add("gameloop_LoadingStep", nullptr, text, percent);
    gameloop_DrawLoadingScreen(text, 0xFF8040, percent);
}

u32 gameloop_SegmentCode(u32 digit) {
    static const u8 codes[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Digit 1 gives 0x06, bits 1 and 2, which the drawing below turns into the two right-hand
    // strokes. The remainder keeps the index inside the table.
    return codes[digit % 10];
}

void gameloop_DrawDigits(i32 x, i32 y, i32 a, i32 h, u32 p) {
    const u32 digits[3] = {(p / 100) % 10, (p / 10) % 10, p % 10};
    for (int k = 0; k < 3; ++k, x += a + 2) {
        // Only a leading zero in the hundreds is left out, and x still advances, so the other
        // digits keep their places: 45 draws "45" and 7 draws "07".
        if (k == 0 && digits[0] == 0) continue;
        const u32 c = gameloop_SegmentCode(digits[k]);
        if (c & 0x01) Ghw.Line(x + 1, y, x + a, y);
        if (c & 0x02) Ghw.Line(x + a, y + 1, x + a, y + a);
        if (c & 0x04) Ghw.Line(x + a, y + a + 1, x + a, y + h);
        if (c & 0x08) Ghw.Line(x + 1, y + h, x + a, y + h);
        if (c & 0x10) Ghw.Line(x, y + a + 1, x, y + h);
        if (c & 0x20) Ghw.Line(x, y + 1, x, y + a);
        if (c & 0x40) Ghw.Line(x + 1, y + a, x + a, y + a);
    }
}

void gameloop_DrawLoadingScreen(const char*, u32, i32 percent) {
    Ghw.BeginScene();
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    gameloop_DrawLoadingImage();
    i32 bx = 384, by = 656, bw = 256, bh = 32;
    draw2d_ToScreen(&main_Canvas, &bx, &by);
    // The size goes through the same conversion as the position, which is right only while that
    // conversion is a pure scale.
    draw2d_ToScreen(&main_Canvas, &bw, &bh);
    gameloop_DrawMeter(bx, by, bw, bh, 0, percent, 0xA02020);
    i32 a = 8, h = 16;
    draw2d_ToScreen(&main_Canvas, &a, &h);
    // The meter's fills are clears, while the digits are lines in the current colour and material,
    // so both are set just before the digits.
    Ghw.SetColor(0xFFFFFFFFu);
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0x300000);
    // The figure is twice as high as a, so stepping up by a from the middle of the bar centres it:
    // unscaled, 656 + 16 - 8 = 664.
    gameloop_DrawDigits(bx + bw / 2 - h, by + bh / 2 - a, a, h, static_cast<u32>(percent));
    Ghw.EndScene();
    Ghw.Present();
}

void gameloop_DrawMeter(i32 x, i32 y, i32 w, i32 h, i32 m, i32 p, u32 f) {
    if (p < 0) p = 0;
    i32 vp[4] = {0, 0, 0, 0};
    Ghw.GetViewportRect(vp);
    // The outer box is 6 pixels larger than w and h. Two one-pixel frames and the one-pixel gap
    // around the bar use that up, so a full bar is exactly w by h.
    RECT r = {vp[0] + x, vp[1] + y, vp[0] + x + w + 6, vp[1] + y + h + 6};
    auto fill = [](const RECT& rect, u32 colour) {
        // The clear colour stays set after a fill, so a later clear uses the last one unless it
        // sets its own.
        Ghw.SetClearColor(colour);
        Ghw.Clear(&rect, GHW_CLEAR_TARGET);
    };
    fill(r, 0x000000);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    fill(r, 0xC0C0C0);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    fill(r, 0x000000);
    const i32 L = r.left, R = r.right;
    // With a mark, m is the pixel distance that stands for 100 percent; without one the whole
    // width does. The extra 2 makes 0 percent an empty bar. For w = 256 and 50 percent, the end is
    // L + 129 + 2 and the bar is 129 pixels wide.
    const i32 E = m ? L + m * p / 100 + 2 : L + (R - L) * p / 100 + 2;
    RECT well = r;
    // Values past the right edge leave the bar at full width instead of running over the frame.
    if (E < R) well.right = E;
    if (m) {
        // The mark is drawn before the bar. At 100 percent the bar ends just short of it, and
        // beyond that the bar paints over it.
        Ghw.SetColor(0xA0A0A0);
        Ghw.MoveToXY(L + m + 1, r.top);
        Ghw.LineToXY(L + m + 1, r.bottom);
    }
    u32 colour = f;
    // Colour 0 asks for one chosen by load. Above 150 percent it alternates every 256
    // milliseconds, as bit 0x100 of the timer changes.
    if (!colour) {
        if (p <= 90) colour = 0x00FF00;
        else if (p <= 100) colour = 0xE0E000;
        else if (p <= 150) colour = 0xFF0000;
        else colour = (timeGetTime() & 0x100) ? 0xFF4040 : 0xA02020;
    }
    fill({well.left + 1, well.top + 1, well.right - 1, well.bottom - 1}, colour);
}

void gameloop_DrawFrameStats() {
    i32 x0 = 0, y0 = 0, x1 = 508, y1 = 90;
    draw2d_ToScreen(&main_Canvas, &x0, &y0);
    draw2d_ToScreen(&main_Canvas, &x1, &y1);
    draw2d_FillRect(&main_Canvas, x0, y0, x1, y1, 0, 0xC0C0C0C0u);

    u32 hudPolys = 0, objectPolys = 0, vertices = 0, batches = 0;
    i32 waterPolys = 0, waterVertices = 0;
    hud_GetFrameCounts(&hudPolys, &vertices);
    r3d_GetFrameCounts(&objectPolys, &vertices);
    water_TakeStats(&waterVertices, &waterPolys);
    r3d_GetFrameBatches(&batches);
    const f64 total = Ghw.GetTextureMemory(1) / 1024.0;
    const f64 frame = Ghw.GetTextureMemory(2) / 1024.0 * 1.3333;
    // The sum is taken in 64 bits, and a negative water count adds nothing.
    const i64 polys = static_cast<i64>(hudPolys) + objectPolys + (waterPolys > 0 ? waterPolys : 0);

    // The factors set what counts as 100 percent: 25000 polygons times 0.004, or 600 batches
    // divided by 6.
    struct Row {
        const char* label;
        f64 percent;
        char number[32];
    } rows[4] = {
        {"Total Tex", total * 0.0020294189, {}},
        {"Frame Tex", frame * 0.0048828126, {}},
        {"Frame Polys", static_cast<f64>(polys) * 0.004, {}},
        {"Frame Strips", batches / 6.0, {}},
    };
    std::snprintf(rows[0].number, sizeof rows[0].number, "%2.1f", total / 770.0);
    std::snprintf(rows[1].number, sizeof rows[1].number, "%2.1f", frame / 1024.0 < 0 ? 0.0 : frame / 1024.0);
    std::snprintf(rows[2].number, sizeof rows[2].number, "%lld", static_cast<long long>(polys));
    std::snprintf(rows[3].number, sizeof rows[3].number, "%u", batches);

    static const i32 kRowY[4] = {8, 26, 44, 62};
    for (int i = 0; i < 4; ++i) {
        // With the mark at 160 of 360, a row can show up to about 225 percent before its bar is
        // full.
        i32 x = 48, y = kRowY[i], w = 360, h = 7, mark = 160, none = 0;
        draw2d_ToScreen(&main_Canvas, &x, &y);
        draw2d_ToScreen(&main_Canvas, &w, &h);
        draw2d_ToScreen(&main_Canvas, &mark, &none);
        // Held where the meter's 32-bit arithmetic stays exact.
        const f64 p = rows[i].percent;
        const i32 percent = p > 100000.0 ? 100000 : static_cast<i32>(p);
        gameloop_DrawMeter(x, y, w, h, mark, percent, 0);
        font_DrawLeft(&gameloop_Fonts[0], 2, y - 2, rows[i].number, 0x00FF00, FONT_SHADOW);
        // The label starts 8 pixels past the meter, whose frame adds 6 to its width.
        font_DrawLeftScaled(&gameloop_Fonts[0], x + w + 6 + 8, y - 2, rows[i].label, 0x00FF00, 0.9f, 1.0f,
                            FONT_SHADOW);
    }
}

void gameloop_FlipPage() {
    Ghw.Present();
    // Floating-point exception flags stay set until cleared. Clearing them after the present means
    // a later test sees only what was raised since the flip.
    std::feclearexcept(FE_ALL_EXCEPT);
}
