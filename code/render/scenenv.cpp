/*
 * Lays effects and markers over a rendered view in screen coordinates. scene_InitNightVision fills
 * scene_NightVision with two noise textures, their materials and two pass colours;
 * scene_DrawNightVision reads them and covers an ellipse in two passes, shifting the noise at
 * random so it flickers, and scene_FreeNightVision empties the record again. The tints go from
 * viewport to rectangle to one four-vertex strip. Waypoints and object labels share
 * scene_ProjectMarker, which turns a world position into a pixel and a scale, and then draw on
 * main_Canvas.
 */
#include "render/scenenv.h"

#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "core/fx.h"
#include "ghw/draw2d.h"
#include "ghw/ghw.h"
#include "ghw/ghwvertex.h"
#include "render/frustum.h"
#include "render/scene.h"
#include "shell/gameloop.h"
#include "shell/main.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/mission.h"

NightVision scene_NightVision;

namespace {

constexpr u32 NO_DEPTH = 0x300000;
constexpr u32 WAYPOINT_COLOUR = 0xFF00FF00u;

void makeNoise(i32 which) {
    u32 px[32 * 32];
    for (i32 x = 0; x < 32; ++x)
        for (i32 y = 0; y < 32; ++y) {
            u32 c;
            if (which == 0) {
                const u32 r = static_cast<u32>((fx_Random() >> 3) ^ fx_Random());
                if (y & 1) {
                    // The noise goes into all three channels, twice into green. The largest v, 15,
                    // gives 0x67FD67, so no channel carries into the next.
                    const u32 v = r & 15;
                    c = 0x58DF58 + v * 0x10000 + v + (2 * v << 8);
                } else {
                    c = 0x145414 + (r & 7) * 0x10101;
                }
            } else {
                const u32 r1 = static_cast<u32>(fx_Random()), r2 = static_cast<u32>(fx_Random());
                // One texel in four on average gets the darker, slightly varied green; its top
                // value is 0x63FE63, again without a carry.
                c = (r2 & 3) == 2 ? 0x5CF75C + (r1 & 7) * 0x10101 : 0x60FF60;
            }
            px[y * 32 + x] = c;
        }
    NightVision& n = scene_NightVision;
    n.texture[which] = Ghw.CreateTextureFromPixels(which ? "nvg2" : "nvg1", px, 32, 32, 0, 0x40000);
    n.material[which] = n.texture[which] ? Ghw.CreateMaterial(n.texture[which], 0x628) : nullptr;
}

// The corners come in strip order: top left, top right, bottom left, bottom right. Going round the
// rectangle instead would leave a notch in it.
void strip(const f32* xy, u32 colour) {
    GhwVertex v[4] = {};
    for (i32 i = 0; i < 4; ++i) {
        v[i].x = xy[2 * i], v[i].y = xy[2 * i + 1], v[i].z = 0.5f, v[i].rhw = 1.0f;
        v[i].diffuse = colour;
    }
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(3), NO_DEPTH);
    Ghw.DrawPrimitive(5, v, 4);
}

}  // namespace

void scene_InitNightVision() {
    if (!Ghw_Layer.initialised) return;
    GhwCaps caps;
    Ghw.GetCaps(&caps);
    scene_NightVision.colour1 = 0x60FF60;
    scene_NightVision.colour2 = caps.words[GHWCAPS_NONLOCAL_TEXTURES] ? 0x7F7F7F : 0xFFFFFF;
    makeNoise(0);
    makeNoise(1);
}

// The pointers are cleared even when the layer is already down, so a second call releases nothing
// twice.
void scene_FreeNightVision() {
    NightVision& n = scene_NightVision;
    for (i32 i = 0; i < 2; ++i) {
        if (Ghw_Layer.initialised) {
            if (n.material[i]) Ghw.ReleaseMaterial(n.material[i]);
            if (n.texture[i]) Ghw.ReleaseTexture(n.texture[i]);
        }
        n.material[i] = nullptr;
        n.texture[i] = nullptr;
    }
}

void scene_DrawNightVision(i32 cx, i32 cy, i32 rx, i32 ry, i32 rim) {
    if (!Ghw_Layer.initialised) return;
    const NightVision& n = scene_NightVision;
    const i32 w = scene_ScreenWidth();
    // One texel covers one pixel, or two by two pixels from a width of 1024 on.
    const f32 k = w >= 1024 ? 1.0f / 64.0f : 1.0f / 32.0f;
    f32 ou = static_cast<f32>(fx_Random() & 0xFFFF) / 65536.0f, ov = static_cast<f32>(fx_Random() & 0xF000) / 65536.0f;
    // A horizontal scale of 1/8 to about 9/64 draws each texel out into a streak seven to eight
    // times as wide as it is high.
    f32 su = static_cast<f32>(0x2000 + (fx_Random() & 0x3FF)) / 65536.0f, sv = 1.0f, skew = 0.0f;
    GhwVertex fan[66] = {};
    f32 xs[66], ys[66];
    xs[0] = static_cast<f32>(cx), ys[0] = static_cast<f32>(cy);
    for (i32 i = 1; i < 66; ++i) {
        i32 s, c;
        // 64 steps of 1 << 26 make a full turn. For i = 65 the angle is 64 << 26, which wraps to 0
        // and repeats the first rim point to close the fan.
        fx_SinCosNearest(static_cast<u32>(i - 1) << 26, &s, &c);
        // The sine and cosine have 22 fractional bits, so 4194304 is 1.0.
        xs[i] = static_cast<f32>(cx) + static_cast<f32>(static_cast<i64>(c) * rx) / 4194304.0f;
        ys[i] = static_cast<f32>(cy) + static_cast<f32>(static_cast<i64>(s) * ry) / 4194304.0f;
    }
    for (i32 i = 0; i < 66; ++i) {
        fan[i].x = xs[i], fan[i].y = ys[i], fan[i].z = 0.5f, fan[i].rhw = 1.0f;
        fan[i].diffuse = n.colour1;
        fan[i].tu0 = (xs[i] + 0.5f) * su * k + ou;
        fan[i].tv0 = (ys[i] + 0.5f) * k + ov;
    }
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(4), NO_DEPTH);
    Ghw.DrawPrimitive(6, fan, 66);
    const u32 mode = player_State.visionMode;
    ou = static_cast<f32>(fx_Random() & 0xFFFF) / 65536.0f;
    if (mode == 2) {
        // The mask leaves sixteenths of the texture, two of its 32 rows, so bright and dark scan
        // lines keep their places from call to call. From 1024 on, the extra 1/128 turns (y + 0.5)
        // / 64 into (y + 1) / 64, which puts even pixel rows on a texel's centre.
        ov = static_cast<f32>(fx_Random() & 0xF000) / 65536.0f + (w >= 1024 ? 1.0f / 128.0f : 0.0f);
        su = static_cast<f32>(0x2000 + (fx_Random() & 0x3FF)) / 65536.0f;
        sv = 1.0f;
        // Up to 1/32 of the texture per pixel row either way, which slants the scan-line pass
        // differently on each call.
        skew = static_cast<f32>((fx_Random() & 0xFFF) - 0x800) / 65536.0f;
    } else {
        // Other modes hold the second texture still and magnify it ten times.
        su = sv = 0.1f;
        ou = ov = skew = 0.0f;
    }
    for (i32 i = 0; i < 66; ++i) {
        fan[i].diffuse = n.colour2;
        fan[i].tu0 = (xs[i] + 0.5f) * su * k + skew * ys[i] + ou;
        fan[i].tv0 = (ys[i] + 0.5f) * sv * k + ov;
    }
    Ghw.ApplyMaterial(n.material[mode == 2 ? 0 : 1], NO_DEPTH);
    Ghw.DrawPrimitive(6, fan, 66);
    if (!rim) return;
    const f32 d = static_cast<f32>(w) / 128.0f;
    for (i32 band = 0; band < 2; ++band) {
        GhwVertex s[130] = {};
        for (i32 i = 0; i <= 64; ++i) {
            i32 sn, cs;
            fx_SinCosNearest(static_cast<u32>(i) << 26, &sn, &cs);
            const f32 c = static_cast<f32>(cs) / 4194304.0f, si = static_cast<f32>(sn) / 4194304.0f;
            // Band 0 reaches d pixels inside the disc's edge and band 1 d pixels outside, 5 pixels
            // at a width of 640. p is clear and q, on the edge itself, opaque black, so the rim
            // fades both ways.
            const f32 a = band ? static_cast<f32>(rx) + d : static_cast<f32>(rx) - d;
            const f32 b = band ? static_cast<f32>(ry) + d : static_cast<f32>(ry) - d;
            GhwVertex& p = s[2 * i];
            GhwVertex& q = s[2 * i + 1];
            p.x = cx + c * a, p.y = cy + si * b, p.z = band ? 0.99f : 0.5f, p.rhw = 1.0f, p.diffuse = 0;
            q.x = cx + c * rx, q.y = cy + si * ry, q.z = 0.99f, q.rhw = 1.0f, q.diffuse = 0xFF000000u;
        }
        Ghw.ApplyMaterial(Ghw.GetStockMaterial(2), NO_DEPTH);
        Ghw.DrawPrimitive(5, s, 130);
    }
}

void scene_DrawNightVisionView() {
    const i32 w = scene_ScreenWidth(), h = scene_ScreenHeight();
    // At 640 by 480 both radii are 232, a circle; at 1920 by 1080 they are 696 and 522, so the
    // disc follows the screen's shape.
    scene_DrawNightVision(w / 2, h / 2, 232 * w / 640, 232 * h / 480, 1);
}

// The two integers are ignored: the area comes from the current viewport.
void scene_TintViewport(i32, i32, u32 colour) {
    if (!Ghw_Layer.initialised) return;
    i32 r[4];
    Ghw.GetViewportRect(r);
    scene_TintRect(r[0], r[1], r[2], r[3], colour);
}

void scene_FlashScreen(Canvas2D*, i32 a, i32 b, u32 colour) { scene_TintViewport(a, b, colour); }

void scene_TintRect(i32 x0, i32 y0, i32 x1, i32 y1, u32 colour) {
    if (!Ghw_Layer.initialised) return;
    const f32 xy[8] = {static_cast<f32>(x0), static_cast<f32>(y0), static_cast<f32>(x1), static_cast<f32>(y0),
                       static_cast<f32>(x0), static_cast<f32>(y1), static_cast<f32>(x1), static_cast<f32>(y1)};
    strip(xy, colour);
}

// The outputs stay unwritten when the answer is false.
bool scene_ProjectMarker(const i32* position, i32* x, i32* y, i32* ppu) {
    const ViewRecord& v = r3d_CurrentView;
    i32 p[3];
    fxmat_TransformPoint(&v.matrix, position, p);
    if (p[0] < FRUSTUM_NEAR) return false;
    // focal / depth in 16.16, by way of the reciprocal. A depth of 10 units and a focal length of
    // 500 give 6553 * 500 = 3276500, just under 50.0, so the scale handed back is 49 whole pixels
    // per unit.
    const i64 s = (((static_cast<i64>(1) << 32) / p[0]) * (static_cast<i64>(v.focal) << 16)) >> 16;
    *x = static_cast<i32>((static_cast<i64>(v.centreFix[0]) - ((static_cast<i64>(p[1]) * s) >> 16)) >> 16);
    *y = static_cast<i32>((static_cast<i64>(v.centreFix[1]) - ((static_cast<i64>(p[2]) * s) >> 16)) >> 16);
    *ppu = static_cast<i32>(s >> 16);
    return true;
}

void scene_DrawWaypoints() {
    if (!Ghw_Layer.initialised) return;
    for (const dcb& w : mission_UserWaypoints) {
        // Shown while it exists, its display word is set and it has a name.
        if (!w.typeIndex || !w.shadowWord || !w.name[0]) continue;
        const i32 pos[3] = {w.place.x, w.place.y, w.place.z};
        i32 x, y, h;
        if (!scene_ProjectMarker(pos, &x, &y, &h)) continue;
        // The name may fill its field with no terminator, so it is copied with room for one.
        char name[sizeof w.name + 1];
        memcpy(name, w.name, sizeof w.name);
        name[sizeof w.name] = 0;
        // h is the pixels per world unit, so the post is one unit tall at the waypoint's distance,
        // and the name sits 15 pixels over it.
        draw2d_Line(&main_Canvas, x, y, 0, x, y - h, 0, WAYPOINT_COLOUR);
        draw2d_TextScreen(&main_Canvas, x, y - h - 15, 0, name, &gameloop_Fonts[0], WAYPOINT_COLOUR, 2);
    }
}

void scene_DrawTeamTags() {
    if (!(gameloop_ServerOptions & 0x400)) overlay_DrawTeamTags();
}

void scene_DrawObjectLabel(const dcb* o, i32 height) {
    if (!o || !o->state || !o->name[0] || height <= 0x8000) return;
    const i32 mode = static_cast<i32>(gameloop_WorldMarkers);
    if (mode != 1 && mode != 2) return;
    const i32 pos[3] = {o->place.x, o->place.y, o->place.z};
    i32 x, y, h;
    if (!scene_ProjectMarker(pos, &x, &y, &h)) return;
    // The height is in pixels and the 25 in canvas units, so the first is taken off before the
    // conversion and the second after it.
    y -= height >> 16;
    draw2d_FromScreen(&main_Canvas, &x, &y);
    y -= 25;
    char text[sizeof o->name + 1];
    if (mode == 1) {
        memcpy(text, o->name, sizeof o->name);
        text[sizeof o->name] = 0;
    } else {
        text[0] = 4, text[1] = 0;
    }
    draw2d_Text(&main_Canvas, x, y, 0, text, &gameloop_Fonts[0], SCENE_TAG_COLOUR, DRAW2D_ALIGN_CENTRE);
}
