// Precipitation drops, their splashes and the wind drift.
#include "terrain/weather.h"

#include <cstring>

#include "core/fx.h"
#include "terrain/env.h"
#include "world/explode.h"

// Keeps a fixed pool of falling drops around a moving centre and a wind that pushes them sideways.
// weather_Update takes the centre for the tick, moves the live drops by the drift, turns those
// that reach the water into splash impacts and refills a few idle slots. wind_Set writes that
// drift, which weather_Wind exposes by reference. Mode, drops and wind share one block, so
// weather_Clear stops them together.
WeatherBlock weather_Block;
i32 (&weather_Wind)[3] = weather_Block.drift;
i32 weather_WindValue = 0;

void weather_SetMode(u32 mode) { weather_Block.mode = static_cast<i32>(mode); }

void weather_Update(i32 x, i32 y, i32 z) {
    WeatherBlock& w = weather_Block;
    w.centre[0] = x;
    w.centre[1] = y;
    w.centre[2] = z;
    i32 fall = 0, budget = 0;
    if (w.mode == 1) {
        fall = -0x5000;
        budget = 5;
    } else if (w.mode == 2) {
        fall = -0x800;
        budget = 1;
    } else {
        return;
    }
    // Drops end 0x400 (1/64 unit) above the water, and the splash is placed at that height.
    const i32 limit = static_cast<i32>(static_cast<i64>(env_WaterLevel) + 0x400);
    i32 spawned = 0;
    for (WeatherDrop& d : w.drops) {
        if (d.active && d.z <= limit) {
            dcb_SpawnImpact(WEATHER_SPLASH_EFFECT, d.x, d.y, limit, nullptr, nullptr);
            d.active = 0;
        } else if (d.active && d.z > -0x10000) {
            d.x = static_cast<i32>(static_cast<u32>(d.x) + static_cast<u32>(w.drift[0]));
            d.y = static_cast<i32>(static_cast<u32>(d.y) + static_cast<u32>(w.drift[1]));
            d.z += fall;
        } else if (spawned < budget) {
            // A random angle and radius around the centre, 16 units up: a random value of 0x8000
            // gives r = 0x200000, 32 units.
            const u32 angle = static_cast<u32>(fx_Random()) << 16;
            const i64 r = static_cast<i64>(fx_Random()) << 6;
            i32 s = 0, c = 0;
            fx_SinCosNearest(angle, &s, &c);
            d.x = static_cast<i32>(w.centre[0] + ((r * c) >> 22));
            d.y = static_cast<i32>(w.centre[1] + ((r * s) >> 22));
            d.z = static_cast<i32>(static_cast<i64>(w.centre[2]) + 0x100000);
            d.active = 1;
            spawned++;
        }
    }
}

void weather_DrawView(void*) {}

i32 weather_Clear() {
    memset(&weather_Block, 0, sizeof weather_Block);
    return 0;
}

i32 weather_Clear2() { return weather_Clear(); }

void wind_Set(i32 d, i32 s) {
    WeatherBlock& w = weather_Block;
    // Compass bearings turn the other way from +y, hence 90 - d: bearing 0 gives 0x40000000, a
    // quarter turn.
    const u32 heading = static_cast<u32>(((90 - static_cast<i64>(d)) * 65536) / 360) << 16;
    // The product in 64 bits: the same as the 32-bit one for 0..32, no overflow beyond.
    i64 v = ((static_cast<i64>(s) * 65536000 / 60) / 60) / 65;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    i32 sine = 0, cosine = 0;
    // The half turn reverses the heading, as the wind blows away from the bearing it comes from.
    fx_SinCos(heading + 0x80000000u, &sine, &cosine);
    w.drift[0] = static_cast<i32>((static_cast<i64>(cosine) * v) >> 22);
    w.drift[1] = static_cast<i32>((static_cast<i64>(sine) * v) >> 22);
    w.drift[2] = 0;
    w.windDirection = d;
    w.windHeading = heading;
    w.windSpeed = s;
    w.windPerTick = static_cast<i32>(v);
    weather_WindValue = s;
}

void wind_SetRandom() {
    const i32 r1 = fx_Random();
    const i32 r2 = fx_Random();
    wind_Set((r1 * 360) >> 16, r2 >> 11);
}
