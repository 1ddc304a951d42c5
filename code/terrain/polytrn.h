// The terrain definition (".trn"): which map files make up the ground and how the 16 x 16
// sector map places the four quadrants of the height field in the world. Read into the
// terrain configuration block once per newly started mission; an unusable definition
// ends the program.
#pragma once
#include "core/def.h"
#include "platform/types.h"

constexpr u32 POLYTRN_NAME_SIZE = 256;
constexpr i32 POLYTRN_MAP_SIDE = 16;
constexpr u32 POLYTRN_GROUP = 0xA100;        // every terrain block
constexpr u32 POLYTRN_STREAM_GROUP = 0xA101;  // the PolyData stream

struct PolytrnConfig {
    char depthMap[POLYTRN_NAME_SIZE];     // raw 1024 x 1024 height bytes
    char colorMap[POLYTRN_NAME_SIZE];
    char detailMap[POLYTRN_NAME_SIZE];
    char polyData[POLYTRN_NAME_SIZE];
    char tileStrip[POLYTRN_NAME_SIZE];    // tile strip texture
    char tileStripData[POLYTRN_NAME_SIZE];  // ".TSD"
    char tileInfo[POLYTRN_NAME_SIZE];     // ".TIL"
    char missionTileInfo[POLYTRN_NAME_SIZE];
    i32 wrapX, wrapY;                     // non-zero: the sector map repeats along the axis
    i32 sectorMap[POLYTRN_MAP_SIDE][POLYTRN_MAP_SIDE];  // [line][column]: 0 no ground, 1..4 a quadrant
    i32 originX, originY;                 // sector index of map column 0 and line 0
    i32 scale;                            // applied to the depth bytes; 128 by default
    i32 lockTopLeftX, lockTopLeftY;       // per quadrant and axis: tile vertices wrap inside it
    i32 lockTopRightX, lockTopRightY;
    i32 lockBottomLeftX, lockBottomLeftY;
    i32 lockBottomRightX, lockBottomRightY;
    i32 sectorCount;                      // entries per sector line
    i32 sectorLineCount;                  // polytrn_sectors lines read
};

extern PolytrnConfig polytrn_Config;
// polytrn_sectors lines read so far (kept apart from the block, reset with it).
extern i32 polytrn_SectorLines;

// The mission start's load: environment defaults, the definition and environment files,
// the mission's terrain texture, the checks (fatal), the sector map fill, the model
// vertex tint.
void polytrn_LoadDefinition(const char* terrainName, const char* environmentName);
// Everything of polytrn_LoadDefinition but the fatal stop: the text of the first check
// that fails, or null when the definition is usable (then the map is filled).
const char* polytrn_ReadDefinition(const char* terrainName, const char* environmentName);
// The terrain keys; 0 always (the environment keys see every line too).
i32 polytrn_ParseTerrainKey(DefTokens* tokens, i32 line);
// The fatal checks in their order: the first failing text, or null.
const char* polytrn_CheckDefinition(const PolytrnConfig* config);
// Completes the 16 x 16 map from the lines and entries read; entries outside 0..4
// become 0 (logged).
void polytrn_FillSectorMap();
