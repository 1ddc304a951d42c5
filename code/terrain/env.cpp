// Environment file keys and their defaults.
#include "terrain/env.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/util.h"

EnvSettings env_Settings;
i32 env_WaterLevel = 0;

namespace {

EnvKeyHook g_hook = nullptr;

u32 rgb(i32 r, i32 g, i32 b) {
    return (static_cast<u32>(r) << 16) + (static_cast<u32>(g) << 8) + static_cast<u32>(b);
}

// Copies a name into a slot of `size` bytes. A name that does not fit is logged and the
// slot keeps what it had: a cut name would name another file.
void setName(char* slot, u32 size, const char* name, const char* key) {
    size_t n = strlen(name);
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
    if (n >= sizeof buf - 4) {
        setName(slot, ENV_NAME_SIZE, name, key);  // logs
        return;
    }
    memcpy(buf, name, n + 1);
    if (!util_SetExtension(buf, "pcx", sizeof buf)) buf[0] = 0;
    setName(slot, ENV_NAME_SIZE, buf, key);
}

enum Kind { COLOUR, INT, NAME, SKYMAP, OPACITY, FOGLEVEL, WATER };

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
    {"sun_slope", INT, F(sunSlope)},         {"sky_height", INT, F(skyHeight)},
    {"sky_speed", INT, F(skySpeed)},         {"water_height", WATER, 0},
    {"water_opacity", OPACITY, F(waterOpacity)}, {"sky_map1", SKYMAP, F(skyMap1)},
    {"sky_map2", SKYMAP, F(skyMap2)},        {"fog_level", FOGLEVEL, F(drawRangeTarget)},
    {"fog_type", INT, F(fogType)},           {"fog_rgb", COLOUR, F(fogRgb)},
    {"ifog_rgb", COLOUR, F(ifogRgb)},        {"sun_3di", NAME, F(sun3di)},
    {"glare_3di", NAME, F(glare3di)},        {"star_3di", NAME, F(star3di)},
    {"lightning", INT, F(lightning)},
};
#undef F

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
    u32 v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<u32>(*p++ - '0');
    return static_cast<i32>(negative ? 0u - v : v);
}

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
        case INT:
            *reinterpret_cast<i32*>(base + k.offset) = env_ParseInt(v);
            break;
        case WATER:
            env_WaterLevel = static_cast<i32>(static_cast<u32>(env_ParseInt(v)) << 15);
            break;
        case OPACITY: {
            double d = strtod(v, nullptr) * 65536.0;
            // Out of range (or not a number): the nearest value that the slot holds.
            i32 o = d != d ? 0 : d >= 2147483647.0 ? 0x7FFFFFFF : d <= -2147483648.0 ? INT32_MIN
                                                                                     : static_cast<i32>(d);
            env_Settings.waterOpacity = o;
            break;
        }
        case FOGLEVEL: {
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
        break;
    }
    return 0;
}
