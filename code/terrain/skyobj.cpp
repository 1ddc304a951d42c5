// Sun, glare, stars and light points.
#include "terrain/skyobj.h"

#include "render/frustum.h"
#include "render/r3dstate.h"

#include <cstring>

#include "core/conv.h"
#include "core/fmat.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "core/img.h"
#include "ghw/ghw.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/r3ddraw.h"
#include "render/render_hooks.h"
#include "shell/gameloop.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/itemdef.h"
#include "world/los.h"
#include "world/rounds_hit.h"

// Places the sun, its glare, the stars and glowing light points relative to the current view and
// draws them as models. skyobj_Load fetches the models and builds the star field, which the draw
// calls then read. Both glares share one scheme: each frame tests a slightly shifted line to the
// sun, keeps the last four results as bits and moves a brightness level towards their count. That
// brightness reaches the models through one shared animation channel, so it has to be written just
// before the draw that uses it.
ModelHeader* skyobj_Sun = nullptr;
ModelHeader* skyobj_Glare = nullptr;
ModelHeader* skyobj_Star = nullptr;
ModelHeader* skyobj_Glow = nullptr;
StarRecord skyobj_Stars[SKYOBJ_STARS];
u32 skyobj_RandomState = SKYOBJ_SEED;
SkyGlare skyobj_SunGlare;
SkyGlare skyobj_WaterGlare;

namespace {

// Glare, stars and glows draw over everything and hide nothing.
constexpr u32 OVER_ALL = 0x300000;

ModelHeader* load(const char* name, u32 flags) {
    if (!name || !name[0]) return nullptr;
    // The flags are set ahead of the load they are meant for and stay set; skyobj_Load puts them
    // back to 0 when it is done.
    model_SetLoadMaterialFlags(flags, 0);
    i32 loaded = 0;
    return model_FindOrLoad(name, &loaded);
}

void sunDirection(i32* d) { r3d_GetDefaultDirection(d); }

// The model's first level with every node at the matrix.
void drawAt(ModelHeader* model, const FloatMatrix& m) {
    if (!model || model->lodCount < 1 || !model->level[0]) return;
    // Every entry gets the same matrix, so the model moves as one piece whichever nodes it uses.
    // The array is static and overwritten by each call.
    static FloatMatrix nodes[R3D_NODE_MATRICES];
    for (FloatMatrix& n : nodes) n = m;
    r3d_DrawObject(model->level[0], nodes);
}

// Identity with the translation of camera + (direction << shift).
FloatMatrix placedToward(const i32* direction, i32 shift, bool mirrored) {
    const ViewRecord& v = r3d_CurrentView;
    i32 p[3];
    for (int k = 0; k < 3; k++) {
        // Widened to 64 bits before shifting. A component of 0x8000 (0.5) with shift 6 becomes
        // 0x200000, 32 units from the camera. Mirroring flips the height only.
        i64 d = static_cast<i64>(direction[k]) << shift;
        if (mirrored && k == 2) d = -d;
        p[k] = static_cast<i32>(v.position[k] + d);
    }
    f32 t[3];
    conv_FixPointToFloat(t, p);
    FloatMatrix m;
    fmat_Translation(&m, t[0], t[1], t[2]);
    return m;
}

// The view's fixed-point rotation (2.22 rows) applied to a 16.16 vector.
void viewRotate(const i32* d, i32* out) {
    const ViewRecord& v = r3d_CurrentView;
    for (int i = 0; i < 3; i++) {
        i64 s = 0;
        for (int j = 0; j < 3; j++) s += static_cast<i64>(v.matrix.m[4 * i + j]) * d[j];
        out[i] = static_cast<i32>(s >> 22);
    }
}

// Clear when the ray is shorter than 1.0 or no object table blocks it.
bool clearRay(const i32* s, const i32* e) {
    RayTest ray;
    if (ray_Build(&ray, s, e)) return true;
    // The player's own object must not block the line from the camera.
    ray.ignore[0] = player_State.object;
    return ray_TestObjectList(dcb_Decorations, dcb_DecorationCount, &ray) &&
           ray_TestObjectList(dcb_Items, dcb_ItemCount, &ray) &&
           ray_TestObjectList(dcb_Organics, dcb_OrganicCount, &ray);
}

i32 clampReg(i64 v) { return static_cast<i32>(v < 0 ? 0 : v > 0x10000 ? 0x10000 : v); }

// The sum is capped before the cast so that it cannot turn negative; vectors longer than about
// 181.0 therefore all measure the same.
i32 lengthOf(const i32* n) {
    i64 s = (static_cast<i64>(n[0]) * n[0] + static_cast<i64>(n[1]) * n[1] + static_cast<i64>(n[2]) * n[2]) >> 16;
    if (s > INT32_MAX) s = INT32_MAX;
    return fx_Sqrt(static_cast<i32>(s)) << 8;
}

}  // namespace

// Mixes the state by rotating and adding, and returns its low 16 bits, 0 to 65535. The xor with 1
// gets a zero state moving again. Star building and star drawing share the one sequence.
i32 skyobj_Random() {
    u32 s = skyobj_RandomState;
    s = (s << 11 | s >> 21);
    s += skyobj_RandomState;
    s = (s << 4 | s >> 28) ^ 1;
    skyobj_RandomState = s;
    return static_cast<i32>(s & 0xFFFF);
}

void skyobj_Normalise(const i32* v, i32* out) {
    // Dropping 8 bits brings offsets of up to 256 units down to about 1.0, below the cap in
    // lengthOf. If the measured length is 0, the shifted vector is returned undivided. Working
    // from a copy lets out be the same array as v.
    const i32 n[3] = {v[0] >> 8, v[1] >> 8, v[2] >> 8};
    const i32 len = lengthOf(n);
    for (int k = 0; k < 3; k++)
        out[k] = len ? static_cast<i32>((static_cast<i64>(n[k]) * (0x100000000LL / len)) >> 16) : n[k];
}

// Fills only empty slots, so skyobj_Forget has to run before models can be fetched again. The star
// field is rebuilt on every call.
void skyobj_Load() {
    const EnvSettings& e = env_Settings;
    if (!skyobj_Sun) skyobj_Sun = load(e.sun3di, 0);
    if (!skyobj_Glare) skyobj_Glare = load(e.glare3di, OVER_ALL);
    if (!skyobj_Star) skyobj_Star = load(e.star3di, OVER_ALL);
    if (!skyobj_Glow) skyobj_Glow = load("upl.3di", OVER_ALL);
    model_SetLoadMaterialFlags(0, 0);
    skyobj_BuildStarField();
}

// Drops the pointers without freeing the models.
void skyobj_Forget() { skyobj_Sun = skyobj_Glare = skyobj_Star = skyobj_Glow = nullptr; }

void skyobj_BuildStarField() {
    for (StarRecord& s : skyobj_Stars) {
        i32 r[6];
        for (i32& v : r) v = skyobj_Random();
        // x and y span -256.0 to just under 256.0. The height starts at 128.0 to 192.0 and loses
        // an eighth of |x| + |y|, at most 64.0, so stars stay at least 64 units above the camera.
        // With r = 49152, 32768, 0 the offset is 128.0, 0, 112.0.
        const i32 x = (r[0] - 32768) * 512, y = (r[1] - 32768) * 512;
        const i32 ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
        const i32 z = ((r[2] + 0x20000) << 6) - ((ax + ay) >> 3);
        s.offset[0] = x;
        s.offset[1] = y;
        s.offset[2] = z;
        s.scale = (r[3] & 0x3FF) + 0x3000;
        // Gives 31, 15, 7 or 3, all runs of low bits, because the value serves as a mask on a
        // random number.
        s.amplitude = 31 >> (r[4] & 3);
        i32 base = r[5] & 0xFF;
        if (base == 0) base = 1;
        // Keeps base plus the largest flicker within 255.
        if (base > 255 - s.amplitude) base = 255 - s.amplitude;
        s.base = base;
        s.brightness = base;
        skyobj_Normalise(s.offset, s.direction);
    }
}

void skyobj_DrawSun() {
    if (!skyobj_Sun) return;
    i32 d[3];
    sunDirection(d);
    drawAt(skyobj_Sun, placedToward(d, 6, false));
}

void skyobj_DrawStars() {
    if (!skyobj_Star) return;
    i32 raw[3], sun[3];
    sunDirection(raw);
    skyobj_Normalise(raw, sun);
    const ViewRecord& v = r3d_CurrentView;
    for (StarRecord& s : skyobj_Stars) {
        const i64 dot = (static_cast<i64>(s.direction[0]) * sun[0] + static_cast<i64>(s.direction[1]) * sun[1] +
                         static_cast<i64>(s.direction[2]) * sun[2]) >> 16;
        // 0xFAE1 is about 0.98 in 16.16. A skipped star neither changes its brightness nor takes a
        // random number.
        if (dot > 0xFAE1) continue;
        Placement p;
        p.x = v.position[0] + s.offset[0];
        p.y = v.position[1] + s.offset[1];
        p.z = v.position[2] + s.offset[2];
        // Taking the view's yaw and pitch turns the star model with the camera.
        p.yaw = v.angles[0];
        p.pitch = v.angles[1];
        p.roll = 0;
        FloatMatrix m;
        fmat_FromPlacementScaled(&m, &p, s.scale);
        FloatMatrix world = *fmat_Multiply(&v.view, &m);
        drawAt(skyobj_Star, world);
        // Each drawn star takes its one value and keeps a brightness the model does not use.
        s.brightness = (s.brightness + s.base + (skyobj_Random() & s.amplitude)) >> 1;
    }
}

i32 skyobj_StepLevel(i32 level, u32 history) {
    // Each set bit among the low four is worth 64, so the target runs from 0 to 256. History 1011
    // in binary aims at 192, and a level of 160 moves to 176. Levels starting at 0 stay multiples
    // of 16 and meet the target exactly.
    const i32 target = 64 * __builtin_popcount(history & 15);
    if (level < target) level += 16;
    else if (level > target) level -= 16;
    return level;
}

void skyobj_DrawGlare() {
    const ViewRecord& v = r3d_CurrentView;
    i32 d[3];
    sunDirection(d);
    const FloatMatrix m = placedToward(d, 6, false);
    SkyGlare& g = skyobj_SunGlare;
    g.counter++;
    // The start cycles through 1.0, 1.5, 2.0 and 2.5 units above the camera, so a partly covered
    // sun passes some of the four tests and gives a middle level.
    i32 s[3] = {v.position[0], v.position[1], v.position[2] + static_cast<i32>(((g.counter & 3) + 2) << 15)};
    i32 e[3];
    for (int k = 0; k < 3; k++) e[k] = static_cast<i32>(v.position[k] + (static_cast<i64>(d[k]) << 10));
    // Ages the results by one frame: a clear line enters at bit 3 and drops out after four frames.
    g.history >>= 1;
    if (polytrn_TestSegment(s, e)) {
        // The object test starts at the camera itself and shifts the far end by 2.0 units instead.
        s[2] = v.position[2];
        e[0] += (g.counter & 1) ? 0x20000 : -0x20000;
        e[2] += (g.counter & 2) ? 0x20000 : -0x20000;
        if (clearRay(s, e)) g.history |= 8;
    }
    g.level = skyobj_StepLevel(g.level, g.history);
    if (g.level && skyobj_Glare) {
        i32 r[3];
        viewRotate(d, r);
        const i64 vx = r[0];
        // The fourth power of the view-direction component, halved, fades the glare quickly off
        // centre: 1.0 gives 0x8000, 0.5 only 0x800. With the sun behind the camera it is 0.
        const i64 f = vx > 0 ? ((((vx * vx) >> 16) * ((vx * vx) >> 16)) >> 16) >> 1 : 0;
        animchan_Values[SKYOBJ_INTENSITY_CHANNEL] = clampReg((g.level * f) >> 8);
        drawAt(skyobj_Glare, m);
    }
}

void skyobj_DrawWaterGlare() {
    const ViewRecord& v = r3d_CurrentView;
    i32 d[3];
    sunDirection(d);
    const i32 mirrored[3] = {d[0], d[1], -d[2]};
    const FloatMatrix m = placedToward(d, 7, true);
    SkyGlare& g = skyobj_WaterGlare;
    g.counter++;
    const i64 water = env_WaterLevel;
    // The camera's height is mirrored in the water: with water at 10.0 and the camera at 30.0 the
    // start is at -10.0, plus the shift of 1.0 to 2.5.
    i64 s[3] = {v.position[0], v.position[1], 2 * water - v.position[2] + (((g.counter & 3) + 2) << 15)};
    i32 e[3];
    for (int k = 0; k < 3; k++) e[k] = static_cast<i32>(v.position[k] + (static_cast<i64>(d[k]) << 11));
    if (s[2] < water && e[2] != s[2]) {
        // Slides the start along the line to the water's surface, where the reflection is seen. t
        // is fixed before the loop changes s, and the test above rules out a zero divisor.
        const f64 t = static_cast<f64>(water - s[2]) / static_cast<f64>(e[2] - s[2]);
        for (i64& c : s) {
            const i32 k = static_cast<i32>(&c - s);
            c = c + static_cast<i64>(static_cast<f64>(e[k] - c) * t);
        }
    }
    i32 si[3] = {static_cast<i32>(s[0]), static_cast<i32>(s[1]), static_cast<i32>(s[2])};
    g.history >>= 1;
    if (polytrn_TestSegment(si, e)) {
        si[0] += (g.counter & 1) ? 0x20000 : -0x20000;
        si[2] += (g.counter & 2) ? 0x20000 : -0x20000;
        // The light path has two legs: the ground test covered water to sun, this one covers
        // camera to water.
        if (clearRay(v.position, si)) g.history |= 8;
    }
    g.level = skyobj_StepLevel(g.level, g.history);
    if (g.level && skyobj_Glare) {
        i32 r[3];
        viewRotate(mirrored, r);
        const i64 vx = r[0];
        // Subtracting 0x7000 limits the glare to directions where the component exceeds about
        // 0.81. Smaller ones turn negative and clampReg makes them 0.
        const i64 f = vx > 0 ? ((((vx * vx) >> 16) * ((vx * vx) >> 16)) >> 16) - 0x7000 : 0;
        animchan_Values[SKYOBJ_INTENSITY_CHANNEL] = clampReg((f * g.level) >> 8);
        drawAt(skyobj_Glare, m);
    }
}

void skyobj_DrawCubeGlare() {
    if (!skyobj_Glare) return;
    i32 d[3];
    sunDirection(d);
    // A fixed 0.75, with no line test and no change to the stored glare levels.
    animchan_Values[SKYOBJ_INTENSITY_CHANNEL] = 0xC000;
    drawAt(skyobj_Glare, placedToward(d, 6, false));
}

void skyobj_DrawLightPoints(dcb* object, ModelHeader* model) {
    if (!object || !model || model->pointCount <= 0 || !model->points || !skyobj_Glow) return;
    const ViewRecord& v = r3d_CurrentView;
    FixMatrix om;
    // The object's own scale wins over its definition's; 0 in both means an unscaled matrix.
    const i32 scale = object->scale ? object->scale : object->def && object->def->scale ? object->def->scale : 0;
    if (scale) fxmat_FromPlacementScaled(&om, &object->place, scale);
    else fxmat_FromPlacement(&om, &object->place);
    for (i32 i = 0; i < model->pointCount; i++) {
        ModelPoint& pt = model->points[i];
        if (strcmp(pt.name, "L") != 0) continue;
        const i32 local[3] = {pt.x, pt.y, pt.z};
        i32 p[3];
        fxmat_TransformPoint(&om, local, p);
        // Moves the tested point by 1/128 unit in a different direction on each of four frames.
        switch (gameloop_FramesDrawn & 3) {
            case 0: p[0] += 0x200; break;
            case 1: p[0] -= 0x200; break;
            case 2: p[1] += 0x200; break;
            default: p[1] -= 0x200; break;
        }
        i64 dd[3];
        for (int k = 0; k < 3; k++) dd[k] = static_cast<i64>(p[k]) - v.position[k];
        const i64 sq = (dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2]) >> 16;
        if (sq > INT32_MAX) continue;
        // Short distances are scaled by 256 before the root, which gains four bits: 2.0 has the
        // square 0x40000, shifted to 0x4000000, root 0x2000, and << 4 gives 0x20000. Points beyond
        // 48.0 are dropped.
        const i32 dist = sq > 0x800000 ? fx_Sqrt(static_cast<i32>(sq)) << 8 : fx_Sqrt(static_cast<i32>(sq << 8)) << 4;
        if (dist == 0 || dist > 0x300000) continue;
        i32 visible = 255;
        if (dist > 0x5000) {
            i32 end[3];
            for (int k = 0; k < 3; k++) {
                const i64 u = (dd[k] * (0x100000000LL / dist)) >> 16;
                // Ends the test a quarter unit before the light, so that the surface it sits on
                // does not hide it. The segment length below is shortened by the same 0x4000.
                end[k] = static_cast<i32>(p[k] - u / 4);
            }
            SegmentTest seg;
            rounds_BuildSegment(&seg, v.position, end, nullptr);
            seg.length = seg.hitDistance = dist - 0x4000;
            if (!rounds_HitTestObjectsSky(dcb_Decorations, dcb_DecorationCount, &seg, 0)) visible = 0;
        }
        // Results are shifted in at bit 0, and only that newest bit sets the strength. The byte
        // belongs to the model's point, so objects sharing the model share it.
        pt.spare = (pt.spare << 1 & 0xFF) | (visible & 1);
        const i32 strength = (pt.spare & 1) ? 255 : 0;
        if (strength < 32) continue;
        Placement at = {p[0], p[1], p[2], 0, 0, 0};
        FloatMatrix m;
        fmat_FromPlacementScaled(&m, &at, 0x4000);
        // Depth along the view: the first row of the view rotation.
        i64 qx = 0;
        for (int k = 0; k < 3; k++) qx += static_cast<i64>(v.matrix.m[k]) * dd[k];
        qx >>= 22;
        if (qx <= FRUSTUM_NEAR) continue;
        // Brightness falls with depth: at 1.0 it is 192 * 255 = 48960, about 0.75, and at 8.0 it
        // is 24 * 255 = 6120, about 0.09. Very near points are held at 1.0.
        const i64 reg = ((0x80000000LL / qx) * 3 >> 9) * strength;
        animchan_Values[SKYOBJ_INTENSITY_CHANNEL] = clampReg(reg);
        drawAt(skyobj_Glow, m);
    }
}

u32 skyobj_NormalToColor(const i32* v, i32 length) {
    i32 c[3] = {v[0], v[1], v[2]};
    const i32 n = lengthOf(c);
    // A zero vector is left alone and comes out as 128 in all three channels.
    if (n) for (i32& x : c) x = static_cast<i32>(static_cast<i64>(x) * length / n);
    auto ch = [](i32 x) -> u32 {
        const i32 b = (x >> 9) + 128;
        return static_cast<u32>(b < 0 ? 0 : b > 255 ? 255 : b);
    };
    // The axes are reordered: red takes y, green z and blue the negated x. With x = 1.0 and length
    // 0xD800, x scales to 108 steps, giving 0xFF808014.
    return 0xFF000000u | ch(c[1]) << 16 | ch(c[2]) << 8 | ch(-c[0]);
}

void skyobj_BuildSphereTextures() {
    if (!Ghw_Layer.initialised) return;
    Image32 img;
    memset(&img, 0, sizeof img);
    if (img_LoadTgaEx(&img, "normpsg.tga") != IMG_OK) return;
    const u32 count = static_cast<u32>(img.width) * static_cast<u32>(img.height);
    u32* px = img.pixels;
    for (u32 i = 0; i < count; i++) {
        const u32 P = px[i];
        // Bytes become signed 16.16 values with 128 as zero, and blue is reversed. The pixel
        // 0xFF808000 stands for (0, 0, 1.0) and is rewritten as 0xFF80EC80.
        const i32 v[3] = {static_cast<i32>((P >> 16) & 255) * 512 - 0x10000,
                          static_cast<i32>((P >> 8) & 255) * 512 - 0x10000, (128 - static_cast<i32>(P & 255)) * 512};
        px[i] = skyobj_NormalToColor(v, 0xD800);
    }
    GTexture* t1 = Ghw.CreateTextureFromPixels("spheretex", px, static_cast<u32>(img.width),
                                               static_cast<u32>(img.height), 0, 0x40001);
    img_FreeImage32(&img);
    memset(&img, 0, sizeof img);
    // Without this second image the first texture is still made, but no materials are.
    if (img_LoadTgaEx(&img, "colorpsg.tga") != IMG_OK) return;
    GTexture* t2 = Ghw.CreateTextureFromPixels("spheretex2", img.pixels, static_cast<u32>(img.width),
                                               static_cast<u32>(img.height), 1, 0x40001);
    Ghw.CreateMaterial2(t1, t2, 0x40952, 7);
    Ghw.CreateMaterial2(t1, t2, 0x4195A, 7);
    Ghw.CreateMaterial(t2, 0x40650);
    img_FreeImage32(&img);
}
