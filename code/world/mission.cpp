// The mission file: the loader, the record expansion, the mission start's preparation,
// the world's clearing, the header readers, the group rows and the paths.
#include "world/mission.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/fxmat.h"
#include "core/mem.h"
#include "core/util.h"
#include "render/render_hooks.h"
#include "shell/config.h"
#include "shell/gamesetup.h"
#include "shell/main.h"
#include "world/door.h"
#include "world/event.h"
#include "world/itemdef.h"

// Turns a mission file's bytes into the world's object tables, paths, groups, events and boxes.
// mission_LoadImage empties the world, then walks the sections in file order through a Reader; a
// section that is cut short ends in fail, which empties the world again. Each object record is
// expanded by dcb_FromMissionRecord, and mission_StartObjects must run after a load to give the
// objects their matrices, bounds and init calls. The header can also be read alone, and the group
// and path functions work on the global tables the load filled.
MissionHeader mission_Header;
MissionPath mission_Paths[MISSION_PATHS];
MissionGroupRow mission_Groups[MISSION_GROUPS];
MissionBox mission_Boxes[MISSION_BOXES];
u32 mission_BoxCount = 0;
dcb mission_UserWaypoints[MISSION_USER_WAYPOINTS];
dcb* mission_Speaker;
// Holds the reason for the last failed load. mission_ClearWorld leaves it alone, so it outlives
// the clearing done by fail; the next mission_LoadImage empties it.
char mission_LoadFault[96];

namespace {

constexpr char kNoName[] = "No Name Loaded";
// Door records are numbered from 0, so "no door" needs a value outside the table.
constexpr u32 NO_DOOR = 0xFFFFFFFFu;
// The special value a record with flag bit 17 gives its object.
constexpr u32 SPECIAL_VALUE = 0x14000000u;
// Equal to 60 seconds at the 62 ticks per second used by ticksOr.
constexpr u32 ALERT_TIMER_YELLOW = 3720;
// Server option: no chosen vehicle is placed.
constexpr u32 OPTION_NO_CHOSEN_VEHICLE = 0x20;
// Darkness: a placed unit's second fraction above 0.3 loses 0.15.
constexpr i32 DARK_FRACTION_ABOVE = 19660;
constexpr i32 DARK_FRACTION_LOSS = 9830;

// The listed missions, whose destroyed triggers are judged by share.
const char* const kListed[] = {"D05M01", "D05M08", "D06M01", "D06M02", "D06M04", "D06M05",
                               "D06M09", "D06M10", "D06M11", "D06M13", "D06M14"};

// The running think-timer counter: restarts with every load, so every load spreads its
// objects' first thoughts the same way.
u32 g_thinkCounter = 0;

// Built byte by byte, lowest first, so it works at unaligned record offsets such as 109 and
// whatever the host's byte order.
u32 rd32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
i32 rdi32(const u8* p) { return static_cast<i32>(rd32(p)); }
void wr32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

// Values outside 32 bits stick at the nearest limit instead of wrapping to the other sign.
i32 clamp32(i64 v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFFLL - 1 ? -0x7FFFFFFF - 1 : static_cast<i32>(v); }
// Whole units (0 = the default) into 16.16, held inside 32 bits.
i32 unitsOr(u32 v, u32 dflt) { return clamp32(static_cast<i64>(v ? v : dflt) << 16); }
// Seconds (0 = the default) into ticks.
i32 ticksOr(u32 seconds, u32 dflt) { return clamp32(static_cast<i64>(seconds ? seconds : dflt) * 62); }
// A percentage into 16.16 (0 = 1.0).
i32 percentFraction(u32 p) { return p ? clamp32(static_cast<i64>(p) * 65536 / 100) : 65536; }

// A text field ended inside its bytes.
void copyField(char* out, size_t size, const u8* from, size_t width) {
    // The last copied byte is overwritten by the terminator, so a field filled to its full width
    // loses its final character. Both sizes must be at least 1.
    size_t n = width < size ? width : size;
    memcpy(out, from, n);
    out[n - 1] = 0;
    if (n < size) memset(out + n, 0, size - n);
}

void cutField(u8* bytes, u32 offset, u32 width) { bytes[offset + width - 1] = 0; }

// Record flag bits onto the state block's attribute bits.
u32 attribFromRecordFlags(u32 f) {
    struct Map {
        u32 bit, attrib;
    };
    // The first number is a bit position, the second a mask, and the order is not regular: bit 2
    // gives 0x8 but bit 3 gives 0x4. Bits missing from the table, such as 4 to 7, set nothing
    // here.
    static const Map kMap[] = {{0, 0x1},     {1, 0x2},      {2, 0x8},       {3, 0x4},      {8, 0x10},     {9, 0x20},
                               {10, 0x100},  {11, 0x200},   {12, 0x400},    {13, 0x800},   {15, 0x8000},  {16, 0x10000},
                               {14, 0x40000}, {18, 0x80000}, {19, 0x100000}, {20, 0x200000}};
    u32 a = 0;
    for (const Map& m : kMap)
        if (f & (1u << m.bit)) a |= m.attrib;
    return a;
}

// Looks the number up as a key, so 7 with "STRNAME%03i" becomes STRNAME007. With no string table
// or no such text the name stays as it was; a found text is cut to 15 characters.
void nameFrom(dcb* o, TextResource* strings, const char* section, const char* format, u32 number) {
    if (!strings) return;
    char key[32];
    snprintf(key, sizeof key, format, number);
    const char* text = text_GetText(text_FindString(strings, section, key));
    if (text) snprintf(o->name, sizeof o->name, "%.15s", text);
}

// The filters of the kind of game: true when the record stays out of this game.
bool filteredOut(const u8* r, const ItemDef* d) {
    u32 flags = rd32(r + 12);
    bool net = GameSetup.networked != 0;
    i32 players = GameSetup.maxPlayers;
    // A minimum player count also demands a networked game, while the maximum is ignored outside
    // one. With a minimum of 8 in r[69] and a game for 6, the record stays out.
    if ((flags & MREC_MIN_PLAYERS) && (!net || players < r[69])) return true;
    if ((flags & MREC_MAX_PLAYERS) && net && players > r[68]) return true;
    if ((flags & MREC_NOT_NETWORKED) && net) return true;
    if ((flags & MREC_NETWORKED) && !net) return true;
    bool fourTeams = GameSetup.numTeams == 4;
    // Four-team items appear only in networked four-team games of these three types. The answer is
    // final, so the team test below applies to other items alone.
    if (d->attrib & ATTR_4TEAM) {
        u32 t = GameSetup.gameType;
        return !(net && (t == 1 || t == 2 || t == 9) && fourTeams);
    }
    // Without four teams, records of teams 3 and 4 have nobody to belong to and are dropped.
    return !fourTeams && (r[67] == 3 || r[67] == 4);
}

void fillStateBlock(ObjState* s, const u8* r, bool chosen, dcb* o) {
    s->attrib = attribFromRecordFlags(rd32(r + 12));
    s->alert = r[66];
    s->behaviourValue = static_cast<i8>(r[70]);
    s->behaviourValue2 = static_cast<i8>(r[71]);
    u32 speed = rd32(r + 32);
    // The record gives a percentage and the scale is its inverse in 16.16: 50 gives 131072 (2.0),
    // 200 gives 32768 (0.5), and 0 stands for 1.0.
    s->speedScale = speed ? clamp32(6553600 / static_cast<i64>(speed)) : 65536;
    s->speedRest = speed ? (speed >= 100 ? 0 : static_cast<i32>(100 - speed)) : 100;
    s->fraction = percentFraction(rd32(r + 36));
    s->fraction2 = percentFraction(rd32(r + 40));
    // Done after the conversion, so the default of 1.0 is lowered too. A record value of 50
    // becomes 32768 and then 22938.
    if ((mission_Header.flags & MISSION_DARKNESS) && s->fraction2 > DARK_FRACTION_ABOVE) s->fraction2 -= DARK_FRACTION_LOSS;
    i8 angle = static_cast<i8>(r[75]);
    // Degrees become 256ths of a circle: 90 gives 64. A negative byte takes 32, the same as 45
    // degrees.
    s->angle = angle < 0 ? 32 : angle * 256 / 360;
    s->engageMin = unitsOr(rd32(r + 44), 16);
    s->engageMax = unitsOr(rd32(r + 48), 1024);
    u16 facing = rd16(r + 56);
    // Degrees become 65536ths of a circle, so 90 gives 16384 and 0 takes the half turn. The
    // multiplication is unsigned because a large 16-bit value times 65536 would overflow a signed
    // 32-bit one.
    s->facing = facing ? static_cast<i32>(static_cast<u32>(facing) * 65536 / 360) : 32768;
    // A zero in the record cannot ask for no delay: it selects the default, here 5 seconds or 310
    // ticks.
    s->moveTimer = ticksOr(rd16(r + 58), 5);
    s->secondTimer = ticksOr(rd16(r + 60), 5);
    s->attention = ticksOr(rd16(r + 62), 5);
    s->fourthTimer = ticksOr(rd16(r + 64), 300);
    s->fifthTimer = ticksOr(rd32(r + 84), 60);
    if (r[73]) {
        s->formationMember = 1;
        s->formation[0] = static_cast<i8>(r[73]);
        s->formation[1] = static_cast<i8>(r[74]);
    }
    // A computer unit's record names its AI profile in its text.
    copyField(s->aiProfile, sizeof s->aiProfile, r + 117, sizeof s->aiProfile);
    u32 path = rd32(r + 109), waypoint = rd32(r + 113);
    // A path or waypoint outside the tables is dropped.
    if (path >= MISSION_PATHS || waypoint >= MISSION_PATH_POINTS) path = 0, waypoint = 0;
    s->path = path;
    s->waypoint = waypoint;
    i8 order = static_cast<i8>(r[96]);
    // The chosen vehicle takes no order from the record, because its w52 already holds the
    // player's vehicle choice and would be overwritten.
    if (order && !chosen) {
        s->order = order;
        o->w52 = 5;
    }
}

void placeDoors(dcb* o, const ItemDef* d) {
    // Set before the loop, so an object with a door count of 0, or one that gets no record at all,
    // still reads as having none.
    o->firstDoor = NO_DOOR;
    i32 n = d->cls.door.count;
    if (n > ITEMDEF_DOORS_MAX) n = ITEMDEF_DOORS_MAX;
    for (i32 k = 0; k < n; ++k) {
        i32 index = door_AllocRecord();
        if (index < 0) return;  // the doors left get no record
        // Only the first record's index is kept in the object; the others lead back to it through
        // their owner and number, which starts at 1.
        if (k == 0) o->firstDoor = static_cast<u32>(index);
        DoorRecord& r = door_Records[index];
        r = DoorRecord{};
        r.rate = d->cls.door.openRate;
        r.maxAngle = d->cls.door.maxAngle;
        r.owner = o;
        r.number = static_cast<u32>(k + 1);
    }
}

// Integer square root of a non-negative 64-bit value, rounded down.
u64 isqrt64(u64 v) {
    // Finds the root one binary digit at a time, starting from the largest power of four not above
    // v. For 10 it takes 4, leaving 6, then 1, leaving 1, and returns 3. Zero skips the loop and
    // returns 0.
    u64 r = 0, bit = 1ull << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// With each side held to 2^30, a half-size squared is at most 2^60, so three of them fit in 64
// bits, as does a bound multiplied by a 32-bit scale.
i64 clampBound(i64 v) {
    constexpr i64 limit = 1ll << 30;
    return v > limit ? limit : v < -limit ? -limit : v;
}

// The bytes of a file being read, and the place reached.
struct Reader {
    const u8* data;
    u32 size;
    u32 pos;
    // The next n bytes, or null when the file ends before them.
    const u8* take(u64 n) {
        // pos stays at or below size, so the subtraction cannot wrap, and comparing with what
        // remains avoids an overflow in pos + n. A failed take leaves pos where it was.
        if (n > size - pos) return nullptr;
        const u8* p = data + pos;
        pos += static_cast<u32>(n);
        return p;
    }
};

// A section's record count as the header gives it: negative reads nothing.
u32 sectionCount(i32 n) { return n < 0 ? 0 : static_cast<u32>(n); }

// Warns only. The load goes on, and readObjects keeps the records that fit.
void checkLimit(const char* what, u32 count, u32 table) {
    if (count <= table) return;
    char text[96];
    snprintf(text, sizeof text, "Too many %s %u (max is %u)", what, count, table);
    main_ShowMessage("Error", text);
}

bool readObjects(Reader& in, u32 count, dcb* table, u32 size, u32* used) {
    // The whole section is taken even when it holds more records than the table, so the next
    // section starts at the right byte.
    const u8* p = in.take(static_cast<u64>(count) * MISSION_RECORD_SIZE);
    if (!p) return false;
    // A record that makes no object still uses up its slot, left zeroed, so slot numbers match
    // record numbers and the paths can refer to markers by slot. No string table is passed, so
    // names stay empty.
    for (u32 i = 0; i < count && i < size; ++i) dcb_FromMissionRecord(&table[i], p + i * MISSION_RECORD_SIZE, nullptr);
    *used = count < size ? count : size;
    return true;
}

// Needs the marker section to have been read, because each waypoint is checked against
// dcb_MarkerCount.
bool readPaths(Reader& in) {
    const u8* p = in.take(MISSION_PATHS * MISSION_PATH_RECORD);
    if (!p) return false;
    for (u32 i = 0; i < MISSION_PATHS; ++i, p += MISSION_PATH_RECORD) {
        MissionPath& path = mission_Paths[i];
        path.flags = rd32(p);
        u32 count = rd32(p + 4);
        if (count > MISSION_PATH_POINTS) count = MISSION_PATH_POINTS;
        // A waypoint outside the markers ends the path there.
        u32 n = 0;
        for (; n < count; ++n) {
            u32 slot = rd32(p + 8 + 4 * n);
            if (slot >= dcb_MarkerCount) break;
            path.points[n] = slot;
        }
        path.count = n;
        // A path left with a single point gets flag bit 0 whatever the file says.
        if (n == 1) path.flags |= 1;
    }
    return true;
}

// The word at offset 4 of each row is passed over. Member and living counts are not in the file;
// mission_CountGroupMembers works them out from the objects.
bool readGroups(Reader& in) {
    const u8* p = in.take(MISSION_GROUPS * MISSION_GROUP_RECORD);
    if (!p) return false;
    for (u32 i = 0; i < MISSION_GROUPS; ++i, p += MISSION_GROUP_RECORD) {
        mission_Groups[i].value1 = rd32(p);
        mission_Groups[i].value2 = rd32(p + 8);
        mission_Groups[i].value3 = rd32(p + 12);
    }
    return true;
}

bool readBoxes(Reader& in) {
    const u8* p = in.take(4);
    if (!p) return false;
    i32 n = rdi32(p);
    // A count of zero or less is a valid empty section, not a failure.
    if (n <= 0) return true;
    p = in.take(static_cast<u64>(n) * MISSION_BOX_RECORD);
    if (!p) return false;
    for (i32 i = 0; i < n && mission_BoxCount < MISSION_BOXES; ++i, p += MISSION_BOX_RECORD) {
        MissionBox& b = mission_Boxes[mission_BoxCount++];
        for (u32 a = 0; a < 3; ++a) {
            i32 u = rdi32(p + 4 * a), v = rdi32(p + 12 + 4 * a);
            // The file may give the two corners in either order, so each axis is sorted: 5 and 2
            // become min 2 and max 5.
            b.min[a] = u < v ? u : v;
            b.max[a] = u < v ? v : u;
        }
        for (u32 k = 0; k < 3; ++k) b.values[k] = rd32(p + 24 + 4 * k);
    }
    return true;
}

// Records and logs the reason, then empties the world so that no half-loaded mission remains. It
// returns 0 so that callers can return its result directly.
i32 fail(const char* name, const char* why) {
    snprintf(mission_LoadFault, sizeof mission_LoadFault, "%s", why);
    char text[400];
    snprintf(text, sizeof text, "%.256s: %s", name ? name : "", why);
    util_ErrorLog(text);
    mission_ClearWorld();
    return 0;
}

// The loader also accepts newer versions, while the header readers insist on the exact one.
bool validHeader(const u8* h, bool exactVersion) {
    if (h[0] != 'B' || h[1] != 'M' || h[2] != 'S') return false;
    return exactVersion ? h[3] == MISSION_VERSION : h[3] >= MISSION_VERSION;
}

// The header as the loader keeps it: names ended inside their fields, the counts held
// to the tables (so the header never promises more records than the world holds).
void takeHeader(const u8* h) {
    MissionHeader& m = mission_Header;
    memcpy(m.bytes, h, MISSION_HEADER_SIZE);
    cutField(m.bytes, 4, 32);
    cutField(m.bytes, 36, 32);
    cutField(m.bytes, 68, 64);
    cutField(m.bytes, 212, 31);
    cutField(m.bytes, 268, 32);
    cutField(m.bytes, 300, 32);
    const u32 tables[4] = {DCB_ITEMS, DCB_DECORATIONS, DCB_MARKERS, DCB_ORGANICS};
    for (u32 k = 0; k < 4; ++k) {
        // Read from the file's bytes and written back to the kept copy. The file's own counts stay
        // unchanged, because mission_LoadImage needs them to step over surplus records.
        i32 n = rdi32(h + 164 + 4 * k);
        u32 held = n < 0 ? 0 : static_cast<u32>(n) > tables[k] ? tables[k] : static_cast<u32>(n);
        wr32(m.bytes + 164 + 4 * k, held);
    }
    mission_DecodeHeader(m.bytes, &m);
}

const u8* readWhole(const char* path, i32 loose, u32* size) {
    void* block = loose ? file_LoadFile(path) : file_LoadFileEx(path);
    *size = block ? g_FileState.lastSize : 0;
    return static_cast<const u8*>(block);
}

}  // namespace

i32 mission_Load(const char* path, i32 loose) {
    // A null path is a plain request to empty the world: it returns 0 but records no fault.
    if (!path) {
        mission_ClearWorld();
        return 0;
    }
    u32 size = 0;
    const u8* data = readWhole(path, loose, &size);
    if (!data) return fail(path, "the file is missing or cannot be read");
    i32 r = mission_LoadImage(data, size, path);
    mem_FreeMem(const_cast<u8*>(data));
    return r;
}

i32 mission_LoadImage(const u8* data, u32 size, const char* name) {
    mission_ClearWorld();
    mission_LoadFault[0] = 0;
    // Reset before any record is expanded, since dcb_FromMissionRecord advances it.
    g_thinkCounter = 0;
    Reader in{data, data ? size : 0, 0};
    const u8* h = in.take(MISSION_HEADER_SIZE);
    if (!h) return fail(name, "the header is cut short");
    if (!validHeader(h, false)) return fail(name, "not a mission file (magic or version)");
    takeHeader(h);
    // Must follow takeHeader, which overwrites the header and with it the listed mark.
    mission_MarkListedMission(name);

    struct Section {
        const char* what;
        dcb* table;
        u32 size;
        u32* count;
    };
    // The order matches both the sections in the file and the four counts from header offset 164,
    // so one index serves for all three.
    const Section sections[4] = {{"items", dcb_Items, DCB_ITEMS, &dcb_ItemCount},
                                 {"decorations", dcb_Decorations, DCB_DECORATIONS, &dcb_DecorationCount},
                                 {"markers", dcb_Markers, DCB_MARKERS, &dcb_MarkerCount},
                                 {"organics", dcb_Organics, DCB_ORGANICS, &dcb_OrganicCount}};
    for (u32 k = 0; k < 4; ++k) {
        const Section& s = sections[k];
        // Uses the file's count and not the limited one in mission_Header; with the limited count,
        // the sections after an oversized one would be read from the wrong place.
        u32 n = sectionCount(rdi32(h + 164 + 4 * k));
        checkLimit(s.what, n, s.size);
        if (!readObjects(in, n, s.table, s.size, s.count)) {
            char why[64];
            snprintf(why, sizeof why, "the %s run past the end of the file", s.what);
            return fail(name, why);
        }
    }
    model_SetLightingMode(static_cast<i32>(mission_Header.lightingMode));
    if (!readPaths(in)) return fail(name, "the paths are cut short");
    if (!readGroups(in)) return fail(name, "the groups are cut short");
    if (!in.take(MISSION_UNUSED_RECORDS * MISSION_UNUSED_RECORD)) return fail(name, "the file ends before its events");
    u32 used = 0;
    const char* why = nullptr;
    // The event section's length is not known beforehand. The event reader reports how many bytes
    // it used, and the boxes begin right after them.
    if (!event_ReadSection(in.data + in.pos, in.size - in.pos, &used, &why)) return fail(name, why);
    in.pos += used;
    if (!readBoxes(in)) return fail(name, "the boxes are cut short");
    return 1;
}

void dcb_FromMissionRecord(dcb* o, const u8* r, TextResource* strings) {
    if (!o || !r) return;
    // Cleared first, so each early return below leaves an empty slot with typeIndex 0, which the
    // table loops skip.
    memset(o, 0, sizeof *o);
    i32 type = rdi32(r);
    bool chosen = type == MISSION_CHOSEN_VEHICLE;
    if (chosen) {
        if (GameSetup.networked || (GameSetup.optionBits & OPTION_NO_CHOSEN_VEHICLE)) return;
        // Vehicle choice 1 becomes type 5000, 2 becomes 5001 and so on. The item lookup then works
        // as for any other record.
        type = 4999 + GameSetup.vehicleChoice;
    }
    i32 index = itemdef_FindByTypeId(type);
    ItemDef* d = itemdef_Get(index);
    // Index 0 counts as not found, because typeIndex 0 marks an empty slot.
    if (index <= 0 || !d || filteredOut(r, d)) return;

    o->place.x = rdi32(r + 16);
    o->place.y = rdi32(r + 20);
    o->place.z = rdi32(r + 24);
    i32 heading = static_cast<i16>(rd16(r + 52)), pitch = static_cast<i16>(rd16(r + 54));
    // Turns a heading in degrees into an angle whose full circle is 2^32, counted the other way
    // from a zero at heading 90. Heading 0 gives 0x40000000, 90 gives 0, and 180 gives -90
    // degrees, which wraps to 0xC0000000.
    o->place.yaw = static_cast<u32>(static_cast<i64>(90 - heading) * 65536 / 360) << 16;
    o->place.pitch = static_cast<u32>(static_cast<i64>(pitch) * 65536 / 360) << 16;
    o->team = r[67];
    // A group outside the table falls back to 0, the group the counting functions treat as no
    // group.
    o->group = r[72] < MISSION_GROUPS ? r[72] : 0;
    o->objectId = rd32(r + 8);
    o->netId = o->objectId;
    o->w55[0] = r[76];  // the map icon
    o->typeIndex = static_cast<u32>(index);
    o->def = d;
    o->think = d->think;
    o->move = d->move;
    // Steps of 11 modulo 60 give 0, 11, 22, 33, 44, 55, 6 and so on. As 11 and 60 share no factor,
    // 60 objects in a row get 60 different delays.
    o->thinkTimer = static_cast<i32>(g_thinkCounter % 60);
    g_thinkCounter += 11;
    o->stance = 5;
    if (chosen) o->w52 = static_cast<u32>(GameSetup.vehicleChoice);
    if (rd32(r + 12) & MREC_SPECIAL) {
        o->spare9 = SPECIAL_VALUE;
        // An explicit 1.0, because a scale of 0 would make dcb_PrepareObject fall back to the
        // definition's scale.
        o->scale = 65536;
    }
    nameFrom(o, strings, "PeopleNames", "STRNAME%03i", rd32(r + 4));

    if (d->attrib & ATTR_AIDATA) {
        // If no state block is returned, the object is still placed, only without one.
        ObjState* s = dcb_AllocStateBlock(o);
        if (s) fillStateBlock(s, r, chosen, o);
    }

    switch (d->typeId) {
    case MISSION_WAYPOINT:
        o->classA = unitsOr(rd32(r + 28), 1);
        o->classB = rdi32(r + 88);
        o->w90 = rd32(r + 97);
        // The default is 0 here, so unlike the state timers a zero in the record really means no
        // wait.
        o->waitTicks = ticksOr(rd16(r + 58), 0);
        // A waypoint name, if found, replaces the one set from "PeopleNames" above.
        nameFrom(o, strings, "WPNames", "STRWPNAME%03i", rd32(r + 4));
        break;
    case MISSION_HILL:
        o->classA = unitsOr(rd32(r + 28), 1);
        o->classB = rdi32(r + 88);
        break;
    case MISSION_BOX_CORNER: o->classA = r[74]; break;
    case MISSION_MOVE_MARKER:
        o->classA = r[74];
        // These are the same record bytes that fillStateBlock reads as the AI profile; their
        // meaning depends on the type of object.
        copyField(o->markerText, sizeof o->markerText, r + 117, 31);
        break;
    default: break;
    }

    if (d->kind == ITEM_BUILDING && (d->attrib & ATTR_DOOR)) placeDoors(o, d);
}

void mission_StartObjects() {
    // dcb_PrepareObject keeps the found target point in the shared definition, so old values are
    // cleared before the first object is prepared.
    for (u32 i = 0; i < itemdef_Count(); ++i) itemdef_Get(static_cast<i32>(i))->targetPoint = 0;
    struct Table {
        dcb* table;
        u32* count;
    };
    const Table tables[4] = {{dcb_Items, &dcb_ItemCount},
                             {dcb_Decorations, &dcb_DecorationCount},
                             {dcb_Markers, &dcb_MarkerCount},
                             {dcb_Organics, &dcb_OrganicCount}};
    for (const Table& t : tables) {
        for (u32 i = 0; i < *t.count; ++i) {
            dcb* o = &t.table[i];
            if (!o->typeIndex || !o->def) continue;
            // Preparation comes before init, so the init function finds the matrix, bounds and
            // home position already filled.
            dcb_PrepareObject(o);
            if (o->def->init) o->def->init(o);
        }
    }
}

void dcb_PrepareObject(dcb* o) {
    if (!o || !o->def) return;
    ItemDef* d = o->def;
    if (d->attrib & ATTR_NOTARGET) o->flags |= DCB_NOT_TARGET;
    i32 scale = o->scale ? o->scale : d->scale;
    ModelHeader* m = o->model;
    if (m) {
        if (!d->targetPoint && m->points) {
            for (i32 i = 0; i < m->pointCount && i < 255; ++i) {
                if (util_EqualNoCase(m->points[i].name, "TARGET")) {
                    // Stored as index + 1 so that 0 can mean "not found"; the limit of 255 in the
                    // loop keeps it within a byte. Later objects with the same definition reuse it
                    // without searching.
                    d->targetPoint = static_cast<u8>(i + 1);
                    break;
                }
            }
        }
        // The bounds from the model's box (16.16), each side held to 2^30.
        if (m->cmodel) {
            u64 sum = 0;
            for (u32 a = 0; a < 3; ++a) {
                i64 lo = clampBound(m->cmodel->box[2 * a]), hi = clampBound(m->cmodel->box[2 * a + 1]);
                // Each side is split into a centre and a half-size: -1 to 3 gives centre 1 and
                // half 2. The radius is the length of the three half-sizes together, so halves of
                // 3, 4 and 12 give 13.
                i64 centre = (lo + hi) / 2, half = (hi - lo) / 2;
                if (half < 0) half = -half;
                if (scale) {
                    centre = clampBound(centre * scale >> 16);
                    half = clampBound(half * scale >> 16);
                }
                o->centreOffset[a] = static_cast<i32>(centre);
                sum += static_cast<u64>(half * half);
            }
            o->boundRadius = clamp32(static_cast<i64>(isqrt64(sum)));
        }
    }
    if (scale) fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    else fxmat_FromPlacement(&o->matrix, &o->place);
    // Objects without a move function, and these kinds even with one, are marked as keeping the
    // matrix just built.
    if (!o->move || d->kind == ITEM_OBJECT || d->kind == ITEM_BUILDING || d->kind == ITEM_DECORATION)
        o->flags |= DCB_MATRIX_FIXED;
    // The place at preparation time becomes the home position, so the placement must be final
    // before this call.
    if (o->state) {
        o->state->home[0] = o->place.x;
        o->state->home[1] = o->place.y;
        o->state->home[2] = o->place.z;
        o->state->homeHeading = static_cast<i32>(o->place.yaw);
    }
    o->radarSig = d->radarSig;
    o->heatSig = d->heatSig;
    // The check on shadowId keeps a repeated call from adding a second caster for the same object.
    if (GameSetup.detail[DETAIL_SHADOW] > 0 && d->shadowName[0] && !o->shadowId) o->shadowId = shadow_AddCaster(o, 0);
}

void mission_ClearWorld() {
    memset(&mission_Header, 0, sizeof mission_Header);
    // The placeholder goes into both the raw bytes and the decoded name, so the two views of the
    // header agree.
    memcpy(mission_Header.bytes + 4, kNoName, sizeof kNoName);
    memcpy(mission_Header.name, kNoName, sizeof kNoName);
    dcb_ClearTables();
    memset(mission_UserWaypoints, 0, sizeof mission_UserWaypoints);
    memset(mission_Paths, 0, sizeof mission_Paths);
    memset(mission_Groups, 0, sizeof mission_Groups);
    memset(mission_Boxes, 0, sizeof mission_Boxes);
    mission_BoxCount = 0;
    door_ClearAll();
    event_Free();
}

void mission_DecodeHeader(const u8* b, MissionHeader* h) {
    // takeHeader passes the header's own bytes as the source, and memcpy must not be given
    // overlapping blocks.
    if (b != h->bytes) memcpy(h->bytes, b, MISSION_HEADER_SIZE);
    h->version = b[3];
    copyField(h->name, sizeof h->name, b + 4, 32);
    copyField(h->designer, sizeof h->designer, b + 36, 32);
    copyField(h->terrain, sizeof h->terrain, b + 68, 64);
    h->lightingMode = rd32(b + 132);
    h->flags = rd32(b + 136);
    h->fireMissions = rd32(b + 148);
    h->waterLevel = rdi32(b + 152);
    h->drawRange = rdi32(b + 156);
    h->fogColour = rd32(b + 160);
    // Counts are copied as they stand. Only takeHeader limits them beforehand, so a header decoded
    // by another route can hold negative or oversized counts.
    h->itemCount = rdi32(b + 164);
    h->decorationCount = rdi32(b + 168);
    h->markerCount = rdi32(b + 172);
    h->organicCount = rdi32(b + 176);
    h->debugValue = rd32(b + 180);
    h->weather = rd32(b + 184);
    memcpy(h->win, b + 188, 4);
    memcpy(h->lose, b + 192, 4);
    copyField(h->environment, sizeof h->environment, b + 212, 31);
    h->listed = b[243];
    h->windDirection = rdi32(b + 244);
    h->windSpeed = rdi32(b + 248);
    h->music = rd32(b + 264);
    copyField(h->terrainTexture, sizeof h->terrainTexture, b + 268, 32);
    copyField(h->dialogue, sizeof h->dialogue, b + 300, 32);
}

// Points into mission_Header, so the text changes with the next load or clear.
const char* mission_GetTerrainTextureName() { return mission_Header.terrainTexture; }

namespace {

// The buffer must hold MISSION_HEADER_SIZE bytes. It is filled only on success; any failure with a
// buffer given leaves it all zero.
i32 readHeaderWith(const char* path, u8* buffer, bool throughManager) {
    if (!buffer) return 0;
    memset(buffer, 0, MISSION_HEADER_SIZE);
    if (!path) return 0;
    i32 n = -1;
    if (throughManager) {
        // The setting is shared, so it is turned off for this read alone and put back afterwards,
        // whether or not the file opened.
        u32 was = file_SetDiskFirst(0);
        if (file_OpenEx(path) != -1) {
            n = file_ReadEx(buffer, MISSION_HEADER_SIZE);
            file_CloseEx();
        }
        file_SetDiskFirst(was);
    } else if (file_Open(path) != -1) {
        n = file_Read(buffer, MISSION_HEADER_SIZE);
        file_Close();
    }
    if (n != static_cast<i32>(MISSION_HEADER_SIZE) || !validHeader(buffer, true)) {
        memset(buffer, 0, MISSION_HEADER_SIZE);
        return 0;
    }
    return 1;
}

}  // namespace

i32 mission_ReadHeader(const char* path, u8* buffer) { return readHeaderWith(path, buffer, true); }

i32 mission_ReadHeaderFromDisk(const char* path, u8* buffer) { return readHeaderWith(path, buffer, false); }

// Markers are not counted. Destroyed objects are included, which makes members the full strength
// that later living counts can be measured against.
void mission_CountGroupMembers() {
    for (MissionGroupRow& g : mission_Groups) {
        g.members = 0;
        g.recount = 0;
    }
    auto count = [](dcb* table, u32 n) {
        for (u32 i = 0; i < n; ++i)
            if (table[i].typeIndex && table[i].group < MISSION_GROUPS) ++mission_Groups[table[i].group].members;
    };
    count(dcb_Decorations, dcb_DecorationCount);
    count(dcb_Organics, dcb_OrganicCount);
    count(dcb_Items, dcb_ItemCount);
    // Group 0 also collects every ungrouped object, so its total is thrown away.
    mission_Groups[0].members = 0;
    for (MissionGroupRow& g : mission_Groups) g.living = g.members;
}

// Recounts living from the tables and leaves members untouched. The recount field goes up by one
// on each call, for group 0 as well.
void mission_CountGroupsAlive() {
    for (MissionGroupRow& g : mission_Groups) {
        g.living = 0;
        ++g.recount;
    }
    auto count = [](dcb* table, u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const dcb& o = table[i];
            if (o.typeIndex && !(o.flags & DCB_DESTROYED) && o.group < MISSION_GROUPS) ++mission_Groups[o.group].living;
        }
    };
    count(dcb_Decorations, dcb_DecorationCount);
    count(dcb_Organics, dcb_OrganicCount);
    count(dcb_Items, dcb_ItemCount);
    mission_Groups[0].living = 0;
}

namespace {
void setAlert(i32 group, u32 state) {
    if (group >= 0 && static_cast<u32>(group) < MISSION_GROUPS) mission_Groups[group].alert = state;
}
}  // namespace

// The states are 2 for this one, 1 for yellow and 0 for green; a group outside the table is
// ignored.
void mission_SetGroupAlert(i32 group) { setAlert(group, 2); }
void mission_SetGroupAlertYellow(i32 group) { setAlert(group, 1); }
void mission_SetGroupAlertGreen(i32 group) { setAlert(group, 0); }

// Sets the state of each organic itself and leaves the group row's alert alone. Humans and
// organics without a state block are passed over, and the timer starts only for state 1.
void mission_SetOrganicGroupAlert(i32 group, i32 state) {
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb& o = dcb_Organics[i];
        if (!o.typeIndex || o.group != group || (o.flags & DCB_HUMAN) || !o.state) continue;
        o.state->alert = static_cast<u8>(state);
        if (state == 1) o.state->alertTimer = ALERT_TIMER_YELLOW;
    }
}

dcb* mission_GetPathMarker(i32 path, i32 waypoint) {
    if (path < 0 || static_cast<u32>(path) >= MISSION_PATHS) return nullptr;
    const MissionPath& p = mission_Paths[path];
    // Paths from 27 up answer with their first point whatever waypoint is asked for, even a
    // negative one, because this comes before the range check.
    if (path >= 27) waypoint = 0;
    if (waypoint < 0 || static_cast<u32>(waypoint) >= p.count) return nullptr;
    const u32 slot = p.points[waypoint];
    if (slot >= DCB_MARKERS) return nullptr;
    return &dcb_Markers[slot];
}

i32 mission_GetPathPoint(i32 path, i32 waypoint, i32* x, i32* y) {
    const dcb* m = mission_GetPathMarker(path, waypoint);
    if (!m) return 0;
    if (x) *x = m->place.x;
    if (y) *y = m->place.y;
    return 1;
}

i32 mission_NearestWaypoint(i32 path, i32 x, i32 y) {
    if (path < 0 || static_cast<u32>(path) >= MISSION_PATHS) return 0;
    const MissionPath& p = mission_Paths[path];
    if (p.count < 2) return 0;
    i32 best = 0;
    i64 bestDist = 0;
    for (u32 i = 0; i < p.count && i < MISSION_PATH_POINTS; ++i) {
        if (p.points[i] >= DCB_MARKERS) continue;
        const dcb& m = dcb_Markers[p.points[i]];
        i64 dx = static_cast<i64>(m.place.x) - x, dy = static_cast<i64>(m.place.y) - y;
        // The shift by 20 measures in steps of 16 whole units, so smaller differences vanish and
        // points can tie; on a tie the earlier waypoint is kept.
        dx = (dx < 0 ? -dx : dx) >> 20;
        dy = (dy < 0 ? -dy : dy) >> 20;
        // Estimates the distance without a square root as the longer side plus half the shorter: 8
        // and 6 give 11, where the true value is 10.
        i64 d = dx > dy ? dx + dy / 2 : dy + dx / 2;
        if (i == 0 || d < bestDist) best = static_cast<i32>(i), bestDist = d;
    }
    return best;
}

// Reads the records straight from the file without expanding them, so the loaded world is left
// alone. x and y are written only if a centre record is found.
i32 mission_ReadMapObjects(const char* path, MissionMapEntry* entries, i32 most, i32* x, i32* y) {
    if (!path) return 0;
    void* block = file_LoadFileEx(path);
    if (!block) return 0;
    Reader in{static_cast<const u8*>(block), g_FileState.lastSize, 0};
    const u8* h = in.take(MISSION_HEADER_SIZE);
    i32 n = 0;
    if (h && validHeader(h, false)) {
        for (u32 k = 0; k < 4; ++k) {
            u32 count = sectionCount(rdi32(h + 164 + 4 * k));
            for (u32 i = 0; i < count; ++i) {
                const u8* r = in.take(MISSION_RECORD_SIZE);
                // A file cut short is not an error here: the entries gathered so far are still
                // returned.
                if (!r) break;
                i32 rx = rdi32(r + 16), ry = rdi32(r + 20);
                // One map step is 4 world units, with the origin at 512,512 and y running
                // downwards. A point at 400.0, 400.0 lands on 612, 412.
                i32 px = (rx >> 18) + 512, py = 512 - (ry >> 18);
                if (rdi32(r) == MISSION_MAP_CENTRE) {
                    if (x) *x = px;
                    if (y) *y = py;
                }
                u32 flags = rd32(r + 12);
                // A full list skips the entry but not the rest of the file, so a centre record
                // further on is still found.
                if (!r[76] || (flags & (MREC_MIN_PLAYERS | MREC_NOT_NETWORKED)) || n >= most || !entries) continue;
                entries[n++] = MissionMapEntry{r[76], px, py, r[67]};
            }
        }
    }
    mem_FreeMem(block);
    return n;
}

void mission_MarkListedMission(const char* name) {
    if (!name) return;
    char upper[UTIL_MAX_PATH];
    size_t n = 0;
    // Upper-cases plain letters so that the search below ignores case. The listed name may stand
    // anywhere in the path, and a path longer than the buffer is cut.
    for (; name[n] && n < sizeof upper - 1; ++n) {
        char c = name[n];
        upper[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    upper[n] = 0;
    for (const char* l : kListed) {
        if (strstr(upper, l)) {
            // Sets both the raw byte and the decoded field. A name that is not listed clears
            // nothing, so a mark stored in the file itself is kept.
            mission_Header.bytes[243] = 1;
            mission_Header.listed = 1;
            return;
        }
    }
}
