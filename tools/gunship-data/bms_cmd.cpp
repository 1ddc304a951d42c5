// `bms`: mission files built from a readable source and dumped back to it, every field
// by its name; the built file is read back by the game's own loader before it is
// written. `wac check`: mission scripts through the game's compiler. The content build
// step makes content/missions/ into the game archive's missions and scripts.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/mem.h"
#include "shell/gamesetup.h"
#include "tools/gunship-data/tool.h"
#include "world/event.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/wac.h"

namespace fs = std::filesystem;

namespace {

// Converts missions between a sectioned text and a binary image, and compiles mission scripts.
// parseSource fills a Source made of zeroed byte blocks, writeImage joins them in file order and
// adds counts and indices, and gameReads hands the result to the loader before buildFile writes
// it; dumpFile passes the same check before it walks an image. The header and record tables drive
// both directions, so a row added there is read and printed alike. checkScripts keeps one buffer
// and compiler state across its files, and tool_BuildMissions runs both halves over a content
// folder. The arenas must be started before the loader or the compiler is called.
const char kUsage[] =
    "usage: gunship-data bms build SOURCE.txt OUT.bms\n"
    "       gunship-data bms dump FILE.bms\n"
    "       gunship-data wac check FILE.wac [MORE.wac ...]\n"
    "\n"
    "`bms dump` prints a mission file as the source that builds it again. `wac check`\n"
    "compiles scripts one after another as a mission start does (IF numbers and spaces\n"
    "carry on) and prints the first error.\n"
    "\n"
    "The source: `field = value` lines under section heads; ';' starts a comment (outside\n"
    "texts); CR LF or LF line ends. Numbers are decimal or 0x hex; positions, distances\n"
    "and the draw range are world units with decimals (16.16); texts are in double\n"
    "quotes with the escapes \\\\ \\\" and \\xHH. A field not given is 0, and so is every\n"
    "byte no field names. The writer counts the records and numbers the triggers and\n"
    "actions.\n"
    "\n"
    "  [Header]            version (16 unless given), name, designer, terrain (63\n"
    "                      characters), environment (30), terrain_texture, dialogue\n"
    "                      (31 each), lighting_mode, flags, fire_missions, water_level\n"
    "                      (half units), draw_range, fog_colour, debug_value, weather,\n"
    "                      win_conditions = a b c d, lose_conditions = a b c d, listed,\n"
    "                      wind_direction, wind_speed, music\n"
    "  [Item] [Decoration] [Marker] [Organic]\n"
    "                      one 176-byte record each, in file order: type, name_number,\n"
    "                      object_id, record_flags, position = x y z, type_parameter,\n"
    "                      speed, fraction, fraction2, engage_min, engage_max, heading,\n"
    "                      pitch, facing, move_timer, second_timer, attention,\n"
    "                      fourth_timer, alert, team, most_players, fewest_players,\n"
    "                      behaviour, behaviour2, group, formation, formation2\n"
    "                      (marker_number: the same byte, the number of types 6013\n"
    "                      and 6088), angle,\n"
    "                      map_icon, fifth_timer, parameter_word, order, link_word,\n"
    "                      path, waypoint, text (30 characters)\n"
    "  [Path N]            N 0..127 (paths not given are empty): flags,\n"
    "                      waypoints = marker slots (at most 32)\n"
    "  [Group N]           N 0..63: values = first second third\n"
    "  [Event]             in order: flags (1 repeatable, 2 start, 4 end), rearm_time,\n"
    "                      delay (ms), rearm_countdown, delay_countdown, triggered; then\n"
    "                      its triggers and actions, in order:\n"
    "    trigger = kind K sub S a A b B c C flags F\n"
    "    action = kind K code C a A b B c C d D e E\n"
    "  [Box]               corner1 = x y z, corner2 = x y z, values = a b c\n";

// ---- the little-endian image ----

void put8(std::vector<u8>& b, size_t at, u32 v) { b[at] = static_cast<u8>(v); }
// Writes single bytes, low first, so the image is the same on any host and the offset needs no
// alignment; some record fields start at odd offsets.
void put16(std::vector<u8>& b, size_t at, u32 v) {
    b[at] = static_cast<u8>(v);
    b[at + 1] = static_cast<u8>(v >> 8);
}
void put32(std::vector<u8>& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}
u32 get16(const u8* p) { return static_cast<u32>(p[0] | p[1] << 8); }
// Each byte is widened to u32 before the shift, so a top byte of 0x80 or more does not run into
// the sign bit of an int.
u32 get32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// ---- the fields ----

enum Kind { U8, I8, U16, I16, U32, I32, HEX, FIX, TEXT };

// One named value, or row of values, at a fixed offset from the start of its record. For TEXT,
// count is a width in bytes that includes the closing zero byte; for the other kinds the values
// lie side by side, widthOf(kind) apart.
struct Field {
    const char* name;
    u32 offset;
    Kind kind;
    u32 count;  // values on the line (TEXT: the field's width)
};

// Offsets count from the start of the image. Bytes 164 to 179 have no row because writeImage puts
// the four record counts there. version is the byte right behind the three letters that
// parseSource writes at the start.
const Field kHeaderFields[] = {
    {"version", 3, U8, 1},          {"name", 4, TEXT, 32},          {"designer", 36, TEXT, 32},
    {"terrain", 68, TEXT, 64},      {"lighting_mode", 132, U32, 1}, {"flags", 136, HEX, 1},
    {"fire_missions", 148, U32, 1}, {"water_level", 152, I32, 1},   {"draw_range", 156, FIX, 1},
    {"fog_colour", 160, HEX, 1},    {"debug_value", 180, U32, 1},   {"weather", 184, U32, 1},
    {"win_conditions", 188, U8, 4}, {"lose_conditions", 192, U8, 4}, {"environment", 212, TEXT, 31},
    {"listed", 243, U8, 1},         {"wind_direction", 244, I32, 1}, {"wind_speed", 248, I32, 1},
    {"music", 264, U32, 1},         {"terrain_texture", 268, TEXT, 32}, {"dialogue", 300, TEXT, 32},
};

// formation2 and marker_number name the same byte 74, one signed and one unsigned; printFields
// picks one by the record's type, while a source may use either. link_word at 97, path at 109 and
// waypoint at 113 are not aligned to four bytes.
const Field kRecordFields[] = {
    {"type", 0, U32, 1},           {"name_number", 4, U32, 1},    {"object_id", 8, U32, 1},
    {"record_flags", 12, HEX, 1},  {"position", 16, FIX, 3},      {"type_parameter", 28, I32, 1},
    {"speed", 32, U32, 1},         {"fraction", 36, U32, 1},      {"fraction2", 40, U32, 1},
    {"engage_min", 44, U32, 1},    {"engage_max", 48, U32, 1},    {"heading", 52, I16, 1},
    {"pitch", 54, I16, 1},         {"facing", 56, U16, 1},        {"move_timer", 58, U16, 1},
    {"second_timer", 60, U16, 1},  {"attention", 62, U16, 1},     {"fourth_timer", 64, U16, 1},
    {"alert", 66, U8, 1},          {"team", 67, U8, 1},           {"most_players", 68, U8, 1},
    {"fewest_players", 69, U8, 1}, {"behaviour", 70, I8, 1},      {"behaviour2", 71, I8, 1},
    {"group", 72, U8, 1},          {"formation", 73, I8, 1},      {"formation2", 74, I8, 1},
    {"marker_number", 74, U8, 1},  {"angle", 75, I8, 1},
    {"map_icon", 76, U8, 1},       {"fifth_timer", 84, I32, 1},   {"parameter_word", 88, U32, 1},
    {"order", 96, I8, 1},          {"link_word", 97, U32, 1},     {"path", 109, U32, 1},
    {"waypoint", 113, U32, 1},     {"text", 117, TEXT, 31},
};

// The bytes one value takes in the image. TEXT lands in the default as well, so callers deal with
// that kind before asking.
u32 widthOf(Kind k) {
    switch (k) {
    case U8:
    case I8: return 1;
    case U16:
    case I16: return 2;
    default: return 4;
    }
}

const Field* findField(const Field* fields, size_t n, const std::string& name) {
    for (size_t i = 0; i < n; ++i)
        if (name == fields[i].name) return &fields[i];
    return nullptr;
}

// ---- reading the source ----

struct Line {
    // Only a reference: the string must outlive the reader, which is why parseSource keeps s and
    // head in variables of their own.
    const std::string& s;
    size_t i = 0;
    void skip() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    // Also moves i past blanks, so the caller finds i on the next word when the answer is false.
    bool end() {
        skip();
        return i >= s.size();
    }
    // Splits on blanks alone, so a=1 is a single word and the sign between field and value needs a
    // blank on both sides. At the end of the line it returns an empty string, which the number
    // parsers refuse.
    std::string word() {
        skip();
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        return s.substr(start, i - start);
    }
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The failure returns use the comma operator: the message goes to why and the value returned is
// false. Base 0 lets strtoll take 0x numbers; *end catches trailing letters, and errno a value
// beyond 64 bits.
bool parseInteger(const std::string& w, long long lo, long long hi, long long* out, const char** why) {
    if (w.empty()) return *why = "expected a number", false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(w.c_str(), &end, 0);
    if (*end || errno) return *why = "not a number", false;
    if (v < lo || v > hi) return *why = "a number outside its field", false;
    *out = v;
    return true;
}

// World units with up to nine decimals, rounded to the nearest 1/65536.
bool parseFixed(const std::string& w, i32* out, const char** why) {
    size_t i = 0;
    bool neg = false;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) neg = w[i++] == '-';
    // The number is whole + frac / scale: 1.5 gives 1, 5 and 10, then 65536 + (5 * 65536 + 5) / 10
    // = 98304, which is 0x18000.
    long long whole = 0, frac = 0, scale = 1;
    bool digits = false;
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i, digits = true) {
        whole = whole * 10 + (w[i] - '0');
        // Stops a long row of digits before whole can overflow; the exact range is checked at the
        // end.
        if (whole > 40000) return *why = "a distance outside 16.16", false;
    }
    if (i < w.size() && w[i] == '.') {
        for (++i; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i, digits = true) {
            // Digits past the ninth are accepted but not counted, which keeps frac * 65536 within
            // 64 bits.
            if (scale >= 1000000000LL) continue;
            frac = frac * 10 + (w[i] - '0');
            scale *= 10;
        }
    }
    if (!digits || i != w.size()) return *why = "expected a distance in units", false;
    long long v = whole * 65536 + (frac * 65536 + scale / 2) / scale;
    // The sign comes after the rounding, so -x is the mirror of x. -32768 just fits, 32768 does
    // not.
    if (neg) v = -v;
    if (v > 0x7FFFFFFF || v < -0x80000000LL) return *why = "a distance outside 16.16", false;
    *out = static_cast<i32>(v);
    return true;
}

// Reads from the opening quote to its partner and leaves i behind the closing one. Escapes are
// undone here, so out holds raw bytes, possibly zero ones, which setField refuses.
bool parseText(Line& c, std::string* out, const char** why) {
    c.skip();
    if (c.i >= c.s.size() || c.s[c.i] != '"') return *why = "expected a text in double quotes", false;
    out->clear();
    for (++c.i; c.i < c.s.size(); ++c.i) {
        char ch = c.s[c.i];
        if (ch == '"') {
            ++c.i;
            return true;
        }
        if (ch != '\\') {
            out->push_back(ch);
            continue;
        }
        if (++c.i >= c.s.size()) break;
        char e = c.s[c.i];
        if (e == '\\' || e == '"') {
            out->push_back(e);
        } else if (e == 'x') {
            int hi = c.i + 1 < c.s.size() ? hexDigit(c.s[c.i + 1]) : -1;
            int lo = c.i + 2 < c.s.size() ? hexDigit(c.s[c.i + 2]) : -1;
            if (hi < 0 || lo < 0) return *why = "\\x needs two hex digits", false;
            out->push_back(static_cast<char>(hi * 16 + lo));
            c.i += 2;
        } else {
            return *why = "unknown escape", false;
        }
    }
    return *why = "a text needs its closing '\"'", false;
}

// The line without its comment (a ';' outside a text).
std::string stripComment(const std::string& s) {
    // An escaped quote must not end the text, so a backslash inside one also skips the next
    // character. In "a \" ; b" the semicolon is therefore kept.
    bool inText = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') inText = !inText;
        else if (s[i] == '\\' && inText) ++i;
        else if (s[i] == ';' && !inText) return s.substr(0, i);
    }
    return s;
}

// Parses what is left of the line into the block at base + f.offset and names the problem in why
// on failure. The block must already have its full size; values are stored over its bytes without
// resizing.
bool setField(std::vector<u8>& b, size_t base, const Field& f, Line& c, const char** why) {
    if (f.kind == TEXT) {
        std::string t;
        if (!parseText(c, &t, why)) return false;
        // Equal length is refused too, so that a zero byte ends the text in its field: a width of
        // 32 takes 31 characters.
        if (t.size() >= f.count) return *why = "a text longer than its field", false;
        // quote stops at the first zero byte, so the rest of such a text would not come back from
        // a dump.
        if (t.find('\0') != std::string::npos) return *why = "a text with a zero byte", false;
        memcpy(b.data() + base + f.offset, t.data(), t.size());
        return true;
    }
    for (u32 k = 0; k < f.count; ++k) {
        std::string w = c.word();
        size_t at = base + f.offset + k * widthOf(f.kind);
        long long v = 0;
        switch (f.kind) {
        case FIX: {
            i32 x;
            if (!parseFixed(w, &x, why)) return false;
            put32(b, at, static_cast<u32>(x));
            continue;
        }
        case U8: if (!parseInteger(w, 0, 255, &v, why)) return false; break;
        case I8: if (!parseInteger(w, -128, 127, &v, why)) return false; break;
        case U16: if (!parseInteger(w, 0, 65535, &v, why)) return false; break;
        case I16: if (!parseInteger(w, -32768, 32767, &v, why)) return false; break;
        case U32:
        case HEX: if (!parseInteger(w, 0, 0xFFFFFFFFLL, &v, why)) return false; break;
        case I32: if (!parseInteger(w, -0x80000000LL, 0x7FFFFFFF, &v, why)) return false; break;
        default: break;
        }
        // v is within the field's range by now, so the cast keeps its meaning in the low bytes: -1
        // in an I8 becomes 0xFF.
        u32 width = widthOf(f.kind);
        if (width == 1) put8(b, at, static_cast<u32>(v));
        else if (width == 2) put16(b, at, static_cast<u32>(v));
        else put32(b, at, static_cast<u32>(v));
    }
    return c.end() || (*why = "more values than the field takes", false);
}

// "kind 1 sub 4 a 7": the named words into slots; a word not named is 0.
bool setWords(Line& c, const char* const* names, size_t n, i64* out, const char** why) {
    for (size_t i = 0; i < n; ++i) out[i] = 0;
    while (!c.end()) {
        std::string name = c.word();
        size_t i = 0;
        while (i < n && name != names[i]) ++i;
        if (i == n) return *why = "unknown word (see `gunship-data bms help`)", false;
        long long v;
        // Numbers may be signed or unsigned 32-bit ones, hence the wide range and the i64 slots. A
        // word given twice keeps its last number.
        if (!parseInteger(c.word(), -0x80000000LL, 0xFFFFFFFFLL, &v, why)) return false;
        out[i] = v;
    }
    return true;
}

// The order is that of the slots in setWords and printWords, not of the file: flags is slot 5 here
// but the first word of a trigger record.
const char* const kTriggerWords[] = {"kind", "sub", "a", "b", "c", "flags"};
const char* const kActionWords[] = {"kind", "code", "a", "b", "c", "d", "e"};

// Triggers and actions stay with their event here; writeImage gathers them into two tables for the
// whole file and gives each event its start and count.
struct Event {
    std::vector<u8> record = std::vector<u8>(EVENT_RECORD);
    std::vector<std::vector<u8>> triggers, actions;
};

// The fixed blocks start zeroed at their full size, which is why a field not given reads as 0.
// Paths and groups are tables indexed by number, while objects, events and boxes grow by one at
// each section head.
struct Source {
    std::vector<u8> header = std::vector<u8>(MISSION_HEADER_SIZE);
    std::vector<std::vector<u8>> objects[4];
    std::vector<u8> paths = std::vector<u8>(MISSION_PATHS * MISSION_PATH_RECORD);
    std::vector<u8> groups = std::vector<u8>(MISSION_GROUPS * MISSION_GROUP_RECORD);
    std::vector<Event> events;
    std::vector<std::vector<u8>> boxes;
};

// The position of a name is also the index into Source::objects and the order of the record blocks
// and their counts in the image.
const char* const kObjectSections[4] = {"Item", "Decoration", "Marker", "Organic"};

enum Section { S_NONE, S_HEADER, S_OBJECT, S_PATH, S_GROUP, S_EVENT, S_BOX };

// One pass over the lines. A head in brackets chooses the section and makes or selects its target;
// the lines after it go there until the next head. The first problem sets why, is printed with
// file and line, and ends the parse.
bool parseSource(const std::string& text, const std::string& file, Source* src) {
    Section section = S_NONE;
    // Set at each object head to the record just added. It stays valid because only another object
    // head adds to these lists, and that head sets it again.
    std::vector<u8>* record = nullptr;
    u32 index = 0;
    bool haveHeader = false, versionGiven = false;
    size_t pos = 0;
    for (int lineNo = 1; pos <= text.size(); ++lineNo) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string s = stripComment(raw);
        Line c{s};
        const char* why = nullptr;
        std::string field;  // the field the value was for, named in the message
        if (c.end()) {
            if (end == text.size()) break;
            continue;
        }
        if (s[c.i] == '[') {
            size_t close = s.find(']', c.i);
            std::string head = close == std::string::npos ? "" : s.substr(c.i + 1, close - c.i - 1);
            Line h{head};
            std::string name = h.word(), arg = h.word();
            long long n = 0;
            if (name == "Header" && arg.empty()) {
                if (haveHeader) why = "a second [Header]";
                section = S_HEADER;
                haveHeader = true;
            } else if (name == "Path" || name == "Group") {
                long long most = name == "Path" ? MISSION_PATHS - 1 : MISSION_GROUPS - 1;
                // A number beyond the table is refused, so index times the record size stays
                // inside the fixed blocks. Naming the same path or group again goes back to the
                // same slot.
                if (!parseInteger(arg, 0, most, &n, &why)) {
                    // why set
                } else {
                    section = name == "Path" ? S_PATH : S_GROUP;
                    index = static_cast<u32>(n);
                }
            } else if (name == "Event" && arg.empty()) {
                section = S_EVENT;
                src->events.emplace_back();
            } else if (name == "Box" && arg.empty()) {
                section = S_BOX;
                src->boxes.emplace_back(MISSION_BOX_RECORD);
            } else {
                section = S_NONE;
                for (u32 k = 0; k < 4; ++k) {
                    if (name == kObjectSections[k] && arg.empty()) {
                        section = S_OBJECT;
                        src->objects[k].emplace_back(MISSION_RECORD_SIZE);
                        record = &src->objects[k].back();
                    }
                }
                if (section == S_NONE) why = "unknown section";
            }
            // A head without its closing bracket has an empty name and has already failed as
            // unknown, so close is a real position here.
            if (!why && close + 1 < s.size()) {
                Line rest{s};
                rest.i = close + 1;
                if (!rest.end()) why = "text after the section head";
            }
        } else {
            std::string key = c.word();
            if (c.word() != "=") {
                why = "expected `field = value`";
            } else {
                switch (section) {
                case S_NONE: why = "a field before any section"; break;
                case S_HEADER: {
                    const Field* f = findField(kHeaderFields, std::size(kHeaderFields), key);
                    if (!f) why = "unknown header field";
                    else if (setField(src->header, 0, *f, c, &why) && key == "version") versionGiven = true;
                    if (f) field = key;
                    if (!why && key == "version" && src->header[3] != MISSION_VERSION)
                        why = "the game reads version 16 only";
                    break;
                }
                case S_OBJECT: {
                    const Field* f = findField(kRecordFields, std::size(kRecordFields), key);
                    if (!f) why = "unknown record field";
                    else setField(*record, 0, *f, c, &why);
                    if (f) field = key;
                    break;
                }
                case S_PATH: {
                    // A path is its flags, then the number of points, then the points themselves
                    // from byte 8.
                    size_t base = index * MISSION_PATH_RECORD;
                    long long v;
                    if (key == "flags") {
                        if (parseInteger(c.word(), 0, 0xFFFFFFFFLL, &v, &why)) put32(src->paths, base, static_cast<u32>(v));
                        if (!why && !c.end()) why = "more values than the field takes";
                    } else if (key == "waypoints") {
                        u32 n = 0;
                        // n counts the points stored so far, so the third goes to base + 16; the
                        // count itself is written after the loop.
                        while (!why && !c.end()) {
                            if (n >= MISSION_PATH_POINTS) why = "more than 32 waypoints";
                            else if (parseInteger(c.word(), 0, 0xFFFFFFFFLL, &v, &why))
                                put32(src->paths, base + 8 + 4 * n++, static_cast<u32>(v));
                        }
                        put32(src->paths, base + 4, n);
                    } else {
                        why = "unknown path field";
                    }
                    break;
                }
                case S_GROUP: {
                    size_t base = index * MISSION_GROUP_RECORD;
                    if (key != "values") {
                        why = "unknown group field";
                        break;
                    }
                    // The word at byte 4 has no name in the source and stays 0.
                    const u32 offsets[3] = {0, 8, 12};
                    for (u32 k = 0; k < 3 && !why; ++k) {
                        long long v;
                        if (parseInteger(c.word(), -0x80000000LL, 0xFFFFFFFFLL, &v, &why))
                            put32(src->groups, base + offsets[k], static_cast<u32>(v));
                    }
                    if (!why && !c.end()) why = "a group has three values";
                    break;
                }
                case S_EVENT: {
                    Event& e = src->events.back();
                    // dumpFile has a table with the same rows, so a change to one belongs in both.
                    // Bytes 4 to 11, 21 and 22 are left out because writeImage fills them.
                    static const Field kEventFields[] = {{"flags", 0, HEX, 1},          {"rearm_countdown", 12, U16, 1},
                                                         {"rearm_time", 14, U16, 1},    {"delay_countdown", 16, U16, 1},
                                                         {"delay", 18, U16, 1},         {"triggered", 20, U8, 1}};
                    i64 w[7];
                    if (key == "trigger") {
                        if (setWords(c, kTriggerWords, 6, w, &why)) {
                            std::vector<u8> t(EVENT_TRIGGER_RECORD);
                            // flags, the last slot, goes first; kind, sub, a, b and c follow at
                            // bytes 4 to 20.
                            put32(t, 0, static_cast<u32>(w[5]));
                            for (u32 k = 0; k < 5; ++k) put32(t, 4 + 4 * k, static_cast<u32>(w[k]));
                            e.triggers.push_back(t);
                            // The count goes into one byte of the event record.
                            if (e.triggers.size() > 255) why = "more than 255 triggers in one event";
                        }
                    } else if (key == "action") {
                        if (setWords(c, kActionWords, 7, w, &why)) {
                            std::vector<u8> a(EVENT_ACTION_RECORD);
                            for (u32 k = 0; k < 7; ++k) put32(a, 4 + 4 * k, static_cast<u32>(w[k]));
                            e.actions.push_back(a);
                            if (e.actions.size() > 255) why = "more than 255 actions in one event";
                        }
                    } else if (const Field* f = findField(kEventFields, std::size(kEventFields), key)) {
                        setField(e.record, 0, *f, c, &why);
                    } else {
                        why = "unknown event field";
                    }
                    break;
                }
                case S_BOX: {
                    static const Field kBoxFields[] = {{"corner1", 0, FIX, 3}, {"corner2", 12, FIX, 3}, {"values", 24, U32, 3}};
                    const Field* f = findField(kBoxFields, std::size(kBoxFields), key);
                    if (!f) why = "unknown box field";
                    else setField(src->boxes.back(), 0, *f, c, &why);
                    if (f) field = key;
                    break;
                }
                }
            }
        }
        if (why) {
            if (!field.empty()) fprintf(stderr, "%s(%d): %s: %s\n", file.c_str(), lineNo, field.c_str(), why);
            else fprintf(stderr, "%s(%d): %s\n", file.c_str(), lineNo, why);
            return false;
        }
        if (end == text.size()) break;
    }
    if (!haveHeader) {
        fprintf(stderr, "%s: a mission needs its [Header]\n", file.c_str());
        return false;
    }
    // No field names these three bytes, so they are written here. The version is filled in only
    // when the source gave none.
    memcpy(src->header.data(), "BMS", 3);
    if (!versionGiven) src->header[3] = MISSION_VERSION;
    return true;
}

// Joins the blocks in the order the loader takes them and returns a fresh image. src is not
// touched, so each event record is copied before its indices are set.
std::vector<u8> writeImage(const Source& src) {
    std::vector<u8> out = src.header;
    // The counts lie at 164, 168, 172 and 176, in the order of kObjectSections.
    for (u32 k = 0; k < 4; ++k) put32(out, 164 + 4 * k, static_cast<u32>(src.objects[k].size()));
    for (u32 k = 0; k < 4; ++k)
        for (const auto& r : src.objects[k]) out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), src.paths.begin(), src.paths.end());
    out.insert(out.end(), src.groups.begin(), src.groups.end());
    out.resize(out.size() + MISSION_UNUSED_RECORDS * MISSION_UNUSED_RECORD);
    u32 triggers = 0, actions = 0;
    for (const Event& e : src.events) triggers += static_cast<u32>(e.triggers.size()), actions += static_cast<u32>(e.actions.size());
    size_t at = out.size();
    out.resize(at + 12);
    put32(out, at, static_cast<u32>(src.events.size()));
    put32(out, at + 4, triggers);
    put32(out, at + 8, actions);
    // t and a are running totals over the whole file. Events with 2 and 3 triggers get the first
    // indices 0 and 2, and the next event gets 5.
    u32 t = 0, a = 0;
    for (const Event& e : src.events) {
        std::vector<u8> r = e.record;
        put32(r, 4, t);
        put32(r, 8, a);
        r[21] = static_cast<u8>(e.triggers.size());
        r[22] = static_cast<u8>(e.actions.size());
        t += static_cast<u32>(e.triggers.size());
        a += static_cast<u32>(e.actions.size());
        out.insert(out.end(), r.begin(), r.end());
    }
    // The triggers of all events precede the first action, and both runs keep the event order;
    // otherwise the indices given above would point to the wrong records.
    for (const Event& e : src.events)
        for (const auto& r : e.triggers) out.insert(out.end(), r.begin(), r.end());
    for (const Event& e : src.events)
        for (const auto& r : e.actions) out.insert(out.end(), r.begin(), r.end());
    at = out.size();
    out.resize(at + 4);
    put32(out, at, static_cast<u32>(src.boxes.size()));
    for (const auto& b : src.boxes) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The game's loader over the image, with no definitions (every record is read, none
// placed): its verdict.
bool gameReads(const std::vector<u8>& image, const std::string& name) {
    itemdef_InitTable();
    // The set-up record is a global, so it is reset whole before the two fields the load is given
    // are set.
    GameSetup = GameSetupRecord{};
    GameSetup.authority = 1;
    GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
    i32 ok = mission_LoadImage(image.data(), static_cast<u32>(image.size()), name.c_str());
    // Copied before the world is cleared, so the message below does not depend on what the
    // clean-up leaves in the global.
    std::string fault = mission_LoadFault;
    mission_ClearWorld();
    itemdef_FreeTable();
    if (!ok) fprintf(stderr, "gunship-data: the game's loader refuses %s: %s\n", name.c_str(), fault.c_str());
    return ok != 0;
}

// Runs anew for every mission and every script check in tool_BuildMissions, so tool_StartArenas
// has to stand repeated calls in one process.
bool startArenas() {
    if (tool_StartArenas(0x1000000, 0x100000, 0x100000)) return true;
    fprintf(stderr, "gunship-data: no memory for the game's arenas\n");
    return false;
}

int buildFile(const char* in, const char* out) {
    std::string text;
    if (!tool_ReadHostFile(in, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", in);
        return 1;
    }
    Source src;
    if (!parseSource(text, in, &src)) return 1;
    std::vector<u8> image = writeImage(src);
    // The output is opened only after the loader has accepted the image, so a refused mission
    // leaves an existing file as it was.
    if (!startArenas() || !gameReads(image, in)) return 1;
    FILE* f = fopen(out, "wb");
    if (!f || fwrite(image.data(), 1, image.size(), f) != image.size() || fclose(f) != 0) {
        fprintf(stderr, "gunship-data: cannot write %s\n", out);
        if (f) fclose(f);
        return 1;
    }
    return 0;
}

// ---- dumping ----

std::string quote(const u8* p, size_t width) {
    // Stops at the first zero byte or at the width. Hex escapes are written with two digits, as
    // parseText demands: a line feed becomes \x0A.
    std::string s = "\"";
    for (size_t i = 0; i < width && p[i]; ++i) {
        unsigned char c = p[i];
        char buf[8];
        if (c == '"' || c == '\\') s += '\\', s += static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7F) snprintf(buf, sizeof buf, "\\x%02X", c), s += buf;
        else s += static_cast<char>(c);
    }
    return s + "\"";
}

std::string fixed(i32 v) {
    long long a = v < 0 ? -static_cast<long long>(v) : v;
    // Five decimals, rounded. The error is at most 0.000005 * 65536, about 0.33 of a step, so
    // parseFixed gets the same number back: 98304 prints as 1.5 and 1 as 0.00002.
    long long whole = a >> 16, frac = ((a & 0xFFFF) * 100000 + 32768) >> 16;
    if (frac >= 100000) ++whole, frac -= 100000;
    char buf[32];
    snprintf(buf, sizeof buf, "%s%lld.%05lld", v < 0 ? "-" : "", whole, frac);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The counterpart of setField: the same offsets and widths, in a form its parsers take back.
// Signed kinds are cast from the raw bits, so 0xFF in an I8 prints as -1.
std::string valueText(const u8* p, const Field& f) {
    if (f.kind == TEXT) return quote(p + f.offset, f.count);
    std::string out;
    for (u32 k = 0; k < f.count; ++k) {
        const u8* q = p + f.offset + k * widthOf(f.kind);
        char buf[32];
        switch (f.kind) {
        case U8: snprintf(buf, sizeof buf, "%u", q[0]); break;
        case I8: snprintf(buf, sizeof buf, "%d", static_cast<i8>(q[0])); break;
        case U16: snprintf(buf, sizeof buf, "%u", get16(q)); break;
        case I16: snprintf(buf, sizeof buf, "%d", static_cast<i16>(get16(q))); break;
        case U32: snprintf(buf, sizeof buf, "%u", get32(q)); break;
        case I32: snprintf(buf, sizeof buf, "%d", static_cast<i32>(get32(q))); break;
        case HEX: snprintf(buf, sizeof buf, "0x%X", get32(q)); break;
        case FIX: snprintf(buf, sizeof buf, "%s", fixed(static_cast<i32>(get32(q))).c_str()); break;
        default: buf[0] = 0; break;
        }
        if (k) out += ' ';
        out += buf;
    }
    return out;
}

// Looks at the raw bytes of the whole row, so a position of 0 5 0 is not zero and is printed in
// full.
bool isZero(const u8* p, const Field& f) {
    u32 n = f.kind == TEXT ? f.count : f.count * widthOf(f.kind);
    for (u32 i = 0; i < n; ++i)
        if (p[f.offset + i]) return false;
    return true;
}

// Leaves out zero fields, since an absent field is 0 on reading. always names one field to print
// regardless, such as type, so that a record shows it even at 0.
void printFields(const u8* p, const Field* fields, size_t n, const char* always) {
    // Byte 74 shows as the marker number of the markers that number themselves by it.
    u32 type = fields == kRecordFields ? get32(p) : 0;
    bool numbered = type == MISSION_BOX_CORNER || type == MISSION_MOVE_MARKER;
    for (size_t i = 0; i < n; ++i) {
        const Field& f = fields[i];
        // Byte 74 has two rows, and the unsigned one is marker_number. The row whose signedness
        // does not fit the type is passed over, so the byte is printed once at most.
        if (fields == kRecordFields && f.offset == 74 && (f.kind == U8) != numbered) continue;
        if (isZero(p, f) && strcmp(f.name, always) != 0) continue;
        printf("%s = %s\n", f.name, valueText(p, f).c_str());
    }
}

// The remark goes behind a semicolon in the dump, so a rebuild ignores it. The table is indexed by
// sub: 4 gives destroyed. A value past its end gets no remark.
const char* triggerComment(u32 kind, u32 sub) {
    static const char* const kGroup[] = {"",          "spotted group B",  "never",           "red alert",
                                         "destroyed", "alive",            "B members lost",  "reached waypoint C of path B",
                                         "",          "no member lost",   "in the marker box", "carries an item of group B",
                                         "at least B living", "attacked group B", "yellow alert", "never",
                                         "spotted object B", "attacked object B", "player hostile to all"};
    switch (kind) {
    case TRIGGER_GROUP:
    case TRIGGER_OBJECT: return sub < std::size(kGroup) ? kGroup[sub] : "";
    case TRIGGER_EVENT: return "event A triggered";
    case TRIGGER_FLAG: return "mission flag A";
    case TRIGGER_PARITY: return "restart parity";
    case TRIGGER_SINGLE_PLAYER: return "single player";
    default: return "";
    }
}

// Indexed by the action's kind, so the order of the names matters: kind 14 is win condition.
const char* actionComment(u32 kind) {
    static const char* const kNames[] = {"",           "follow path",    "kill group",     "group attribute",
                                         "delete group", "mission flag", "show text",      "dialogue",
                                         "game over 1", "game over 2",   "game over 0",    "group speed",
                                         "area attribute, team 2", "area attribute, team 1", "win condition",
                                         "lose condition", "group team",  "renumber group", "group to marker",
                                         "object follows path", "kill object", "object attribute", "delete object",
                                         "object speed", "object team",  "object group",   "object to marker",
                                         "marker effect"};
    return kind < std::size(kNames) ? kNames[kind] : "";
}

// Zero words are dropped, as setWords starts from zeros. The first is printed even at 0, so that
// the line keeps a number.
void printWords(const char* what, const char* const* names, const i64* w, size_t n, const char* comment) {
    printf("%s =", what);
    for (size_t i = 0; i < n; ++i)
        if (w[i] || i == 0) printf(" %s %lld", names[i], static_cast<long long>(w[i]));
    if (comment && comment[0]) printf("   ; %s", comment);
    printf("\n");
}

int dumpFile(const char* in) {
    std::string bytes;
    if (!tool_ReadHostFile(in, &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", in);
        return 1;
    }
    std::vector<u8> image(bytes.begin(), bytes.end());
    // The walk below follows the counts in the image without comparing them to its size, so the
    // loader has to accept the image first.
    if (!startArenas() || !gameReads(image, in)) return 1;
    const u8* p = image.data();
    printf("; %s\n[Header]\n", in);
    printFields(p, kHeaderFields, std::size(kHeaderFields), "version");
    size_t at = MISSION_HEADER_SIZE;
    for (u32 k = 0; k < 4; ++k) {
        i32 n = static_cast<i32>(get32(p + 164 + 4 * k));
        for (i32 i = 0; i < n; ++i, at += MISSION_RECORD_SIZE) {
            printf("\n[%s]\n", kObjectSections[k]);
            printFields(p + at, kRecordFields, std::size(kRecordFields), "type");
        }
    }
    // at moves on in the loop's own step, so a path skipped as empty still takes up its bytes.
    for (u32 i = 0; i < MISSION_PATHS; ++i, at += MISSION_PATH_RECORD) {
        u32 flags = get32(p + at), count = get32(p + at + 4);
        if (!flags && !count) continue;
        printf("\n[Path %u]\n", i);
        if (flags) printf("flags = 0x%X\n", flags);
        if (count) {
            printf("waypoints =");
            for (u32 w = 0; w < count && w < MISSION_PATH_POINTS; ++w) printf(" %u", get32(p + at + 8 + 4 * w));
            printf("\n");
        }
    }
    for (u32 i = 0; i < MISSION_GROUPS; ++i, at += MISSION_GROUP_RECORD) {
        u32 a = get32(p + at), b = get32(p + at + 8), c = get32(p + at + 12);
        if (a || b || c) printf("\n[Group %u]\nvalues = %u %u %u\n", i, a, b, c);
    }
    at += MISSION_UNUSED_RECORDS * MISSION_UNUSED_RECORD;
    u32 events = get32(p + at), triggers = get32(p + at + 4), actions = get32(p + at + 8);
    const u8* ev = p + at + 12;
    const u8* tr = ev + events * EVENT_RECORD;
    const u8* ac = tr + triggers * EVENT_TRIGGER_RECORD;
    static const Field kEventFields[] = {{"flags", 0, HEX, 1},       {"rearm_countdown", 12, U16, 1}, {"rearm_time", 14, U16, 1},
                                         {"delay_countdown", 16, U16, 1}, {"delay", 18, U16, 1},       {"triggered", 20, U8, 1}};
    for (u32 i = 0; i < events; ++i) {
        const u8* e = ev + i * EVENT_RECORD;
        printf("\n[Event]\n");
        printFields(e, kEventFields, std::size(kEventFields), "");
        u32 first = get32(e + 4), n = e[21];
        // first is tested alone as well because first + j is unsigned: 0xFFFFFFFF + 1 would wrap
        // to 0 and pass the last test.
        for (u32 j = 0; first <= triggers && j < n && first + j < triggers; ++j) {
            const u8* t = tr + (first + j) * EVENT_TRIGGER_RECORD;
            // Back into slot order, with flags last. a, b and c are shown signed, so -1 does not
            // come out as 4294967295; both spellings store the same bits.
            i64 w[6] = {get32(t + 4), get32(t + 8), static_cast<i32>(get32(t + 12)), static_cast<i32>(get32(t + 16)),
                        static_cast<i32>(get32(t + 20)), get32(t)};
            printWords("trigger", kTriggerWords, w, 6, triggerComment(get32(t + 4), get32(t + 8)));
        }
        first = get32(e + 8), n = e[22];
        for (u32 j = 0; first <= actions && j < n && first + j < actions; ++j) {
            const u8* a = ac + (first + j) * EVENT_ACTION_RECORD;
            i64 w[7];
            for (u32 k = 0; k < 7; ++k) w[k] = k < 2 ? get32(a + 4 + 4 * k) : static_cast<i32>(get32(a + 4 + 4 * k));
            printWords("action", kActionWords, w, 7, actionComment(get32(a + 4)));
        }
    }
    at = static_cast<size_t>(ac + actions * EVENT_ACTION_RECORD - p);
    i32 boxes = static_cast<i32>(get32(p + at));
    static const Field kBoxFields[] = {{"corner1", 0, FIX, 3}, {"corner2", 12, FIX, 3}, {"values", 24, U32, 3}};
    for (i32 i = 0; i < boxes; ++i) {
        printf("\n[Box]\n");
        printFields(p + at + 4 + i * MISSION_BOX_RECORD, kBoxFields, std::size(kBoxFields), "");
    }
    return 0;
}

// ---- scripts ----

int checkScripts(int count, char** files, bool quiet) {
    if (!startArenas()) return 1;
    wac_Buffer = static_cast<u32*>(mem_GetMemEx(WAC_BUFFER_BYTES, 16, 0, "WacScript"));
    if (!wac_Buffer) {
        fprintf(stderr, "gunship-data: no memory for the script buffer\n");
        return 1;
    }
    memset(wac_Buffer, 0, WAC_BUFFER_BYTES);
    // Done once for the whole run and not for each file; a reset inside the loop would cut the
    // scripts off from each other.
    wac_ResetCompiler();
    // wac_Compile moves code forward, so each script's words land behind those of the one before,
    // and all of them share the one limit of WAC_LIMIT_WORDS.
    u32* code = wac_Buffer;
    int status = 0;
    for (int i = 0; i < count; ++i) {
        std::string text;
        if (!tool_ReadHostFile(files[i], &text)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", files[i]);
            status = 1;
            break;
        }
        wac_Compile(files[i], &code, wac_Buffer + WAC_LIMIT_WORDS, text.data(), static_cast<u32>(text.size()));
        // A nonempty message stops the run, so the error printed is the first and later scripts
        // are not compiled.
        if (wac_FirstError[0]) break;
    }
    if (!status && wac_FirstError[0]) {
        fprintf(stderr, "%s\n", wac_FirstError);
        status = 1;
    } else if (!status && !quiet) {
        printf("ok: %u words, %u IFs, %u numbers, %u string bytes\n", static_cast<u32>(code - wac_Buffer), wac_IfCount,
               wac_NumberCount, wac_StringUsed);
    }
    mem_FreeMem(wac_Buffer);
    wac_Buffer = nullptr;
    return status;
}

}  // namespace

int tool_Bms(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "build")) return buildFile(argv[2], argv[3]);
    if (argc == 3 && !strcmp(argv[1], "dump")) return dumpFile(argv[2]);
    bool help = argc == 2 && (!strcmp(argv[1], "help") || !strcmp(argv[1], "--help"));
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}

int tool_Wac(int argc, char** argv) {
    // The scripts start at argv[2]: with two of them argc is 4 and the count 2.
    if (argc >= 3 && !strcmp(argv[1], "check")) return checkScripts(argc - 2, argv + 2, false);
    bool help = argc == 2 && (!strcmp(argv[1], "help") || !strcmp(argv[1], "--help"));
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}

// Builds the missions first, then checks and copies the scripts. The first failure returns 1 and
// does not undo what has been written.
int tool_BuildMissions(const fs::path& src, const fs::path& out) {
    std::vector<fs::path> missions, scripts;
    std::error_code ec;
    fs::path dir = src / "missions";
    // A source tree without this folder is no error and makes no stage.
    if (!fs::exists(dir, ec)) return 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        if (e.path().extension() == ".txt") missions.push_back(e.path());
        else if (e.path().extension() == ".wac") scripts.push_back(e.path());
    }
    // An iterator that cannot open its folder gives an empty range, so the error is only seen
    // here.
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // Directory order is unspecified; sorting makes the order of the work, and so the first error
    // reported, the same from run to run.
    std::sort(missions.begin(), missions.end());
    std::sort(scripts.begin(), scripts.end());
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    for (const fs::path& p : missions) {
        std::string in = p.string(), to = (stage / p.stem()).string() + ".bms";
        if (buildFile(in.c_str(), to.c_str()) != 0) return 1;
    }
    // The missions of content/missions/loose/ go beside the archive, where the mission
    // list finds them in the game's folder.
    std::vector<fs::path> loose;
    if (fs::is_directory(dir / "loose", ec))
        for (const fs::directory_entry& e : fs::directory_iterator(dir / "loose", ec))
            if (e.is_regular_file() && e.path().extension() == ".txt") loose.push_back(e.path());
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", (dir / "loose").c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(loose.begin(), loose.end());
    for (const fs::path& p : loose) {
        std::string in = p.string(), to = (out / p.stem()).string() + ".bms";
        if (buildFile(in.c_str(), to.c_str()) != 0) return 1;
    }
    // Each mission's own script compiles after the common one, as a mission start does.
    fs::path common = dir / "game.wac";
    for (const fs::path& p : scripts) {
        std::string first = common.string(), in = p.string();
        char* pair[] = {first.data(), in.data()};
        // game.wac itself, or any script when there is no game.wac, compiles alone; pair + 1 then
        // passes just the second path. Each call begins with a compiler reset, so mission scripts
        // do not build on one another.
        bool own = p.filename() != "game.wac" && fs::exists(common, ec);
        if (checkScripts(own ? 2 : 1, own ? pair : pair + 1, true) != 0) return 1;
        // The source text is copied, not the compiled words: compiling here is only a check.
        fs::copy_file(p, stage / p.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fprintf(stderr, "gunship-data: cannot copy %s: %s\n", p.c_str(), ec.message().c_str());
            return 1;
        }
    }
    return 0;
}
