// `profile`: the player profiles "kxplyr.sav" and the default bindings "def_keys.bin"
// built from a readable source and dumped back, with the game's own record reader and
// writer, and the default binding set the game builds from its command table.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "shell/controls.h"
#include "shell/input.h"
#include "shell/keyname.h"
#include "shell/profile.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// Converts profile files to a readable source and back. Building runs parseSource, which walks the
// text line by line with a Cursor and fills a Source, and buildFile then encodes the records
// between the header and the trailing bytes. Dumping cuts a file along the same layout and gives
// each record to printRecord; the defaults are first built as an image in memory and printed by
// that same function. The value readers share one convention: false with a reason in *why, to
// which parseSource adds the path and line. Records start zeroed when parsed, which is why the
// dump can leave out empty fields.
const char kUsage[] =
    "usage: gunship-data profile build SOURCE.txt OUT\n"
    "       gunship-data profile dump FILE\n"
    "       gunship-data profile defaults\n"
    "\n"
    "\"kxplyr.sav\" holds five profiles, \"def_keys.bin\" one (the game reads only its\n"
    "bindings). `defaults` prints the default bindings file the game would build from\n"
    "its command table; `dump` prints a file as the source that builds it again.\n"
    "\n"
    "The source (CR LF or LF line ends; ';' starts a comment line):\n"
    "  magic = \"FPBC\"      the file's first 4 bytes, then its version's 4 bytes\n"
    "  version = \"0024\"\n"
    "  trailer = \"fsasyaOF\"  8 bytes after the profiles (none without this line)\n"
    "  tail = HH HH ...    bytes after the trailer\n"
    "  [Profile N]         one section per profile, N = 0, 1, ... in order; a field\n"
    "                      not named is 0\n"
    "  version = \"0024\"    the profile's version (4 bytes)\n"
    "  name = \"text\"       the name (16 bytes), macro0 .. macro9 (40 bytes each)\n"
    "  FIELD = number      the 32-bit fields by name (character, face, mouse_scale, ...,\n"
    "                      binding_count)\n"
    "  option_bits = 0x..  mission_flags = 16 words, recording_values = 6 values\n"
    "  binding S = row R id I [flags 0x..] [category C] [key K] [modkey K] [mouse M]\n"
    "              [modmouse M] [joy B] [modjoy B] [name \"console name\"]\n"
    "                      stored binding slot S (0..174); keys by their key-help\n"
    "                      identifiers (F1, Q, 1, [, `, NUMPAD4 ...) or #code, mouse\n"
    "                      inputs as LBUTTON, RBUTTON, MBUTTON, MWHLUP, MWHLDN or #value\n"
    "  raw OFFSET = HH HH  bytes of the record at OFFSET that no field names\n"
    "Texts take the escapes \\\\ \\\" \\n \\r \\t and \\xHH.\n";

// ---- texts ----

std::string quote(const u8* bytes, size_t n) {
    // Writes just the escapes readQuoted understands, so the bytes read back unchanged. Bytes
    // below 0x20 and from 0x7F up that have no short escape become \xHH, which keeps the output
    // plain ASCII: byte 0xE9 is written as \xE9.
    std::string out = "\"";
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Stops at the first zero byte, or at the field's size when the text fills the field and has no
// terminator. Fields in which zero bytes count, such as the 4-byte versions, go to quote() with a
// fixed length instead.
std::string quoteText(const char* field, size_t size) {
    return quote(reinterpret_cast<const u8*>(field), strnlen(field, size));
}

std::string hexBytes(const u8* bytes, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char buf[4];
        // A blank goes before each byte but the first, so 0x0A and 0xFF give "0A FF", the form
        // readHexBytes takes. The longest piece is three characters and a terminator, which fills
        // buf.
        snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

// ---- the source's lines ----

struct Cursor {
    // A reference, not a copy: the line must outlive the cursor and stay unchanged while it is
    // read.
    const std::string& s;
    size_t i = 0;
    void skip() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    // Skips blanks before testing, so after a false result `i` stands on the next character that
    // is not blank. parseSource relies on this to look at a line's first character.
    bool end() {
        skip();
        return i >= s.size();
    }
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text with its escapes; false with a reason.
bool readQuoted(Cursor& c, std::string* out, const char** why) {
    // On success the cursor stands just after the closing quote, so the caller can go on with the
    // rest of the line. On failure *out may hold part of the text.
    c.skip();
    if (c.i >= c.s.size() || c.s[c.i] != '"') {
        *why = "expected a text in double quotes";
        return false;
    }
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
        // A backslash as the line's last character leaves the loop and is reported as a missing
        // closing quote.
        if (++c.i >= c.s.size()) break;
        switch (c.s[c.i]) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
            // A digit beyond the end of the line counts as -1, the same as a character that is not
            // hex, so one test covers both. For \x41 the digits 4 and 1 give 4 * 16 + 1 = 65, the
            // letter A.
            int hi = c.i + 1 < c.s.size() ? hexDigit(c.s[c.i + 1]) : -1;
            int lo = c.i + 2 < c.s.size() ? hexDigit(c.s[c.i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                *why = "\\x needs two hex digits";
                return false;
            }
            out->push_back(static_cast<char>(hi * 16 + lo));
            // Moves from the x to the second digit; the loop's own step then goes past it.
            c.i += 2;
            break;
        }
        default: *why = "unknown escape"; return false;
        }
    }
    *why = "a text needs its closing '\"'";
    return false;
}

// The next word up to a blank.
std::string readWord(Cursor& c) {
    // At the end of the line the word is empty, which readNumber turns into "expected a number".
    // Quotes mean nothing here, so texts with blanks must be read by readQuoted.
    c.skip();
    size_t start = c.i;
    while (c.i < c.s.size() && c.s[c.i] != ' ' && c.s[c.i] != '\t') ++c.i;
    return c.s.substr(start, c.i - start);
}

// A number in decimal or 0x hex, in [lo, hi].
bool readNumber(Cursor& c, long long lo, long long hi, long long* out, const char** why) {
    std::string w = readWord(c);
    if (w.empty()) {
        *why = "expected a number";
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would make a good number fail.
    errno = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16, and a leading zero means octal, so 010 is
    // 8.
    long long v = strtoll(w.c_str(), &end, 0);
    if (*end || errno) {
        *why = "not a number";
        return false;
    }
    if (v < lo || v > hi) {
        *why = "a number outside its field";
        return false;
    }
    *out = v;
    return true;
}

// Takes the whole rest of the line, so nothing can follow the bytes. They must be separated by
// blanks: "0A FF" is two bytes, while "0AFF" is refused. An empty list is a failure as well.
bool readHexBytes(Cursor& c, std::vector<u8>* out, const char** why) {
    out->clear();
    while (!c.end()) {
        std::string w = readWord(c);
        if (w.size() != 2 || hexDigit(w[0]) < 0 || hexDigit(w[1]) < 0) {
            *why = "bytes are two hex digits each";
            return false;
        }
        out->push_back(static_cast<u8>(hexDigit(w[0]) * 16 + hexDigit(w[1])));
    }
    if (out->empty()) *why = "expected bytes";
    return !out->empty();
}

// ---- inputs by name ----

bool namedKey(u32 code, char* identifier) {
    // `identifier` must have room for KEYNAME_TEXT characters. The second text the call fills in
    // is not needed here.
    char def[KEYNAME_TEXT];
    keyname_ForVirtualKey(code, identifier, def);
    return !strchr(identifier, ' ');  // a code without a name is "KEY <code>"
}

// Names are used for codes 1 to 255, the range readKey searches; zero, larger codes and codes
// without a name are written as numbers. Code 300 gives "#300".
std::string keyText(u32 code) {
    char id[KEYNAME_TEXT];
    if (code && code < 256 && namedKey(code, id)) return id;
    return "#" + std::to_string(code);
}

// Serves both directions, mouseText when dumping and readMouse when building, so a new row works
// in both.
const struct {
    const char* name;
    u16 value;
} kMouse[] = {{"LBUTTON", INPUT_MOUSE_LEFT},
              {"RBUTTON", INPUT_MOUSE_RIGHT},
              {"MBUTTON", INPUT_MOUSE_MIDDLE},
              {"MWHLUP", INPUT_MOUSE_WHEEL_UP},
              {"MWHLDN", INPUT_MOUSE_WHEEL_DOWN}};

std::string mouseText(u32 value) {
    for (const auto& m : kMouse)
        if (m.value == value) return m.name;
    return "#" + std::to_string(value);
}

// A lone # is not a code and is left to the caller's name lookup. The upper bound is that of the
// 16-bit fields the result is stored in: #65535 passes and #65536 does not.
bool parseCode(const std::string& w, long long* out) {
    if (w.size() < 2 || w[0] != '#') return false;
    char* end = nullptr;
    long long v = strtoll(w.c_str() + 1, &end, 10);
    if (*end || v < 0 || v > 0xFFFF) return false;
    *out = v;
    return true;
}

bool readKey(Cursor& c, u16* out, const char** why) {
    std::string w = readWord(c);
    long long v;
    if (parseCode(w, &v)) {
        *out = static_cast<u16>(v);
        return true;
    }
    char id[KEYNAME_TEXT];
    // Asks for the name of one code after another and compares exactly, so case matters. If
    // several codes had the same identifier, the lowest would be taken.
    for (u32 code = 1; code < 256; ++code)
        if (namedKey(code, id) && w == id) {
            *out = static_cast<u16>(code);
            return true;
        }
    *why = "not a key identifier or #code";
    return false;
}

bool readMouse(Cursor& c, u16* out, const char** why) {
    std::string w = readWord(c);
    long long v;
    if (parseCode(w, &v)) {
        *out = static_cast<u16>(v);
        return true;
    }
    for (const auto& m : kMouse)
        if (w == m.name) {
            *out = m.value;
            return true;
        }
    *why = "not a mouse input or #value";
    return false;
}

// ---- building ----

struct Record {
    PlayerProfile profile;
    // Pairs of offset in the encoded record and bytes to put there. They are kept apart from the
    // profile because buildFile lays them over the record after encoding it.
    std::vector<std::pair<u32, std::vector<u8>>> raw;
};

// No room is kept for a terminator: a text of 16 bytes fills a 16-byte name completely. Shorter
// texts are padded with zeros, and a refused text leaves the field as it was.
bool setField(char* field, size_t size, const std::string& text, bool exact, const char** why) {
    if (text.size() > size || (exact && text.size() != size)) {
        *why = exact ? "the text must have exactly the field's bytes" : "the text is longer than its field";
        return false;
    }
    memset(field, 0, size);
    memcpy(field, text.data(), text.size());
    return true;
}

// The fields may come in whatever order, and a repeated one replaces the earlier value. Those not
// named stay 0 from the memset, which matches what printBinding leaves out.
bool readBinding(Cursor& c, StoredBinding* b, const char** why) {
    memset(b, 0, sizeof *b);
    // Presence is tracked apart from the values, since 0 is a valid row and a valid id.
    bool row = false, id = false;
    while (!c.end()) {
        std::string w = readWord(c);
        long long v = 0;
        if (w == "row") {
            if (!readNumber(c, INT32_MIN, INT32_MAX, &v, why)) return false;
            b->row = static_cast<i32>(v);
            row = true;
        } else if (w == "id") {
            if (!readNumber(c, INT16_MIN, INT16_MAX, &v, why)) return false;
            b->id = static_cast<i16>(v);
            id = true;
        } else if (w == "flags") {
            if (!readNumber(c, 0, UINT32_MAX, &v, why)) return false;
            b->flags = static_cast<u32>(v);
        } else if (w == "category") {
            if (!readNumber(c, INT32_MIN, INT32_MAX, &v, why)) return false;
            b->category = static_cast<i32>(v);
        } else if (w == "key" || w == "modkey") {
            if (!readKey(c, w == "key" ? &b->key : &b->modKey, why)) return false;
        } else if (w == "mouse" || w == "modmouse") {
            if (!readMouse(c, w == "mouse" ? &b->mouse : &b->modMouse, why)) return false;
        } else if (w == "joy" || w == "modjoy") {
            if (!readNumber(c, 0, 255, &v, why)) return false;
            (w == "joy" ? b->joy : b->modJoy) = static_cast<u8>(v);
        } else if (w == "name") {
            std::string text;
            if (!readQuoted(c, &text, why) || !setField(b->consoleName, sizeof b->consoleName, text, false, why))
                return false;
        } else {
            *why = "unknown binding field";
            return false;
        }
    }
    if (!row || !id) *why = "a binding needs its row and id";
    return row && id;
}

struct Source {
    // These values go into the header when the source does not state them. Without a trailer line
    // the trailer stays empty, and buildFile then writes none.
    std::string magic = "FPBC", version = "0024", trailer;
    bool hasTrailer = false;
    std::vector<u8> tail;
    std::vector<Record> records;
};

// Until the first section line, keys belong to the file; from then on they belong to the newest
// profile. So "version" sets the header's version above [Profile 0] and the profile's own below
// it. Parsing stops at the first bad line.
bool parseSource(const std::string& src, const char* path, Source* out) {
    int lineNo = 0;
    const char* why = nullptr;
    // One mark per binding slot of the current profile, reset at each section line, so that two
    // profiles can use the same slot but one profile cannot name it twice.
    std::vector<bool> slotSeen;
    auto fail = [&](const char* reason) {
        fprintf(stderr, "gunship-data: %s(%d): %s\n", path, lineNo, reason);
        return false;
    };
    for (size_t pos = 0; pos < src.size();) {
        size_t end = src.find('\n', pos);
        // The last line may lack its line end. `pos` then becomes size + 1, which ends the loop.
        if (end == std::string::npos) end = src.size();
        std::string line = src.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Cursor c{line};
        if (c.end() || line[c.i] == ';') continue;
        if (line[c.i] == '[') {
            unsigned n = 0;
            char close = 0;
            // Both conversions must succeed and the character after the number must be the
            // bracket; the second test allows only blanks after it. "[Profile 0] x" is refused.
            if (sscanf(line.c_str() + c.i, "[Profile %u%c", &n, &close) != 2 || close != ']' ||
                line.find_first_not_of(" \t", line.find(']') + 1) != std::string::npos)
                return fail("a section line is [Profile N]");
            // The number must equal the count of profiles read so far, which rules out gaps and
            // repeats: after [Profile 0] only [Profile 1] is accepted.
            if (n != out->records.size()) return fail("the profiles are numbered 0, 1, ... in order");
            out->records.emplace_back();
            memset(&out->records.back().profile, 0, sizeof(PlayerProfile));
            slotSeen.assign(CONTROLS_MAX_BINDINGS, false);
            continue;
        }
        // The first '=' ends the key, so a quoted value may contain further ones.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected [Profile N], KEY = value or a ';' comment");
        // KEY is the text before the first '=': a word, and for bindings and raw bytes a number.
        std::string key = line.substr(c.i, eq - c.i);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        // For "binding 12 = row 1 id 3" the key is "binding 12", the head "binding" and the
        // argument "12". A key of one word leaves the argument empty.
        std::string head = key.substr(0, key.find_first_of(" \t")), arg;
        if (head.size() < key.size()) arg = key.substr(key.find_first_not_of(" \t", head.size()));
        Cursor v{line, eq + 1};
        std::string text;

        if (out->records.empty()) {
            if (!arg.empty()) return fail("unknown file key");
            if (head == "magic" || head == "version" || head == "trailer") {
                if (!readQuoted(v, &text, &why)) return fail(why);
                size_t want = head == "trailer" ? PROFILE_TRAILER_SIZE : 4;
                // The exact length matters because buildFile copies four bytes from magic and
                // version without looking at their size.
                if (text.size() != want) return fail("the text must have exactly the field's bytes");
                (head == "magic" ? out->magic : head == "version" ? out->version : out->trailer) = text;
                if (head == "trailer") out->hasTrailer = true;
            } else if (head == "tail") {
                std::vector<u8> bytes;
                if (!readHexBytes(v, &bytes, &why)) return fail(why);
                // Several tail lines add up in their order, which is how dumpFile writes a tail of
                // more than 16 bytes.
                out->tail.insert(out->tail.end(), bytes.begin(), bytes.end());
            } else {
                return fail("unknown file key (profiles start with [Profile 0])");
            }
            if (!v.end()) return fail("unexpected text after the value");
            continue;
        }

        Record& r = out->records.back();
        PlayerProfile& p = r.profile;
        long long n = 0;
        if (head == "binding") {
            char* endp = nullptr;
            unsigned long slot = strtoul(arg.c_str(), &endp, 10);
            // An empty argument needs its own test: strtoul would return 0 with nothing left over,
            // and the line would pass as slot 0. The bound is tested before `slot` indexes
            // slotSeen.
            if (arg.empty() || *endp || slot >= CONTROLS_MAX_BINDINGS) return fail("a binding slot is 0..174");
            if (slotSeen[slot]) return fail("the binding slot appears twice");
            slotSeen[slot] = true;
            if (!readBinding(v, &p.bindings[slot], &why)) return fail(why);
            continue;
        }
        if (head == "raw") {
            char* endp = nullptr;
            unsigned long offset = strtoul(arg.c_str(), &endp, 10);
            std::vector<u8> bytes;
            if (arg.empty() || *endp) return fail("a raw line is raw OFFSET = bytes");
            if (!readHexBytes(v, &bytes, &why)) return fail(why);
            // The offset is tested first, so the subtraction cannot wrap around. Bytes that end
            // exactly at the record's end are accepted.
            if (offset >= PROFILE_RECORD_SIZE || bytes.size() > PROFILE_RECORD_SIZE - offset)
                return fail("the bytes run past the record");
            r.raw.emplace_back(static_cast<u32>(offset), bytes);
            continue;
        }
        if (!arg.empty()) return fail("unknown field");
        bool done = false;
        // The 32-bit fields are found by name in a table of member pointers. printRecord walks the
        // same table, so a field added there is both read and printed without a change here.
        for (u32 i = 0; i < profile_IntFieldCount && !done; ++i)
            if (head == profile_IntFields[i].name) {
                if (!readNumber(v, INT32_MIN, INT32_MAX, &n, &why)) return fail(why);
                p.*profile_IntFields[i].field = static_cast<i32>(n);
                done = true;
            }
        // Empty on purpose: a field already stored must not reach the "unknown field" branch at
        // the end of the chain.
        if (done) {
        } else if (head == "version") {
            if (!readQuoted(v, &text, &why) || !setField(p.version, sizeof p.version, text, true, &why))
                return fail(why);
        } else if (head == "name") {
            if (!readQuoted(v, &text, &why) || !setField(p.name, sizeof p.name, text, false, &why)) return fail(why);
        } else if (head.size() == 6 && head.compare(0, 5, "macro") == 0 && head[5] >= '0' && head[5] <= '9') {
            // The condition has limited the last character to 0..9, so macro3 gives index 3.
            char* field = p.macros[head[5] - '0'];
            if (!readQuoted(v, &text, &why) || !setField(field, PROFILE_MACRO, text, false, &why)) return fail(why);
        } else if (head == "option_bits") {
            if (!readNumber(v, 0, UINT32_MAX, &n, &why)) return fail(why);
            p.optionBits = static_cast<u32>(n);
        } else if (head == "mission_flags") {
            // The line must give a value for each word. Too few end in "expected a number", too
            // many in the check for leftover text below.
            for (u32& w : p.missionFlags) {
                if (!readNumber(v, 0, UINT32_MAX, &n, &why)) return fail(why);
                w = static_cast<u32>(n);
            }
        } else if (head == "recording_values") {
            for (i32& w : p.recordingValues) {
                if (!readNumber(v, INT32_MIN, INT32_MAX, &n, &why)) return fail(why);
                w = static_cast<i32>(n);
            }
        } else {
            return fail("unknown field");
        }
        // Binding and raw lines have left the loop body before this point, since their readers
        // consume the line to its end.
        if (!v.end()) return fail("unexpected text after the value");
    }
    if (out->records.empty()) {
        fprintf(stderr, "gunship-data: %s: no [Profile 0] section\n", path);
        return false;
    }
    return true;
}

// The file is put together in memory and saved in one call, so a source that does not parse leaves
// an existing output untouched. The order is header, records, trailer, tail.
int buildFile(const char* sourcePath, const char* outPath) {
    std::string src;
    if (!tool_ReadHostFile(sourcePath, &src)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", sourcePath);
        return 1;
    }
    Source s;
    if (!parseSource(src, sourcePath, &s)) return 1;
    std::vector<u8> out(PROFILE_HEADER_SIZE);
    memcpy(out.data(), s.magic.data(), 4);
    memcpy(out.data() + 4, s.version.data(), 4);
    for (const Record& r : s.records) {
        // An offset is kept instead of a pointer because resize may move the buffer.
        size_t at = out.size();
        out.resize(at + PROFILE_RECORD_SIZE);
        profile_EncodeRecord(&r.profile, out.data() + at);
        // Raw bytes come after the encoding so that they win over the named fields; where two raw
        // lines overlap, the later one wins.
        for (const auto& [offset, bytes] : r.raw) memcpy(out.data() + at + offset, bytes.data(), bytes.size());
    }
    out.insert(out.end(), s.trailer.begin(), s.trailer.end());
    out.insert(out.end(), s.tail.begin(), s.tail.end());
    file_Init();
    if (file_SaveFile(outPath, out.data(), static_cast<u32>(out.size())) != 0) {
        fprintf(stderr, "gunship-data: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

// ---- dumping ----

void printBinding(u32 slot, const StoredBinding& b) {
    // Row and id are printed even when 0, because readBinding insists on them. The other fields
    // are left out at 0, the value it gives to fields not named.
    printf("binding %u = row %d id %d", slot, b.row, b.id);
    if (b.flags) printf(" flags 0x%X", b.flags);
    if (b.category) printf(" category %d", b.category);
    if (b.key) printf(" key %s", keyText(b.key).c_str());
    if (b.modKey) printf(" modkey %s", keyText(b.modKey).c_str());
    if (b.mouse) printf(" mouse %s", mouseText(b.mouse).c_str());
    if (b.modMouse) printf(" modmouse %s", mouseText(b.modMouse).c_str());
    if (b.joy) printf(" joy %u", b.joy);
    if (b.modJoy) printf(" modjoy %u", b.modJoy);
    if (b.consoleName[0]) printf(" name %s", quoteText(b.consoleName, sizeof b.consoleName).c_str());
    printf("\n");
}

// The fields of a record, then every byte they do not account for.
void printRecord(const u8* bytes) {
    PlayerProfile p;
    profile_DecodeRecord(bytes, &p);
    static const char zero[4] = {};
    // Compares the four bytes rather than testing the first character, so a version that begins
    // with a zero byte is printed too.
    if (memcmp(p.version, zero, 4)) printf("version = %s\n", quote(reinterpret_cast<const u8*>(p.version), 4).c_str());
    if (p.name[0]) printf("name = %s\n", quoteText(p.name, sizeof p.name).c_str());
    for (u32 i = 0; i < PROFILE_MACROS; ++i)
        if (p.macros[i][0]) printf("macro%u = %s\n", i, quoteText(p.macros[i], PROFILE_MACRO).c_str());
    if (p.optionBits) printf("option_bits = 0x%X\n", p.optionBits);
    bool any = false;
    // One value that is not 0 brings out the whole array, since the parser wants a value for each
    // element.
    for (u32 w : p.missionFlags) any = any || w;
    if (any) {
        printf("mission_flags =");
        for (u32 w : p.missionFlags) printf(" 0x%X", w);
        printf("\n");
    }
    any = false;
    for (i32 w : p.recordingValues) any = any || w;
    if (any) {
        printf("recording_values =");
        for (i32 w : p.recordingValues) printf(" %d", w);
        printf("\n");
    }
    for (u32 i = 0; i < profile_IntFieldCount; ++i)
        if (i32 v = p.*profile_IntFields[i].field) printf("%s = %d\n", profile_IntFields[i].name, v);
    for (u32 i = 0; i < CONTROLS_MAX_BINDINGS; ++i) {
        u8 enc[CONTROLS_BINDING_SIZE];
        // The test is made on the stored bytes, so a slot with row 0 and id 0 is still printed if,
        // for example, its key is set.
        controls_EncodeBinding(&p.bindings[i], enc);
        static const u8 none[CONTROLS_BINDING_SIZE] = {};
        if (memcmp(enc, none, sizeof enc)) printBinding(i, p.bindings[i]);
    }
    std::vector<u8> again(PROFILE_RECORD_SIZE);
    // Encoding the decoded profile again shows which bytes the record format does not carry
    // through; where the result differs from the file, the file's own bytes are printed as raw
    // lines.
    profile_EncodeRecord(&p, again.data());
    for (u32 i = 0; i < PROFILE_RECORD_SIZE;) {
        if (again[i] == bytes[i]) {
            ++i;
            continue;
        }
        // Takes a run of differing bytes, at most 16 to a line. If bytes 100 to 119 differ, this
        // prints "raw 100" with 16 bytes and then "raw 116" with 4.
        u32 start = i;
        while (i < PROFILE_RECORD_SIZE && again[i] != bytes[i] && i - start < 16) ++i;
        printf("raw %u = %s\n", start, hexBytes(bytes + start, i - start).c_str());
    }
}

int dumpFile(const char* path) {
    std::string bytes;
    if (!tool_ReadHostFile(path, &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path);
        return 1;
    }
    const u8* b = reinterpret_cast<const u8*>(bytes.data());
    if (bytes.size() < PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE) {
        fprintf(stderr, "gunship-data: %s: %zu bytes, too short to hold a profile\n", path, bytes.size());
        return 1;
    }
    // The division drops a partial record at the end; its bytes count as trailer and tail. `rest`
    // is the offset just behind the last whole record.
    size_t records = (bytes.size() - PROFILE_HEADER_SIZE) / PROFILE_RECORD_SIZE;
    size_t rest = PROFILE_HEADER_SIZE + records * PROFILE_RECORD_SIZE;
    printf("; %s: %zu profile%s\n", path, records, records == 1 ? "" : "s");
    printf("magic = %s\nversion = %s\n", quote(b, 4).c_str(), quote(b + 4, 4).c_str());
    // The first PROFILE_TRAILER_SIZE bytes after the records are printed as the trailer whatever
    // they hold; a shorter remainder is all tail.
    if (bytes.size() - rest >= PROFILE_TRAILER_SIZE) {
        printf("trailer = %s\n", quote(b + rest, PROFILE_TRAILER_SIZE).c_str());
        rest += PROFILE_TRAILER_SIZE;
    }
    // With 20 bytes left this prints lines of 16 and 4. Trailer and tail must come before the
    // sections, because the parser takes them as file keys only above [Profile 0].
    for (; rest < bytes.size(); rest += 16)
        printf("tail = %s\n", hexBytes(b + rest, bytes.size() - rest < 16 ? bytes.size() - rest : 16).c_str());
    for (size_t i = 0; i < records; ++i) {
        printf("\n[Profile %zu]\n", i);
        printRecord(b + PROFILE_HEADER_SIZE + i * PROFILE_RECORD_SIZE);
    }
    return 0;
}

// The default bindings file the game builds from its command table.
void defaultKeysImage(std::vector<u8>* out) {
    // The order matters: the command table is restored and its bindings sorted before the default
    // keys are built, and the count and keys are read after that.
    input_RestoreCommandTable();
    input_SortBindings();
    controls_BuildDefaultKeys();
    PlayerProfile p;
    // Clears the whole profile, so printRecord prints little beyond the binding count and the
    // bindings.
    memset(&p, 0, sizeof p);
    p.bindingCount = static_cast<i32>(controls_DefaultKeyCount);
    for (u32 i = 0; i < controls_DefaultKeyCount; ++i) p.bindings[i] = controls_DefaultKeys[i];
    out->assign(PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE + PROFILE_TRAILER_SIZE, 0);
    memcpy(out->data(), profile_Magic, 4);
    memcpy(out->data() + 4, profile_Version, 4);
    profile_EncodeRecord(&p, out->data() + PROFILE_HEADER_SIZE);
    memcpy(out->data() + PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE, profile_Trailer, PROFILE_TRAILER_SIZE);
}

// Goes through printRecord like a dump, so the output is itself a source that `profile build`
// accepts; the leading lines start with ';' and are skipped as comments.
int printDefaults() {
    std::vector<u8> image;
    defaultKeysImage(&image);
    printf(
        "; def_keys.bin - the default key bindings: one profile, of which the game reads\n"
        "; the binding count and the bindings. Made by `gunship-data profile defaults`.\n");
    printf("magic = %s\nversion = %s\ntrailer = %s\n", quote(image.data(), 4).c_str(),
           quote(image.data() + 4, 4).c_str(),
           quote(image.data() + PROFILE_HEADER_SIZE + PROFILE_RECORD_SIZE, PROFILE_TRAILER_SIZE).c_str());
    printf("\n[Profile 0]\n");
    printRecord(image.data() + PROFILE_HEADER_SIZE);
    return 0;
}

}  // namespace

// The argument counts include the command's own name and must match exactly. Help that was asked
// for goes to stdout with 0; anything else that does not fit prints the same text to stderr with
// 2.
int tool_Profile(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "build")) return buildFile(argv[2], argv[3]);
    if (argc == 3 && !strcmp(argv[1], "dump")) return dumpFile(argv[2]);
    if (argc == 2 && !strcmp(argv[1], "defaults")) return printDefaults();
    bool help = argc == 2 && (!strcmp(argv[1], "help") || !strcmp(argv[1], "--help"));
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}

// Runs the same path as `profile build`, so the content build and the command line give the same
// file and the same messages.
int tool_BuildDefaultKeys(const fs::path& src, const fs::path& out) {
    std::string source = (src / "keys" / "def_keys.txt").string();
    std::string file = (out / "def_keys.bin").string();
    // argv holds pointers to writable characters, which string literals do not provide, hence the
    // local arrays. The two path strings must live until the call returns.
    char profile[] = "profile", build[] = "build";
    char* argv[] = {profile, build, source.data(), file.data(), nullptr};
    return tool_Profile(4, argv);
}
