// Stand-ins for the environment and the ground: the height field the queries answer
// from, flat unless a test installs a grid.
#include "terrain/terrain_hooks.h"

#include <cstring>

#include "world/wac.h"

u32 env_FogColor = 0;
i32 env_WaterLevel = 0;
i32 weather_Wind[3] = {0, 0, 0};

namespace {

struct Field {
    i32 columns, rows;  // 0: flat at 0
    i32 x0, y0, spacing;
    i32 h[POLYTRN_TEST_SIDE * POLYTRN_TEST_SIDE];
};

Field g_field;

i32 sample(i32 c, i32 r) {
    c = c < 0 ? 0 : c >= g_field.columns ? g_field.columns - 1 : c;
    r = r < 0 ? 0 : r >= g_field.rows ? g_field.rows - 1 : r;
    return g_field.h[r * g_field.columns + c];
}

// Cell index and the fraction (0..65535) of a coordinate along one axis.
void locate(i32 v, i32 origin, i32 count, i32* cell, i64* frac) {
    i64 d = static_cast<i64>(v) - origin;
    i64 s = g_field.spacing;
    i64 c = d >= 0 ? d / s : -((-d + s - 1) / s);
    i64 f = (d - c * s) * 65536 / s;
    if (c < 0) c = 0, f = 0;
    if (c >= count - 1) c = count - 1, f = 0;
    *cell = static_cast<i32>(c);
    *frac = f;
}

// Steps of at most a quarter unit along the longer horizontal axis, at least one.
i64 stepsOf(const i32* a, const i32* b) {
    i64 dx = static_cast<i64>(b[0]) - a[0], dy = static_cast<i64>(b[1]) - a[1];
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    i64 n = (dx > dy ? dx : dy) / 0x4000 + 1;
    return n > 0x40000 ? 0x40000 : n;
}

void pointAt(const i32* a, const i32* b, i64 i, i64 n, i32* p) {
    for (int k = 0; k < 3; ++k) p[k] = static_cast<i32>(a[k] + (static_cast<i64>(b[k]) - a[k]) * i / n);
}

bool below(const i32* p) { return polytrn_GetHeightSmooth(p[0], p[1]) >= p[2]; }

}  // namespace

i32 polytrn_GetHeight(i32 x, i32 y) {
    if (!g_field.columns) return 0;
    i32 c, r;
    i64 fc, fr;
    locate(x, g_field.x0, g_field.columns, &c, &fc);
    locate(y, g_field.y0, g_field.rows, &r, &fr);
    return sample(c + (fc >= 32768), r + (fr >= 32768));
}

i32 polytrn_GetHeightSmooth(i32 x, i32 y) {
    if (!g_field.columns) return 0;
    i32 c, r;
    i64 fc, fr;
    locate(x, g_field.x0, g_field.columns, &c, &fc);
    locate(y, g_field.y0, g_field.rows, &r, &fr);
    i64 a = sample(c, r) + ((static_cast<i64>(sample(c + 1, r)) - sample(c, r)) * fc >> 16);
    i64 b = sample(c, r + 1) + ((static_cast<i64>(sample(c + 1, r + 1)) - sample(c, r + 1)) * fc >> 16);
    return static_cast<i32>(a + ((b - a) * fr >> 16));
}

i32 polytrn_LineOfSight(const i32* from, const i32* to, i32* hit) {
    if (!from || !to) return 0;
    i64 n = stepsOf(from, to);
    i32 p[3];
    for (i64 i = 0; i < n; ++i) {
        pointAt(from, to, i, n, p);
        if (below(p)) {
            if (hit) memcpy(hit, p, sizeof p);
            return 0;
        }
    }
    return 1;
}

i32 polytrn_IntersectSegment(const i32* from, const i32* to, i32* hit) {
    if (!from || !to) return 1;
    i64 n = stepsOf(from, to);
    i32 p[3];
    for (i64 i = 0; i <= n; ++i) {
        pointAt(from, to, i, n, p);
        if (!below(p)) continue;
        if (hit) {
            // Halve the last step between the clear point before and this one.
            i64 lo = i > 0 ? (i - 1) * 256 : 0, hi = i * 256;
            while (hi - lo > 1) {
                i64 mid = (lo + hi) / 2;
                pointAt(from, to, mid, n * 256, p);
                if (below(p)) hi = mid;
                else lo = mid;
            }
            pointAt(from, to, hi, n * 256, p);
            memcpy(hit, p, sizeof p);
        }
        return 0;
    }
    return 1;
}

i32 polytrn_GetAttribute(i32, i32) { return 0; }

i32 polytrn_TestSurface(const i32*, i32*, i32) { return 1; }

i32 polytrn_SetTestField(const i32* heights, i32 columns, i32 rows, i32 x0, i32 y0, i32 spacing) {
    if (!heights || columns < 1 || rows < 1 || columns > POLYTRN_TEST_SIDE || rows > POLYTRN_TEST_SIDE ||
        spacing <= 0)
        return -1;
    g_field.columns = columns;
    g_field.rows = rows;
    g_field.x0 = x0;
    g_field.y0 = y0;
    g_field.spacing = spacing;
    memcpy(g_field.h, heights, sizeof(i32) * static_cast<size_t>(columns) * static_cast<size_t>(rows));
    return 0;
}

void polytrn_ClearTestField() { g_field.columns = g_field.rows = 0; }

i32 env_FogDistance = 0;
i32 env_FogDistanceTarget = 0;
u32 env_FogColorTarget = 0;
i32 env_FlashNear = 0;
i32 env_FlashFar = 0;
i32 weather_WindValue = 0;

void polytrn_StartEnvironment() { wac_LoadScripts(); }

void polytrn_Tick() { wac_Tick(); }

void polytrn_PreFrame() { wac_UpdateNearWave(); }

void polytrn_FreeAll() { wac_Unload(); }
