// Environment file keys and their defaults.
#include "terrain/env.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_hooks.h"
#include "core/file.h"
#include "core/util.h"
#include "render/render_hooks.h"
#include "terrain/terrain_hooks.h"

// Keeps the environment settings of a mission and turns them into the light, fog and lightning of
// the moment. env_SetDefaults comes first, then env_ReadFiles passes the lines of two files to
// env_ParseKey, which finds the key in g_keys and stores its value in env_Settings or
// env_WaterLevel. env_ResetLighting then copies the base colours into the working ones. From there
// env_Tick advances flicker, easing and flashes, and env_ApplyDrawRange hands the fog to the
// renderer. Flashes write the working colours and leave the base ones alone, so the light can
// return to them.
EnvSettings env_Settings;
i32 env_WaterLevel = 0;

u32 env_FogColor = 0;
i32 env_FogDistance = 0;
// A second name for the fogRgb setting, not a copy: a write through it changes the colour that
// env_Tick eases the fog toward.
u32& env_FogColorTarget = env_Settings.fogRgb;
i32 env_FlashNear = 0;
i32 env_FlashFar = 0;
u32 env_SunColor = 0;
u32 env_AmbientColor = 0;
u32 env_SkyColor = 0;
i32 env_FogScale = 0x10000;
i32 env_FlickerRing1[256] = {};
i32 env_FlickerRing2[256] = {};
i32 env_FlickerIndex = 0;
i32 env_SkyScroll = 0;
u32 env_NoiseSeed = 0x12333333;

namespace {

// Stays set after env_ReadFiles returns, so a later direct call of env_ParseKey still goes through
// the last hook.
EnvKeyHook g_hook = nullptr;

// Expects parts in 0..255. They are added, not masked, so a green of 256 would come out as a red
// of 1.
u32 rgb(i32 r, i32 g, i32 b) {
    return (static_cast<u32>(r) << 16) + (static_cast<u32>(g) << 8) + static_cast<u32>(b);
}

// Copies a name into a slot of `size` bytes. A name that does not fit is logged and the
// slot keeps what it had: a cut name would name another file.
void setName(char* slot, u32 size, const char* name, const char* key) {
    size_t n = strlen(name);
    // The ending zero needs a byte too, so a 16-byte slot takes at most 15 characters.
    if (n >= size) {
        char msg[96];
        snprintf(msg, sizeof msg, "Environment: %s name longer than %u characters, ignored", key, size - 1);
        util_ErrorLog(msg);
        return;
    }
    memcpy(slot, name, n + 1);
}

// A sky map name with its extension forced to "pcx"; refused when it then does not fit.
void setSkyMap(char* slot, const char* name, const char* key) {
    char buf[UTIL_MAX_PATH];
    size_t n = strlen(name);
    // Keeps room for a dot and three letters beside the ending zero.
    if (n >= sizeof buf - 4) {
        setName(slot, ENV_NAME_SIZE, name, key);  // logs
        return;
    }
    memcpy(buf, name, n + 1);
    // When the extension cannot be set, the empty name still goes on to setName, so the slot ends
    // up empty instead of keeping its old map.
    if (!util_SetExtension(buf, "pcx", sizeof buf)) buf[0] = 0;
    setName(slot, ENV_NAME_SIZE, buf, key);
}

enum Kind { COLOUR, INTEGER, NAME, SKYMAP, OPACITY, FOGLEVEL, WATER };

// The kind decides how the bytes at the offset are written, so it must match the field: COLOUR a
// u32, INTEGER an i32, NAME and SKYMAP a slot of ENV_NAME_SIZE bytes. WATER ignores the offset
// because env_WaterLevel lies outside the struct.
struct EnvKey {
    const char* name;
    Kind kind;
    size_t offset;
};

#define F(field) offsetof(EnvSettings, field)
const EnvKey g_keys[] = {
    {"sun_rgb", COLOUR, F(sunRgb)},          {"ambient_rgb", COLOUR, F(ambientRgb)},
    {"sky_rgb", COLOUR, F(skyRgb)},          {"isun_rgb", COLOUR, F(isunRgb)},
    {"iambient_rgb", COLOUR, F(iambientRgb)}, {"isky_rgb", COLOUR, F(iskyRgb)},
    {"terrain_rgb", COLOUR, F(terrainRgb)},  {"vertex_rgb", COLOUR, F(vertexRgb)},
    {"water_rgb", COLOUR, F(waterRgb)},      {"murk_rgb", COLOUR, F(murkRgb)},
    {"sun_slope", INTEGER, F(sunSlope)},         {"sky_height", INTEGER, F(skyHeight)},
    {"sky_speed", INTEGER, F(skySpeed)},         {"water_height", WATER, 0},
    {"water_opacity", OPACITY, F(waterOpacity)}, {"sky_map1", SKYMAP, F(skyMap1)},
    {"sky_map2", SKYMAP, F(skyMap2)},        {"fog_level", FOGLEVEL, F(drawRangeTarget)},
    {"fog_type", INTEGER, F(fogType)},           {"fog_rgb", COLOUR, F(fogRgb)},
    {"ifog_rgb", COLOUR, F(ifogRgb)},        {"sun_3di", NAME, F(sun3di)},
    {"glare_3di", NAME, F(glare3di)},        {"star_3di", NAME, F(star3di)},
    {"lightning", INTEGER, F(lightning)},
};
#undef F

// Builds the file name from the base and the extension, then lets the loader call env_ParseKey on
// the lines. A name that cannot be built, a missing file and a failed load all give -1.
i32 readFile(const char* base, const char* extension) {
    char name[UTIL_MAX_PATH];
    size_t n = strnlen(base, sizeof name - 1);
    memcpy(name, base, n);
    name[n] = 0;
    if (!util_SetExtension(name, extension, sizeof name)) return -1;
    if (!file_ExistsEx(name)) return -1;
    return util_LoadDefFile(name, env_ParseKey, 0) == 0 ? 0 : -1;
}

}  // namespace

i32 env_ParseInt(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // Unsigned arithmetic makes overflow wrap in a defined way: "4294967295" gives -1. Text
    // without a leading digit gives 0, and "-12abc" gives -12.
    u32 v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<u32>(*p++ - '0');
    return static_cast<i32>(negative ? 0u - v : v);
}

// Sets the fields one by one and leaves drawRangeTarget out, so the last fog_level survives;
// clearing the whole struct would lose it. The working colours do not change until
// env_ResetLighting runs.
void env_SetDefaults() {
    EnvSettings& e = env_Settings;
    e.sunRgb = rgb(100, 100, 64);
    e.ambientRgb = rgb(32, 32, 32);
    e.skyRgb = rgb(64, 64, 100);
    e.isunRgb = rgb(100, 100, 64);
    e.iambientRgb = rgb(32, 32, 32);
    e.iskyRgb = rgb(64, 64, 100);
    e.terrainRgb = rgb(255, 255, 255);
    e.vertexRgb = rgb(255, 255, 255);
    e.waterRgb = rgb(64, 128, 192);
    e.murkRgb = rgb(48, 128, 128);
    e.fogRgb = rgb(192, 192, 255);
    e.ifogRgb = rgb(192, 192, 255);
    e.sunSlope = 60;
    e.skyHeight = 200;
    e.skySpeed = 0;
    env_WaterLevel = 0;
    e.waterOpacity = 0;
    e.fogType = 0;
    e.lightning = 0;
    e.maxDrawRange = ENV_MAX_DRAW_RANGE;
    e.lightningScale = 256;
    e.fadeShift = 1;
    memset(e.skyMap1, 0, sizeof e.skyMap1);
    memset(e.skyMap2, 0, sizeof e.skyMap2);
    memset(e.sun3di, 0, sizeof e.sun3di);
    memset(e.glare3di, 0, sizeof e.glare3di);
    memset(e.star3di, 0, sizeof e.star3di);
    strcpy(e.skyMap1, "cld_day1.pcx");
    strcpy(e.skyMap2, "cld_day1b.pcx");
    strcpy(e.sun3di, "fsun.3di");
    strcpy(e.glare3di, "fglare.3di");
    strcpy(e.star3di, "fstar.3di");
}

i32 env_ReadFiles(const char* terrainName, const char* environmentName, EnvKeyHook hook) {
    g_hook = hook;
    // The environment file is read second, so where both files set the same key its value wins.
    if (readFile(terrainName, "trn") != 0) return -1;
    return readFile(environmentName, "env");
}

i32 env_ParseKey(DefTokens* tokens, i32 line) {
    if (!tokens || tokens->count < 1) return 0;
    if (g_hook && g_hook(tokens, line)) return 0;
    const char* key = tokens->token[0];
    for (const EnvKey& k : g_keys) {
        if (!util_EqualNoCase(key, k.name)) continue;
        u8* base = reinterpret_cast<u8*>(&env_Settings);
        const char* v = tokens->token[1];
        switch (k.kind) {
        case COLOUR:
            *reinterpret_cast<u32*>(base + k.offset) =
                rgb(env_ParseInt(v), env_ParseInt(tokens->token[2]), env_ParseInt(tokens->token[3]));
            break;
        case INTEGER:
            *reinterpret_cast<i32*>(base + k.offset) = env_ParseInt(v);
            break;
        case WATER:
            // One step is half a unit, 0x8000 in 16.16: a water_height of 10 gives 0x50000, or 5.0
            // units. The shift is done unsigned so that negative heights are defined.
            env_WaterLevel = static_cast<i32>(static_cast<u32>(env_ParseInt(v)) << 15);
            break;
        case OPACITY: {
            // The text is a fraction: "0.5" becomes 32768 in 16.16.
            double d = strtod(v, nullptr) * 65536.0;
            // Out of range (or not a number): the nearest value that the slot holds.
            i32 o = d != d ? 0 : d >= 2147483647.0 ? 0x7FFFFFFF : d <= -2147483648.0 ? INT32_MIN
                                                                                     : static_cast<i32>(d);
            env_Settings.waterOpacity = o;
            break;
        }
        case FOGLEVEL: {
            // 64 bits keep the shift from overflowing before the limits apply: 500 gives
            // 0x1F40000, while 40000 would not fit in 32 bits and ends at 2048 units.
            i64 t = static_cast<i64>(env_ParseInt(v)) << 16;
            // A negative distance means no fog rather than a range behind the eye.
            if (t > ENV_MAX_DRAW_RANGE) t = ENV_MAX_DRAW_RANGE;
            if (t < 0) t = 0;
            env_Settings.drawRangeTarget = static_cast<i32>(t);
            break;
        }
        case NAME:
            setName(reinterpret_cast<char*>(base + k.offset), ENV_NAME_SIZE, v, k.name);
            break;
        case SKYMAP:
            setSkyMap(reinterpret_cast<char*>(base + k.offset), v, k.name);
            break;
        }
        // Ends the search at the first matching key; the breaks above leave just the switch.
        break;
    }
    return 0;
}

// --- the working light and fog, the draw range and the lightning ---

namespace {

constexpr u32 NOISE_SEED = 0x12333333;
constexpr int THUNDER_SOUND = 142;

// The flicker filter's state.
i32 g_noise = 0, g_springPos = 0, g_springVel = 0, g_smoothed = 0;
// A target below 1.0 unit: the range eases toward 2048 units and the fog stays invisible.
bool g_fogless = false;

u32 addScaled(u32 base, u32 light, i32 shift) {
    u32 out = 0;
    for (int k = 0; k < 24; k += 8) {
        u32 b = base >> k & 0xFF, l = light >> k & 0xFF;
        // Times 257 widens 0..255 to 0..65535, so the halving works on 16 bits before the return
        // to 8. A light of 100 with shift 1 gives 25700, 12850, then 50.
        u32 f = ((l * 257) >> shift) >> 8;
        u32 v = b + f;
        out |= (v > 255 ? 255 : v) << k;
    }
    return out;
}

// The target the range eases toward: a target below 1.0 unit stands for 2048 units.
i32 effectiveTarget() {
    i32 t = env_Settings.drawRangeTarget;
    return t < 0x10000 ? ENV_MAX_DRAW_RANGE : t;
}

void applyFog(i32 range) {
    // The guard avoids a division by zero below one unit. A range of 1024 units gives 0x20000, and
    // 2048 gives 0x10000, the same value as the fallback.
    env_FogScale = range >= 0x10000 ? static_cast<i32>(0x8000000 / (range >> 16)) : 0x10000;
    env_Settings.fadeShift = env_FadeShiftOf(range);
    // Without fog the end lies at 4096 units, twice the greatest draw range. The fade shift above
    // still follows the real range.
    f32 end = g_fogless ? 4096.0f : static_cast<f32>(range) / 65536.0f;
    if (g_fogless) env_FogScale = 0x10000;
    r3d_SetFog(0.5f, end, env_Settings.fogType);
}

u32 easeChannel(u32 b, u32 t) {
    // Works with 6 extra bits, so that 1/32 of a small difference is not lost at once. From 100
    // toward 192: 6425 moves by 185 to 6610, which gives 103.
    i32 w = static_cast<i32>(b * 257) >> 2, u = static_cast<i32>(t * 257) >> 2;
    w += (u - w + 16) >> 5;
    i32 v = w >> 6;
    return static_cast<u32>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

i32 env_FadeShiftOf(i32 range) {
    u32 r = static_cast<u32>(range) - 1;
    // The bit count below is undefined for zero, so ranges up to 1 return early. Taking 1 off
    // first keeps an exact power of two in the lower step: 1024 units (0x4000000) gives 0.
    // ENV_MAX_DRAW_RANGE gives -1, so users of the shift must accept a negative value.
    if (range <= 1) return 25;
    return 25 - (31 - __builtin_clz(r));
}

void env_ResetLighting() {
    const EnvSettings& e = env_Settings;
    env_SunColor = e.sunRgb;
    env_SkyColor = e.skyRgb;
    env_AmbientColor = e.ambientRgb;
    env_FogColor = e.fogRgb;
    env_FlashNear = env_FlashFar = 0;
    env_NoiseSeed = NOISE_SEED;
    // Jumps to the target without easing, so a mission starts with its full range. The settings
    // must be loaded by now.
    env_SetDrawRange(e.drawRangeTarget);
    r3d_SetFogColor(env_FogColor);
}

void env_SetDrawRange(i32 r) {
    g_fogless = r < 0x10000;
    // The stored target is left alone here; overwriting it with 2048 units would turn the next
    // env_ApplyDrawRange back to visible fog.
    if (g_fogless) r = ENV_MAX_DRAW_RANGE;
    else env_Settings.drawRangeTarget = r;
    env_FogDistance = r;
    applyFog(r);
}

void env_ApplyDrawRange() {
    r3d_SetFogColor(env_FogColor);
    EnvSettings& e = env_Settings;
    // Worked out afresh from the target, which a fog_level key may have changed since the last
    // frame.
    g_fogless = e.drawRangeTarget < 0x10000;
    if (!g_fogless && e.drawRangeTarget > e.maxDrawRange) e.drawRangeTarget = e.maxDrawRange;
    // Sends the fog again while the eased range still differs from its target.
    if (env_FogDistance != effectiveTarget()) applyFog(env_FogDistance);
}

void env_Flash(i32 n) {
    const EnvSettings& e = env_Settings;
    if (n > 31) n = 31;
    if (n < 0) n = 0;
    // Sun, fog and ambient take the light at shifts n, n + 1 and n + 2. With the defaults and n =
    // 0, the sun goes from (100, 100, 64) to (164, 164, 164) and the fog gets half, its blue
    // stopping at 255. With n = 8 nothing is added, which ends a flash.
    env_SunColor = addScaled(e.sunRgb, e.iskyRgb, n);
    env_FogColor = addScaled(e.fogRgb, e.iskyRgb, n + 1);
    env_AmbientColor = addScaled(e.ambientRgb, e.iskyRgb, n + 2);
    env_SkyColor = e.skyRgb;
}

// The order matters: the noise feeds ring 1 and the spring, and the colour easing tests the flash
// counters before they count down, so it resumes one tick after the last reaches 0. The range step
// is rounded: from 2048 toward 1024 units, the first tick gives 2016.
void env_Tick() {
    EnvSettings& e = env_Settings;
    // 1-2. The noise and the ring index.
    u32 s = env_NoiseSeed << 9 | env_NoiseSeed >> 23;
    if (static_cast<i32>(s) < 0) s += 0x1ABB09;
    env_NoiseSeed = s;
    // The value is squared below, which favours small noise: 4095 gives 65503, but 2048 gives
    // 16384.
    const i64 r = s & 0xFFF;
    env_FlickerIndex = (env_FlickerIndex + 1) & 255;
    // 3. The filtered noise.
    g_noise = static_cast<i32>(((((r * r) >> 8) + 15 * static_cast<i64>(g_noise)) * e.lightningScale) >> 12);
    // At lightningScale 256 the filter keeps 15/16 of the old noise; it stays bounded for scales
    // up to 273, where 15 * 273 is still below 4096. Noise 0 stores 65535, and 32768 or more
    // stores 0.
    i64 v = 0xFFFF - 2 * static_cast<i64>(g_noise);
    env_FlickerRing1[env_FlickerIndex] = static_cast<i32>(v < 0 ? 0 : v);
    // 4. The spring.
    g_springPos = static_cast<i32>(static_cast<i64>(g_springPos) + g_noise + g_springVel);
    i64 sm = (31 * static_cast<i64>(g_smoothed) + g_springPos) >> 5;
    g_smoothed = static_cast<i32>(sm < 0 ? 0 : sm > 0xFFFF ? 0xFFFF : sm);
    // Pulls toward 0x8000 by 1/16 of the distance and drops 1/64 of the speed. The position was
    // moved first, so this speed acts on the next tick.
    g_springVel = static_cast<i32>(((((0x8000 - static_cast<i64>(g_springPos)) >> 4) + g_springVel) * 63) >> 6);
    env_FlickerRing2[env_FlickerIndex] = g_smoothed;
    // 5. The range eases toward its target by 1/32 of the difference.
    env_FogDistance = static_cast<i32>(env_FogDistance + ((static_cast<i64>(effectiveTarget()) - env_FogDistance + 16) >> 5));
    // 6. The fog colour eases toward its target while no flash runs.
    if ((env_FogColor & 0xFFFFFF) != (e.fogRgb & 0xFFFFFF) && env_FlashNear <= 0 && env_FlashFar <= 0) {
        u32 out = 0;
        for (int k = 0; k < 24; k += 8) out |= easeChannel(env_FogColor >> k & 0xFF, e.fogRgb >> k & 0xFF) << k;
        env_FogColor = out;
    }
    // 7. The near flash.
    if (env_FlashNear > 0) {
        // The cases test the counter after the decrement, so it must start at 11 or more for the
        // whole burst. Colours stand between cases; 0 restores the base ones.
        switch (--env_FlashNear) {
            case 10: env_Flash(0); break;
            case 6: env_Flash(1); break;
            case 4: env_Flash(0); break;
            case 2: env_Flash(1); break;
            case 0:
                env_Flash(8);
                sound_PlayPanDist(THUNDER_SOUND, 0x10000, 0);
                break;
            default: break;
        }
    }
    // 8. The far flash: the thunder comes 21 ticks after the light.
    if (env_FlashFar > 0) {
        // Needs a start of 32 or more. The light ends at 21, but the fog easing stays held until
        // the counter runs out. Running after the near flash, its colours win when both change in
        // one tick.
        switch (--env_FlashFar) {
            case 31: env_Flash(0); break;
            case 28: env_Flash(1); break;
            case 26: env_Flash(0); break;
            case 24: env_Flash(1); break;
            case 21: env_Flash(8); break;
            case 0: sound_PlayPanDist(THUNDER_SOUND, 0xA0000, 100); break;
            default: break;
        }
    }
    // 9. The sky scroll.
    env_SkyScroll = static_cast<i32>(static_cast<u32>(env_SkyScroll) + static_cast<u32>(e.skySpeed));
}
