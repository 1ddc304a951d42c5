// Terrain map view for the HUD.
#include "terrain/mapview.h"

#include <cmath>
#include <cstring>

#include "ghw/gclip.h"
#include "ghw/ghw.h"
#include "platform/d3d8/d3d8.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_maps.h"

// Projects 16.16 world positions onto a turned, zoomed screen rectangle and draws the terrain
// sectors around its centre. mapview_Setup stores the projection in mapview_View, which the point
// and length conversions read, so it has to run before them. polytrn_DrawMapView runs it itself
// and leaves the result in place for later callers. Each sector becomes a quad that is projected,
// clipped as two triangles and drawn in up to three passes.
MapView mapview_View;

void mapview_Setup(const i32* c, const f32* rect, f32 zoom, i32 heading) {
    MapView& v = mapview_View;
    v.centre[0] = c[0];
    v.centre[1] = c[1];
    v.height = c[2];
    v.screen[0] = static_cast<i32>((rect[0] + rect[2]) * 0.5f);
    v.screen[1] = static_cast<i32>((rect[1] + rect[3]) * 0.5f);
    // The zoom is a divisor in both conversions, so zero or a negative value becomes 1.
    v.zoom = zoom > 0.0f ? zoom : 1.0f;
    // A full turn is 2^32, so 0x40000000 is a quarter turn; the unsigned subtraction wraps instead
    // of overflowing. The signed shift leaves 65536 steps a turn: heading 0 gives -16384, about
    // -1.571 radians, and 0x40000000 gives 0.
    i32 a = static_cast<i32>(static_cast<u32>(heading) - 0x40000000u) >> 16;
    f32 angle = static_cast<f32>(a) * 9.58738e-5f;
    v.sine = std::sin(angle);
    v.cosine = std::cos(angle);
}

void mapview_WorldToScreen(f32* out, const i32* w) {
    const MapView& v = mapview_View;
    // The difference is taken in 64 bits because two far apart 32-bit positions can overflow. At
    // zoom 2 and angle 0, a point 100 units along x lands 50 pixels right of the middle; y is
    // negated because screen rows grow downwards.
    f32 u = static_cast<f32>(static_cast<i64>(w[0]) - v.centre[0]) / v.zoom / 65536.0f;
    f32 t = -static_cast<f32>(static_cast<i64>(w[1]) - v.centre[1]) / v.zoom / 65536.0f;
    out[0] = v.cosine * u - v.sine * t + static_cast<f32>(v.screen[0]);
    out[1] = v.cosine * t + v.sine * u + static_cast<f32>(v.screen[1]);
    out[2] = 0.0f;
}

f32 mapview_ScaleLength(i32 length) { return static_cast<f32>(length) / mapview_View.zoom / 65536.0f; }

void mapview_HeightReferences(i32 z, i32* low, i32* high) {
    // A height of 100 units is 6553600, so h is 200 and the references are 184 and 195. At height
    // 0 both are held to 1.
    i32 h = z >> 15;
    auto hold = [](i32 v) { return v < 1 ? 1 : v > 254 ? 254 : v; };
    *low = hold(h - 16);
    *high = hold(h - 5);
}

void polytrn_DrawMapView(const i32* c, const f32* rect, f32 zoom, i32 heading, i32 flag) {
    if (!Ghw_Layer.initialised || !c || !rect) return;
    const PolytrnMaps& maps = polytrn_Maps;
    mapview_Setup(c, rect, zoom, heading);
    const f32 w = rect[2] - rect[0], h = rect[3] - rect[1];
    // The reach is 0.8 of the diagonal, more than the half needed to cover the corners at any
    // heading: a 300 x 400 rectangle at zoom 1 reaches 400 units, its corners 250.
    const i64 r = static_cast<i64>(std::sqrt(w * w + h * h) * 0.8f * mapview_View.zoom * 65536.0f);
    i32 low = 1, high = 1;
    mapview_HeightReferences(c[2], &low, &high);
    const u32 apply = flag ? 0x500000 : 0x700000;
    gclip_SetRect(rect);
    // Sectors by world x (columns) and by map row (Y = -y), 1024 units each.
    const i64 x0 = (static_cast<i64>(c[0]) - r) >> 26, x1 = (static_cast<i64>(c[0]) + r) >> 26;
    const i64 Y = -static_cast<i64>(c[1]);
    const i64 y0 = (Y - r) >> 26, y1 = (Y + r) >> 26;
    for (i64 sy = y0; sy <= y1; sy++)
        for (i64 sx = x0; sx <= x1; sx++) {
            i32 rowBase = 0, columnBase = 0;
            const i32 X = static_cast<i32>(sx << 26), Yr = static_cast<i32>(sy << 26);
            i32 entry = polytrn_SectorAt(X, Yr, &rowBase, &columnBase);
            const bool ground = entry >= 1 && entry <= 4;
            // A sector without ground is still drawn, with quadrant 0's material and all texture
            // coordinates at 0.
            const i32 q = ground ? entry - 1 : 0;
            // Corners: north-west, north-east, south-east, south-west.
            const i64 cx[4] = {sx << 26, (sx + 1) << 26, (sx + 1) << 26, sx << 26};
            const i64 cy[4] = {-(sy << 26), -(sy << 26), -((sy + 1) << 26), -((sy + 1) << 26)};
            const f32 cu[4] = {0.0f, 1.0f, 1.0f, 0.0f}, cv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            GhwVertex verts[4 + 16];
            for (int k = 0; k < 4; k++) {
                i32 p[3] = {static_cast<i32>(cx[k]), static_cast<i32>(cy[k]), 0};
                f32 s[3];
                mapview_WorldToScreen(s, p);
                GhwVertex& v = verts[k];
                memset(&v, 0, sizeof v);
                v.x = s[0];
                v.y = s[1];
                v.z = 0.5f;
                v.rhw = 1.0f;
                v.specular = 0xFF000000;  // no fog on the map
                v.tu0 = ground ? cu[k] : 0.0f;
                v.tv0 = ground ? cv[k] : 0.0f;
            }
            const u16 tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& t : tris) {
                i32 count = 4;
                u16 idx[8];
                // The count restarts at 4 for each triangle, so both can use the spare entries
                // behind the corners. Four edges can turn a triangle into at most seven corners,
                // which fits the arrays of 8.
                int n = gclip_ClipTriangle(verts, &count, t[0], t[1], t[2], idx, 4);
                if (n < 3) continue;
                GhwVertex fan[8];
                for (int k = 0; k < n; k++) fan[k] = verts[idx[k]];
                // The darkened map, then the two bands adding their colour over it.
                struct PassDef {
                    GMaterial* material;
                    i32 alphaRef;
                    u32 colour;
                    bool depth;
                } passes[3] = {{maps.colourSingle[q], 0, 0xFF2F2F2F, false},
                               {maps.depthMaterial[1], -high, 0xFF006F00, true},
                               {maps.depthMaterial[1], low, 0xFF6F0000, true}};
                for (const PassDef& p : passes) {
                    if (!p.material) continue;
                    GhwVertex drawn[8];
                    for (int k = 0; k < n; k++) {
                        // Each pass starts from the untouched fan, otherwise the second band would
                        // halve coordinates already halved by the first.
                        drawn[k] = fan[k];
                        drawn[k].diffuse = p.colour;
                        // The sector's own quadrant of the depth texture, from the
                        // clipped colour coordinates.
                        if (p.depth && ground) {
                            // With a columnBase of 512, a sector coordinate of 0.5 becomes 0.5 +
                            // 0.25 = 0.75.
                            drawn[k].tu0 = static_cast<f32>(columnBase) / 1024.0f + 0.5f * fan[k].tu0;
                            drawn[k].tv0 = static_cast<f32>(rowBase) / 1024.0f + 0.5f * fan[k].tv0;
                        }
                    }
                    Ghw.ApplyMaterial(p.material, apply);
                    if (p.depth) Ghw.SetAlphaRef(p.alphaRef);
                    Ghw.DrawPrimitive(D3DPT_TRIANGLEFAN, drawn, static_cast<u32>(n));
                }
            }
        }
}
