// Terrain definition keys, checks and the sector map fill.
#include "terrain/polytrn.h"

#include <cstdio>
#include <cstring>

#include "core/util.h"
#include "render/render_hooks.h"
#include "shell/main.h"
#include "terrain/env.h"
#include "world/mission.h"

// Turns the key lines of the terrain definition into polytrn_Config and completes its sector map.
// polytrn_LoadDefinition stops the game on any fault text that polytrn_ReadDefinition returns. The
// latter resets the state, has env_ReadFiles call polytrn_ParseTerrainKey, applies the mission's
// texture, and then checks before it fills. polytrn_SectorLines carries the next map line from one
// parser call to the next, so it must be reset together with the block.
PolytrnConfig polytrn_Config;
i32 polytrn_SectorLines = 0;

namespace {

// A name longer than its slot is logged and the slot keeps what it had.
void setName(char* slot, const char* name, const char* key) {
    size_t n = strlen(name);
    if (n >= POLYTRN_NAME_SIZE) {
        char msg[96];
        snprintf(msg, sizeof msg, "Polytrn: %s name longer than %u characters, ignored", key,
                 POLYTRN_NAME_SIZE - 1);
        util_ErrorLog(msg);
        return;
    }
    // n is at most 255 here, so n + 1 bytes include the terminating zero and fit the slot.
    memcpy(slot, name, n + 1);
}

// The name with another extension into a slot, under the same rule.
void setNameExt(char* slot, const char* name, const char* ext, const char* key) {
    // The extra room lets a new extension lengthen the name; setName then checks the result
    // against the slot size again.
    char buf[POLYTRN_NAME_SIZE + 8];
    size_t n = strlen(name);
    if (n >= POLYTRN_NAME_SIZE) {
        setName(slot, name, key);
        return;
    }
    memcpy(buf, name, n + 1);
    if (!util_SetExtension(buf, ext, sizeof buf)) return;
    setName(slot, buf, key);
}

// Clearing the lowest set bit leaves nothing for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
// Zero passes too, so a definition without sector lines is accepted.
bool powerOfTwoOrZero(i32 n) { return (n & (n - 1)) == 0; }

}  // namespace

i32 polytrn_ParseTerrainKey(DefTokens* tokens, i32) {
    PolytrnConfig& c = polytrn_Config;
    const char* key = tokens->token[0];
    const char* v = tokens->token[1];
    auto is = [key](const char* k) { return util_EqualNoCase(key, k); };
    if (is("polytrn_colormap")) setName(c.colorMap, v, key);
    else if (is("polytrn_detailmap")) setName(c.detailMap, v, key);
    else if (is("polytrn_depthmap")) setName(c.depthMap, v, key);
    else if (is("polytrn_polydata")) setName(c.polyData, v, key);
    else if (is("polytrn_tilestrip")) {
        // One key fills two slots: the strip texture as given, and its data file under the same
        // name with the TSD extension.
        setName(c.tileStrip, v, key);
        setNameExt(c.tileStripData, v, "TSD", key);
    } else if (is("polytrn_tileinfo")) setName(c.tileInfo, v, key);
    else if (is("polytrn_wrapx")) c.wrapX = env_ParseInt(v);
    else if (is("polytrn_wrapy")) c.wrapY = env_ParseInt(v);
    else if (is("polytrn_sectorcount")) c.sectorCount = env_ParseInt(v);
    else if (is("polytrn_sectors")) {
        i32 line = polytrn_SectorLines;
        // The width comes from polytrn_sectorcount as read so far, so that key has to precede the
        // sector lines. A line met while the count is still 0 stores nothing but is counted.
        if (line < POLYTRN_MAP_SIDE && c.sectorCount > 0) {
            i32 n = c.sectorCount < POLYTRN_MAP_SIDE ? c.sectorCount : POLYTRN_MAP_SIDE;
            // Tokens past the line's own read as empty texts: 0.
            for (i32 j = 0; j < n && j + 1 < DEF_MAX_TOKENS; j++) c.sectorMap[line][j] = env_ParseInt(tokens->token[j + 1]);
        }
        // Lines past the sixteenth are not stored but still counted, so that a seventeenth makes
        // polytrn_CheckDefinition reject the definition.
        if (polytrn_SectorLines < 0x7FFFFFFF) polytrn_SectorLines++;
        c.sectorLineCount = polytrn_SectorLines;
    } else if (is("polytrn_origin")) {
        c.originX = env_ParseInt(v);
        c.originY = env_ParseInt(tokens->token[2]);
    } else if (is("polytrn_scale")) c.scale = env_ParseInt(v);
    else if (is("lock_topleft")) {
        c.lockTopLeftX = env_ParseInt(v);
        c.lockTopLeftY = env_ParseInt(tokens->token[2]);
    } else if (is("lock_topright")) {
        c.lockTopRightX = env_ParseInt(v);
        c.lockTopRightY = env_ParseInt(tokens->token[2]);
    } else if (is("lock_bottomleft")) {
        c.lockBottomLeftX = env_ParseInt(v);
        c.lockBottomLeftY = env_ParseInt(tokens->token[2]);
    } else if (is("lock_bottomright")) {
        c.lockBottomRightX = env_ParseInt(v);
        c.lockBottomRightY = env_ParseInt(tokens->token[2]);
    }
    return 0;
}

const char* polytrn_CheckDefinition(const PolytrnConfig* c) {
    if (!c->colorMap[0]) return "!Polytrn Color Map not specified";
    if (!c->detailMap[0]) return "!Polytrn Detail Map not specified";
    if (!c->depthMap[0]) return "!Polytrn Depth Map not specified";
    if (!c->polyData[0]) return "!Polytrn PolyData not specified";
    // The size limits are separate from the power of two tests because 32 would pass those. The
    // tile strip and tile info names are not required here.
    if (c->sectorLineCount > 16) return "!Polytrn Sectors exceed 16 lines";
    if (c->sectorCount > 16) return "!Polytrn Sector Count exceeds 16";
    if (!powerOfTwoOrZero(c->sectorLineCount)) return "!Polytrn Sector linecount not power of 2";
    if (!powerOfTwoOrZero(c->sectorCount)) return "!Polytrn Sector Count not power of 2";
    return nullptr;
}

void polytrn_FillSectorMap() {
    PolytrnConfig& c = polytrn_Config;
    // The checks passed: both counts are 0 or a power of two up to 16 (a negative count
    // is neither).
    i32 n = c.sectorCount, m = c.sectorLineCount;
    if (n < 0) n = 0;
    if (m < 0) m = 0;
    if (n > POLYTRN_MAP_SIDE) n = POLYTRN_MAP_SIDE;
    if (m > POLYTRN_MAP_SIDE) m = POLYTRN_MAP_SIDE;
    for (i32 l = 0; l < m; l++)
        for (i32 j = n; j < POLYTRN_MAP_SIDE; j++) {
            // Without any given entry the line stays empty: nothing left of column 0 to copy.
            if (n == 0) break;
            // Working left to right lets later columns copy ones already filled. With n = 4 and
            // entries 1 2 3 4, wrapping gives 1 2 3 4 1 2 3 4 and so on; without it the last entry
            // repeats, 1 2 3 4 4 4.
            c.sectorMap[l][j] = c.wrapX ? c.sectorMap[l][j - n] : c.sectorMap[l][j - 1];
        }
    if (m > 0)
        for (i32 l = m; l < POLYTRN_MAP_SIDE; l++)
            memcpy(c.sectorMap[l], c.wrapY ? c.sectorMap[l - m] : c.sectorMap[l - 1], sizeof c.sectorMap[l]);
    // Entries pick one of the four quadrant roots: any other value is no ground.
    bool bad = false;
    for (auto& line : c.sectorMap)
        for (i32& e : line)
            if (e < 0 || e > 4) {
                e = 0;
                bad = true;
            }
    if (bad) util_ErrorLog("Polytrn: sector map entries outside 0..4 read as 0");
}

const char* polytrn_ReadDefinition(const char* terrainName, const char* environmentName) {
    env_SetDefaults();
    memset(&polytrn_Config, 0, sizeof polytrn_Config);
    polytrn_SectorLines = 0;
    // Set after the block is cleared and before the files are read, so a polytrn_scale key can
    // still replace it.
    polytrn_Config.scale = 128;
    env_ReadFiles(terrainName, environmentName, polytrn_ParseTerrainKey);
    const char* texture = mission_GetTerrainTextureName();
    // Applied after the files, so a mission texture replaces the strip and data names that
    // polytrn_tilestrip gave; an empty name leaves them alone.
    if (texture && texture[0]) {
        setNameExt(polytrn_Config.tileStrip, texture, "TGA", "texture");
        setNameExt(polytrn_Config.tileStripData, texture, "TSD", "texture");
    }
    const char* fault = polytrn_CheckDefinition(&polytrn_Config);
    // On a fault the block keeps what was read, but the map is not completed and the model tint is
    // not set.
    if (fault) return fault;
    polytrn_FillSectorMap();
    model_SetVertexTint(env_Settings.vertexRgb);
    return nullptr;
}

void polytrn_LoadDefinition(const char* terrainName, const char* environmentName) {
    const char* fault = polytrn_ReadDefinition(terrainName, environmentName);
    // Such a mission cannot run: the game stops with the reason.
    if (fault) main_FatalErrorBox(fault);
}
