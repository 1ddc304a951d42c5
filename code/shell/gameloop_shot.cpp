// Screenshots of the back buffer (PCX, or TGA while the loop steps a playback) and the
// faces of the environment cube.
#include <cstdio>

#include "core/file.h"
#include "core/imgenc.h"
#include "core/mem.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/mode.h"
#include "terrain/polytrn_life.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"

// Saves the viewport as a numbered image and draws the sky view for one face of an environment
// cube. gameloop_TakeScreenshot chooses name and format from mode_FixedStepping, then calls a
// writer, which gets its pixels from capture, encodes them and frees the buffer. With a capture
// folder set, names come from the shared counter; otherwise freeName probes the disk. The cube
// face uses none of this and renders a whole scene of its own.
i32 gameloop_CaptureCounter = 0;
char gameloop_CaptureDir[260];

namespace {

// Exclusive bound: the numbers used are 0 to 99998.
constexpr i32 CAPTURE_LAST = 99999;

// The viewport's pixels in a buffer of the current arena (null when none), with its size.
u32* capture(u32 alignment, const char* tag, u32* w, u32* h) {
    i32 vp[4] = {0, 0, 0, 0};
    Ghw.GetViewportRect(vp);
    // An empty or inverted rectangle leaves w and h unset, so callers may use them only with a
    // non-null result.
    if (vp[2] <= vp[0] || vp[3] <= vp[1]) return nullptr;
    *w = static_cast<u32>(vp[2] - vp[0]);
    *h = static_cast<u32>(vp[3] - vp[1]);
    // Widened before multiplying so that a huge viewport cannot wrap to a small allocation; 1920
    // by 1080 gives 8294400 bytes.
    const u64 bytes = static_cast<u64>(*w) * *h * 4;
    if (bytes > 0x7FFFFFFF) return nullptr;
    u32* pixels = static_cast<u32*>(mem_GetMemEx(static_cast<u32>(bytes), alignment, 0, tag));
    if (!pixels) return nullptr;
    const RECT whole = {vp[0], vp[1], vp[2], vp[3]};
    Ghw.Snapshot(&whole, pixels, *w * *h, 1);
    // Halves each colour channel at once. The mask removes the bit that each channel shifts into
    // its neighbour, and clears the top byte: 0xFF8040 becomes 0x7FC020, then 0x7F4020.
    if (mode_FixedStepping == 2)
        for (u32 i = 0; i < *w * *h; ++i) pixels[i] = (pixels[i] >> 1) & 0x7F7F7F;
    return pixels;
}

// The first free "SS%05d.<ext>" name; false when all are used.
bool freeName(char* name, size_t size, const char* ext) {
    for (i32 n = 0; n < CAPTURE_LAST; ++n) {
        snprintf(name, size, "SS%0.5d.%s", n, ext);
        if (!file_Exists(name)) return true;
    }
    return false;
}

}  // namespace

void gameloop_TakeScreenshot() {
    char name[300];
    if (mode_FixedStepping == 0) {
        if (freeName(name, sizeof name, "pcx")) gameloop_WritePcx(name);
        return;
    }
    if (gameloop_CaptureDir[0]) {
        if (gameloop_CaptureCounter >= CAPTURE_LAST) return;
        // The folder text is joined directly to "SS", so it must carry its own trailing separator.
        // No existence test is made here: counter 7 gives SS00007.tga even if that file is
        // present.
        snprintf(name, sizeof name, "%sSS%0.5d.tga", gameloop_CaptureDir, gameloop_CaptureCounter);
        gameloop_WriteTga(name);
        ++gameloop_CaptureCounter;
        return;
    }
    if (freeName(name, sizeof name, "tga")) gameloop_WriteTga(name);
}

void gameloop_WritePcx(const char* fileName) {
    char name[300];
    // Copied because the extension is replaced in place and the caller's string is const.
    snprintf(name, sizeof name, "%s", fileName);
    util_SetExtension(name, "pcx", sizeof name);
    FILE* f = fopen(name, "wb");
    if (!f) return;
    u32 w = 0, h = 0;
    u32* pixels = capture(16, "Snap Buffer for PCX ss", &w, &h);
    if (pixels) {
        // The row buffer is sized for the row, whatever the width.
        u8* row = static_cast<u8*>(mem_GetTempMem(imgenc_PcxRowBufferSize(w)));
        if (row) {
            imgenc_WritePcx(f, pixels, w, h, row);
            mem_FreeTempMem(row);
        } else {
            u8 header[IMGENC_PCX_HEADER];
            imgenc_PcxHeader(header, w, h);
            fwrite(header, 1, sizeof header, f);
        }
        mem_FreeMem(pixels);
    }
    fclose(f);
}

void gameloop_WriteTga(const char* fileName) {
    u32 w = 0, h = 0;
    u32* pixels = capture(32, "Snap Buffer for TGA ss", &w, &h);
    // Capturing comes before opening, so a failed capture creates no file.
    if (!pixels) return;
    char name[300];
    snprintf(name, sizeof name, "%s", fileName);
    util_SetExtension(name, "tga", sizeof name);
    if (FILE* f = fopen(name, "wb")) {
        imgenc_WriteTga(f, pixels, w, h);
        fclose(f);
    }
    mem_FreeMem(pixels);
}

i32 gameloop_RenderEnvCubeFace(void*, i32 face) {
    // Binary angles with a full turn as 2^32: 0x40000000 is 90 degrees. Faces 0, 1, 4 and 5 turn
    // the first angle, faces 2 and 3 the second.
    static const u32 turns[6][2] = {{0xC0000000u, 0},          {0x40000000u, 0}, {0, 0x40000000u},
                                    {0, 0xC0000000u},          {0, 0},           {0x80000000u, 0}};
    if (face < 0 || face > 5) return -1;
    const u32 angles[3] = {turns[face][0], turns[face][1], 0};
    CameraInput camera = {};
    for (i32 i = 0; i < 3; ++i) camera.position[i] = polytrn_CubePosition[i], camera.angles[i] = angles[i];
    camera.viewport[2] = camera.viewport[3] = 255;
    camera.fov = 90 << 16;
    frustum_SetupView(&r3d_CurrentView, &camera);
    Ghw.SetClearColor(env_Settings.fogRgb | 0xFF000000u);
    Ghw.SetClearDepth(0.9999695f);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    polytrn_SetViewCamera();
    i32 r = Ghw.BeginScene();
    // Returns before any drawing, so EndScene runs only for a scene that did begin.
    if (r != GHW_OK) return r;
    polytrn_DrawSkyDome(1);
    polytrn_SetViewport3d();
    r3d_RestoreDefaultState();
    r3d_DrawScreenQuad(256.0f, 256.0f);
    skyobj_DrawSun();
    skyobj_DrawGlare();
    r3d_FlushFrame();
    return Ghw.EndScene();
}
