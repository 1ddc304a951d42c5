/*
 * Feeds depth bytes held in memory to the terrain's ground builder under a minimal configuration,
 * and tears that ground down again.
 */
#include "tests/world/ground_fixture.h"

#include <cstring>

#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"

i32 world_InstallGround(const std::vector<u8>& depth) {
    if (depth.size() != POLYTRN_DEPTH_BYTES) return -1;
    PolytrnConfig c;
    memset(&c, 0, sizeof c);
    for (auto& line : c.sectorMap)
        for (i32& e : line) e = 1;
    c.wrapX = c.wrapY = 1;
    c.scale = 128;
    polytrn_UseConfig(&c);
    return polytrn_BuildGroundFromBytes(depth.data()) == 0 ? 0 : -1;
}

std::vector<u8> world_GroundBytes(const std::function<u8(i32, i32)>& byte) {
    std::vector<u8> d(POLYTRN_DEPTH_BYTES);
    // Masking both coordinates with 511 folds the field onto one quadrant, so sample (600, 5)
    // takes the byte of (88, 5).
    for (i32 r = 0; r < 1024; r++)
        for (i32 c = 0; c < 1024; c++) d[static_cast<size_t>(r) * 1024 + c] = byte(r & 511, c & 511);
    return d;
}

void world_ClearGround() {
    polytrn_FreeGround();
    PolytrnConfig c;
    memset(&c, 0, sizeof c);
    polytrn_UseConfig(&c);
}
