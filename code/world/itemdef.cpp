// The item definition table and the "items.def" reader.
#include "world/itemdef.h"

#include <cstdint>
#include <cstring>

#include "audio/audio_hooks.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "platform/files/files.h"
#include "world/dcb.h"
#include "world/defmsg.h"

// Turns definition text into ItemDef records, kept in blocks that do not move, so indexes and
// pointers stay good as the table grows. itemdef_LoadFile and itemdef_LoadBuffer hand
// itemdef_ParseLine to the utility parser: a "begin" line appends a record through
// itemdef_NewIndex, applyKeyword fills its fields and "end" closes it. The open record and the
// file name for messages are shared static state, so one file is read at a time. After reading,
// itemdef_LoadNames can swap in display names, and lookups go by index, name, type id or pointer.
const char* const itemdef_FoliageDebrisNames[8] = {"cactdeb", "palmdeb", "scrbdeb", "banadeb",
                                                   "pinedeb", "cblsdeb", "spindeb", "mrshdeb"};
const char* const itemdef_FoliageDebrisEffects[8] = {
    "Effect_pover_cact", "Effect_pover_palm", "Effect_pover_scrb", "Effect_pover_bana",
    "Effect_pover_pine", "Effect_pover_cbls", "Effect_pover_spin", "Effect_pover_mrsh"};

namespace {

// count is the number of records in use, capacity the number the blocks can hold. Records fill the
// blocks in order, so count alone decides whether an index is valid.
struct ItemTable {
    u32 count;
    u32 capacity;
    u32 chunkCount;
    ItemDef* chunks[ITEMDEF_MAX_CHUNKS];
};

ItemTable g_table;

// Parse state of the file being read.
i32 g_current = -1;  // index of the open definition, -1 between blocks
// Borrowed, not copied: the text must stay alive until beginFile is called again.
const char* g_fileName = "";

const char kTag[] = "Item Defs";

// Block 0 alone has its own size; itemdef_Get and itemdef_IndexOf rely on this layout to turn an
// index into a place and back.
u32 chunkSize(u32 chunk) { return chunk == 0 ? ITEMDEF_FIRST_CHUNK : ITEMDEF_GROWTH; }

// The table changes only after the block is obtained, so a failure leaves it as it was and the
// call can be tried again.
bool addChunk() {
    if (g_table.chunkCount >= ITEMDEF_MAX_CHUNKS) return false;
    u32 n = chunkSize(g_table.chunkCount);
    void* block = mem_GetMemEx(n * static_cast<u32>(sizeof(ItemDef)), 16, 0, kTag);
    if (!block) return false;
    memset(block, 0, n * sizeof(ItemDef));
    g_table.chunks[g_table.chunkCount++] = static_cast<ItemDef*>(block);
    g_table.capacity += n;
    return true;
}

// ---- values ----

// Decimal integer from its leading digits, with an optional sign; 0 without digits.
// Values past the 32-bit range saturate.
i32 readIntText(const char* s) {
    if (!s) return 0;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    i64 v = 0;
    // Digits stop being added once v reaches 2^32, so v stays below 10 x 2^32 and cannot overflow
    // 64 bits, yet is large enough to saturate below. "3000000000" gives 2147483647.
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 0x100000000ll) v = v * 10 + (*s - '0');
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<i32>(v);
}

// Decimal fraction from its leading characters ([sign] digits [. digits] [exponent]);
// 0 when it does not start like a number. Read without the C library, so neither the
// process's locale nor the machine changes a value: up to 19 significant digits as an
// integer, scaled by exact powers of ten.
f64 readRealText(const char* s) {
    if (!s) return 0;
    const char* p = s;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    u64 mantissa = 0;
    // digits counts significant digits, so leading zeros are free; scale is the power of ten still
    // owed to mantissa. For "-12.5e1" mantissa becomes 125, scale goes to -1 and back to 0 with
    // the exponent, and the result is -125.
    i32 digits = 0, scale = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p, any = true) {
        // 19 decimal digits fit 64 unsigned bits. A whole digit beyond them is dropped, but it
        // still makes the number ten times larger, so scale goes up instead.
        if (digits < 19) mantissa = mantissa * 10 + static_cast<u64>(*p - '0'), digits += mantissa != 0;
        else ++scale;
    }
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, any = true) {
            // A fraction digit past the limit touches neither mantissa nor scale, since dropping
            // it does not shift the point.
            if (digits >= 19) continue;
            mantissa = mantissa * 10 + static_cast<u64>(*p - '0');
            digits += mantissa != 0;
            --scale;
        }
    }
    if (!any) return 0;
    // The letter counts as an exponent only with a digit behind it: "5em" reads as 5.
    if ((*p == 'e' || *p == 'E') &&
        ((p[1] >= '0' && p[1] <= '9') || ((p[1] == '+' || p[1] == '-') && p[2] >= '0' && p[2] <= '9'))) {
        ++p;
        bool down = false;
        if (*p == '+' || *p == '-') down = *p++ == '-';
        // e stops growing at 999999 at most, so a long row of exponent digits cannot overflow it.
        i32 e = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (e < 100000) e = e * 10 + (*p - '0');
        scale += down ? -e : e;
    }
    f64 v = static_cast<f64>(mantissa);
    // 10^k for k up to 22 is exact in a double.
    static const f64 kTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Powers above 22 go in steps: 1e30 is multiplied by 1e22, then by 1e8. A value of zero ends
    // either loop at once, whatever the exponent.
    for (i32 k = scale; k > 0 && v != 0 && v < 1e308; k -= 22) v *= kTen[k > 22 ? 22 : k];
    for (i32 k = -scale; k > 0 && v != 0; k -= 22) v /= kTen[k > 22 ? 22 : k];
    return negative ? -v : v;
}

i32 readInt(const char* s) { return readIntText(s); }
f64 readReal(const char* s) { return readRealText(s); }

// Truncated toward 0, saturating at the 32-bit range (NaN gives 0).
i32 truncI32(f64 v) {
    // NaN is the one value not equal to itself. The range tests must come before the cast, because
    // converting an out-of-range double to an integer is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<i32>(v);
}

// Truncated toward 0 as a 64-bit value, then taken modulo 2^32 (a turn angle).
u32 truncTurn(f64 v) {
    if (!(v == v)) return 0;
    // The limits lie just inside the 64-bit range, about 9.22e18. Between them negative angles
    // wrap round the turn: -1 gives 0xFFFFFFFF.
    if (v >= 9.2e18) return 0xFFFFFFFFu;
    if (v <= -9.2e18) return 0;
    return static_cast<u32>(static_cast<i64>(v));
}

f32 toF32(f64 v) {
    if (!(v == v)) return 0;
    // 3.4e38 is just below the largest finite f32, so the result is finite even for an infinite
    // input.
    if (v > 3.4e38) return 3.4e38f;
    if (v < -3.4e38) return -3.4e38f;
    return static_cast<f32>(v);
}

// A name cut to its field.
void copyName(char* dst, size_t size, const char* src) {
    // One byte is kept for the terminator, so size must be at least 1. Zeroing the tail wipes what
    // a longer earlier name left, and a null source gives an empty field.
    size_t n = src ? strnlen(src, size - 1) : 0;
    memcpy(dst, src ? src : "", n);
    memset(dst + n, 0, size - n);
}

// Bits 1.. of the values after the keyword: bit i when value i is non-zero.
u32 bitsOfValues(const DefTokens* t) {
    // "door_dir 0 1 1" sets bits 2 and 3, which is 12; bit 0 stays clear. The limit of 30 matches
    // ITEMDEF_DOORS_MAX.
    u32 bits = 0;
    for (i32 i = 1; i < t->count && i <= 30; ++i)
        if (readInt(t->token[i]) != 0) bits |= 1u << i;
    return bits;
}

struct AttribWord {
    const char* word;
    u32 bit;
};

// Words are matched without regard to case; a word that is not in this list is passed over by
// "attrib:" without a message.
const AttribWord kAttribs[] = {
    {"good", ATTR_GOOD},       {"evil", ATTR_EVIL},         {"aidata", ATTR_AIDATA},     {"fo", ATTR_FO},
    {"movecb", ATTR_MOVECB},   {"powerup", ATTR_POWERUP},   {"flesh", ATTR_FLESH},       {"NoAK", ATTR_NOAK},
    {"NoTool", ATTR_NOTOOL},   {"Snap", ATTR_SNAP},         {"PFoil", ATTR_PFOIL},       {"Train", ATTR_TRAIN},
    {"S&D", ATTR_SND},         {"NoCTool", ATTR_NOCTOOL},   {"4Team", ATTR_4TEAM},       {"EWeap", ATTR_EWEAP},
    {"Door", ATTR_DOOR},       {"NoTarget", ATTR_NOTARGET}, {"Landable", ATTR_LANDABLE}, {"Reflect", ATTR_REFLECT},
    {"Missile", ATTR_MISSILE},
};

struct KindWord {
    const char* word;
    u32 kind;
};

const KindWord kKinds[] = {
    {"person", ITEM_PERSON},       {"vehicle", ITEM_VEHICLE}, {"building", ITEM_BUILDING}, {"decoration", ITEM_DECORATION},
    {"foliage", ITEM_DECORATION},  {"marker", ITEM_MARKER},   {"object", ITEM_OBJECT},     {"effect", ITEM_EFFECT},
};

// One keyword of a definition; false when the keyword is not one of the table's.
bool applyKeyword(ItemDef* d, DefTokens* t, i32 line) {
    // A repeated keyword usually replaces the earlier value, but attribute bits accumulate and
    // sound loops take successive slots. cls is a union, so keywords of different classes in one
    // block overwrite each other: "acceleration" and "num_doors" both write its first word.
    const char* k = t->token[0];
    const char* v1 = t->token[1];
    const char* v2 = t->token[2];
    auto is = [k](const char* word) { return util_EqualNoCase(k, word); };

    if (is("id")) {
        // 100007 is stored as 7. The unsigned subtraction lets a very low id wrap instead of
        // overflowing.
        d->typeId = static_cast<i32>(static_cast<u32>(readInt(v1)) - 100000u);
    } else if (is("graphic")) {
        copyName(d->graphicName, sizeof d->graphicName, v1);
    } else if (is("default_aip")) {
        d->attrib |= ATTR_AIDATA;
    } else if (is("textid")) {
        copyName(d->textId, sizeof d->textId, v1);
    } else if (is("unit_type")) {
        d->unitType = static_cast<u8>(readInt(v1));
    } else if (is("destroy_timing")) {
        // Seconds become ticks at 62 a second, with the fraction cut off: 0.7 gives 43.
        for (i32 i = 0; i < 3; ++i) d->destroyTiming[i] = truncI32(readReal(t->token[1 + i]) * 62.0);
    } else if (is("husk")) {
        copyName(d->huskName, sizeof d->huskName, v1);
    } else if (is("husk_swap_at_sec")) {
        f32 time = toF32(readReal(v1) * 62.0);
        // Zero has to keep meaning that no time was given, which "husk_swap_at" tests, so a time
        // of 0 is stored as one tick.
        d->huskSwapTime = time == 0 ? 1.0f : time;
    } else if (is("husk_swap_at")) {
        // The meaning depends on whether "husk_swap_at_sec" came earlier in the block. After it, 3
        // is in seconds and gives 186 ticks; without it, 50 is a percentage and gives 0.5.
        // Swapping the two lines in a file changes the result.
        d->huskSwapAt = d->huskSwapTime != 0 ? toF32(readReal(v1) * 62.0) : toF32(readInt(v1) * 0.01);
    } else if (is("husk_sub_parts")) {
        d->huskSubParts = static_cast<u8>(readInt(v1));
    } else if (is("ups_fx")) {
        i32 i = readInt(v1);
        if (i < 0 || i > 4) {
            // The index is checked before it reaches effectPoints. The function still returns true
            // after this message, so the line is not reported a second time as an unknown keyword.
            defmsg_Report(g_fileName, line, k, nullptr, v1, "effect point index outside 0..4");
        } else {
            copyName(d->effectPoints[i].name, sizeof d->effectPoints[i].name, v2);
            d->effectPoints[i].threshold = toF32(readInt(t->token[3]) * 0.01);
        }
    } else if (is("ups_pfx")) {
        copyName(d->pointEffect, sizeof d->pointEffect, v1);
    } else if (is("shadow")) {
        copyName(d->shadowName, sizeof d->shadowName, v1);
        for (i32 i = 0; i < 4; ++i) d->shadowParams[i] = toF32(readReal(t->token[2 + i]));
    } else if (is("huskshadow")) {
        copyName(d->huskShadowName, sizeof d->huskShadowName, v1);
    } else if (is("anim_def")) {
        copyName(d->animName, sizeof d->animName, v1);
    } else if (is("virtualdisplay")) {
        copyName(d->virtualDisplayName, sizeof d->virtualDisplayName, v1);
    } else if (is("ai_function")) {
        copyName(d->aiTag, sizeof d->aiTag, v1);
    } else if (is("render_function")) {
        // Four characters, not terminated.
        memset(d->renderTag, 0, sizeof d->renderTag);
        memcpy(d->renderTag, v1, strnlen(v1, sizeof d->renderTag));
    } else if (is("move_function")) {
        copyName(d->moveTag, sizeof d->moveTag, v1);
    } else if (is("input_function")) {
        copyName(d->inputTag, sizeof d->inputTag, v1);
    } else if (is("powerup_pickup")) {
        copyName(d->cls.powerup.pickup, sizeof d->cls.powerup.pickup, v1);
        // Either powerup keyword marks the record as a powerup, even without the "attrib:" word.
        d->attrib |= ATTR_POWERUP;
    } else if (is("powerup_respawn")) {
        copyName(d->cls.powerup.respawn, sizeof d->cls.powerup.respawn, v1);
        d->attrib |= ATTR_POWERUP;
    } else if (is("acceleration")) {
        // 3 is stored as 3072. The shift is done unsigned so that negative input keeps its bit
        // pattern.
        d->cls.vehicle.acceleration = static_cast<i32>(static_cast<u32>(readInt(v1)) << 10);
    } else if (is("scale")) {
        d->scale = truncI32(readReal(v1) * 65536.0);
    } else if (is("num_doors")) {
        i32 n = readInt(v1);
        // Clamped before the cast to a byte, where 256 would otherwise become 0.
        d->cls.door.count = static_cast<u8>(n < 0 ? 0 : n > ITEMDEF_DOORS_MAX ? ITEMDEF_DOORS_MAX : n);
        d->attrib |= ATTR_DOOR;
    } else if (is("door_type")) {
        d->cls.door.typeBits = bitsOfValues(t);
    } else if (is("door_dir")) {
        d->cls.door.dirBits = bitsOfValues(t);
    } else if (is("turn_rate")) {
        // (degrees << 16) / 360, truncated toward 0, then to 1024 units a turn.
        i32 shifted = static_cast<i32>(static_cast<u32>(readInt(v1)) << 16);
        // For 90 degrees, 5898240 / 360 is 16384, and the shift gives 256, a quarter of 1024.
        d->cls.vehicle.turnRate = (shifted / 360) >> 6;
    } else if (is("open_rate")) {
        // Turns an opening time in seconds into travel per tick: 2 seconds are 124 ticks, and
        // 65536 / 124 gives 528. A time of 0 divides to infinity, which truncI32 makes INT32_MAX.
        d->cls.door.openRate = truncI32(65536.0 / (readReal(v1) * 62.0));
    } else if (is("max_angle")) {
        // The factor is 2^32 - 1, so that 360 degrees stays the largest angle instead of wrapping
        // to 0. 90 degrees gives 0x3FFFFFFF.
        d->cls.door.maxAngle = truncTurn(readReal(v1) / 360.0 * 4294967295.0);
    } else if (is("axle_dist")) {
        d->cls.vehicle.axleDist = truncI32(readReal(v1) * 65536.0);
    } else if (is("phrase_set")) {
        d->cls.person.phraseSet = static_cast<u32>(readInt(v1));
    } else if (is("face_set")) {
        d->cls.person.faceSet = static_cast<u32>(readInt(v1));
    } else if (is("interrupt_sound_id")) {
        d->interruptSound = static_cast<u32>(readInt(v1));
    } else if (is("interrupt_sound_id2")) {
        d->interruptSound2 = static_cast<u32>(readInt(v1));
    } else if (is("hp")) {
        d->hp = static_cast<u16>(readInt(v1));
    } else if (is("armor")) {
        d->armour = readInt(v1);
        // Without a second value armour2 keeps what it had, which is 0 in a new record.
        if (t->count > 2) d->armour2 = readInt(v2);
    } else if (is("mana")) {
        d->mana = static_cast<u16>(readInt(v1));
    } else if (is("reverb")) {
        d->reverb = static_cast<u16>(readInt(v1));
    } else if (is("music")) {
        d->music = static_cast<u16>(readInt(v1));
    } else if (is("type")) {
        // An unknown kind word leaves the kind as it was, with no message.
        for (const KindWord& w : kKinds)
            if (util_EqualNoCase(v1, w.word)) d->kind = w.kind;
    } else if (is("foliagedebris")) {
        // Stored counting from 1 so that 0 can mean none: "palmdeb" gives 2.
        for (u32 i = 0; i < 8; ++i)
            if (util_EqualNoCase(v1, itemdef_FoliageDebrisNames[i])) d->foliageDebris = i + 1;
    } else if (is("attrib:")) {
        for (i32 i = 1; i < t->count; ++i)
            for (const AttribWord& w : kAttribs)
                if (util_EqualNoCase(t->token[i], w.word)) {
                    d->attrib |= w.bit;
                    // A door declared by the attribute alone gets one door. An earlier non-zero
                    // "num_doors" is kept, and a later one replaces this count.
                    if (w.bit == ATTR_DOOR && d->cls.door.count == 0) d->cls.door.count = 1;
                }
    } else if (is("soundloop")) {
        // Each line takes the first free slot, and loops beyond the seventh are dropped. If the
        // lookup gives 0, the slot still counts as free and the next line uses it.
        for (u32& slot : d->soundLoops)
            if (slot == 0) {
                slot = static_cast<u32>(sound_GetIdByName(v1));
                break;
            }
    } else if (is("heatsig")) {
        d->heatSig = static_cast<u16>(readInt(v1));
    } else if (is("radarsig")) {
        d->radarSig = static_cast<u16>(readInt(v1));
    } else if (is("particlefx")) {
        copyName(d->particleFx, sizeof d->particleFx, v1);
        copyName(d->particleFx2, sizeof d->particleFx2, v2);
    } else if (is("particledeath")) {
        copyName(d->particleDeath, sizeof d->particleDeath, v1);
    } else if (is("sounddeath")) {
        copyName(d->deathSound, sizeof d->deathSound, v1);
    } else if (is("random_size")) {
        // accepted, no effect
    } else {
        return false;
    }
    return true;
}

// Runs before and after each file. It closes a block left without "end", so that its record cannot
// take keywords from the next file, and it lets go of a name whose storage may soon be gone.
void beginFile(const char* name) {
    g_current = -1;
    g_fileName = name ? name : "";
}

}  // namespace

i32 itemdef_ReadInt(const char* text) { return readIntText(text); }

f64 itemdef_ReadReal(const char* text) { return readRealText(text); }

void itemdef_InitTable() {
    // A fresh table: whatever an earlier one held is not given back here (its blocks may
    // belong to arenas long gone); itemdef_FreeTable gives a table back.
    memset(&g_table, 0, sizeof g_table);
    g_current = -1;
    // A failure here is not final: itemdef_NewIndex asks again for the first block while there is
    // none.
    addChunk();
}

// Pointers to definitions held elsewhere dangle after this. The table itself stays usable, as the
// next append makes a new first block.
void itemdef_FreeTable() {
    for (u32 i = 0; i < g_table.chunkCount; ++i) mem_FreeMem(g_table.chunks[i]);
    memset(&g_table, 0, sizeof g_table);
    g_current = -1;
}

u32 itemdef_Count() { return g_table.count; }

ItemDef* itemdef_Get(i32 index) {
    if (index < 0 || static_cast<u32>(index) >= g_table.count) return nullptr;
    u32 i = static_cast<u32>(index);
    if (i < ITEMDEF_FIRST_CHUNK) return &g_table.chunks[0][i];
    // Index 1075 leaves 75 here, which is block 1 + 75 / 50 = 2, record 25. The count test above
    // ensures that the block exists.
    i -= ITEMDEF_FIRST_CHUNK;
    return &g_table.chunks[1 + i / ITEMDEF_GROWTH][i % ITEMDEF_GROWTH];
}

i32 itemdef_IndexOf(const ItemDef* def) {
    if (!def) return -1;
    u32 first = 0;
    for (u32 c = 0; c < g_table.chunkCount; ++c) {
        const ItemDef* base = g_table.chunks[c];
        u32 n = chunkSize(c);
        // Compared as addresses, so a pointer into another block never matches.
        uintptr_t p = reinterpret_cast<uintptr_t>(def), b = reinterpret_cast<uintptr_t>(base);
        // The remainder test turns away pointers into the middle of a record.
        if (p >= b && p < b + n * sizeof(ItemDef) && (p - b) % sizeof(ItemDef) == 0) {
            u32 i = first + static_cast<u32>((p - b) / sizeof(ItemDef));
            // A place past the count lies in the block but holds no definition yet.
            return i < g_table.count ? static_cast<i32>(i) : -1;
        }
        // first is the index of a block's first record: 0, 1000, 1050 and so on.
        first += n;
    }
    return -1;
}

i32 itemdef_NewIndex() {
    // Covers a table that was never set up or has been freed.
    if (!g_table.chunkCount && !addChunk()) return -1;
    if (g_table.count == g_table.capacity) {
        if (!addChunk()) return -1;
        // The count in the message leaves out the record about to be added: the first growth
        // reports 1050 allocated and 1000 used.
        char text[96];
        snprintf(text, sizeof text, "Items: item memory expanded, allocated %i, used %i",
                 static_cast<i32>(g_table.capacity), static_cast<i32>(g_table.count));
        util_ErrorLog(text);
    }
    // The count goes up first, because itemdef_Get refuses an index at or past it.
    i32 index = static_cast<i32>(g_table.count++);
    memset(itemdef_Get(index), 0, sizeof(ItemDef));
    return index;
}

// A failed append gives -1, which itemdef_Get turns into null.
ItemDef* itemdef_AllocDef() { return itemdef_Get(itemdef_NewIndex()); }

i32 itemdef_ParseLine(DefTokens* t, i32 line) {
    if (!t) return 0;  // the end of the file
    const char* k = t->token[0];
    if (util_EqualNoCase(k, "begin")) {
        // A "begin" inside an open block just moves on to a new record; the earlier one stays as
        // far as it was filled.
        g_current = itemdef_NewIndex();
        if (g_current < 0) {
            defmsg_Report(g_fileName, line, k, nullptr, t->token[1], "no room for another definition");
            // g_current is -1 now, so keyword lines passed in after this are skipped until another
            // "begin" succeeds.
            return 2;
        }
        // The size of 31 keeps at most 30 characters; the field's last byte is already zero from
        // itemdef_NewIndex.
        copyName(itemdef_Get(g_current)->name, 31, t->token[1]);
        return 0;
    }
    if (util_EqualNoCase(k, "end")) {
        g_current = -1;
        return 0;
    }
    ItemDef* d = itemdef_Get(g_current);
    if (!d) return 0;  // outside a block
    // An unknown keyword costs its own line only.
    if (!applyKeyword(d, t, line)) defmsg_Report(g_fileName, line, k);
    return 0;
}

i32 itemdef_LoadBuffer(char* data, u32 length, const char* name, u32 seed) {
    // Appends to the table as it stands, whereas itemdef_LoadFile starts a fresh one.
    beginFile(name);
    i32 r = util_ParseDefBuffer(data, length, itemdef_ParseLine, seed);
    beginFile(nullptr);
    return r;
}

i32 itemdef_LoadFile(const char* name, u32 seed) {
    itemdef_InitTable();
    if (g_FileState.diskFirst) {
        // Loose additions first, as the folder lists them; their names are kept while
        // each is read, for the messages.
        WIN32_FIND_DATA found;
        HANDLE h = FindFirstFile("*.nsi", &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // continue goes to the loop condition, so the search still advances past a folder.
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                beginFile(found.cFileName);
                // The result is dropped, so only the named file decides what the caller gets.
                // Loose records come first in the table, and since the lookups return the first
                // match, they win over a later definition with the same type id.
                util_LoadDefFileStd(found.cFileName, itemdef_ParseLine);
            } while (FindNextFile(h, &found));
            FindClose(h);
        }
    }
    beginFile(name);
    i32 r = util_LoadDefFile(name, itemdef_ParseLine, seed);
    beginFile(nullptr);
    return r;
}

void itemdef_LoadNames(TextResource* strings) {
    if (!strings) return;
    for (u32 i = 0; i < g_table.count; ++i) {
        ItemDef* d = itemdef_Get(static_cast<i32>(i));
        char key[32];
        // Type id 7 asks for STR_ITM0007; longer ids simply take more digits.
        snprintf(key, sizeof key, "STR_ITM%04i", d->typeId);
        const char* text = text_GetText(text_FindString(strings, "Item Names", key));
        // A definition without a text keeps its own name. After a replacement itemdef_FindByName
        // matches the display name, no longer the one from the file.
        if (text) copyName(d->name, sizeof d->name, text);
    }
}

i32 itemdef_FindByName(const char* name) {
    if (!name) return -1;
    for (u32 i = 0; i < g_table.count; ++i)
        if (util_EqualNoCase(itemdef_Get(static_cast<i32>(i))->name, name)) return static_cast<i32>(i);
    return -1;
}

i32 itemdef_FindByTypeId(i32 typeId) {
    for (u32 i = 0; i < g_table.count; ++i)
        if (itemdef_Get(static_cast<i32>(i))->typeId == typeId) return static_cast<i32>(i);
    // 0 is also the index of the first definition, so this result does not tell a miss from a
    // match there; itemdef_FindByName gives -1 instead.
    return 0;
}

void itemdef_ReleaseModels() {
    // Every model pointer goes, the shadow and cockpit models too: the renderer frees
    // them all, and a pointer kept to the next mission would point at freed memory.
    for (u32 i = 0; i < g_table.count; ++i) {
        // The graphic, husk and shadow names stay in the record; only the pointers are cleared.
        ItemDef* d = itemdef_Get(static_cast<i32>(i));
        d->model = d->huskModel = d->huskVariantModel = d->fourthModel = nullptr;
        d->shadowModel = d->virtualDisplayModel = nullptr;
    }
}

namespace {

// Widened to the type that %llX expects, whatever the size of a pointer.
unsigned long long addressOf(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

void itemdef_DumpDef(FILE* f, const ItemDef* d) {
    // A null definition prints nothing, so itemdef_DumpDcb can pass o->def without a test.
    if (!f || !d) return;
    fprintf(f, "  name = %s  // defination name\n", d->name);
    fprintf(f, "  type_id = %i\n", d->typeId);
    fprintf(f, "  attrib = %i\n", static_cast<i32>(d->attrib));
    fprintf(f, "  type = %i\n", static_cast<i32>(d->kind));
    fprintf(f, "  graphicName = %s\n", d->graphicName);
    fprintf(f, "  huskName = %s\n", d->huskName);
    fprintf(f, "  shadowName = %s\n", d->shadowName);
    fprintf(f, "  graphic ptr = %08llX\n", addressOf(d->model));
    fprintf(f, "  graphicx ptr = %08llX\n", addressOf(d->huskModel));
}

void itemdef_DumpDcb(FILE* f, const dcb* o) {
    if (!f || !o) return;
    fprintf(f, "type_index = %i  // index into ItemDef.Item\n", static_cast<i32>(o->typeIndex));
    fprintf(f, "ItemDefS ptr = %08llX  // pointer into ItemDef.Item\n", addressOf(o->def));
    itemdef_DumpDef(f, o->def);
    fprintf(f, "net_id/dcb_id = %i // player id or dcb id\n", static_cast<i32>(o->netId));
    fprintf(f, "graphic ptr = %08llX  // pointer to graphic\n", addressOf(o->model));
    fprintf(f, "graphicx ptr = %08llX  // pointer to husk\n", addressOf(o->huskModel));
    // The object's name may fill its whole field with no terminator, so it is copied into a buffer
    // one byte longer and ended there before %s reads it.
    char name[sizeof o->name + 1];
    memcpy(name, o->name, sizeof o->name);
    name[sizeof o->name] = 0;
    fprintf(f, "DCB name = %s // item name\n", name);
    fprintf(f, "ammo type = %i\t// ammo type\n", static_cast<i32>(o->ammoType));
}
