// Precipitation and wind. The drops spawn above and around the local player, fall with
// the wind and splash where they reach the water level; only the splashes are seen (as
// impacts of the world). The wind is a horizontal drift per tick that the rounds' drag
// and the particle motion read (weather_Wind).
#pragma once
#include "platform/types.h"

constexpr i32 WEATHER_DROPS = 1024;
// The impact effect that makes a splash.
constexpr i32 WEATHER_SPLASH_EFFECT = 17;

struct WeatherDrop {
    i32 x, y, z;  // 16.16 world position, z up
    i32 active;
};

struct WeatherBlock {
    WeatherDrop drops[WEATHER_DROPS];
    i32 windDirection;  // degrees, as given
    u32 windHeading;    // turn angle counted from +x toward +y
    i32 windSpeed;      // as given
    i32 windPerTick;    // 16.16
    i32 drift[3];       // 16.16 per tick; z stays 0
    i32 centre[3];
    i32 mode;           // 0 none, 1 heavy, 2 light; others act as 0
};
extern WeatherBlock weather_Block;

// The wind's drift per tick (x, y, z, 16.16).
extern i32 (&weather_Wind)[3];
// The wind value the mission scripts see ("wind"): the speed as given.
extern i32 weather_WindValue;

void weather_SetMode(u32 mode);
// One tick of the drops around the centre (16.16).
void weather_Update(i32 x, i32 y, i32 z);
// Draws nothing: the drops are not seen, only their splashes.
void weather_DrawView(void* view);
// Zero the whole block (mission end); 0.
i32 weather_Clear();
i32 weather_Clear2();
// Wind from a compass bearing (degrees, 0 = +y, 90 = +x; the wind comes from it) and a
// speed (one unit: 280/65536 units per tick).
void wind_Set(i32 direction, i32 speed);
// A wind from two values of the main generator.
void wind_SetRandom();
