// Terrain maps, textures, materials and the ground colour queries.
#include "terrain/polytrn_maps.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "ghw/ghw.h"
#include "ghw/gmaterial.h"
#include "render/tex.h"
#include "shell/main.h"
#include "terrain/env.h"
#include "terrain/lod.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tilecache.h"
#include "terrain/tilestrip.h"

// Turns the mission's colour, depth and detail images into device textures and materials, and
// keeps two colour maps in memory that answer the ground colour queries. polytrn_LoadMaps drives
// the work: it reads the device switches, loads the images, splits the colour map into quadrants,
// builds the memory maps and then the materials. The results share polytrn_Maps, and textures have
// to be there before the materials made from them. Device objects and memory maps are freed by
// separate calls, so the queries go on working after the textures are released.
PolytrnMaps polytrn_Maps;

namespace {

constexpr u32 QUADRANT_TEXTURE_FLAGS = 0x100001;
constexpr u32 DEPTHSPIN_FLAGS = 0x140000;
constexpr u32 CLIP_FLAGS = 0x140003;

void* allocate(u32 bytes, const char* tag) { return mem_GetMemGroupEx(bytes, 16, 0, tag, POLYTRN_GROUP); }

// Scales the colour channels by alpha / 256 and keeps alpha. The divisor is 256, not 255, so even
// opaque white loses a step: 255 * 255 >> 8 is 254, and 0xFFFFFFFF becomes 0xFFFEFEFE.
u32 premultiply(u32 c) {
    u32 a = c >> 24;
    u32 r = ((c >> 16) & 255) * a >> 8, g = ((c >> 8) & 255) * a >> 8, b = (c & 255) * a >> 8;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The device's switches: vertex streams, pixel shaders, the texture-operation word.
void readCaps() {
    PolytrnMaps& m = polytrn_Maps;
    GhwCaps caps;
    // Without a device the cleared record leaves all three switches at 0, so later steps take the
    // branches for a device without vertex streams.
    memset(&caps, 0, sizeof caps);
    if (Ghw_Layer.initialised) Ghw.GetCaps(&caps);
    m.vertexStreams = caps.words[GHWCAPS_STREAMS] != 0;
    m.pixelShaders = caps.words[GHWCAPS_PIXEL_SHADERS] != 0;
    m.halfTint = caps.words[GHWCAPS_TEXOP_DISABLE] != 0;
}

void makeQuadrants(const u32* pixels, i32 width) {
    PolytrnMaps& m = polytrn_Maps;
    if (!Ghw_Layer.initialised) return;
    const i32 half = width / 2;
    // Holds the quadrants back to back, quadrant q starting at q * half * half: with a width of
    // 1024, quadrant 1 starts at pixel 262144. If the memory cannot be had, no quadrant texture is
    // made and makeMaterials passes over the null slots.
    u32* split = static_cast<u32*>(allocate(static_cast<u32>(width * width) * 4, "PolyTrn Quadrants"));
    if (!split) {
        main_RecordError(MAIN_ERROR_MEMORY, "Polytrn", "colorquad");
        return;
    }
    polytrn_SplitQuadrants(pixels, split, width);
    for (i32 q = 0; q < 4; q++) {
        char name[16];
        snprintf(name, sizeof name, "Colormap%d", q);
        m.colour[q] = Ghw.CreateTextureFromPixels(name, split + q * half * half, static_cast<u32>(half),
                                                  static_cast<u32>(half), 0, QUADRANT_TEXTURE_FLAGS);
    }
    mem_FreeMem(split);
}

// "PolyTrnTemp": the template of the tile-pass materials.
GTexture* makeTemp() {
    static u32 pixels[128 * 128];
    for (i32 y = 0; y < 128; y++)
        for (i32 x = 0; x < 128; x++) pixels[y * 128 + x] = ((x ^ y) & 1) ? 0xFFFF40C0 : 0xFFFFC040;
    return Ghw.CreateTextureFromPixels("PolyTrnTemp", pixels, 128, 128, 0, 0);
}

// The two programs differ only in words 1 to 3: the memset leaves them 0 for the first, and second
// fills them. A change to the other words reaches both the base and the detail pass.
void stageProgram(GStageProgram* p, bool second) {
    memset(p, 0, sizeof *p);
    u32* w = p->words;
    w[0] = 3;
    w[8] = 2, w[10] = 2, w[11] = 0, w[4] = 2, w[6] = 2, w[7] = 0;
    w[17] = 5, w[19] = 2, w[20] = 1, w[13] = 2, w[15] = 1, w[16] = 1;
    w[26] = 4, w[28] = 1, w[29] = 33, w[22] = 1, w[24] = 1, w[25] = 1;
    if (second) {
        w[3] = 1;
        w[1] = 2;
        w[2] = 2;
    }
}

void makeMaterials() {
    PolytrnMaps& m = polytrn_Maps;
    if (!Ghw_Layer.initialised) return;
    const u32 stage0 = m.vertexStreams ? 0x20650 : 0x20620;
    for (i32 q = 0; q < 4; q++) {
        if (!m.colour[q]) continue;
        m.colourDetail[q] = Ghw.CreateMaterial2(m.colour[q], m.detail, stage0, 0);
        m.colourSingle[q] = Ghw.CreateMaterial(m.colour[q], stage0);
    }
    if (m.colour[0] && m.clip) m.clipMaterial = Ghw.CreateMaterial2(m.colour[0], m.clip, 0x1060660, 0);
    m.plain = Ghw.CreateMaterial(nullptr, 0x100);
    if (m.depthSpin) {
        m.depthMaterial[0] = Ghw.CreateMaterial(m.depthSpin, 0x40230);
        m.depthMaterial[1] = Ghw.CreateMaterial(m.depthSpin, 0x40232);
    }
}

void makeTileMaterials() {
    PolytrnMaps& m = polytrn_Maps;
    if (!Ghw_Layer.initialised) return;
    m.temp = makeTemp();
    if (!m.temp) return;
    // pass1 and pass2 are made only on this branch; without vertex streams they stay null.
    if (m.vertexStreams) {
        m.base = Ghw.CreateMaterial2(m.temp, m.detail, 0x1022620, 0);
        m.firstPass = Ghw.CreateMaterial(m.temp, 0x1000620);
        m.pass1 = m.pixelShaders ? Ghw.CreateMaterial(m.temp, 0x1000628)
                                 : Ghw.CreateMaterial2(m.temp, m.detail, 0x1000628, 0);
        m.pass2 = Ghw.CreateMaterial2(m.temp, m.detail, 0x1022622, 0);
        // The base and detail passes with their own stage programs.
        GStageProgram program;
        stageProgram(&program, false);
        GMaterial* base = Ghw_CreateMaterialStages2(m.temp, m.detail, &program, 0x1020000);
        stageProgram(&program, true);
        GMaterial* pass2 = Ghw_CreateMaterialStages2(m.temp, m.detail, &program, 0x1020002);
        // A stage-program material takes over only if it could be made; otherwise the one created
        // above stays in use. The replaced material is released before its pointer is overwritten.
        if (base) {
            if (m.base) Ghw.ReleaseMaterial(m.base);
            m.base = base;
        }
        if (pass2) {
            if (m.pass2) Ghw.ReleaseMaterial(m.pass2);
            m.pass2 = pass2;
        }
    } else {
        m.base = Ghw.CreateMaterial(m.temp, 0x1020620);
        m.firstPass = Ghw.CreateMaterial(m.temp, 0x1020620);
    }
    m.shadow = Ghw.CreateMaterial(m.temp, 0x1000626);
}

// Clears the caller's pointer even when no device is there, so a second release finds null and
// does nothing.
void release(GMaterial*& mat) {
    if (mat && Ghw_Layer.initialised) Ghw.ReleaseMaterial(mat);
    mat = nullptr;
}

void release(GTexture*& tex) {
    if (tex && Ghw_Layer.initialised) Ghw.ReleaseTexture(tex);
    tex = nullptr;
}

// Whether the colour map is the one kind of image the maps are made from: 1024 x 1024
// pixels of 32 bits (a smaller one would be read past its end).
bool colourMapShape(const char* name, const Image32& img) {
    // The pixel depth comes from the file itself: byte 16 of the 18-byte TGA header is the bits
    // per pixel. A file shorter than the header is refused.
    u8 head[18];
    if (file_RawLoadBlockEx(name, head, 0, sizeof head) != static_cast<i32>(sizeof head)) return false;
    return head[16] == 32 && img.width == POLYTRN_COLOUR_SIDE && img.height == POLYTRN_COLOUR_SIDE;
}

}  // namespace

void polytrn_SplitQuadrants(const u32* source, u32* destination, i32 size) {
    // The destination needs room for size * size pixels and must not overlap the source, since
    // rows are copied with memcpy. With size 1024, the first row of quadrant 1 comes from row 512,
    // column 0.
    const i32 half = size / 2;
    const i32 origin[4][2] = {{0, 0}, {half, 0}, {0, half}, {half, half}};  // {row, column}
    u32* out = destination;
    for (const auto& o : origin)
        for (i32 r = 0; r < half; r++) {
            memcpy(out, source + static_cast<size_t>(o[0] + r) * size + o[1], static_cast<size_t>(half) * 4);
            out += half;
        }
}

// Both inputs must hold 1024 x 1024 entries, though depth may be null, which turns the water
// darkening off. The old maps are freed first. If the second allocation fails, the full map stays
// and only the reduced one is missing.
bool polytrn_BuildColourMaps(const u32* image, const u8* depth) {
    PolytrnMaps& m = polytrn_Maps;
    polytrn_FreeColourMaps();
    const i32 side = POLYTRN_COLOUR_SIDE;
    m.colourMap = static_cast<u32*>(allocate(side * side * 4, "PolyTrn colormap"));
    if (!m.colourMap) {
        main_RecordError(MAIN_ERROR_MEMORY, "Polytrn", "colormap");
        return false;
    }
    for (i32 i = 0; i < side * side; i++) m.colourMap[i] = premultiply(image[i]);
    const i32 s2 = POLYTRN_COLOUR2_SIDE;
    m.colourMap2 = static_cast<u32*>(allocate(s2 * s2 * 4, "PolyTrn colormap2"));
    if (!m.colourMap2) {
        main_RecordError(MAIN_ERROR_MEMORY, "Polytrn", "colormipmap");
        return false;
    }
    // Depth bytes are compared in half units: a 16.16 water level of 10.0 (0xA0000) becomes 20, so
    // bytes 0 to 20 count as under water. A negative level darkens nothing.
    const i32 water = env_WaterLevel >> 15;
    for (i32 bi = 0; bi < s2; bi++)
        for (i32 bj = 0; bj < s2; bj++) {
            u32 r = 0, g = 0, b = 0;
            for (i32 dr = 0; dr < 4; dr++)
                for (i32 dc = 0; dc < 4; dc++) {
                    const i32 row = 4 * bi + dr, column = 4 * bj + dc;
                    u32 c = m.colourMap[row * side + column];
                    u32 cr = (c >> 16) & 255, cg = (c >> 8) & 255, cb = c & 255;
                    // Each texel darkened by the depth byte under it.
                    if (depth && static_cast<i32>(depth[row * side + column]) <= water) {
                        // Keeps a quarter of the colour and adds a blue-leaning base: a channel of
                        // 200 becomes 82 in red or green and 98 in blue.
                        cr = cr / 4 + 32;
                        cg = cg / 4 + 32;
                        cb = cb / 4 + 48;
                    }
                    r += cr;
                    g += cg;
                    b += cb;
                }
            // Sixteen texels were summed, so >> 4 gives the average, and at most 16 * 255 >> 4 =
            // 255 stays inside its byte. The top byte is left 0.
            m.colourMap2[bi * s2 + bj] = ((r >> 4) << 16) | ((g >> 4) << 8) | (b >> 4);
        }
    return true;
}

// The pointers are cleared so that a repeated call does nothing and the colour queries return 0.
void polytrn_FreeColourMaps() {
    PolytrnMaps& m = polytrn_Maps;
    if (m.colourMap) mem_FreeMem(m.colourMap);
    if (m.colourMap2) mem_FreeMem(m.colourMap2);
    m.colourMap = m.colourMap2 = nullptr;
}

// The switches are read before anything depends on them. A missing or unfit colour map ends the
// step early: the burn textures and tile strip are not loaded, no materials are made, and the
// memory maps stay as they were.
void polytrn_LoadMaps() {
    PolytrnMaps& m = polytrn_Maps;
    const PolytrnConfig& c = polytrn_Config;
    polytrn_FreeMapTextures();
    readCaps();
    // 1: the depth bytes again.
    u8* depth = static_cast<u8*>(allocate(POLYTRN_DEPTH_BYTES, "PolyTrn DepthTemp"));
    if (depth) {
        memset(depth, 0, POLYTRN_DEPTH_BYTES);
        if (c.depthMap[0] && file_ExistsEx(c.depthMap)) file_RawLoadWholeEx(c.depthMap, depth, POLYTRN_DEPTH_BYTES);
    }
    // Runs only at the end of a full load and also frees the depth bytes; the early returns free
    // them on their own.
    auto finish = [&]() {
        polytrn_LoadBurnTextures();
        tilestrip_LoadTexture(c.tileStrip);
        tilestrip_LoadSurfaces(c.tileStripData);
        if (depth) mem_FreeMem(depth);
    };
    // 2: the detail texture and its bump map.
    if (Ghw_Layer.initialised && c.detailMap[0]) {
        m.detail = m.halfTint ? tex_LoadCached(c.detailMap, 0, 0) : tex_LoadBrightened(c.detailMap, 0, 0);
        m.detailBump = tex_LoadBump(c.detailMap, 0, 0, 0.0625f);
    }
    // 3: the colour map.
    if (!c.colorMap[0] || !file_ExistsEx(c.colorMap)) {
        main_RecordError(MAIN_ERROR_NO_FILE, "Polytrn", "colormap");
        if (depth) mem_FreeMem(depth);
        return;
    }
    Image32 img;
    // Cleared before loading because the failure path frees the image even when the load did not
    // succeed.
    img_ClearImage32(&img);
    if (img_LoadTgaEx(&img, c.colorMap) != IMG_OK || !colourMapShape(c.colorMap, img)) {
        img_FreeImage32(&img);
        main_RecordError(MAIN_ERROR_MEMORY, "Polytrn", "colortga");
        if (depth) mem_FreeMem(depth);
        return;
    }
    // 4 to 6: the quadrant textures (from the image with vertex streams, else from the
    // premultiplied map) and the two memory maps.
    if (m.vertexStreams) makeQuadrants(img.pixels, img.width);
    if (!polytrn_BuildColourMaps(img.pixels, depth)) {
        img_FreeImage32(&img);
        if (depth) mem_FreeMem(depth);
        return;
    }
    if (!m.vertexStreams) makeQuadrants(m.colourMap, img.width);
    img_FreeImage32(&img);
    // 7: depthspin, the clip texture, the materials, the level values, the template.
    if (Ghw_Layer.initialised) {
        static u32 spin[256 * 256];
        auto d = [depth](i32 row, i32 column) -> u32 { return depth ? depth[(row & 1023) * 1024 + (column & 1023)] : 0; };
        for (i32 i = 0; i < 256; i++)
            for (i32 j = 0; j < 256; j++) {
                // Averages four samples two texels apart in each 4 x 4 block and puts the result
                // in alpha over white. Bytes 10, 20, 30 and 40 give 25, so the texel is
                // 0x19FFFFFF. Without depth bytes alpha is 0.
                u32 a = (d(4 * i, 4 * j) + d(4 * i, 4 * j + 2) + d(4 * i + 2, 4 * j) + d(4 * i + 2, 4 * j + 2)) / 4;
                spin[i * 256 + j] = (a << 24) | 0xFFFFFF;
            }
        m.depthSpin = Ghw.CreateTextureFromPixels("depthspin", spin, 256, 256, 0, DEPTHSPIN_FLAGS);
        u32 clip[16];
        // Every row is the same: two transparent white texels, then two opaque ones.
        for (i32 i = 0; i < 16; i++) clip[i] = (i & 3) < 2 ? 0x00FFFFFF : 0xFFFFFFFF;
        m.clip = Ghw.CreateTextureFromPixels("PolyTrnClip", clip, 4, 4, 0, CLIP_FLAGS);
        makeMaterials();
    }
    for (i32 l = 0; l < 7; l++) {
        // Borrowed from the first quadrant, not owned: polytrn_FreeMapTextures only clears these
        // pointers, as releasing them would release the same material again.
        m.levelMaterial[l] = m.colourDetail[0];
        for (f32& v : m.levelColour[l]) v = 1.0f;
        m.levelScale[l] = 1.0f;
        lod_SetLevelScale(lod_GetLevel(l), 1.0f);
    }
    makeTileMaterials();
    // 8.
    finish();
}

// Materials go before the textures they were made from.
void polytrn_FreeMapTextures() {
    PolytrnMaps& m = polytrn_Maps;
    for (i32 q = 0; q < 4; q++) {
        release(m.colourDetail[q]);
        release(m.colourSingle[q]);
    }
    release(m.clipMaterial);
    release(m.plain);
    release(m.depthMaterial[0]);
    release(m.depthMaterial[1]);
    release(m.base);
    release(m.firstPass);
    release(m.pass1);
    release(m.pass2);
    release(m.shadow);
    for (GMaterial*& l : m.levelMaterial) l = nullptr;
    for (GTexture*& t : m.colour) release(t);
    release(m.depthSpin);
    release(m.clip);
    release(m.temp);
    // The texture cache finds its textures by name: releasing them is safe.
    release(m.detail);
    release(m.detailBump);
}

u32 polytrn_GetColorTexel(i32 x, i32 y) {
    const u32* map = polytrn_Maps.colourMap;
    if (!map) return 0;
    // One texel covers one unit and the map repeats every 1024. Rows run against y: y = -3.0 reads
    // row 3 and y = 1.0 reads row 1023. Negating as unsigned avoids overflow at the lowest i32.
    i32 row = static_cast<i32>((0u - static_cast<u32>(y)) >> 16) & 1023, column = (x >> 16) & 1023;
    return map[row * 1024 + column];
}

u32 polytrn_GetTintedColorTexel(i32 x, i32 y) {
    u32 c = polytrn_GetColorTexel(x, y), t = env_Settings.terrainRgb;
    // The divisor 256 makes a tint byte of 128 an exact half (200 becomes 100), while 255 still
    // darkens slightly. Alpha is not tinted.
    u32 r = ((c >> 16) & 255) * ((t >> 16) & 255) / 256, g = ((c >> 8) & 255) * ((t >> 8) & 255) / 256,
        b = (c & 255) * (t & 255) / 256;
    return (c & 0xFF000000) | (r << 16) | (g << 8) | b;
}

u32 polytrn_GetGroundColor(i32 x, i32 y) {
    const u32* map = polytrn_Maps.colourMap2;
    if (!map) return 0;
    i32 X = x, Y = static_cast<i32>(0u - static_cast<u32>(y));
    i32 rowBase = 0, columnBase = 0;
    // The sector supplies the offset into the map; a position without one has no ground colour and
    // returns 0.
    if (!polytrn_SectorAt(X, Y, &rowBase, &columnBase)) return 0;
    // Steps of two units give 0 to 511 within a sector, and >> 2 turns them into reduced texels of
    // 8 units. Y = 100.0 with a row base of 512 gives 50 + 512 = 562, so row 140.
    i32 row = ((Y >> 17) & 511) + rowBase, column = ((X >> 17) & 511) + columnBase;
    return map[(row >> 2) * 256 + (column >> 2)];
}

u32 polytrn_GetGroundColorSmooth(i32 x, i32 y) {
    const u32* map = polytrn_Maps.colourMap2;
    if (!map) return 0;
    // Moving back by 4.0, half a reduced texel, makes the blend run between texel centres. For x =
    // 10.0, X is 6.0: column 0 with fx = 192, so column 1 gets three quarters of the weight.
    i32 X = static_cast<i32>(static_cast<u32>(x) - 0x40000u);
    i32 Y = static_cast<i32>(0u - static_cast<u32>(y) - 0x40000u);
    i32 rowBase = 0, columnBase = 0;
    if (!polytrn_SectorAt(X, Y, &rowBase, &columnBase)) return 0;
    i32 row = (((Y >> 17) & 511) + rowBase) >> 2, column = (((X >> 17) & 511) + columnBase) >> 2;
    i32 fx = (X >> 11) & 255, fy = (Y >> 11) & 255;
    // The neighbour wraps from 255 to 0 at the map's edge; it is taken from the map directly,
    // without a sector lookup of its own.
    i32 row1 = (row + 1) & 255, column1 = (column + 1) & 255;
    u32 c00 = map[row * 256 + column], c01 = map[row * 256 + column1], c10 = map[row1 * 256 + column],
        c11 = map[row1 * 256 + column1];
    u32 out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        i64 a = (c00 >> sh) & 255, b = (c01 >> sh) & 255, c = (c10 >> sh) & 255, d = (c11 >> sh) & 255;
        // The four weights add up to 65536, so >> 16 restores the byte range. The loop covers only
        // three channels, and the top byte of the result is 0.
        i64 v = (a * (256 - fx) * (256 - fy) + b * fx * (256 - fy) + c * (256 - fx) * fy + d * fx * fy) >> 16;
        out |= static_cast<u32>(v & 255) << sh;
    }
    return out;
}
