// Detail values by the card's hardware transform and shaders.
#include "shell/detail.h"

#include <cstring>

#include "ghw/ghw.h"
#include "shell/config.h"

namespace {

// Zeroed, rotorwash on, and the card's capabilities into the settings; true when the
// card does hardware transform and lighting.
bool start(i32* values) {
    memset(values, 0, DETAIL_COUNT * sizeof(i32));
    values[DETAIL_ROTORWASH] = 1;
    Ghw.GetCaps(&GameSettings.caps);
    return GameSettings.caps.words[GHWCAPS_HW_TNL] != 0;
}

void set(i32* v, i32 terrain, i32 object, i32 texture, i32 water, i32 shadow, i32 particles, i32 antialias,
         i32 bits, i32 foliage, i32 grouping) {
    v[DETAIL_TERRAIN] = terrain;
    v[DETAIL_OBJECT] = object;
    v[DETAIL_TEXTURE_RES] = texture;
    v[DETAIL_WATER] = water;
    v[DETAIL_SHADOW] = shadow;
    v[DETAIL_PARTICLES] = particles;
    v[DETAIL_ANTIALIAS] = antialias;
    v[DETAIL_BIT_DEPTH] = bits;
    v[DETAIL_FOLIAGE] = foliage;
    v[DETAIL_GROUPING] = grouping;
}

}  // namespace

void detail_FillTestedSet(i32* values) {
    if (!start(values)) {
        set(values, 0, 0, 1, 1, 0, 0, 1, 16, 0, 1);
        return;
    }
    const u32* w = GameSettings.caps.words;
    i32 water = w[GHWCAPS_VERTEX_SHADERS] && w[GHWCAPS_PIXEL_SHADERS] ? 3 : 2;
    set(values, 2, 2, 0, water, 2, 2, 1, 32, 1, 0);
}

void detail_FillRecommendedSet(i32* values) {
    if (!start(values))
        set(values, 1, 1, 1, 1, 1, 1, 4, 32, 0, 1);
    else
        set(values, 2, 2, 0, 3, 2, 2, 4, 32, 1, 0);
}
