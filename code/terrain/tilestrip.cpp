// Tile strip atlas, surface table and cell drawing.
#include "terrain/tilestrip.h"

#include <cstdio>
#include <cstring>

#include "core/def.h"
#include "core/file.h"
#include "core/img.h"
#include "core/util.h"
#include "ghw/ghw.h"

// Loads a TGA atlas of decal cells and works out its cell and texel measures, reads a 256-entry
// table of surface numbers from a definition file, and draws a cell as a screen-space quad.
// tilestrip_Atlas is the shared state: loading first resets it to the values here and a failed
// load leaves them, with one cell per row so that it can still be divided by. tilestrip_CellCoords
// takes its half-texel shift from that state, so the shift is 0 without an atlas.
TileStrip tilestrip_Atlas = {nullptr, nullptr, 0, 0, 1, 0, 1.0f, 0.0f, 0.0f, 0.0f};
u8 tilestrip_Surfaces[256];

// A name's position is the number stored in tilestrip_Surfaces, so the order matters: TSD_SNOW is
// 3.
const char* const tilestrip_SurfaceNames[TILESTRIP_SURFACES] = {
    "TSD_NULL",  "TSD_DIRT",  "TSD_GRASS", "TSD_SNOW",      "TSD_CEMENT", "TSD_SAND",   "TSD_PACKEDDIRT",
    "TSD_UNDERWATER", "TSD_RAILROAD", "TSD_MUD", "TSD_ICE", "TSD_QUICKSAND", "TSD_STONE", "TSD_WOOD",
    "TSD_METAL", "TSD_GLASS", "TSD_CLOTH", "TSD_FOLIAGE", "TSD_HMETAL", "TSD_FLESH",
};

namespace {

constexpr u32 ATLAS_TEXTURE_FLAGS = 0x100003;
constexpr u32 ATLAS_MATERIAL_FLAGS = 1585;

// Takes one line of the file: the key INDEX_12 with the name TSD_SNOW sets entry 12 to 3. A key
// shorter than the prefix fails at its terminator, so nothing past its end is read.
i32 surfaceLine(DefTokens* t, i32) {
    if (!t || t->count < 2) return 0;
    const char* key = t->token[1];
    static const char prefix[] = "INDEX_";
    for (int i = 0; i < 6; i++)
        if (util_LowerAscii(static_cast<u8>(key[i])) != util_LowerAscii(prefix[i])) return 0;
    // The number after the prefix; one past 255 (however long) is ignored.
    const char* p = key + 6;
    i32 n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p++ - '0');
        if (n > 255) return 0;
    }
    tilestrip_Surfaces[n] = static_cast<u8>(tilestrip_SurfaceIndex(t->token[2]));
    return 0;
}

}  // namespace

i32 tilestrip_SurfaceIndex(const char* name) {
    for (i32 i = 0; i < TILESTRIP_SURFACES; i++)
        if (util_EqualNoCase(name, tilestrip_SurfaceNames[i])) return i;
    return 0;
}

void tilestrip_FreeTexture() {
    TileStrip& a = tilestrip_Atlas;
    if (Ghw_Layer.initialised) {
        // The material goes before the texture it was made from. With the graphics layer down the
        // pointers are only forgotten.
        if (a.material) Ghw.ReleaseMaterial(a.material);
        if (a.texture) Ghw.ReleaseTexture(a.texture);
    }
    a = TileStrip{nullptr, nullptr, 0, 0, 1, 0, 1.0f, 0.0f, 0.0f, 0.0f};
}

void tilestrip_LoadTexture(const char* name) {
    tilestrip_FreeTexture();
    TileStrip& a = tilestrip_Atlas;
    if (!name || !name[0] || !file_ExistsEx(name)) return;
    Image32 img;
    img_ClearImage32(&img);
    if (img_LoadTgaEx(&img, name) != IMG_OK) {
        img_FreeImage32(&img);
        return;
    }
    if (img.width < TILESTRIP_CELL || img.height < TILESTRIP_CELL) {
        // Its cell count would be 0: every cell lookup divides by it.
        char msg[96];
        snprintf(msg, sizeof msg, "Polytrn: tile strip %dx%d is under one 64-pixel cell, no decals", img.width,
                 img.height);
        util_ErrorLog(msg);
        img_FreeImage32(&img);
        return;
    }
    if (Ghw_Layer.initialised) {
        a.texture = Ghw.CreateTextureFromPixels(file_StripPath(name), img.pixels, static_cast<u32>(img.width),
                                                static_cast<u32>(img.height), 0, ATLAS_TEXTURE_FLAGS);
        if (a.texture) a.material = Ghw.CreateMaterial(a.texture, ATLAS_MATERIAL_FLAGS);
    }
    a.width = img.width;
    a.height = img.height;
    // A 512 x 256 atlas has 8 cells a row and 4 a column, so a cell spans 0.125 by 0.25 of the
    // texture. These values are kept with the graphics layer down too.
    a.cellsPerRow = img.width / TILESTRIP_CELL;
    if (a.cellsPerRow == 0) a.cellsPerRow = 1;
    a.cellsPerColumn = img.height / TILESTRIP_CELL;
    a.cellWidth = 1.0f / static_cast<f32>(a.cellsPerRow);
    a.cellHeight = 1.0f / static_cast<f32>(a.cellsPerColumn);
    a.texelWidth = 1.0f / static_cast<f32>(img.width);
    a.texelHeight = 1.0f / static_cast<f32>(img.height);
    img_FreeImage32(&img);
}

void tilestrip_LoadSurfaces(const char* name) {
    memset(tilestrip_Surfaces, 0, sizeof tilestrip_Surfaces);
    if (!name || !name[0] || !file_ExistsEx(name)) return;
    util_LoadDefFile(name, surfaceLine, 0);
}

void tilestrip_CellCoords(const f32* r, u32 orientation, f32 uv[4][2]) {
    f32 ua = r[0], va = r[1], ub = r[2], vb = r[3];
    f32 t[4][2] = {{ua, va}, {ub, va}, {ua, vb}, {ub, vb}};
    auto swap = [](f32& a, f32& b) {
        f32 c = a;
        a = b;
        b = c;
    };
    if (orientation & 1) {
        swap(t[0][0], t[1][0]);
        swap(t[2][0], t[3][0]);
    }
    if (orientation & 2) {
        swap(t[0][1], t[2][1]);
        swap(t[1][1], t[3][1]);
    }
    // The turn works on the result of the mirrors, so the order of the steps matters. Orientation
    // 4 alone gives the vertices (ub, va), (ub, vb), (ua, va), (ua, vb).
    if (orientation & 4) {
        f32 o[4][2];
        memcpy(o, t, sizeof o);
        const int from[4] = {1, 3, 0, 2};
        for (int i = 0; i < 4; i++) {
            t[i][0] = o[from[i]][0];
            t[i][1] = o[from[i]][1];
        }
    }
    const TileStrip& a = tilestrip_Atlas;
    f32 du = 0.5f * a.texelWidth, dv = 0.5f * a.texelHeight;
    // The shift points from the first vertex toward the others: where its u is the larger one, du
    // turns negative. The four vertices then move by the same amount, 0.5 / 512 in u for an atlas
    // 512 pixels wide.
    if (!(t[0][0] <= t[1][0] && t[0][0] <= t[2][0])) du = -du;
    if (!(t[0][1] <= t[2][1] && t[0][1] <= t[1][1])) dv = -dv;
    for (int i = 0; i < 4; i++) {
        uv[i][0] = t[i][0] + du;
        uv[i][1] = t[i][1] + dv;
    }
}

void tilestrip_DrawCell(const f32* texRect, const f32* s, u32 colour, u32 orientation) {
    f32 uv[4][2];
    tilestrip_CellCoords(texRect, orientation, uv);
    // The corner order is that of tilestrip_CellCoords. An rhw of 1 leaves out perspective, and
    // full alpha in the specular colour means no fog.
    const f32 pos[4][2] = {{s[0], s[1]}, {s[2], s[1]}, {s[0], s[3]}, {s[2], s[3]}};
    GhwVertex v[4];
    for (int i = 0; i < 4; i++) {
        v[i] = GhwVertex{pos[i][0], pos[i][1], 0.5f, 1.0f, colour, 0xFF000000, uv[i][0], uv[i][1], 0.0f, 0.0f};
    }
    if (Ghw_Layer.initialised) Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, v, 4);
}
