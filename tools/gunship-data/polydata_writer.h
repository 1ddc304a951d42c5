// The PolyData writer of the content tool: every level's tiles triangulated from the
// height field within a tolerance, eight strips a tile over one vertex set.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

struct PolyDataOptions {
    i32 levels = 6;           // tiles of 1024 >> level samples
    i32 border = 4;           // samples between the border vertices of every tile
    double tolerance = 64.0;  // strip 0 of a 32-sample tile, in sample units (1/256 unit)
    double growth = 1.7;      // from one strip to the next
    i32 sharedLevel = -1;     // a level written as one record for all its tiles
    i32 chunk = 32;           // indices a chunk
    std::string name, author;
};

struct PolyDataLevelStats {
    i32 tiles = 0;
    i32 maxVertices = 0;
    i32 maxTriangles = 0;  // strip 0
    i32 budget = 0;        // vertices a tile must stay under
    double tolerance = 0;  // strip 0's, after any raise for the budget
    u64 bytes = 0;
};

// The file, or false with the reason. `field` is the 1024 x 1024 height field as the
// game builds it.
bool polydata_Write(const u16* field, const PolyDataOptions& options, std::vector<u8>* out,
                    std::vector<PolyDataLevelStats>* stats, std::string* error);
