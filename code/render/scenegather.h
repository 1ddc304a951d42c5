// Visible-object gathering: once per scene pass the object tables are walked, cheapest
// test first, and what the camera can see goes into three render lists by kind
// (buildings, persons, everything else with the live rounds), each entry with what the
// frustum test computed. Lists are bounded: entries past a list's capacity are dropped
// for that pass and counted. Main thread only.
#pragma once
#include "platform/types.h"

struct dcb;

struct RenderListEntry {
    dcb* object;
    u32 spare;
    i32 radius;  // projected, 16.16 pixels
    i32 clip;    // frustum_ClipSphere's flags
    i16 x, y;    // screen position, whole pixels
    i32 depth;   // 16.16
};

struct RenderList {
    const char* name;
    i32 capacity;
    i32 count;
    i32 dropped;  // entries past the capacity this pass
    RenderListEntry* entries;
};

constexpr i32 SCENE_BIG_LIST = 4000;
constexpr i32 SCENE_PEOPLE_LIST = 256;
constexpr i32 SCENE_SMALL_LIST = 4000;
extern RenderList scene_BigList;     // "Big": buildings
extern RenderList scene_PeopleList;  // "People": persons
extern RenderList scene_SmallList;   // "Small": the rest and the rounds

constexpr u32 SCENE_RECHECK_BASE = 16;  // passes between terrain tests, plus 0..7

// The developer page's lines of the last pass: "Items Drawn: %i/%i" (the three counts
// over the items and decorations), "  People: %i", "  Small: %i", "  Big: %i", and, when a
// list overflowed, "  Dropped: %i". Gives the number of lines written, at most `max`.
constexpr i32 SCENE_COUNT_LINE = 40;
constexpr i32 SCENE_COUNT_LINES = 5;
i32 scene_ListCountLines(char (*lines)[SCENE_COUNT_LINE], i32 max);

void scene_ClearLists();
void scene_GatherVisible();
void scene_GatherTable(dcb* table, i32 count, u32 attribMask, u32 flagMask);
void scene_GatherTableAll(dcb* table, i32 count);
void scene_ComputeBoundingSphere(dcb* object);
