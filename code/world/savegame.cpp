// Saved missions: the writer, the checks and the reader.
#include "world/savegame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "units/organic.h"
#include "units/player.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/door.h"
#include "world/event.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/rounds.h"
#include "world/world_hooks.h"

namespace {

// Saves the running mission to one file and lays such a file back over a freshly restarted
// mission. savegame_Write counts everything first, builds the image in a single block and fills in
// the header last, once the place of each section is known. savegame_Read loads the whole file,
// checks its structure and that it belongs to the running mission, and only then restarts the
// mission and calls applyImage, so a refused file leaves the game as it was. Pointers between
// objects are stored as object ids, which the load turns back into pointers through a sorted index
// shared by the lookup functions.
constexpr char kMagic[4] = {'s', 'f', 'd', 'm'};
constexpr u32 kPathChars = 23;
// Flipping these bits switches the colour between 0xFFFFFFFF and 0xFFC0C0C0, so two messages in a
// row never look the same.
constexpr u32 kMessageXor = 0x3F3F3F;
// The message colour of the save and load commands; every message flips it.
u32 g_messageColour = 0xFFFFFFFFu;

// Header places of the directory entries, in the body's order of the bit blocks.
constexpr u32 kBitEntry[SAVEGAME_BIT_BLOCKS] = {72, 88, 96, 112, 144, 160, 120, 136, 168, 176};
// This table, kBitEntry and kBitBytes are read with the same index by the writer and the reader,
// so a change of order in one must be made in all three. Index 2, for example, stands for header
// place 96, event_GroupSpottedObject and its 2560 bytes.
u32* const kBitWords[SAVEGAME_BIT_BLOCKS] = {
    event_GroupSpottedGroup,  event_GroupAttackedGroup,  event_GroupSpottedObject,  event_GroupAttackedObject,
    event_ObjectSpottedGroup, event_ObjectAttackedGroup, event_ObjectSpottedObject, event_ObjectAttackedObject,
    event_GroupReachedWaypoint, event_ObjectReachedWaypoint};
constexpr u32 kBitBytes[SAVEGAME_BIT_BLOCKS] = {
    sizeof event_GroupSpottedGroup,  sizeof event_GroupAttackedGroup,  sizeof event_GroupSpottedObject,
    sizeof event_GroupAttackedObject, sizeof event_ObjectSpottedGroup, sizeof event_ObjectAttackedGroup,
    sizeof event_ObjectSpottedObject, sizeof event_ObjectAttackedObject, sizeof event_GroupReachedWaypoint,
    sizeof event_ObjectReachedWaypoint};
// The sizes are part of the file format. If one of these tables changed, the reader would skip
// that block in every existing save, so the build stops here instead.
static_assert(sizeof event_GroupSpottedGroup == 512 && sizeof event_GroupSpottedObject == 2560 &&
              sizeof event_ObjectSpottedObject == 12800 && sizeof event_GroupReachedWaypoint == 32768 &&
              sizeof event_ObjectReachedWaypoint == 163840);
static_assert(sizeof(MissionGroupRow) <= SAVEGAME_GROUP_ROW);

// Numbers are little-endian in the file and put together byte by byte, so neither the machine's
// byte order nor the alignment of a section matters. The bytes 01 02 00 00 give 513. The top byte
// is made unsigned first, because shifting it as an int could run into the sign bit.
u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
void wr32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v), p[1] = static_cast<u8>(v >> 8), p[2] = static_cast<u8>(v >> 16),
    p[3] = static_cast<u8>(v >> 24);
}
void wr16(u8* p, u32 v) { p[0] = static_cast<u8>(v), p[1] = static_cast<u8>(v >> 8); }

// A failure sticks: once one write does not fit, all later ones fail too and the position stays
// put. Writers may therefore ignore the result and look at failed once at the end. The test
// subtracts instead of adding n to pos, so that a large n cannot wrap round.
bool put(SaveFile* f, const void* bytes, u32 n) {
    if (f->failed || n > f->size - f->pos) {
        f->failed = 1;
        return false;
    }
    memcpy(f->data + f->pos, bytes, n);
    f->pos += n;
    return true;
}
void put32(SaveFile* f, u32 v) {
    u8 b[4];
    wr32(b, v);
    put(f, b, 4);
}
// Other code moves pos without a check, for instance to skip a record, so pos may already lie past
// the end. Without the middle test size - pos would then wrap to a huge number and the copy would
// read outside the file.
bool take(SaveFile* f, void* bytes, u32 n) {
    if (f->failed || f->pos > f->size || n > f->size - f->pos) {
        f->failed = 1;
        return false;
    }
    memcpy(bytes, f->data + f->pos, n);
    f->pos += n;
    return true;
}

// The object id by which a save names an object; 0 for none.
u32 idOf(const dcb* o) { return o && o->typeIndex ? o->netId : 0; }

// The tables a load looks objects up in, in the order it looks: organics, items,
// decorations, rounds. While a load lays a file over the world their ids are held
// sorted, so that each lookup is a search and not a pass over the tables.
constexpr u32 kFirstItem = DCB_ORGANICS;
constexpr u32 kFirstDecoration = kFirstItem + DCB_ITEMS;
constexpr u32 kFirstRound = kFirstDecoration + DCB_DECORATIONS;
constexpr u32 kLookupSlots = kFirstRound + ROUNDS_COUNT;
struct IdEntry {
    u32 id;
    u32 order;  // place in the lookup order; the first wins among equal ids
};
// One entry for each slot of all four tables, so indexIds cannot overrun it even when every slot
// is in use.
IdEntry g_ids[kLookupSlots];
u32 g_idCount = 0;
bool g_indexed = false;

// Turns a place in the lookup order into a slot. The constants above are running totals of the
// table sizes, so the first place after the organics is item 0, and so on through the rounds.
dcb* lookupSlot(u32 order) {
    if (order < kFirstItem) return &dcb_Organics[order];
    if (order < kFirstDecoration) return &dcb_Items[order - kFirstItem];
    if (order < kFirstRound) return &dcb_Decorations[order - kFirstDecoration];
    return &rounds_Table[order - kFirstRound];
}

void indexIds() {
    g_idCount = 0;
    for (u32 k = 0; k < kLookupSlots; ++k) {
        const dcb* o = lookupSlot(k);
        if (o->typeIndex) g_ids[g_idCount++] = {o->netId, k};
    }
    // Equal ids are ordered by lookup place, which makes the search find the same object as a pass
    // over the tables would: the earliest.
    std::sort(g_ids, g_ids + g_idCount, [](const IdEntry& a, const IdEntry& b) {
        return a.id != b.id ? a.id < b.id : a.order < b.order;
    });
    g_indexed = true;
}

// The first object in use with the id whose lookup place lies in [from, to).
dcb* findById(u32 id, u32 from, u32 to) {
    if (!g_indexed) {
        for (u32 k = from; k < to; ++k) {
            dcb* o = lookupSlot(k);
            if (o->typeIndex && o->netId == id) return o;
        }
        return nullptr;
    }
    // Searching for the pair of id and from finds the first entry with that id at or after from.
    // If an organic and an item share an id, a search from kFirstItem steps over the organic; the
    // test on to then rejects anything in a later table.
    const IdEntry key = {id, from};
    const IdEntry* e = std::lower_bound(g_ids, g_ids + g_idCount, key, [](const IdEntry& a, const IdEntry& b) {
        return a.id != b.id ? a.id < b.id : a.order < b.order;
    });
    if (e == g_ids + g_idCount || e->id != id || e->order >= to) return nullptr;
    dcb* o = lookupSlot(e->order);
    // The index is a snapshot from the start of the load, so the slot's present type and id are
    // compared once more.
    return o->typeIndex && o->netId == id ? o : nullptr;
}

// Id 0 is what idOf writes for no object. It must not reach the search, which would return the
// first object in use that has no id. Rounds are left out of the range.
dcb* findWorldObject(u32 id) { return id ? findById(id, 0, kFirstRound) : nullptr; }
dcb* findOrganic(u32 id) { return findById(id, 0, kFirstItem); }
dcb* findItem(u32 id) { return findById(id, kFirstItem, kFirstDecoration); }

bool borneType(const dcb* o) {
    return o->def && (o->def->typeId == SAVEGAME_BORNE_TYPE_A || o->def->typeId == SAVEGAME_BORNE_TYPE_B);
}

// An item the save writes as soldier-borne: a carried weapon with a soldier as its
// gunner. One with an object id comes back through its object record instead, so that a
// load does not make it twice.
bool borneQualifies(const dcb* o) {
    if (!o->typeIndex || o->netId || !borneType(o) || o->hp <= 0) return false;
    // A carried weapon keeps its soldier in lastAttacker, and savegame_ReadBorneObject puts him
    // back there. The pointer may lead into any table, so the range test makes sure that it is an
    // organic.
    const dcb* g = o->lastAttacker;
    return g && g >= dcb_Organics && g < dcb_Organics + DCB_ORGANICS && g->typeIndex;
}

// A directory entry is an offset followed by count and size, in an order that depends on the
// section. Doors and groups have the size first, the others written through here the count;
// savegame_ParseImage must read each in the same order.
void putSection(u8* h, u32 at, const SaveSection& s, bool countFirst) {
    wr32(h + at, s.offset);
    wr32(h + at + 4, countFirst ? s.count : s.size);
    wr32(h + at + 8, countFirst ? s.size : s.count);
}

// The CRC-32 of the running mission's file: 1, or 0 when it is missing or empty.
i32 missionCrc(u32* crc) {
    const char* path = GameSetup.missionPath;
    const bool loose = GameSetup.looseMission != 0;
    // The loaders are first called without a buffer to learn the size. The flag picks the matching
    // loader for both calls, and a second call that returns another size than the first counts as
    // a failure, as does a lack of memory.
    const i32 size = loose ? file_RawLoader(path, nullptr, 0) : file_RawLoaderEx(path, nullptr, 0);
    if (size <= 0) return 0;
    u8* buffer = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(size), 16, 0, "savegame"));
    if (!buffer) return 0;
    const i32 got = loose ? file_RawLoader(path, buffer, static_cast<u32>(size))
                          : file_RawLoadWholeEx(path, buffer, static_cast<u32>(size));
    const i32 ok = got == size;
    if (ok) *crc = util_Crc32(buffer, static_cast<u32>(size));
    mem_FreeMem(buffer);
    return ok;
}

void showMessage(const char* key) {
    msglist_AddSystem(lang_GetText("Misc", key), g_messageColour);
    g_messageColour ^= kMessageXor;
}

// At most 23 characters of a text into a zeroed 24-byte header field.
void copyField(u8* field, const char* text) {
    if (text) memcpy(field, text, strnlen(text, kPathChars));
}

// Compares without regard to ASCII case and stops at a common end. Callers pass 23, as the header
// keeps no more of a path, so two longer paths that agree in their first 23 characters count as
// equal.
bool sameText(const char* a, const char* b, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
    return true;
}

}  // namespace

// --- object records ---

i32 savegame_WriteObject(SaveFile* file, const dcb* o) {
    // The record starts as zeros, so the gaps in the layout (bytes 74 and 104 to 107, for
    // instance) and the whole state part of an object without a state have a fixed value. The
    // offsets must match savegame_DecodeObject.
    u8 r[SAVEGAME_OBJECT_RECORD] = {};
    wr32(r + 0, o->netId);
    wr32(r + 4, o->flags);
    wr32(r + 8, o->w52);
    wr16(r + 12, o->team);
    wr16(r + 14, o->group);
    wr16(r + 16, static_cast<u16>(o->hp));
    wr16(r + 18, o->mana);
    const i32 place[6] = {o->place.x, o->place.y, o->place.z, static_cast<i32>(o->place.yaw),
                          static_cast<i32>(o->place.pitch), static_cast<i32>(o->place.roll)};
    for (int i = 0; i < 6; ++i) wr32(r + 20 + 4 * i, static_cast<u32>(place[i]));
    const u32 vel[6] = {static_cast<u32>(o->vel[0]), static_cast<u32>(o->vel[1]), static_cast<u32>(o->vel[2]),
                        o->w27[0], o->w27[1], o->w27[2]};
    for (int i = 0; i < 6; ++i) wr32(r + 44 + 4 * i, vel[i]);
    // Only the upper 16 bits of this word and of w58[0] are saved, and only the lower 16 of
    // spawnProtection. The reader leaves the other halves as the restarted mission has them.
    wr16(r + 68, o->w55[0] >> 16);
    wr16(r + 70, static_cast<u32>(o->spawnProtection) & 0xFFFF);
    wr16(r + 72, o->w58[0] >> 16);
    wr32(r + 76, static_cast<u32>(o->removalCountdown));
    const u32 w88[6] = {o->w83[5], o->firstDoor, o->w90, idOf(o->linked), static_cast<u32>(o->fallSpeed),
                        static_cast<u32>(o->fallDepth)};
    for (int i = 0; i < 6; ++i) wr32(r + 80 + 4 * i, w88[i]);
    for (int i = 0; i < 11; ++i) wr32(r + 108 + 4 * i, o->w95[i]);
    wr32(r + 152, o->brokenParts);
    if (const ObjState* s = o->state) {
        wr32(r + 156, s->attrib);
        // Every goal type is written in the order the reader takes back, so that a unit
        // without a goal keeps its path and formation too.
        wr32(r + 160, s->path);
        wr32(r + 164, s->goalType);
        wr32(r + 168, s->waypoint);
        wr32(r + 172, static_cast<u32>(static_cast<i32>(s->formation[0])));
        wr32(r + 176, static_cast<u32>(static_cast<i32>(s->formation[1])));
        wr32(r + 180, s->teamOrder);
        wr32(r + 184, s->pause);
        wr32(r + 188, s->alert);
        // No target is written as 0xFFFFFFFF here and not as 0, unlike the ids from idOf. The
        // reader tests for exactly that value, as -1.
        wr32(r + 192, s->killTarget && s->killTarget->typeIndex ? s->killTarget->netId : 0xFFFFFFFFu);
        for (int i = 0; i < 3; ++i) wr32(r + 196 + 4 * i, static_cast<u32>(s->home[i]));
        wr32(r + 208, static_cast<u32>(s->homeHeading));
    }
    wr32(r + 212, static_cast<u32>(o->classA));
    wr32(r + 216, static_cast<u32>(o->classB));
    wr32(r + 220, o->damageCause);
    // One file word serves two fields: w83[0] when it is set, else the state's behaviour value.
    // With w83[0] = 0 and a behaviour value of 7 the file holds 7, and the reader decides by the
    // target's own w83[0] which field gets it.
    wr32(r + 224, o->w83[0] || !o->state ? o->w83[0] : static_cast<u32>(o->state->behaviourValue));
    wr32(r + 228, (o->flags & DCB_HUMAN) ? idOf(o->carriedItem) : 0);
    wr32(r + 232, o->typeIndex);
    return put(file, r, sizeof r) ? 1 : 0;
}

// The mirror of savegame_WriteObject. Some arrays gather unlike fields: vel[3] to vel[5] are the
// w27 words, w88[3] is the id of the linked object, goal holds path, goal type, waypoint and the
// two formation values, and home[3] is the heading. Nothing is checked here; savegame_ReadObject
// does that.
void savegame_DecodeObject(const u8* r, SaveObjectRecord* out) {
    SaveObjectRecord& v = *out;
    v.id = rd32(r);
    v.flags = rd32(r + 4);
    v.w52 = rd32(r + 8);
    v.team = rd16(r + 12);
    v.group = rd16(r + 14);
    v.hp = static_cast<i16>(rd16(r + 16));
    v.mana = rd16(r + 18);
    for (int i = 0; i < 6; ++i) v.place[i] = static_cast<i32>(rd32(r + 20 + 4 * i));
    for (int i = 0; i < 6; ++i) v.vel[i] = static_cast<i32>(rd32(r + 44 + 4 * i));
    v.w55High = rd16(r + 68);
    v.w56Low = rd16(r + 70);
    v.w58High = rd16(r + 72);
    v.removalCountdown = static_cast<i32>(rd32(r + 76));
    for (int i = 0; i < 6; ++i) v.w88[i] = rd32(r + 80 + 4 * i);
    for (int i = 0; i < 11; ++i) v.w95[i] = rd32(r + 108 + 4 * i);
    v.brokenParts = rd32(r + 152);
    v.attrib = rd32(r + 156);
    for (int i = 0; i < 5; ++i) v.goal[i] = rd32(r + 160 + 4 * i);
    v.teamOrder = rd32(r + 180);
    v.pause = rd32(r + 184);
    v.alert = rd32(r + 188);
    v.killTarget = static_cast<i32>(rd32(r + 192));
    for (int i = 0; i < 4; ++i) v.home[i] = static_cast<i32>(rd32(r + 196 + 4 * i));
    v.classA = static_cast<i32>(rd32(r + 212));
    v.classB = static_cast<i32>(rd32(r + 216));
    v.damageCause = rd32(r + 220);
    v.w83 = rd32(r + 224);
    v.carriedItem = rd32(r + 228);
    v.typeIndex = rd32(r + 232);
}

// An object without an id is left out, as a load could not find it again, and so are humans. The
// same test stands in savegame_Write, where it decides the size of the file; if the two ever
// differ, the save is refused at the end.
u32 savegame_WriteObjects(SaveFile* file, const dcb* table, u32 slots, u32* failed) {
    u32 written = 0;
    for (u32 i = 0; i < slots; ++i) {
        const dcb* o = &table[i];
        if (!o->typeIndex || !o->def || !o->netId || (o->flags & DCB_HUMAN)) continue;
        if (!savegame_WriteObject(file, o)) {
            if (failed) *failed = 1;
            break;
        }
        ++written;
    }
    return written;
}

i32 savegame_ReadObject(SaveFile* file, u32 size, dcb* target) {
    u8 r[SAVEGAME_OBJECT_RECORD] = {};
    // A record shorter than expected leaves zeros in the fields it lacks. All of the record's
    // bytes are consumed before the object is looked up, so one that cannot be found is passed
    // over and the next record still starts in the right place.
    const u32 used = size < SAVEGAME_OBJECT_RECORD ? size : SAVEGAME_OBJECT_RECORD;
    if (!take(file, r, used)) return 0;
    if (size > used) file->pos += size - used;  // the rest of a longer record is not ours
    SaveObjectRecord v;
    savegame_DecodeObject(r, &v);
    dcb* o = target;
    if (!o) {
        if (!v.id) return 0;
        // This search takes in the rounds as well, which findWorldObject does not.
        o = findById(v.id, 0, kLookupSlots);
        if (!o) return 0;
    }
    // A target that has no definition yet takes its type from the record. The index is checked
    // against the definitions first, and a failed bind returns before the other fields are
    // overwritten.
    if (!o->def && v.typeIndex) {
        if (v.typeIndex >= itemdef_Count()) return 0;
        o->typeIndex = v.typeIndex;
        if (dcb_BindItemDef(o) != 0) return 0;
    }
    o->flags = v.flags;
    o->w52 = v.w52;
    o->team = v.team;
    o->group = v.group < MISSION_GROUPS ? v.group : 0;  // as the mission loader keeps it
    o->hp = v.hp;
    o->mana = v.mana;
    o->place.x = v.place[0], o->place.y = v.place[1], o->place.z = v.place[2];
    o->place.yaw = static_cast<u32>(v.place[3]), o->place.pitch = static_cast<u32>(v.place[4]),
    o->place.roll = static_cast<u32>(v.place[5]);
    for (int i = 0; i < 3; ++i) o->vel[i] = v.vel[i], o->w27[i] = static_cast<u32>(v.vel[3 + i]);
    // Joins the saved half with the half the object already has. With 0x00001234 in place and 5
    // saved, the word becomes 0x00051234.
    o->w55[0] = (o->w55[0] & 0xFFFFu) | static_cast<u32>(v.w55High) << 16;
    o->spawnProtection = static_cast<i32>((static_cast<u32>(o->spawnProtection) & 0xFFFF0000u) | v.w56Low);
    o->w58[0] = (o->w58[0] & 0xFFFFu) | static_cast<u32>(v.w58High) << 16;
    o->removalCountdown = v.removalCountdown;
    o->w83[5] = v.w88[0];
    o->firstDoor = v.w88[1];
    o->w90 = v.w88[2];
    // The id becomes a pointer again. If it is 0, or no organic, item or decoration has it, the
    // link ends up null and does not point at some other object.
    o->linked = findWorldObject(v.w88[3]);
    o->fallSpeed = static_cast<i32>(v.w88[4]);
    o->fallDepth = static_cast<i32>(v.w88[5]);
    for (int i = 0; i < 11; ++i) o->w95[i] = v.w95[i];
    o->brokenParts = v.brokenParts;
    if (ObjState* s = o->state) {
        s->attrib = v.attrib;
        // A goal outside the paths or an alert past red is no state the game makes: the
        // fresh mission's stays.
        if (v.goal[0] < MISSION_PATHS && v.goal[2] < MISSION_PATH_POINTS) {
            s->path = v.goal[0];
            s->goalType = v.goal[1];
            s->waypoint = v.goal[2];
            s->formation[0] = static_cast<i8>(v.goal[3]);
            s->formation[1] = static_cast<i8>(v.goal[4]);
        }
        s->teamOrder = v.teamOrder;
        s->pause = v.pause;
        if (v.alert <= 2) s->alert = static_cast<u8>(v.alert);
        s->killTarget = v.killTarget == -1 ? nullptr
                                           : findOrganic(static_cast<u32>(v.killTarget));
        for (int i = 0; i < 3; ++i) s->home[i] = v.home[i];
        s->homeHeading = v.home[3];
    }
    o->classA = v.classA;
    o->classB = v.classB;
    o->damageCause = v.damageCause;
    // The writer put the behaviour value in place of an empty word 83.
    if (o->w83[0] || !o->state) o->w83[0] = v.w83;
    else o->state->behaviourValue = static_cast<i32>(v.w83);
    // Only the player's own object drops the weapon in hand.
    if ((v.flags & DCB_DESTROYED) && o == player_State.object) player_DropWeapon(o);
    if (o->typeIndex) organic_GatherNeighbours(o);
    // Only the item table is searched, so an organic or decoration with the same id cannot end up
    // as the carried item.
    o->carriedItem = v.carriedItem ? findItem(v.carriedItem) : nullptr;
    return 1;
}

// --- the player ---

i32 savegame_WritePlayer(SaveFile* file) {
    // The player's own record is followed by his object's record. When he has no object an empty
    // record is written, because savegame_ParseImage works out the start of the object records on
    // the basis that one is there.
    u8 record[SAVEGAME_PLAYER_RECORD];
    player_WriteRecord(record);
    if (!put(file, record, sizeof record)) return 0;
    const dcb* o = player_State.object;
    if (o) return savegame_WriteObject(file, o);
    static const dcb none{};
    return savegame_WriteObject(file, &none);
}

void savegame_ReadPlayer(SaveFile* file, u32 objectRecordSize) {
    u8 record[SAVEGAME_PLAYER_RECORD];
    if (!take(file, record, sizeof record)) return;
    player_ReadRecord(record, sizeof record);
    // The record goes straight into the player's present object and is not looked up by id, so it
    // works even if the id differs. The weapon category is selected again afterwards, when both
    // the player record and the object are back.
    if (player_State.object) {
        savegame_ReadObject(file, objectRecordSize, player_State.object);
        player_SelectWeaponCategory(static_cast<i32>(player_State.weaponCategory));
    } else {
        // Without an object to receive it the record is skipped, which leaves the position where
        // it would be after a read.
        file->pos += objectRecordSize;
    }
}

// --- soldier-borne objects ---

u32 savegame_WriteBorneObjects(SaveFile* file) {
    // Returns how many records went out, which becomes the section's count in the header. It must
    // agree with the count savegame_Write made with the same borneQualifies test, or the file's
    // length will not come out right.
    u32 count = 0;
    for (u32 i = 0; i < DCB_ITEMS; ++i) {
        const dcb* o = &dcb_Items[i];
        if (!borneQualifies(o)) continue;
        u8 r[SAVEGAME_BORNE_RECORD] = {};
        // The soldier is stored by object id and the weapon by its type id, from which the reader
        // looks up the definition's index again.
        wr32(r + 0, o->lastAttacker->netId);
        wr32(r + 4, o->team);
        wr32(r + 8, static_cast<u32>(o->def->typeId));
        wr32(r + 12, o->flags);
        wr32(r + 16, o->w52);
        const i32 place[6] = {o->place.x, o->place.y, o->place.z, static_cast<i32>(o->place.yaw),
                              static_cast<i32>(o->place.pitch), static_cast<i32>(o->place.roll)};
        for (int k = 0; k < 6; ++k) wr32(r + 20 + 4 * k, static_cast<u32>(place[k]));
        const u32 vel[6] = {static_cast<u32>(o->vel[0]), static_cast<u32>(o->vel[1]), static_cast<u32>(o->vel[2]),
                            o->w27[0], o->w27[1], o->w27[2]};
        for (int k = 0; k < 6; ++k) wr32(r + 44 + 4 * k, vel[k]);
        wr32(r + 68, static_cast<u32>(o->thinkTimer));
        wr32(r + 72, o->ammoType);
        if (!put(file, r, sizeof r)) break;
        ++count;
    }
    return count;
}

void savegame_DecodeBorne(const u8* r, SaveBorneRecord* out) {
    SaveBorneRecord& v = *out;
    v.soldierId = rd32(r);
    v.team = static_cast<i32>(rd32(r + 4));
    v.typeId = rd32(r + 8);
    v.flags = rd32(r + 12);
    v.w52 = rd32(r + 16);
    for (int i = 0; i < 6; ++i) v.place[i] = static_cast<i32>(rd32(r + 20 + 4 * i));
    for (int i = 0; i < 6; ++i) v.vel[i] = static_cast<i32>(rd32(r + 44 + 4 * i));
    v.thinkTimer = static_cast<i32>(rd32(r + 68));
    v.ammoType = rd32(r + 72);
}

void savegame_ReadBorneObject(SaveFile* file) {
    u8 r[SAVEGAME_BORNE_RECORD];
    if (!take(file, r, sizeof r)) return;
    SaveBorneRecord v;
    savegame_DecodeBorne(r, &v);
    // A record without a soldier who can be found is dropped. Its bytes have been consumed by
    // then, so the next record is not affected.
    dcb* soldier = v.soldierId ? findOrganic(v.soldierId) : nullptr;
    if (!soldier) return;
    const Placement place = {v.place[0], v.place[1], v.place[2], static_cast<u32>(v.place[3]),
                             static_cast<u32>(v.place[4]), static_cast<u32>(v.place[5])};
    const i32 type = static_cast<i32>(v.typeId);
    if (type == SAVEGAME_BORNE_TYPE_A || type == SAVEGAME_BORNE_TYPE_B) {
        // Index 0 is refused along with a failed search, since a type index of 0 marks a slot that
        // is not in use.
        const i32 index = itemdef_FindByTypeId(type);
        ItemDef* def = index > 0 ? itemdef_Get(index) : nullptr;
        if (!def) return;
        // The weapon is put together in a local record and handed to dcb_StoreInstance. What the
        // file does not hold, such as models, think function, hit points and mana, comes from the
        // definition, so a damaged weapon returns with its full hit points.
        dcb c{};
        c.typeIndex = static_cast<u32>(index);
        c.def = def;
        c.place = place;
        for (int i = 0; i < 3; ++i) c.vel[i] = v.vel[i], c.w27[i] = static_cast<u32>(v.vel[3 + i]);
        c.team = static_cast<u16>(v.team);
        c.flags = v.flags;
        c.w52 = v.w52;
        c.lastAttacker = soldier;
        c.move = organic_MoveLooseItem;
        c.think = def->think;
        c.model = def->model;
        c.huskModel = def->huskModel;
        c.huskVariantModel = def->huskVariantModel;
        c.hp = static_cast<i16>(def->hp);
        c.mana = def->mana;
        dcb_StoreInstance(&c, 0);
        return;
    }
    // Anything else the soldier had let fly is fired again as a round of that ammunition.
    if (type < 1 || type >= ammodef_Count || !ammodef_Get(type)) return;
    const i32 slot = rounds_Fire(&place, soldier, type, 0);
    if (slot <= 0 || slot >= ROUNDS_COUNT) return;
    dcb& round = rounds_Table[slot];
    // rounds_Fire sets the round up as newly fired, so the saved flags, velocity and timer are
    // laid over it afterwards; done before, they would have no slot to go to.
    round.flags = v.flags;
    round.w52 = v.w52;
    for (int i = 0; i < 3; ++i) round.vel[i] = v.vel[i], round.w27[i] = static_cast<u32>(v.vel[3 + i]);
    round.thinkTimer = v.thinkTimer;
}

// --- the header and its checks ---

i32 savegame_ParseImage(const u8* data, u32 size, SaveImage* image, const char** why) {
    // Returns 1 with the image filled in, or 0 with a reason in why if the caller gave one.
    // Nothing in the game is changed here. It must come before typesKnown and applyImage, which
    // use the offsets without checking them again.
    SaveImage& m = *image;
    memset(&m, 0, sizeof m);
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return 0;
    };
    if (!data || size < SAVEGAME_HEADER_SIZE) return fail("the file is shorter than a save's header");
    const u8* h = data;
    m.headerSize = rd32(h);
    if (m.headerSize != SAVEGAME_HEADER_SIZE || memcmp(h + 4, kMagic, 4) != 0) return fail("the file is not a saved mission");
    m.objectRecordSize = rd32(h + 8);
    m.objectCount = rd32(h + 12);
    m.playerRecordSize = rd32(h + 16);
    memcpy(m.missionPath, h + SAVEGAME_PATH_OFFSET, 23);
    memcpy(m.name, h + SAVEGAME_NAME_OFFSET, 23);
    m.missionNumber = rd32(h + 68);
    m.winMask = rd32(h + 184);
    m.loseMask = rd32(h + 188);
    m.restartParity = rd32(h + 192);
    m.missionTicks = rd32(h + SAVEGAME_TICKS_OFFSET);
    m.missionCrc = rd32(h + 272);
    if (m.objectRecordSize != SAVEGAME_OBJECT_RECORD) return fail("the object records are not 236 bytes");

    // A section's bytes must lie inside the file; one whose shape the reader does not
    // take is skipped, whatever it claims.
    auto inside = [&](u32 offset, u64 bytes) { return offset >= SAVEGAME_HEADER_SIZE && offset <= size && bytes <= size - offset; };
    // Only the first fault is kept, and it is reported after all sections have been looked at.
    const char* fault = nullptr;
    // There are three outcomes: a section of another shape is marked unusable and the file still
    // passes, one of the right shape that leaves the file becomes a fault, and the rest become
    // usable. The product of count and size is made in 64 bits, so a huge count cannot wrap round
    // and look small.
    auto place = [&](SaveSection& s, bool shaped, const char* reason) {
        s.usable = 0;
        if (!shaped) return;
        if (!inside(s.offset, static_cast<u64>(s.count) * s.size)) {
            if (!fault) fault = reason;
            return;
        }
        s.usable = 1;
    };

    // The player record and its object come first, then the object records.
    m.playerAt = SAVEGAME_HEADER_SIZE;
    // The player record's size comes from the file and may be any 32-bit number, so the sum is
    // made in 64 bits. objectsAt is compared with size first, which keeps the subtraction in the
    // second test from going below 0.
    const u64 objectsAt = static_cast<u64>(m.playerAt) + m.playerRecordSize + SAVEGAME_OBJECT_RECORD;
    if (objectsAt > size || static_cast<u64>(m.objectCount) * SAVEGAME_OBJECT_RECORD > size - objectsAt)
        return fail("the object records run past the end of the file");
    m.objectsAt = static_cast<u32>(objectsAt);

    for (u32 b = 0; b < SAVEGAME_BIT_BLOCKS; ++b) {
        SaveSection& s = m.bits[b];
        s.offset = rd32(h + kBitEntry[b]);
        s.size = rd32(h + kBitEntry[b] + 4);
        // The directory has no count for a bit block, so it is set to 1 to let the common check
        // multiply it by the size.
        s.count = 1;
        place(s, s.size == kBitBytes[b], "an interaction bit block runs past the end of the file");
    }
    m.events = {rd32(h + 196), rd32(h + 200), rd32(h + 204), 0};
    m.triggers = {rd32(h + 208), rd32(h + 212), rd32(h + 216), 0};
    m.actions = {rd32(h + 220), rd32(h + 224), rd32(h + 228), 0};
    place(m.events, m.events.size == SAVEGAME_EVENT_RECORD, "the events run past the end of the file");
    place(m.triggers, m.triggers.size == SAVEGAME_TRIGGER_RECORD, "the triggers run past the end of the file");
    place(m.actions, m.actions.size == SAVEGAME_ACTION_RECORD, "the actions run past the end of the file");
    m.doors = {rd32(h + 236), rd32(h + 244), rd32(h + 240), 0};
    place(m.doors, m.doors.count == 1 && m.doors.size == SAVEGAME_DOOR_STATES, "the door states run past the end of the file");
    m.groups = {rd32(h + 248), rd32(h + 256), rd32(h + 252), 0};
    place(m.groups, m.groups.size == SAVEGAME_GROUP_ROW && m.groups.count == SAVEGAME_GROUP_ROWS,
          "the group rows run past the end of the file");
    m.borne = {rd32(h + 260), rd32(h + 264), rd32(h + 268), 0};
    place(m.borne, m.borne.size == SAVEGAME_BORNE_RECORD, "the soldier-borne objects run past the end of the file");
    if (fault) return fail(fault);

    // A single state above DOOR_CLOSING discards the whole block, and the doors then stay as the
    // restarted mission has them.
    if (m.doors.usable)
        for (u32 i = 0; i < SAVEGAME_DOOR_STATES; ++i)
            if (data[m.doors.offset + i] > DOOR_CLOSING) {
                m.doors.usable = 0;
                break;
            }
    if (why) *why = nullptr;
    return 1;
}

namespace {

// Saved triggers keep the running mission's kinds, and a box trigger's corners are
// marker slots; saved actions keep their kinds.
bool triggersFit(const u8* data, u32 count) {
    // The table is taken or left as a whole: one trigger that does not fit makes applyImage keep
    // all of the running mission's triggers, so saved and fresh ones never mix.
    if (count != event_TriggerCount) return false;
    for (u32 i = 0; i < count; ++i) {
        const u8* p = data + i * SAVEGAME_TRIGGER_RECORD;
        const MissionTrigger& t = event_Triggers[i];
        const u32 kind = rd32(p + 4), sub = rd32(p + 8);
        if (kind != t.kind || sub != t.subKind) return false;
        if ((kind == TRIGGER_GROUP || kind == TRIGGER_OBJECT) && sub == COND_IN_BOX)
            if (rd32(p + 16) >= DCB_MARKERS || rd32(p + 20) >= DCB_MARKERS) return false;
        // A group number must lie within the group table unless the running mission has the same
        // odd value itself. The comparison is unsigned, so -1 counts as 0xFFFFFFFF and gets
        // through only by that exception.
        if (kind == TRIGGER_GROUP && sub != COND_PLAYER_HOSTILE && rd32(p + 12) >= EVENT_GROUPS &&
            static_cast<i32>(rd32(p + 12)) != t.a)
            return false;
    }
    return true;
}

bool actionsFit(const u8* data, u32 count) {
    if (count != event_ActionCount) return false;
    for (u32 i = 0; i < count; ++i)
        if (rd32(data + i * SAVEGAME_ACTION_RECORD + 4) != event_Actions[i].kind) return false;
    return true;
}

// applyImage restores such an event as not triggered, whatever the file says. Trigger numbers past
// the end of the table are passed over.
bool eventHasParityTrigger(const MissionEvent& e) {
    for (u32 k = 0; k < e.triggerCount; ++k) {
        const u32 t = e.firstTrigger + k;
        if (t < event_TriggerCount && event_Triggers[t].kind == TRIGGER_PARITY) return true;
    }
    return false;
}

// Every type index of the object records names a definition the game has.
bool typesKnown(const u8* data, const SaveImage& m) {
    const u32 types = itemdef_Count();
    // The loop makes one pass more than there are object records: k = 0 is the player's object,
    // which sits apart from them, and k = 1 is the first record of the list. Type 0 passes,
    // because the empty record written for a missing player has it.
    for (u32 k = 0; k <= m.objectCount; ++k) {
        const u32 at = k == 0 ? m.playerAt + m.playerRecordSize : m.objectsAt + (k - 1) * SAVEGAME_OBJECT_RECORD;
        const u32 type = rd32(data + at + 232);
        if (type != 0 && type >= types) return false;
    }
    return true;
}

// Lays the checked file over the fresh mission.
void applyImage(const u8* data, u32 size, const SaveImage& m) {
    // The cast is harmless as the load only takes bytes from this file and never puts any. The
    // image must have passed savegame_ParseImage and typesKnown.
    SaveFile f = {const_cast<u8*>(data), size, m.playerAt, 0};
    indexIds();
    // A player record of another size is not read at all. That does not disturb the rest, because
    // the position is then set outright to the start of the object records.
    if (m.playerRecordSize == SAVEGAME_PLAYER_RECORD) savegame_ReadPlayer(&f, m.objectRecordSize);
    f.pos = m.objectsAt;
    // A record whose object is not found does not end the loop; only running out of bytes does.
    for (u32 k = 0; k < m.objectCount && !f.failed; ++k) savegame_ReadObject(&f, m.objectRecordSize, nullptr);
    // The borne objects below add records: the lookups go back to the tables.
    g_indexed = false;

    for (u32 b = 0; b < SAVEGAME_BIT_BLOCKS; ++b) {
        // A block of another size is passed over, and the bits of the restarted mission stay.
        if (!m.bits[b].usable) continue;
        const u8* p = data + m.bits[b].offset;
        for (u32 w = 0; w < kBitBytes[b] / 4; ++w) kBitWords[b][w] = rd32(p + 4 * w);
    }
    event_WinMask = m.winMask;
    event_LoseMask = m.loseMask;
    event_RestartParity = m.restartParity;
    gameloop_MissionTicks = m.missionTicks;

    if (m.triggers.usable && triggersFit(data + m.triggers.offset, m.triggers.count))
        for (u32 i = 0; i < m.triggers.count; ++i) {
            const u8* p = data + m.triggers.offset + i * SAVEGAME_TRIGGER_RECORD;
            MissionTrigger& t = event_Triggers[i];
            t.flags = rd32(p);
            t.kind = rd32(p + 4);
            t.subKind = rd32(p + 8);
            t.a = static_cast<i32>(rd32(p + 12));
            t.b = static_cast<i32>(rd32(p + 16));
            t.c = static_cast<i32>(rd32(p + 20));
            t.reserved[0] = rd32(p + 24);
            t.reserved[1] = rd32(p + 28);
        }
    if (m.actions.usable && actionsFit(data + m.actions.offset, m.actions.count))
        for (u32 i = 0; i < m.actions.count; ++i) {
            const u8* p = data + m.actions.offset + i * SAVEGAME_ACTION_RECORD;
            MissionAction& a = event_Actions[i];
            a.reserved = rd32(p);
            a.kind = rd32(p + 4);
            a.code = rd32(p + 8);
            a.a = static_cast<i32>(rd32(p + 12));
            a.b = static_cast<i32>(rd32(p + 16));
            a.c = static_cast<i32>(rd32(p + 20));
            a.d = static_cast<i32>(rd32(p + 24));
            a.e = static_cast<i32>(rd32(p + 28));
        }
    // The links to triggers and actions are in the file too but are not read back. Those of the
    // running mission stay, so a file cannot point an event at other entries; only flags, timers
    // and the triggered mark are restored.
    if (m.events.usable && m.events.count == event_EventCount)
        for (u32 i = 0; i < m.events.count; ++i) {
            const u8* p = data + m.events.offset + i * SAVEGAME_EVENT_RECORD;
            MissionEvent& e = event_Events[i];
            e.flags = rd32(p);
            e.rearmCountdown = rd16(p + 12);
            e.rearmTime = rd16(p + 14);
            e.delayCountdown = rd16(p + 16);
            e.delay = rd16(p + 18);
            e.triggered = eventHasParityTrigger(e) ? 0 : p[20];
        }

    if (m.doors.usable) {
        const u8* p = data + m.doors.offset;
        for (u32 i = 0; i < door_Count && i < DOOR_RECORDS; ++i) {
            DoorRecord& d = door_Records[i];
            d.state = p[i];
            // The writer stores moving doors by their end position, so the opening follows from
            // the state: 65536, which is 1.0 in 16.16, for open and 0 for closed.
            if (d.state == DOOR_OPEN) d.opening = 65536;
            else if (d.state == DOOR_CLOSED) d.opening = 0;
        }
    }
    if (m.groups.usable)
        for (u32 g = 0; g < MISSION_GROUPS; ++g) {
            const u8* p = data + m.groups.offset + g * SAVEGAME_GROUP_ROW;
            MissionGroupRow& row = mission_Groups[g];
            row.value1 = rd32(p);
            // The writer puts 0 in this word, so groups come out of a load with no alert.
            row.alert = rd32(p + 4);
            row.members = rd32(p + 8);
            row.living = rd32(p + 12);
            row.value2 = rd32(p + 16);
            row.value3 = rd32(p + 20);
            row.recount = rd32(p + 24);
            row.speed = static_cast<i32>(rd32(p + 28));
        }
    if (m.borne.usable) {
        f.pos = m.borne.offset;
        // The mark is cleared so that a read that ran short among the object records does not keep
        // this section from loading. Its place is known from the directory and does not depend on
        // them.
        f.failed = 0;
        for (u32 k = 0; k < m.borne.count && !f.failed; ++k) savegame_ReadBorneObject(&f);
    }
}

}  // namespace

// --- files ---

i32 savegame_ReadHeader(const char* path, u8* buffer) {
    // Returns 0 for success and 1 for failure, the opposite of the other functions here. The
    // buffer must hold SAVEGAME_HEADER_SIZE bytes; it is filled only after the size and the magic
    // have been checked, and otherwise stays all zeros.
    memset(buffer, 0, SAVEGAME_HEADER_SIZE);
    u8 head[SAVEGAME_HEADER_SIZE];
    if (!path || file_RawLoadBlock(path, head, 0, SAVEGAME_HEADER_SIZE) != static_cast<i32>(SAVEGAME_HEADER_SIZE))
        return 1;
    if (rd32(head) != SAVEGAME_HEADER_SIZE || memcmp(head + 4, kMagic, 4) != 0) return 1;
    memcpy(buffer, head, SAVEGAME_HEADER_SIZE);
    return 0;
}

i32 savegame_Write(const char* path, const char* name) {
    if (!path || !*path) return 0;
    u32 crc = 0;
    // The checksum is needed before anything else: without it savegame_Read would refuse the file,
    // so no save is made when the mission file cannot be read.
    if (!missionCrc(&crc)) return 0;

    // Everything the save holds, counted first so that it is built in one block.
    u32 objects = 0;
    const struct {
        const dcb* table;
        u32 slots;
    } tables[3] = {{dcb_Organics, DCB_ORGANICS}, {dcb_Items, DCB_ITEMS}, {dcb_Decorations, DCB_DECORATIONS}};
    for (const auto& t : tables)
        for (u32 i = 0; i < t.slots; ++i) {
            const dcb& o = t.table[i];
            // Must be the same test as in savegame_WriteObjects, because the block is allocated to
            // exactly this number of records.
            objects += o.typeIndex && o.def && o.netId && !(o.flags & DCB_HUMAN);
        }
    u32 borne = 0;
    for (u32 i = 0; i < DCB_ITEMS; ++i) borne += borneQualifies(&dcb_Items[i]);
    u64 total = static_cast<u64>(SAVEGAME_HEADER_SIZE) + SAVEGAME_PLAYER_RECORD + SAVEGAME_OBJECT_RECORD +
                static_cast<u64>(objects) * SAVEGAME_OBJECT_RECORD;
    for (u32 b = 0; b < SAVEGAME_BIT_BLOCKS; ++b) total += kBitBytes[b];
    total += static_cast<u64>(event_EventCount) * SAVEGAME_EVENT_RECORD +
             static_cast<u64>(event_TriggerCount) * SAVEGAME_TRIGGER_RECORD +
             static_cast<u64>(event_ActionCount) * SAVEGAME_ACTION_RECORD + SAVEGAME_DOOR_STATES +
             SAVEGAME_GROUP_ROW * SAVEGAME_GROUP_ROWS + static_cast<u64>(borne) * SAVEGAME_BORNE_RECORD;
    // savegame_Read refuses files above the same limit, so a larger save could be written but not
    // loaded.
    if (total > SAVEGAME_MAX_FILE) return 0;
    u8* data = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(total), 16, 0, "savegame"));
    if (!data) return 0;
    memset(data, 0, static_cast<size_t>(total));
    SaveFile f = {data, static_cast<u32>(total), 0, 0};

    // 1: the header as a placeholder.
    u8 h[SAVEGAME_HEADER_SIZE] = {};
    // The header is put in early only to take up its space. The local copy goes on collecting
    // counts and offsets and replaces it at the end.
    wr32(h, SAVEGAME_HEADER_SIZE);
    memcpy(h + 4, kMagic, 4);
    wr32(h + 8, SAVEGAME_OBJECT_RECORD);
    wr32(h + 16, SAVEGAME_PLAYER_RECORD);
    copyField(h + SAVEGAME_PATH_OFFSET, GameSetup.missionPath);
    // A missing or empty name is replaced by a text from the language files, so the save has
    // something to show in a list.
    const char* shown = name && *name ? name : lang_GetText("Overlays", "STROVER_SLOT");
    copyField(h + SAVEGAME_NAME_OFFSET, shown);
    wr32(h + 68, static_cast<u32>(gameloop_MissionNumber));
    wr32(h + 272, crc);
    put(&f, h, sizeof h);

    // 2: the player, then the objects table by table.
    u32 failed = 0;
    if (!savegame_WritePlayer(&f)) failed = 1;
    u32 written = 0;
    for (const auto& t : tables) written += savegame_WriteObjects(&f, t.table, t.slots, &failed);
    wr32(h + 12, written);

    // 3: the sections, each where the file has got to.
    for (u32 b = 0; b < SAVEGAME_BIT_BLOCKS; ++b) {
        // The offset must be noted before the block's first byte is written. The sections below do
        // the same with their putSection calls, except the soldier-borne one.
        wr32(h + kBitEntry[b], f.pos);
        wr32(h + kBitEntry[b] + 4, kBitBytes[b]);
        for (u32 w = 0; w < kBitBytes[b] / 4; ++w) put32(&f, kBitWords[b][w]);
    }
    wr32(h + 184, event_WinMask);
    wr32(h + 188, event_LoseMask);
    wr32(h + 192, event_RestartParity);
    putSection(h, 196, {f.pos, event_EventCount, SAVEGAME_EVENT_RECORD, 0}, true);
    for (u32 i = 0; i < event_EventCount; ++i) {
        const MissionEvent& e = event_Events[i];
        u8 r[SAVEGAME_EVENT_RECORD] = {};
        wr32(r, e.flags);
        wr32(r + 4, e.firstTrigger);
        wr32(r + 8, e.firstAction);
        wr16(r + 12, e.rearmCountdown);
        wr16(r + 14, e.rearmTime);
        wr16(r + 16, e.delayCountdown);
        wr16(r + 18, e.delay);
        r[20] = e.triggered, r[21] = e.triggerCount, r[22] = e.actionCount, r[23] = e.reserved;
        put(&f, r, sizeof r);
    }
    putSection(h, 208, {f.pos, event_TriggerCount, SAVEGAME_TRIGGER_RECORD, 0}, true);
    for (u32 i = 0; i < event_TriggerCount; ++i) {
        const MissionTrigger& t = event_Triggers[i];
        const u32 w[8] = {t.flags, t.kind, t.subKind, static_cast<u32>(t.a), static_cast<u32>(t.b), static_cast<u32>(t.c),
                          t.reserved[0], t.reserved[1]};
        for (u32 v : w) put32(&f, v);
    }
    putSection(h, 220, {f.pos, event_ActionCount, SAVEGAME_ACTION_RECORD, 0}, true);
    for (u32 i = 0; i < event_ActionCount; ++i) {
        const MissionAction& a = event_Actions[i];
        const u32 w[8] = {a.reserved, a.kind, a.code, static_cast<u32>(a.a), static_cast<u32>(a.b), static_cast<u32>(a.c),
                          static_cast<u32>(a.d), static_cast<u32>(a.e)};
        for (u32 v : w) put32(&f, v);
    }
    wr32(h + SAVEGAME_TICKS_OFFSET, gameloop_MissionTicks);

    // Doors in motion are stored where they are going: opening as open, closing as closed.
    putSection(h, 236, {f.pos, 1, SAVEGAME_DOOR_STATES, 0}, false);
    // The states go straight into the block and not through put, so the same space check is made
    // here. The block was zeroed at the start, which gives places beyond the last door the value
    // 0.
    if (!f.failed && f.size - f.pos >= SAVEGAME_DOOR_STATES) {
        for (u32 i = 0; i < door_Count && i < DOOR_RECORDS; ++i) {
            const u32 s = door_Records[i].state;
            f.data[f.pos + i] = static_cast<u8>(s == DOOR_OPENING ? DOOR_OPEN : s == DOOR_CLOSING ? DOOR_CLOSED : s);
        }
        f.pos += SAVEGAME_DOOR_STATES;
    } else {
        f.failed = 1;
    }

    // The group rows with the alert word as 0.
    putSection(h, 248, {f.pos, SAVEGAME_GROUP_ROWS, SAVEGAME_GROUP_ROW, 0}, false);
    for (u32 g = 0; g < SAVEGAME_GROUP_ROWS; ++g) {
        const MissionGroupRow& row = mission_Groups[g];
        u8 r[SAVEGAME_GROUP_ROW] = {};
        const u32 w[8] = {row.value1, 0, row.members, row.living, row.value2, row.value3, row.recount,
                          static_cast<u32>(row.speed)};
        for (int k = 0; k < 8; ++k) wr32(r + 4 * k, w[k]);
        put(&f, r, sizeof r);
    }

    // The number of records is known only after they are written, so the start is kept here and
    // the directory entry follows later.
    const u32 bornePos = f.pos;
    const u32 borneWritten = savegame_WriteBorneObjects(&f);
    putSection(h, 260, {bornePos, borneWritten, SAVEGAME_BORNE_RECORD, 0}, true);

    // 4: the final header, then the file through a temporary copy.
    memcpy(data, h, sizeof h);
    // The position must land exactly on the size counted beforehand. If one object record were
    // missing it would be 236 bytes short, and no file would be written. file_SaveFile reports
    // success as 0, hence the comparison that turns it into 1.
    i32 ok = !failed && !f.failed && f.pos == f.size;
    if (ok) ok = file_SaveFile(path, data, f.pos) == 0;
    mem_FreeMem(data);
    return ok;
}

i32 savegame_Read(const char* path) {
    if (!path) return 0;
    const i32 size = file_RawLoader(path, nullptr, 0);
    // The size is compared as a signed number first, so a negative result from the loader counts
    // as too short and is not turned into a huge unsigned size.
    if (size < static_cast<i32>(SAVEGAME_HEADER_SIZE) || static_cast<u32>(size) > SAVEGAME_MAX_FILE) return 0;
    u8* data = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(size), 16, 0, "savegame"));
    if (!data) return 0;
    i32 ok = file_RawLoader(path, data, static_cast<u32>(size)) == size;
    SaveImage m;
    const char* why = nullptr;
    // typesKnown reads at offsets that savegame_ParseImage has checked, so it has to stand second
    // in this condition.
    if (ok && (!savegame_ParseImage(data, static_cast<u32>(size), &m, &why) || !typesKnown(data, m))) ok = 0;
    // The save must be of the running mission: path, number and the mission file itself.
    if (ok && (!sameText(m.missionPath, GameSetup.missionPath, kPathChars) ||
               m.missionNumber != static_cast<u32>(gameloop_MissionNumber)))
        ok = 0;
    u32 crc = 0;
    // A mission file that was edited after the save was made has another checksum, and the save is
    // refused even though path and number still agree.
    if (ok && (!missionCrc(&crc) || crc != m.missionCrc)) ok = 0;
    if (ok) {
        // The restart comes after the last check that can refuse the file, and before the image is
        // applied. Whatever the save does not hold, or holds in a shape that is skipped, thus has
        // the mission's starting value.
        gameloop_RestartMission();
        applyImage(data, static_cast<u32>(size), m);
        // The player was read first, when the other objects did not yet have their saved places,
        // so his neighbours are gathered once more now.
        if (player_State.object) organic_GatherNeighbours(player_State.object);
    }
    mem_FreeMem(data);
    return ok;
}

// --- the commands ---

void savegame_SlotFileName(i32 slot, char* out, u32 size) {
    char base[GAMESETUP_MISSION_PATH + 16];
    // Mission number 3 with the path "town.ext" and slot 2 gives "3town2.bmx". The text is cut at
    // its first dot, so anything after an earlier dot in the path is lost too.
    snprintf(base, sizeof base, "%d%s", gameloop_MissionNumber, GameSetup.missionPath);
    if (char* dot = strchr(base, '.')) *dot = 0;
    snprintf(out, size, "%s%d.bmx", base, slot);
}

i32 savegame_SaveNamed(i32 slot, const char* name) {
    const dcb* player = player_State.object;
    // In a network game, without a player object or with a fallen player, nothing is saved and no
    // message appears. Past this line the player gets a message for success and for failure alike.
    if (GameSetup.networked || !player || (player->flags & DCB_DESTROYED)) return 0;
    char file[GAMESETUP_MISSION_PATH + 32];
    savegame_SlotFileName(slot, file, sizeof file);
    const i32 ok = savegame_Write(file, name);
    showMessage(ok ? "STRMIS_SAVE" : "STRMIS_SAVEFAIL");
    return ok;
}

i32 savegame_LoadNamed(const char* path) {
    // The setting holds for the existence check as well as for the load. It is put back at the
    // end, and there is no return in between, so every outcome restores the earlier value.
    const u32 was = file_SetDiskFirst(1);
    i32 ok = 0;
    // A load tried in a network game or without a path gives the same message as a file that does
    // not exist.
    if (GameSetup.networked || !path || !file_Exists(path)) {
        showMessage("STRMIS_LOADFNF");
    } else {
        ok = savegame_Read(path);
        showMessage(ok ? "STRMIS_LOAD" : "STRMIS_LOADFAIL");
    }
    file_SetDiskFirst(was);
    return ok;
}
