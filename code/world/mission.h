// Missions: the ".bms" file of fixed-size records that fills the world. A 564-byte
// header (names, environment settings, counts), the placed objects in four sections
// (items, decorations, markers, organics) of 176-byte records, 128 paths, 64 groups,
// a section nothing uses, the mission events and a list of boxes. The loader clears
// the world, reads the file and expands every object record into a dcb in its table,
// leaving out the records the kind of game filters away.
//
// Every count read from a file is held to its table: a count above the table keeps the
// table's size (the extra records are read and dropped), a negative one reads nothing.
// A file that ends before its sections do is refused whole, with the world cleared.
//
// Special marker types keep their record values in these dcb words:
//   6005 (waypoint): class word A = arrival radius (record 28, whole units, 0 = 1.0),
//        class word B = parameter word (88), w90 = link word (97), wait ticks = the
//        pause (record 58, seconds x 62), name from "WPNames";
//   6006 (hill): class word A = radius (record 28, whole units, 0 = 1.0), class word B
//        = parameter word (88);
//   6013 (box corner) and 6088 (move marker): class word A = marker number (byte 74);
//   6088: markerText = the effect name (record 117, up to 31 characters).
#pragma once
#include "core/text.h"
#include "platform/types.h"
#include "world/dcb.h"

constexpr u32 MISSION_HEADER_SIZE = 564;
constexpr u32 MISSION_RECORD_SIZE = 176;
constexpr u32 MISSION_PATHS = 128;
constexpr u32 MISSION_PATH_RECORD = 136;
constexpr u32 MISSION_PATH_POINTS = 32;
constexpr u32 MISSION_GROUPS = 64;
constexpr u32 MISSION_GROUP_RECORD = 32;
constexpr u32 MISSION_UNUSED_RECORDS = 32;
constexpr u32 MISSION_UNUSED_RECORD = 20;
constexpr u32 MISSION_BOXES = 128;
constexpr u32 MISSION_BOX_RECORD = 36;
constexpr u32 MISSION_USER_WAYPOINTS = 128;
constexpr u8 MISSION_VERSION = 16;

// Header flag bits.
constexpr u32 MISSION_WATER_GIVEN = 0x1;
constexpr u32 MISSION_DRAW_RANGE_GIVEN = 0x2;
constexpr u32 MISSION_FOG_COLOUR_GIVEN = 0x4;
constexpr u32 MISSION_WEATHER_GIVEN = 0x8;
constexpr u32 MISSION_NO_TERRAIN = 0x10;
constexpr u32 MISSION_DARKNESS = 0x100000;

// Record flag bits that filter records by the kind of game.
constexpr u32 MREC_MIN_PLAYERS = 0x10;   // only networked with at least byte 69 players
constexpr u32 MREC_MAX_PLAYERS = 0x20;   // not networked with more than byte 68 players
constexpr u32 MREC_NOT_NETWORKED = 0x40;  // not in a networked game
constexpr u32 MREC_NETWORKED = 0x80;      // only in a networked game
constexpr u32 MREC_SPECIAL = 0x20000;     // the dcb's special value and scale 1.0

// Item type ids the loader and the events know.
constexpr i32 MISSION_CHOSEN_VEHICLE = 5305;
constexpr i32 MISSION_WAYPOINT = 6005;
constexpr i32 MISSION_HILL = 6006;
constexpr i32 MISSION_BOX_CORNER = 6013;
constexpr i32 MISSION_MAP_CENTRE = 6038;
constexpr i32 MISSION_MOVE_MARKER = 6088;

// The loaded header: its bytes as read (names ended inside their fields, counts held
// to the tables) and the same fields decoded.
struct MissionHeader {
    u8 bytes[MISSION_HEADER_SIZE];
    u8 version;
    char name[32];
    char designer[32];
    char terrain[64];
    u32 lightingMode;  // 0..2; also the region
    u32 flags;
    u32 fireMissions;   // 148, read by the server's mission start
    i32 waterLevel;     // 152, half units
    i32 drawRange;      // 156, 16.16 (the fog distance)
    u32 fogColour;      // ARGB
    i32 itemCount, decorationCount, markerCount, organicCount;
    u32 debugValue;  // 180, shown by the developer pages
    u32 weather;     // 1 heavy, 2 light
    u8 win[4];       // win-condition numbers, 0 ends the list
    u8 lose[4];
    char environment[31];
    u8 listed;  // the listed-mission mark
    i32 windDirection;  // degrees
    i32 windSpeed;
    u32 music;  // the music script's variable 1
    char terrainTexture[32];  // empty: none
    char dialogue[32];        // empty: the mission name
};

struct MissionPath {
    u32 flags;  // bit 0: one waypoint only
    u32 count;  // at most 32
    u32 points[MISSION_PATH_POINTS];  // marker slots
};

struct MissionGroupRow {
    u32 value1;
    u32 alert;  // 0 green, 1 yellow, 2 red
    u32 members;
    u32 living;
    u32 value2;
    u32 value3;
    u32 recount;  // advanced by every living count
    i32 speed;    // units per second, 16.16
};

struct MissionBox {
    i32 min[3];
    i32 max[3];
    u32 values[3];
};

// One entry of a mission's map plot.
struct MissionMapEntry {
    i32 icon;
    i32 x, y;  // 1024 x 1024 plot, 4 units a pixel
    i32 team;
};

extern MissionHeader mission_Header;
extern MissionPath mission_Paths[MISSION_PATHS];
extern MissionGroupRow mission_Groups[MISSION_GROUPS];
extern MissionBox mission_Boxes[MISSION_BOXES];
extern u32 mission_BoxCount;
extern dcb mission_UserWaypoints[MISSION_USER_WAYPOINTS];
// The mission script's current speaker (null when nobody speaks): its face moves with the
// voice.
extern dcb* mission_Speaker;
// Why the last load gave 0; empty after a load that succeeded.
extern char mission_LoadFault[96];

// Clears the world and loads the file: with `loose` non-zero straight from the disk,
// else through the file manager and the archives. 1 when loaded; 0 when the file is
// missing or malformed (a line naming the file and the fault goes to the error log and
// the world is left cleared).
i32 mission_Load(const char* path, i32 loose);
// The same over the bytes of a file already in memory, named `name` in the messages.
i32 mission_LoadImage(const u8* data, u32 size, const char* name);

// Expands one 176-byte record into the target (cleared first): the slot stays free
// when the kind of game filters it away or no definition has its type. Names come from
// the mission string table when one is given.
void dcb_FromMissionRecord(dcb* target, const u8* record, TextResource* strings);

// Mission start: every item definition forgets its target point, then every object is
// prepared and its definition's init function runs.
void mission_StartObjects();
// Bounds, target point, matrix, home, signatures and shadow of one object.
void dcb_PrepareObject(dcb* object);

// Zeroes every world table, the header (named "No Name Loaded"), paths, groups, boxes,
// state blocks and door records, and frees the mission events.
void mission_ClearWorld();

// The header of a mission file into a 564-byte buffer: 1, or 0 with the buffer cleared
// when the file is missing or is not a version 16 mission. ReadHeader goes through the
// file manager with the archives first; ReadHeaderFromDisk reads a plain disk file.
i32 mission_ReadHeader(const char* path, u8* buffer);
i32 mission_ReadHeaderFromDisk(const char* path, u8* buffer);
// The header's fields from its bytes.
void mission_DecodeHeader(const u8* bytes, MissionHeader* header);
// The loaded mission's terrain texture name; empty when it names none.
const char* mission_GetTerrainTextureName();

void mission_CountGroupMembers();
void mission_CountGroupsAlive();
void mission_SetGroupAlert(i32 group);
void mission_SetGroupAlertYellow(i32 group);
void mission_SetGroupAlertGreen(i32 group);
void mission_SetOrganicGroupAlert(i32 group, i32 state);

// A waypoint's marker position: 1, or 0 (outputs untouched) without such a waypoint.
// Paths from 27 on give their first waypoint whatever the index.
i32 mission_GetPathPoint(i32 path, i32 waypoint, i32* x, i32* y);
// The marker of that waypoint (the same rule), or null.
dcb* mission_GetPathMarker(i32 path, i32 waypoint);
// The waypoint nearest to (x, y); 0 for paths of fewer than two waypoints.
i32 mission_NearestWaypoint(i32 path, i32 x, i32 y);
// The map plot of a mission file: entries for the records with a map icon (up to
// `most`), and the plot position of its type-6038 marker through x and y.
i32 mission_ReadMapObjects(const char* path, MissionMapEntry* entries, i32 most, i32* x, i32* y);
// Marks the loaded mission as one of the listed missions (relaxed destroyed triggers)
// when its name holds one of their names.
void mission_MarkListedMission(const char* name);
