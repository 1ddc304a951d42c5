// The environment: working light and fog under lightning, the draw range and its
// easing, the wind and the drops, the sky's generator, star field and dome, the glare's
// fade, the water plane's rows and strips, the ripple, and the grass patches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/fx.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "terrain/env.h"
#include "terrain/grass.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_life.h"
#include "terrain/polytrn_maps.h"
#include "terrain/skydome.h"
#include "terrain/skyobj.h"
#include "terrain/terrain_hooks.h"
#include "terrain/water.h"
#include "terrain/weather.h"
#include "tests/terrain/terrain_fixture.h"
#include "world/hookrec.h"

namespace {

// Packs the channels as 0xRRGGBB without masking, so arguments must stay within 0 to 255: a g of
// 256 would set the lowest bit of red.
u32 rgb(u32 r, u32 g, u32 b) { return r << 16 | g << 8 | b; }

// Base of the tests below. The weather block and the hook records are globals that outlive a test,
// so both are cleared after the terrain fixture's own set-up.
class Environment : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        hookrec_Clear();
        weather_Clear();
    }
};

// --- light, fog and lightning ---

namespace {

// The far end of the fog the renderer was last given (units): a linear fog's end, or the
// distance where an exponential one has thinned the picture to 1/64.
f32 fogEnd() {
    const R3dFogRecord& f = r3d.fog[0];
    // Solves exp(-density * d) = 1/64 for d, which gives ln(64) / density. A density of zero marks
    // the linear case and also keeps the division away from zero.
    return f.density > 0.0f ? std::log(64.0f) / f.density : f.end;
}

}  // namespace


// The expected values follow from adding a shifted copy of iskyRgb to the base colours, channel by
// channel, with a cap at 255. The sun at n = 1 gets 255 >> 1 = 127, so 100 becomes 227 and 64
// becomes 191, while fog's 192 + 127 is capped. Ambient gets two shifts more: 32 + 63 = 95 at n =
// 0 and 32 + 31 = 63 at n = 1. At n = 8 nothing is left to add. The sky colour takes no part.
TEST_F(Environment, FlashColoursSaturatePerChannel) {
    env_Settings.iskyRgb = rgb(255, 255, 255);
    env_Settings.sunRgb = rgb(100, 100, 64);
    env_Settings.fogRgb = rgb(192, 192, 255);
    env_Settings.ambientRgb = rgb(32, 32, 32);
    env_Settings.skyRgb = rgb(64, 64, 100);
    struct Case {
        i32 n;
        u32 sun, fog, ambient;
    } cases[] = {
        {0, rgb(255, 255, 255), rgb(255, 255, 255), rgb(95, 95, 95)},
        {1, rgb(227, 227, 191), rgb(255, 255, 255), rgb(63, 63, 63)},
        {8, rgb(100, 100, 64), rgb(192, 192, 255), rgb(32, 32, 32)},
    };
    for (const Case& c : cases) {
        env_Flash(c.n);
        EXPECT_EQ(env_SunColor, c.sun) << c.n;
        EXPECT_EQ(env_FogColor, c.fog) << c.n;
        EXPECT_EQ(env_AmbientColor, c.ambient) << c.n;
        EXPECT_EQ(env_SkyColor, env_Settings.skyRgb) << c.n;
    }
}

// Records the sun colour after every tick of a 32-tick countdown, so the flicker pattern can be
// checked by counter value: full, half, full again, half again, then the plain sun colour while
// the counter still runs down to 0.
TEST_F(Environment, AFarFlashLightsAtItsTicksAndThundersLater) {
    env_Settings.iskyRgb = rgb(255, 255, 255);
    env_Settings.sunRgb = rgb(100, 100, 64);
    env_ResetLighting();
    env_FlashFar = 32;  // the script's "farflash"
    const u32 full = rgb(255, 255, 255), half = rgb(227, 227, 191), none = rgb(100, 100, 64);
    std::vector<u32> sun;
    for (i32 t = 0; t < 32; t++) {
        env_Tick();
        sun.push_back(env_SunColor);
    }
    // Tick k leaves the counter at 31 - k.
    EXPECT_EQ(sun[0], full);   // 31
    EXPECT_EQ(sun[2], full);   // 29: holds
    EXPECT_EQ(sun[3], half);   // 28
    EXPECT_EQ(sun[5], full);   // 26
    EXPECT_EQ(sun[7], half);   // 24
    EXPECT_EQ(sun[10], none);  // 21: over
    EXPECT_EQ(sun[31], none);
    EXPECT_EQ(env_FlashFar, 0);
    // The near flash lights first at 10 and ends at 0.
    env_FlashNear = 16;
    // Six ticks bring the near counter from 16 to 10, where its first full flash is due; the ten
    // after that bring it to 0.
    for (i32 t = 0; t < 6; t++) env_Tick();
    EXPECT_EQ(env_SunColor, full);
    for (i32 t = 0; t < 10; t++) env_Tick();
    EXPECT_EQ(env_SunColor, none);
    EXPECT_EQ(env_FlashNear, 0);
}

// In each row the range shifted left by the fade shift lands between 1000 and 1024 units: 500 << 1
// = 1000, 1 << 10 = 1024, and 2048 with a shift of -1 halves to 1024. The last two rows show that
// 0 and half a unit both count as no limit.
TEST_F(Environment, DrawRangeGivesFogAndFadeShift) {
    struct Case {
        i32 target;
        i32 range, shift;
        f32 fogEnd;
    } cases[] = {
        {500 << 16, 500 << 16, 1, 500.0f},
        {1000 << 16, 1000 << 16, 0, 1000.0f},
        {1 << 16, 1 << 16, 10, 1.0f},
        // Below 1.0 unit: 2048 units without visible fog.
        {0, 0x8000000, -1, 4096.0f},
        {0x8000, 0x8000000, -1, 4096.0f},
    };
    for (const Case& c : cases) {
        hookrec_Clear();
        env_SetDrawRange(c.target);
        EXPECT_EQ(env_FogDistance, c.range) << c.target;
        EXPECT_EQ(env_Settings.fadeShift, c.shift) << c.target;
        // The tolerance scales with the distance, about 0.04 units at 4096, because the
        // exponential branch of fogEnd goes through a logarithm and a division.
        EXPECT_NEAR(fogEnd(), c.fogEnd, c.fogEnd * 1e-5f) << c.target;
    }
}

TEST_F(Environment, TheRangeEasesByAThirtySecondATick) {
    env_Settings.maxDrawRange = ENV_MAX_DRAW_RANGE;
    env_SetDrawRange(1000 << 16);
    env_Settings.drawRangeTarget = 500 << 16;
    i32 ticks = 0;
    // The gap starts at 500 units and keeps 31/32 of itself a tick, so it halves after ln 2 /
    // ln(32/31), about 22 ticks. The bounds leave one tick either way for rounding, and the cap of
    // 100 ends the loop if the range stops moving.
    while (env_FogDistance > 750 << 16 && ticks < 100) {
        env_Tick();
        ticks++;
    }
    EXPECT_GE(ticks, 21);
    EXPECT_LE(ticks, 23);
    // The script's "fogdist" 0 sends it out to 2048 units.
    env_Settings.drawRangeTarget = 0;
    // After 600 ticks the remaining gap is a matter of integer rounding, so the tolerance is 64
    // raw 16.16 steps, under a thousandth of a unit.
    for (i32 t = 0; t < 600; t++) env_Tick();
    EXPECT_NEAR(env_FogDistance, ENV_MAX_DRAW_RANGE, 64);
    hookrec_Clear();
    // The distance is put back to 1000 units while the target stays 0. The fog end must still come
    // out at 4096, so the target of 0 decides that no fog shows, not the eased distance.
    env_FogDistance = 1000 << 16;
    env_ApplyDrawRange();
    EXPECT_NEAR(fogEnd(), 4096.0f, 0.05f);
}

// With the far counter at 5, the first tick leaves it running and the fog must not move. The next
// ten ticks run past its end, so easing gets a few ticks: red, with twice as far to go as green,
// leads but has not reached 200.
TEST_F(Environment, FogColourEasesTowardItsTargetOnlyBetweenFlashes) {
    env_Settings.fogRgb = rgb(0, 0, 0);
    env_ResetLighting();
    env_FogColorTarget = rgb(200, 100, 0);  // the script's "fogcolor"
    env_FlashFar = 5;
    env_Tick();
    EXPECT_EQ(env_FogColor, 0u);
    for (i32 t = 0; t < 10; t++) env_Tick();
    const u32 r = env_FogColor >> 16 & 255, g = env_FogColor >> 8 & 255;
    EXPECT_GT(r, 0u);
    EXPECT_GT(r, g);
    EXPECT_LT(r, 200u);
}

// --- wind and drops ---

TEST_F(Environment, WindFromBearingAndSpeed) {
    // The heading is a quarter turn minus the bearing, as a 32-bit turn: 0 degrees gives
    // 0x40000000, 90 gives 0 and 180 wraps to 0xC0000000. The drift runs against the heading, so
    // bearing 0 moves things toward -y. A speed step is worth about 280.068 raw 16.16 units a
    // tick: 10 gives 2800 and 33 gives 9242 after truncation.
    struct Case {
        i32 d, s;
        u32 heading;
        i32 perTick, dx, dy;
    } cases[] = {
        {0, 10, 0x40000000u, 2800, 0, -2800},
        {90, 10, 0, 2800, -2800, 0},
        {180, 0, 0xC0000000u, 0, 0, 0},
        {0, 32, 0x40000000u, 8962, 0, -8962},
        // The product in 64 bits: a mission's larger speed no longer overflows.
        {0, 33, 0x40000000u, 9242, 0, -9242},
        {0, 1000, 0x40000000u, 280068, 0, -280068},
    };
    for (const Case& c : cases) {
        wind_Set(c.d, c.s);
        EXPECT_EQ(weather_Block.windHeading, c.heading) << c.d << " " << c.s;
        EXPECT_EQ(weather_Block.windPerTick, c.perTick) << c.s;
        EXPECT_NEAR(weather_Wind[0], c.dx, 1) << c.d;
        EXPECT_NEAR(weather_Wind[1], c.dy, 1) << c.d;
        EXPECT_EQ(weather_Wind[2], 0);
    }
}

// Splashes of one update: the falling drops at or below the limit.
i32 splashesDue() {
    // 0x400 is 1/64 unit in 16.16, so a drop just above the surface already counts as having
    // reached it.
    const i32 limit = env_WaterLevel + 0x400;
    i32 n = 0;
    for (const WeatherDrop& d : weather_Block.drops) n += d.active && d.z <= limit;
    return n;
}

TEST_F(Environment, HeavyRainAtTheWaterSplashesAfterFiftyThreeTicks) {
    env_WaterLevel = units(15);
    weather_SetMode(1);
    std::vector<i32> splashes;
    for (i32 t = 0; t < 70; t++) {
        // Counted before the update, so splashes[t] holds the drops that update t will find at the
        // water. Counting afterwards would shift the expected 53 by one.
        splashes.push_back(splashesDue());
        weather_Update(0, 0, env_WaterLevel);
    }
    // The first drops start in update 0 and splash in update 53, then 5 an update.
    for (i32 t = 0; t < 53; t++) EXPECT_EQ(splashes[t], 0) << t;
    for (i32 t = 53; t < 70; t++) EXPECT_EQ(splashes[t], 5) << t;
    // Light rain: one drop an update.
    weather_Clear();
    weather_SetMode(2);
    weather_Update(0, 0, 0);
    i32 active = 0;
    for (const WeatherDrop& d : weather_Block.drops) active += d.active;
    EXPECT_EQ(active, 1);
    // Other modes act as none.
    weather_Clear();
    weather_SetMode(3);
    weather_Update(0, 0, 0);
    active = 0;
    for (const WeatherDrop& d : weather_Block.drops) active += d.active;
    EXPECT_EQ(active, 0);
}

// The same rain as above, but with the height passed to the update 25 units under the water level,
// so the five drops of the first update are at or below the limit straight away instead of after a
// long fall.
TEST_F(Environment, ADropStartingBelowTheWaterSplashesAtOnce) {
    env_WaterLevel = units(15);
    weather_SetMode(1);
    weather_Update(0, 0, units(-10));
    EXPECT_EQ(splashesDue(), 5);
}

// Both the drop generator and the wind must be reseeded inside the run, and the weather cleared,
// or the second run would start from the first one's leftovers. The moving position makes the
// drops depend on the tick as well.
TEST_F(Environment, TwoRunsGiveTheSameDropsAndDrift) {
    auto run = [] {
        weather_Clear();
        fx_SeedRandom(1234);
        wind_SetRandom();
        weather_SetMode(1);
        for (i32 t = 0; t < 120; t++) weather_Update(units(t), units(-t), units(20));
        std::vector<i32> out(weather_Wind, weather_Wind + 3);
        for (const WeatherDrop& d : weather_Block.drops) out.insert(out.end(), {d.x, d.y, d.z, d.active});
        return out;
    };
    const std::vector<i32> a = run(), b = run();
    EXPECT_EQ(a, b);
    // Guards against a trivial match: two runs without any wind would also compare equal.
    EXPECT_TRUE(a[0] != 0 || a[1] != 0);
}

// --- the sky ---

TEST_F(Environment, TheFirstStarFollowsTheGeneratorFromItsSeed) {
    skyobj_RandomState = SKYOBJ_SEED;
    const i32 first[6] = {49526, 35315, 30943, 35497, 37977, 17655};
    for (i32 v : first) EXPECT_EQ(skyobj_Random(), v);
    skyobj_RandomState = SKYOBJ_SEED;
    skyobj_BuildStarField();
    const StarRecord& s = skyobj_Stars[0];
    // The first drawn value fits this offset: 49526 - 32768 = 16758, times 512 is 0x82EC00. The
    // fourth fits the scale: the low ten bits of 35497 are 0x2A9, and added to 0x3000 they give
    // 0x32A9.
    EXPECT_EQ(s.offset[0], 0x82EC00);
    EXPECT_EQ(s.offset[1], 0x13E600);
    EXPECT_EQ(s.offset[2], 0x8B5D80);
    EXPECT_EQ(s.scale, 0x32A9);
    EXPECT_EQ(s.amplitude, 15);
    EXPECT_EQ(s.base, 240);
    // A unit vector along the offset (within the coarse square root's step).
    const f64 len = std::sqrt(static_cast<f64>(s.direction[0]) * s.direction[0] +
                              static_cast<f64>(s.direction[1]) * s.direction[1] +
                              static_cast<f64>(s.direction[2]) * s.direction[2]);
    EXPECT_NEAR(len, 65536.0, 330.0);
    // The field took 1536 values: the next one continues the sequence.
    u32 state = SKYOBJ_SEED;
    // Repeats the generator's step by hand, rotate by 11 and add, then rotate by 4 and flip the
    // lowest bit. Comparing the end state catches a star field that draws a different number of
    // values, which would shift whatever is drawn next.
    for (i32 i = 0; i < 1536; i++) {
        state = ((state << 11 | state >> 21) + state);
        state = (state << 4 | state >> 28) ^ 1;
    }
    EXPECT_EQ(skyobj_RandomState, state);
    for (const StarRecord& r : skyobj_Stars) {
        EXPECT_GE(r.base, 1);
        // Base plus amplitude must fit a byte; the first star sits right at the limit with 240 +
        // 15.
        EXPECT_LE(r.base + r.amplitude, 255);
        EXPECT_GE(r.scale, 0x3000);
        EXPECT_LE(r.scale, 0x33FF);
    }
}

TEST_F(Environment, TheGlareFadesInOverSixteenFramesAndDropsForABlockedProbe) {
    i32 level = 0;
    u32 history = 0;
    i32 frames = 0;
    for (; frames < 40 && level < 256; frames++) {
        // The history is a four-bit window: the newest probe enters at bit 3 and the oldest falls
        // off at bit 0. A set bit is worth 64 of the target, so the target climbs 64, 128, 192,
        // 256 while the level moves by 16 a frame and needs 256 / 16 = 16 frames.
        history = (history >> 1) | 8;
        level = skyobj_StepLevel(level, history);
    }
    EXPECT_EQ(frames, 16);
    // One blocked probe among four: the target is 192.
    history = 0xF & ~2u;
    for (i32 t = 0; t < 4; t++) level = skyobj_StepLevel(level, history);
    EXPECT_EQ(level, 192);
    for (i32 t = 0; t < 20; t++) level = skyobj_StepLevel(level, 0);
    EXPECT_EQ(level, 0);
}

TEST_F(Environment, TheDomeGeometry) {
    std::vector<u16> idx(SKYDOME_INDICES);
    SkyDome::BuildIndices(idx.data());
    // The grid has 17 vertices a row, so a cell at row r, column j starts at r * 17 + j and its
    // opposite corner is 18 further. The last cell, row 15 and column 15, starts at 270 and ends
    // at 288, the last vertex.
    const u16 head[6] = {0, 18, 17, 0, 1, 18}, tail[6] = {270, 288, 287, 270, 271, 288};
    for (i32 i = 0; i < 6; i++) {
        EXPECT_EQ(idx[i], head[i]);
        EXPECT_EQ(idx[SKYDOME_INDICES - 6 + i], tail[i]);
    }
    for (u16 i : idx) EXPECT_LT(i, SKYDOME_VERTICES);
    std::vector<SkyDomeVertex> v(SKYDOME_VERTICES);
    SkyDome::BuildVertices(v.data());
    // The whole first row collapses into the apex, yet keeps 17 vertices so that the index pattern
    // is the same for every row.
    for (i32 j = 0; j < 17; j++) {
        EXPECT_EQ(v[j].x, 0.0f);
        EXPECT_EQ(v[j].z, 0.0f);
        EXPECT_NEAR(v[j].y, 439.2266f, 0.001f);
        EXPECT_EQ(v[j].u0, 0.0f);
        EXPECT_EQ(v[j].v1, 0.0f);
        // The rim lies at height 0, radius 2560.
        const SkyDomeVertex& r = v[16 * 17 + j];
        EXPECT_NEAR(r.y, 0.0f, 0.01f);
        EXPECT_NEAR(std::sqrt(r.x * r.x + r.z * r.z), 2560.0f, 0.01f);
        EXPECT_EQ(r.diffuse, 0xFF606060u);
    }
    // The seam: vertex 16 repeats vertex 0.
    EXPECT_NEAR(v[5 * 17 + 16].x, v[5 * 17].x, 0.01f);
    EXPECT_NEAR(v[5 * 17 + 16].z, v[5 * 17].z, 0.01f);
}

TEST_F(Environment, WithoutSkyTexturesTheDomeDrawsNothing) {
    SkyDome dome;
    dome.Draw();  // no material, no buffers: returns at once
    EXPECT_EQ(dome.material, nullptr);
    // Releasing a dome that has no buffers or textures must be harmless, since nothing was created
    // here.
    dome.Release();
    dome.FreeTextures();
}

// --- the water plane ---

TEST_F(Environment, GroupStripIndices) {
    u16 idx[40];
    // Five rows of three vertices make four bands of six indices, joined by three pairs of
    // repeated indices: 24 + 6 = 30. The pairs 2, 6 and 5, 9 give triangles without area, which
    // let one strip jump to the next band.
    ASSERT_EQ(water_GroupIndices(5, idx), 30);
    const u16 want[16] = {3, 0, 4, 1, 5, 2, 2, 6, 6, 3, 7, 4, 8, 5, 5, 9};
    for (i32 i = 0; i < 16; i++) EXPECT_EQ(idx[i], want[i]) << i;
    ASSERT_EQ(water_GroupIndices(2, idx), 6);
    const u16 two[6] = {3, 0, 4, 1, 5, 2};
    for (i32 i = 0; i < 6; i++) EXPECT_EQ(idx[i], two[i]);
}

// A level view from a height over the water, 640 x 480, 65 degrees.
void levelView(f32 height, f32 pitch) {
    ViewRecord& v = r3d_CurrentView;
    memset(&v, 0, sizeof v);
    v.position[0] = 0;
    v.position[1] = 0;
    v.position[2] = units(height);
    v.viewport[2] = 639;
    v.viewport[3] = 479;
    v.fov = 65 << 16;
    polytrn_LookMatrix(&v.view.m[0][0], 0.0f, 0.0f, height, 0.0f, pitch);
}

TEST_F(Environment, WaterRowsStepByDepthFromAboveAndFourPixelsFromBelow) {
    env_WaterLevel = units(10);
    env_FogDistance = 1000 << 16;
    levelView(20.0f, -10.0f);
    water_DrawPlane(env_WaterLevel, 0, 0, 1.0f, 0, 2);
    const i32 rows = water_RowCount;
    ASSERT_GT(rows, 10);
    i32 steps[10] = {};
    for (i32 r = 1; r < rows; r++) {
        // A row is three vertices wide, so row r begins at index r * 3. The asserts on the step
        // must come before the count, as steps has room for 0 to 9.
        const f32 dy = water_Rows[r * 3].y - water_Rows[(r - 1) * 3].y;
        const i32 step = static_cast<i32>(std::lround(dy));
        ASSERT_GE(step, 1) << r;
        ASSERT_LE(step, 9) << r;
        steps[step]++;
    }
    // Far rows close together, near rows 9 pixels apart.
    EXPECT_GT(steps[2], 0);
    EXPECT_GT(steps[9], 0);
    // Rows run from the horizon down to the bottom edge; depth grows toward the horizon.
    EXPECT_GT(water_Rows[(rows - 1) * 3].y, 470.0f);
    // rhw is the reciprocal of the view depth, so the far row at the horizon has the smaller
    // value.
    EXPECT_LT(water_Rows[0].rhw, water_Rows[(rows - 1) * 3].rhw);
    for (i32 r = 0; r < rows; r++) {
        EXPECT_GE(water_Rows[r * 3].z, 1e-7f);
        EXPECT_LE(water_Rows[r * 3].z, 0.9999695f);
    }
    // Flag set: 4 pixels a row.
    water_DrawPlane(env_WaterLevel, 0, 1, 1.0f, 0, 2);
    // Leaves the first and the last step out of the four-pixel check.
    for (i32 r = 2; r + 1 < water_RowCount; r++)
        EXPECT_NEAR(water_Rows[r * 3].y - water_Rows[(r - 1) * 3].y, 4.0f, 0.01f) << r;
    i32 v = 0, t = 0;
    // Taking the statistics also clears them: the first call empties what the two draws counted,
    // so the second must return zeros.
    water_TakeStats(&v, &t);
    water_TakeStats(&v, &t);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(t, 0);
}

TEST_F(Environment, LookingAwayFromThePlaneDrawsNoRows) {
    env_WaterLevel = units(10);
    levelView(20.0f, 80.0f);
    water_DrawPlane(env_WaterLevel, 0, 0, 1.0f, 0, 2);
    EXPECT_EQ(water_RowCount, 0);
    // The cloud plane overhead is seen instead.
    water_DrawPlane(units(150), 0xFF7F7F7F, 1, 2.0f, units(200), 1);
    EXPECT_GT(water_RowCount, 0);
    EXPECT_EQ(water_Rows[0].diffuse & 0xFFFFFF, 0x7F7F7Fu);
}

TEST_F(Environment, TheRippleAndItsWaveTable) {
    fx_SeedRandom(7);
    water_SetupRipple();
    // The table is one sine period in 256 steps with amplitude 64: entry 32 is 64 * sin(45
    // degrees) = 45.25, stored as 45.
    EXPECT_EQ(water_WaveTable[0], 0);
    EXPECT_EQ(water_WaveTable[64], 64);
    EXPECT_EQ(water_WaveTable[192], -64);
    EXPECT_EQ(water_WaveTable[32], 45);
    std::vector<u32> a(WATER_RIPPLE_SIDE * WATER_RIPPLE_SIDE), b(a.size());
    water_AnimateRipple(100, a.data());
    water_AnimateRipple(102, b.data());
    EXPECT_NE(a, b);  // it moves
    for (u32 p : a) {
        const u32 g = p & 255;
        EXPECT_EQ(p >> 8 & 255, g);
        EXPECT_LE(g, 128u);
    }
    // The phase advances at half the time, 102 / 2 = 51. That is why the two pictures are taken
    // two apart.
    EXPECT_EQ(water_WavePhase, 51);
}

TEST_F(Environment, NoWaterNoPassNoReflection) {
    env_WaterLevel = 0;
    levelView(20.0f, -10.0f);
    // -1 is a marker that the plane drawing does not leave behind, as it stores 0 even when no row
    // is visible. Finding it intact proves that the passes returned before drawing.
    water_RowCount = -1;
    water_DrawPass(0);
    water_DrawPass(1);
    EXPECT_EQ(water_RowCount, -1);
    // The camera exactly at the level: both passes skipped.
    env_WaterLevel = units(20);
    water_DrawPass(0);
    water_DrawPass(1);
    EXPECT_EQ(water_RowCount, -1);
}

// --- grass ---

TEST_F(Environment, GrassSlotsFitSixteenBitIndices) {
    // A patch holds up to 49 tufts and the slots must share 65536 index values, with a cap of 128.
    // For 12 vertices, 65536 / (49 * 12) gives 111; for 10 it gives 133, cut to 128. 1337 still
    // fits one patch with 65513 vertices, 1338 needs 65562 and gets none, and 0 must not be
    // divided by.
    struct Case {
        i32 v, slots;
    } cases[] = {{12, 111}, {1, 128}, {10, 128}, {11, 121}, {1337, 1}, {1338, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(grass_PatchCountFor(c.v), c.slots) << c.v;
}

// Stands in for an island and a grass model: a uniform map and height field, and a tuft of one
// triangle two units high. The terrain globals point into this fixture's vectors.
class Grass : public Environment {
protected:
    void SetUp() override {
        Environment::SetUp();
        map.assign(1024 * 1024, 0xFF2E7D32);  // green ground
        // Heights count 256 to the unit, so 256 * 4 is 4 units.
        field.assign(1024 * 1024, 256 * 4);   // 4 units up
        polytrn_Maps.colourMap = map.data();
        polytrn_Ground.field = field.data();
        const GrassVertex tri[3] = {{-1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                                    {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
                                    {0, 2, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0}};
        memcpy(vertices, tri, sizeof tri);
        GrassSet set = {nullptr, vertices, 3, indices, 3, nullptr};
        grass_UseSet(&set);
        // Room for a full patch, 49 tufts of three vertices and three indices.
        out.resize(49 * 3);
        outIndices.resize(49 * 3);
        fx_SeedStdRandom(1);
    }
    void TearDown() override {
        // The pointers must go before the vectors and arrays behind them are destroyed with the
        // fixture, or later tests would read freed memory.
        polytrn_Maps.colourMap = nullptr;
        polytrn_Ground.field = nullptr;
        grass_UseSet(nullptr);
        Environment::TearDown();
    }
    i32 tufts(u32 key) {
        i32 ic = -1, vc = -1;
        grass_FillPatch(key, out.data(), outIndices.data(), &ic, &vc);
        // The model has as many indices as vertices, so the two counts must agree, and a third of
        // either is the number of tufts.
        EXPECT_EQ(ic, vc);
        return vc / 3;
    }
    std::vector<u32> map;
    std::vector<u16> field;
    GrassVertex vertices[3];
    const u16 indices[3] = {0, 1, 2};
    std::vector<GrassVertex> out;
    std::vector<u16> outIndices;
};

TEST_F(Grass, TuftsGrowOnlyOnGreenGround) {
    // The row is in the high half of the key and the column in the low half. Column 96 starts at x
    // = 2 * 96 = 192, as map columns are 2 units apart.
    const u32 key = (64u << 16) | 96u;
    EXPECT_EQ(tufts(key), 49);
    // On the ground, halved model height on top of it, in the sector-local frame.
    for (i32 i = 0; i < 49 * 3; i++) {
        EXPECT_GE(out[i].y, 4.0f - 0.01f);
        EXPECT_LE(out[i].y, 5.0f + 0.01f);
        EXPECT_GE(out[i].x, 2.0f * 96);
        EXPECT_LE(out[i].x, 2.0f * (96 + 20));
    }
    // The second tuft's first index is moved up by the three vertices of the first tuft.
    EXPECT_EQ(outIndices[3], 3);
    EXPECT_EQ(tufts(key | GRASS_EMPTY_CELL), 0);
    // Water-coloured and bare ground: nothing.
    struct Case {
        u32 colour;
        i32 tufts;
    } cases[] = {{0xFF1E50A0, 0}, {0xFF8A7A60, 0}, {0xFF909090, 0}, {0xFF2E7D32, 49}};
    // Recolours the whole map for each case, so a tuft's random place cannot matter. The blue,
    // brown and grey rows have no dominant green channel; the last row repeats the fixture's
    // colour to show that growth returns.
    for (const Case& c : cases) {
        std::fill(map.begin(), map.end(), c.colour);
        EXPECT_EQ(tufts(key), c.tufts) << std::hex << c.colour;
    }
}

TEST_F(Grass, WithoutAModelThereIsNoPatch) {
    grass_UseSet(nullptr);
    GrassPatch p;
    EXPECT_EQ(grass_GetPatch(0, 5, &p), -1);
    EXPECT_EQ(grass_GetPatch(1, 5, &p), -1);
    // With no model and no cells the update must cope with a null key list.
    grass_Update(0, nullptr, 0);
}

}  // namespace
