// `menu`: menu resource files (".mnu") built from a readable source of one primitive a
// line with named fields, dumped back to that source, and checked through the menu
// library's own loader.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/cfg.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/text.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "shell/mnu.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// This text is a printf format. Its one %s receives fieldTable(), so a literal percent sign added
// here would have to be doubled. build, dump and check print their own short usage lines instead.
const char kUsage[] =
    "usage: gunship-data menu build SOURCE.txt OUT.mnu [--cbin] [--strings TABLE.bin]\n"
    "       gunship-data menu dump FILE.mnu\n"
    "       gunship-data menu check FILE.mnu [--actions NAME,NAME,...]\n"
    "\n"
    "The source holds one primitive a line, a kind and its fields by name:\n"
    "  ; a comment                       blank lines are skipped\n"
    "  wnd name=Main image=Back x=0 y=0 layer=1\n"
    "  button name=Play window=Main label=PLAY font=Body activate=change_screen x=400 y=300\n"
    "Kinds and fields (a default after '=', none: required; '-': absent unless given):\n"
    "%s"
    "A value holds no blank, comma or ';'; a name is no number (the game would read \"1.5\"\n"
    "as \"1.500000\"); every name a field refers to must be defined. build writes the\n"
    "sections in the game's order with CR LF (--cbin: the compiled CBIN form); string names\n"
    "are checked against the table named by the strings line, found with --strings, beside\n"
    "OUT or beside SOURCE. dump prints the source of a file; check loads it through the\n"
    "menu library (in the current folder) and lists its primitives, screens, problems,\n"
    "the library's messages and the callbacks not in --actions, with line numbers.\n";

// The type decides two things: which texts badValue accepts for a field of the source, and how
// readValue turns a loaded value back into text. A kName may not look like a number at all, while
// a kText may if it comes back from reading unchanged.
enum FieldType : u8 { kName, kInt, kNumber, kText, kAlign, kButtonFlags, kImageFlags, kImageFile, kElementKind, kType };

// What a field's value has to name. Most of these lead to a list of names through kindOfRef;
// rString leads to the string table, rLabel is settled by the button's other fields, and rCallback
// is compared with the --actions list in check.
enum Ref : u8 { rNone, rWnd, rImage, rRgb, rFont, rString, rText, rSprite, rCursor, rButton, rLabel, rCallback };
// A flag added to a Ref, whose own values are small enough to leave the top bit free. It lets the
// value NULL, in any case, stand for no reference. Code that compares or switches on a Ref must
// mask it off first.
constexpr u8 kNullOk = 0x80;

// One comma-separated position on a line of the menu file. The file holds values without names, so
// a field's place in its list is its meaning there; the name exists in the source form and in
// messages.
struct Field {
    const char* name;
    FieldType type;
    // Zero turns the length test off, as for the numeric fields. With 31, a text of 31 bytes
    // passes and one of 32 is refused.
    u32 max;          // longest text the game keeps
    const char* def;  // nullptr: required; "-": absent unless given; "@f": field f's value
    u8 ref;
    // badValue tests the filler like a given value. NULL passes for names and texts but would fail
    // for a kInt or kNumber, so an optional numeric field with others after it would need a filler
    // of its own.
    const char* fill = "NULL";  // written for an absent field when a later one is given
};

// Ties the two forms of a primitive together: word starts its source line, while section and key
// are what the menu file holds. Other code compares addresses of Kind objects, so a Prim must
// point into the table of kinds() and not at a copy.
struct Kind {
    const char* word;
    const char* section;
    const char* key;
    std::vector<Field> fields;
    // Counts leading values, not particular fields. A button's 14 reach from name through value,
    // so the sounds and parameters after them may be missing. parseLine does not use the count,
    // because its defaults already fill those places.
    u32 required;  // fields the game needs on the line (0: no check)
    // build reports a second line of such a kind as a problem, and readMenu takes one line from
    // the section at most.
    bool single;   // at most one line
};

// The order of the kinds is the order in which formatFile writes sections and readMenu visits
// them, and the order of the fields is the order of the values. A field inserted in the middle
// shifts each later value in files already built. The table is made on the first call and not
// changed after, so pointers to its entries stay valid.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"wnd", "WND", "WND",
         {{"name", kName, 31, nullptr, rNone},
          {"image", kName, 31, "NULL", rImage | kNullOk},
          {"x", kInt, 0, "0", rNone},
          {"y", kInt, 0, "0", rNone},
          {"layer", kInt, 0, "0", rNone}},
         5, false},
        {"sound", "SOUND", "SOUND",
         {{"press", kName, 23, "NULL", rNone},
          {"hoverin", kName, 23, "NULL", rNone},
          {"hoverout", kName, 23, "NULL", rNone},
          {"newpage", kName, 23, "NULL", rNone},
          {"bank", kName, 29, "NULL", rNone}},
         0, true},
        {"rgb", "RGB", "RGB",
         {{"name", kName, 31, nullptr, rNone},
          {"r", kInt, 0, "0", rNone},
          {"g", kInt, 0, "0", rNone},
          {"b", kInt, 0, "0", rNone}},
         4, false},
        {"font", "FONT", "FONT",
         {{"name", kName, 31, nullptr, rNone},
          {"file", kName, 15, nullptr, rNone},
          {"normal", kName, 31, nullptr, rRgb},
          {"normal2", kName, 31, "@normal", rRgb},
          {"highlight", kName, 31, "@normal", rRgb},
          {"highlight2", kName, 31, "@highlight", rRgb},
          {"disabled", kName, 31, "@normal", rRgb},
          {"disabled2", kName, 31, "@disabled", rRgb},
          {"style", kText, 127, "-", rNone}},
         8, false},
        {"strings", "STRING_RESOURCE", "RESOURCE", {{"file", kName, 15, nullptr, rNone}}, 0, true},
        {"text", "TEXT", "TEXT",
         {{"name", kName, 31, nullptr, rNone},
          {"window", kName, 31, nullptr, rWnd},
          {"string", kName, 31, nullptr, rString},
          {"font", kName, 31, nullptr, rFont},
          {"align", kAlign, 127, "LEFT", rNone},
          {"x", kInt, 0, "0", rNone},
          {"y", kInt, 0, "0", rNone},
          {"width", kInt, 0, "0", rNone},
          {"height", kInt, 0, "0", rNone},
          {"scale", kNumber, 0, "1.0", rNone},
          {"value", kNumber, 0, "0", rNone}},
         11, false},
        {"image", "IMAGE", "IMAGE",
         {{"name", kName, 31, nullptr, rNone},
          {"file", kImageFile, 15, nullptr, rNone},
          {"frames", kInt, 0, "1", rNone},
          {"height", kInt, 0, "0", rNone},
          {"flags", kImageFlags, 255, "-", rNone}},
         4, false},
        {"sprite", "SPRITE", "SPRITE",
         {{"name", kName, 31, nullptr, rNone},
          {"window", kName, 31, "NULL", rWnd | kNullOk},
          {"image", kName, 31, nullptr, rImage},
          {"x", kInt, 0, "0", rNone},
          {"y", kInt, 0, "0", rNone},
          {"delay", kInt, 0, "1", rNone}},
         6, false},
        {"cursor", "CURSOR", "CURSOR",
         {{"name", kName, 31, nullptr, rNone},
          {"sprite", kName, 31, nullptr, rSprite},
          {"hotspot", kInt, 0, "0", rNone}},
         3, false},
        {"button", "BUTTON", "BUTTON",
         {{"name", kName, 31, nullptr, rNone},
          {"window", kName, 31, nullptr, rWnd},
          {"image", kName, 31, "NULL", rImage | kNullOk},
          {"label", kName, 31, "NULL", rLabel | kNullOk},
          {"font", kName, 31, "NULL", rFont | kNullOk},
          {"activate", kName, 31, "NULL", rCallback | kNullOk},
          {"hoverin", kName, 31, "NULL", rCallback | kNullOk},
          {"hoverout", kName, 31, "NULL", rCallback | kNullOk},
          {"flags", kButtonFlags, 127, "NONE", rNone},
          {"group", kInt, 0, "0", rNone},
          {"x", kInt, 0, "0", rNone},
          {"y", kInt, 0, "0", rNone},
          {"scale", kNumber, 0, "1.0", rNone},
          {"value", kNumber, 0, "0", rNone},
          {"sound_press", kName, 23, "-", rNone},
          {"sound_hoverin", kName, 23, "-", rNone},
          {"sound_hoverout", kName, 23, "-", rNone},
          {"param1", kText, 29, "-", rNone},
          {"param2", kText, 29, "-", rNone}},
         14, false},
        {"escapecb", "ESCAPECB", "ESCAPECB",
         {{"name", kName, 31, nullptr, rNone},
          {"window", kName, 31, nullptr, rWnd},
          {"callback", kName, 31, nullptr, rCallback},
          {"sound_press", kName, 23, "-", rNone},
          {"param1", kText, 29, "-", rNone},
          {"param2", kText, 29, "-", rNone}},
         3, false},
        {"entercb", "ENTERCB", "ENTERCB",
         {{"name", kName, 31, nullptr, rNone},
          {"window", kName, 31, nullptr, rWnd},
          {"callback", kName, 31, nullptr, rCallback},
          {"sound_press", kName, 23, "-", rNone},
          {"param1", kText, 29, "-", rNone},
          {"param2", kText, 29, "-", rNone}},
         3, false},
        {"screen", "SCREEN", "SCREEN", {{"name", kName, 29, nullptr, rNone}, {"type", kType, 29, nullptr, rNone}}, 0,
         false},
        {"element", "ELEMENT", "ELEMENT",
         {{"name", kName, 31, nullptr, rNone},
          {"kind", kElementKind, 29, "TEXT", rNone},
          {"index", kInt, 0, nullptr, rNone},
          {"string", kName, 29, nullptr, rString}},
         0, false},
    };
    return k;
}

// The fields of a SCREEN line after its name and type.
const std::vector<Field>& screenFields(u32 type) {
    // Static because the function returns a reference. A type with no row in the map gets this
    // empty list, and its lines then hold just the name and the type.
    static const std::vector<Field> none;
    // Keyed by the number mnu_ScreenEntryType gives for the type word. These fields follow the two
    // fixed ones, so the first of them is value number 2, counting from 0.
    static const std::map<u32, std::vector<Field>> byType = {
        {MNU_ENTRY_WINDOW, {{"window", kName, 31, nullptr, rWnd}}},
        {MNU_ENTRY_MUSICVAR, {{"value", kInt, 0, nullptr, rNone}}},
        {MNU_ENTRY_CURSOR, {{"cursor", kName, 31, nullptr, rCursor}}},
        {MNU_ENTRY_SCROLL,
         {{"bar", kName, 31, nullptr, rNone},
          {"first", kName, 31, nullptr, rButton},
          {"second", kName, 31, nullptr, rButton},
          {"visible", kInt, 0, "1", rNone},
          {"thumb", kName, 31, nullptr, rRgb},
          {"frame", kName, 31, nullptr, rRgb},
          {"callback", kName, 31, "NULL", rCallback | kNullOk},
          {"kept", kName, 31, "NULL", rNone}}},
        {MNU_ENTRY_INITDATA, {{"callback", kName, 31, nullptr, rCallback}, {"data", kText, 29, "NULL", rNone}}},
        {MNU_ENTRY_INITGROUP, {{"group", kInt, 0, nullptr, rNone}, {"button", kName, 29, "-", rButton}}},
        {MNU_ENTRY_CODEPUMP, {{"callback", kName, 31, nullptr, rCallback}, {"seconds", kNumber, 0, nullptr, rNone}}},
        {MNU_ENTRY_UNINITDATA, {{"callback", kName, 31, nullptr, rCallback}, {"data", kText, 29, "NULL", rNone}}},
    };
    auto it = byType.find(type);
    return it == byType.end() ? none : it->second;
}

// Indexed by the entry type number, so the order must follow the MNU_ENTRY_ values. The empty slot
// keeps the later words in place. The limit of 9 in check and in fieldTable is the length of this
// array and has to change with it.
const char* const kTypeWords[] = {"WINDOW", "MUSICVAR", "", "CURSOR", "SCROLL", "INITDATA", "INITGROUP", "CODEPUMP",
                                  "UNINITDATA"};

// The word used in a "is not a ..." message. The references that return the empty string do not
// get this far, because checkRef has dealt with them before it asks.
const char* refName(u8 ref) {
    switch (ref & ~kNullOk) {
    case rWnd: return "WND";
    case rImage: return "IMAGE";
    case rRgb: return "RGB";
    case rFont: return "FONT";
    case rString: return "string";
    case rText: return "TEXT";
    case rSprite: return "SPRITE";
    case rCursor: return "CURSOR";
    case rButton: return "BUTTON";
    default: return "";
    }
}

// One primitive: its kind and its values in line order (only those present).
struct Prim {
    // Not owned: it points at an entry of kinds(), which lives as long as the program.
    const Kind* kind = nullptr;
    // The value at i belongs to the field at i in fieldsOf(). Optional fields at the end may be
    // missing, so loops over both lists have to stop at the shorter one.
    std::vector<std::string> values;
    std::string where;  // "FILE:LINE" or "FILE [SECTION] #n"
};

bool equalNoCase(const std::string& a, const std::string& b) { return util_EqualNoCase(a.c_str(), b.c_str()); }

// The cast to unsigned char keeps bytes above 127 from becoming negative numbers where char is
// signed. Names are lowered both when stored and when looked up, which makes the lookups ignore
// case.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(util_LowerAscii(static_cast<unsigned char>(c)));
    return s;
}

// The fields of a primitive's line, SCREEN ones by the line's type.
std::vector<Field> fieldsOf(const Prim& p) {
    // A copy, so that the extra SCREEN fields can be added without touching the shared table. The
    // type is the second value; a line without it, or with an unknown one, keeps the two fixed
    // fields.
    std::vector<Field> f = p.kind->fields;
    if (!strcmp(p.kind->word, "screen") && p.values.size() > 1) {
        u32 type = 0;
        if (mnu_ScreenEntryType(p.values[1].c_str(), &type))
            for (const Field& s : screenFields(type)) f.push_back(s);
    }
    return f;
}

// Returns a reference into p, or to a static empty string when the field is unknown or its value
// is missing from the end of the line. Callers therefore see a missing value as an empty one, and
// must not change p while they hold the result.
const std::string& valueOf(const Prim& p, const std::vector<Field>& fields, const char* name) {
    static const std::string empty;
    for (size_t i = 0; i < fields.size() && i < p.values.size(); ++i)
        if (!strcmp(fields[i].name, name)) return p.values[i];
    return empty;
}

// ---- Values as the configuration library reads them ----------------------------------------

enum NumberKind { kIsString, kIsInt, kIsFloat };

// A number here is an optional sign, at least one digit and at most one dot. So "-5" is whole,
// "1." and ".5" are floating, and "+", "1.2.3" and "1e3" are strings.
NumberKind classify(const std::string& s) {
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    u32 digits = 0, dots = 0;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.') ++dots;
        else return kIsString;
    }
    if (!digits || dots > 1) return kIsString;
    return dots ? kIsFloat : kIsInt;
}

// The text the library receives for a value written as s.
std::string asRead(const std::string& s) {
    // Shows how a number changes on its way through the library: "007" comes back as "7" and "1.5"
    // as "1.500000". The buffer has room for the largest float in %f form, which takes 39 digits
    // before the dot and 6 after it.
    char b[64];
    switch (classify(s)) {
    case kIsInt: {
        errno = 0;
        long long v = strtoll(s.c_str(), nullptr, 10);
        // strtoll stops at the ends of its own range on overflow, so however long the digits are,
        // the result lands on one of these limits: "3000000000" reads as 2147483647.
        if (v > INT32_MAX) v = INT32_MAX;
        if (v < INT32_MIN) v = INT32_MIN;
        snprintf(b, sizeof b, "%d", static_cast<int>(v));
        return b;
    }
    case kIsFloat:
        snprintf(b, sizeof b, "%f", static_cast<double>(strtof(s.c_str(), nullptr)));
        return b;
    default: return s;
    }
}

// Why a value cannot be written as given, or null.
const char* badValue(const Field& f, const std::string& v) {
    // The tests that protect the line itself come first and hold for each type; length and the
    // type's own rule follow. The result is a string literal, so nobody frees it, and it is worded
    // to follow the quoted value in parseLine's message.
    if (v.empty()) return "is empty (write NULL for none)";
    // Unsigned, so that bytes of 128 and up pass instead of counting as negative and thus below
    // 32. A comma must be refused because it would split the value in two and shift those after
    // it.
    for (unsigned char c : v) {
        if (c == ' ' || c == '\t') return "holds a blank";
        if (c == ',') return "holds a comma";
        if (c == ';') return "holds a ';' (a comment would start there)";
        if (c < 32 || c == 127) return "holds a control character";
    }
    if (f.max && v.size() > f.max) return "is longer than the game keeps";
    const NumberKind k = classify(v);
    switch (f.type) {
    case kName:
    case kImageFile:
        // Even "12", which would come back unchanged, is refused: the test is on the form and not
        // on the result.
        if (k != kIsString) return "reads as a number";
        if (f.type == kImageFile) {
            // The ending is searched in a lower-cased copy, so BACK.TGA passes.
            const std::string l = lower(v);
            if (l.find(".tga") == std::string::npos && l.find(".pcx") == std::string::npos)
                return "names no .tga or .pcx file";
        }
        return nullptr;
    case kInt: {
        if (k != kIsInt) return "is not a whole number";
        long long n = strtoll(v.c_str(), nullptr, 10);
        // An overflow in strtoll yields a limit far outside 32 bits and is caught by the
        // comparisons. The length test also refuses padded numbers such as 0000000000001, whose
        // value would fit.
        if (n > INT32_MAX || n < INT32_MIN || v.size() > 12) return "is out of range";
        return nullptr;
    }
    case kNumber: {
        if (k == kIsString) return "is not a number";
        // strtof gives infinity for a value too large for a float, such as a 1 followed by 39
        // zeros.
        if (!std::isfinite(strtof(v.c_str(), nullptr))) return "is out of range";
        return nullptr;
    }
    case kText:
        // "7" and "1.500000" pass because they come back as written; "+7", "007" and "1.5" do not.
        if (asRead(v) != v) return "reads as a number the game would write differently";
        return nullptr;
    case kAlign: {
        static const char* const words[] = {"LEFT",  "CENTER",     "RIGHT",        "MULTI",
                                            "MULTI_LEFT", "MULTI_CENTER", "MULTI_RIGHT"};
        for (const char* w : words)
            if (v == w) return nullptr;
        return "is not LEFT, CENTER, RIGHT, MULTI_LEFT, MULTI_CENTER or MULTI_RIGHT";
    }
    case kButtonFlags:
    case kImageFlags: {
        size_t start = 0;
        // The comparison includes the end so that a separator in last place is noticed. For
        // "LEFT+" the first word ends at 4, start becomes 5, which equals the size, and the empty
        // word found there is refused. For "LEFT" start becomes 5 with a size of 4 and the loop
        // ends.
        while (start <= v.size()) {
            size_t end = v.find_first_of("+|", start);
            if (end == std::string::npos) end = v.size();
            const std::string word = v.substr(start, end - start);
            if (word.empty()) return "has an empty flag word";
            if (f.type == kImageFlags) {
                if (!mnu_ImageFlagWord(word.c_str(), nullptr)) return "has a word that is no image flag";
            } else {
                // These words must match in case, while the words of an image's flags are left to
                // the menu library to judge.
                static const char* const flags[] = {"NONE",        "LEFT",    "CENTER",  "RIGHT",   "ACTIVE_ON_DOWN",
                                                    "TEXT_ENTRY", "NOGROUPINIT", "BROWSER", "CHECKBOX"};
                bool known = false;
                for (const char* w : flags) known = known || word == w;
                if (!known) return "has a word that is no button flag";
            }
            start = end + 1;
        }
        return nullptr;
    }
    case kElementKind:
        if (equalNoCase(v, "TEXT") || equalNoCase(v, "IMAGE")) return nullptr;
        return "is not TEXT or IMAGE";
    case kType:
        if (mnu_ScreenEntryType(v.c_str(), nullptr)) return nullptr;
        return "is no screen entry type";
    }
    return nullptr;
}

// ---- The source ----------------------------------------------------------------------------

const Kind* kindByWord(const std::string& w) {
    // Returns the address of the table's own entry, which formatFile later compares. The case of
    // the word does not matter, so "WND" and "wnd" both work.
    for (const Kind& k : kinds())
        if (equalNoCase(w, k.word)) return &k;
    return nullptr;
}

std::string trim(const std::string& s) {
    // If a character that is no blank exists, both searches find one, so b needs no test of its
    // own. A line of blanks alone yields an empty string.
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A run of blanks counts as one separator and no empty word comes out. A text with something other
// than blanks in it gives at least one word, which parseLine relies on.
std::vector<std::string> splitBlanks(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        // False just when trailing blanks used up the rest of the text.
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Problems are gathered instead of ending the work at the first, so one run can report many lines.
// For build a single entry is enough to write nothing, and for check to end with 1.
struct Problems {
    std::vector<std::string> list;
    void add(const std::string& where, const std::string& what) { list.push_back(where + ": " + what); }
};

// One source line into a primitive; false after problems.
bool parseLine(const std::string& line, const std::string& where, Prim* out, Problems* problems) {
    // The line must hold at least one word, because words[0] is read without a test. parseSource
    // sees to that by skipping blank lines.
    std::vector<std::string> words = splitBlanks(line);
    const Kind* kind = kindByWord(words[0]);
    if (!kind) {
        problems->add(where, "unknown kind '" + words[0] + "'");
        return false;
    }
    // Fields by lower-cased name. Each one that belongs to the kind is taken out further down, so
    // what is left over is unknown.
    std::map<std::string, std::string> given;
    for (size_t i = 1; i < words.size(); ++i) {
        // The first '=' divides the word, so a value may hold another. A word such as "name=" gets
        // through here with an empty value, which badValue refuses.
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            problems->add(where, "'" + words[i] + "' is not FIELD=value");
            return false;
        }
        const std::string name = lower(words[i].substr(0, eq));
        if (given.count(name)) {
            problems->add(where, "field " + name + " given twice");
            return false;
        }
        given[name] = words[i].substr(eq + 1);
    }
    Prim p;
    p.kind = kind;
    p.where = where;
    std::vector<Field> fields = kind->fields;
    if (!strcmp(kind->word, "screen")) {
        // The type has to be known before the fields are matched, since it decides which ones a
        // SCREEN line may have. With a missing or unknown type the list stays at name and type,
        // and a field such as window= is then reported as unknown.
        auto t = given.find("type");
        u32 type = 0;
        if (t != given.end() && mnu_ScreenEntryType(t->second.c_str(), &type))
            for (const Field& f : screenFields(type)) fields.push_back(f);
    }
    bool ok = true;
    std::vector<std::string> values(fields.size());
    std::vector<bool> present(fields.size(), false);
    for (size_t i = 0; i < fields.size(); ++i) {
        auto it = given.find(fields[i].name);
        if (it != given.end()) {
            values[i] = it->second;
            present[i] = true;
            given.erase(it);
        }
    }
    for (const auto& g : given) {
        problems->add(where, std::string("[") + kind->section + "] has no field " + g.first);
        ok = false;
    }
    // Defaults; absent optional fields stay off the line unless a later field is given.
    size_t last = 0;
    // Finds one past the last field to write. Required fields and those with a real default count
    // even when not given; a "-" field counts if it is given. A button with param1 but no sounds
    // and no param2 ends at 18: the three sounds before param1 become NULL and param2 stays off
    // the line.
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        // A missing required field counts too, so that the next loop reaches it and reports it.
        if (present[i] || !f.def || strcmp(f.def, "-")) last = i + 1;
    }
    for (size_t i = 0; i < last; ++i) {
        const Field& f = fields[i];
        if (present[i]) continue;
        if (!f.def) {
            problems->add(where, std::string("[") + kind->section + "] needs the field " + f.name);
            ok = false;
        } else if (!strcmp(f.def, "-")) {
            values[i] = f.fill;
        } else if (f.def[0] == '@') {
            // Looks at earlier fields only, whose values are settled by now, so a "@" default must
            // name a field before its own. A font with normal=White and highlight=Red gets normal2
            // White, highlight2 Red, and White for disabled and disabled2.
            for (size_t j = 0; j < i; ++j)
                if (!strcmp(fields[j].name, f.def + 1)) values[i] = values[j];
        } else {
            values[i] = f.def;
        }
    }
    values.resize(last);
    // Defaults and fillers are tested as well as given values. The loop does not run after a
    // missing or unknown field, as a missing one would be reported again for being empty, and it
    // stops at the first bad value.
    for (size_t i = 0; i < last && ok; ++i) {
        if (const char* why = badValue(fields[i], values[i])) {
            problems->add(where, std::string("[") + kind->section + "] field " + fields[i].name + " \"" + values[i] +
                                     "\" " + why);
            ok = false;
        }
    }
    if (ok && !strcmp(kind->word, "screen") && values.size() > 1) {
        u32 type = 0;
        // badValue has accepted this word, so the lookup succeeds and type is a number with a
        // meaning. The table's spelling replaces whatever spelling was accepted.
        mnu_ScreenEntryType(values[1].c_str(), &type);
        values[1] = kTypeWords[type];
    }
    p.values = std::move(values);
    *out = std::move(p);
    // The primitive is handed over even on failure, without being usable; the caller keeps it only
    // when this is true.
    return ok;
}

// Goes on after a bad line so that the others are examined too. On false, prims still holds the
// good lines, and build uses them to look for further problems before it gives up.
bool parseSource(const std::string& text, const std::string& name, std::vector<Prim>* prims, Problems* problems) {
    size_t pos = 0;
    int lineNo = 0;
    bool ok = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline ends at the end of the text, and the step past it then
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Without this the CR of a CR LF source would stick to the last value and be refused as a
        // control character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = name + ":" + std::to_string(lineNo);
        // Later steps pass the words on as C strings, which would end at the NUL and hide the rest
        // of the value.
        if (line.find('\0') != std::string::npos) {
            problems->add(where, "the line holds a NUL byte");
            ok = false;
            continue;
        }
        const std::string t = trim(line);
        // A comment has to be the first thing on its line. Words after a ';' further along are
        // taken for fields, and a ';' inside a value is refused.
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        Prim p;
        if (parseLine(t, where, &p, problems)) prims->push_back(std::move(p));
        else ok = false;
    }
    return ok;
}

// ---- Names and their references ------------------------------------------------------------

struct Names {
    std::map<std::string, std::set<std::string>> byKind;  // kind word -> lower-cased names
    // The index is part of the key, so one name may have several elements as long as their indexes
    // differ.
    std::set<std::pair<std::string, i32>> elements;       // lower-cased name, index
    // Borrowed: the set must live as long as this object is used for checks.
    const std::set<std::string>* strings = nullptr;       // null: the table is unknown
    // find is used because [] would add an empty list, which a const method cannot do. The kind
    // must be spelled as in the table, while the name may come in any case.
    bool has(const char* kind, const std::string& name) const {
        auto it = byKind.find(kind);
        return it != byKind.end() && it->second.count(lower(name));
    }
};

// The results are keys of Names::byKind and must match the words in kinds(); a changed word there
// makes each such reference fail here.
const char* kindOfRef(u8 ref) {
    switch (ref & ~kNullOk) {
    case rWnd: return "wnd";
    case rImage: return "image";
    case rRgb: return "rgb";
    case rFont: return "font";
    case rText: return "text";
    case rSprite: return "sprite";
    case rCursor: return "cursor";
    case rButton: return "button";
    default: return "";
    }
}

// The kinds whose lines share one list.
const char* listOf(const Kind* k) {
    // Escape and enter callbacks go in with the buttons. One of them with the name of a button
    // therefore counts as a duplicate, and a field that refers to a button can be satisfied by
    // one.
    if (!strcmp(k->word, "escapecb") || !strcmp(k->word, "entercb")) return "button";
    return k->word;
}

void collectNames(const std::vector<Prim>& prims, Names* names, Problems* problems, bool refuseDuplicates) {
    // Runs over all lines before any reference is checked, so a line may refer to a name that is
    // defined further down.
    for (const Prim& p : prims) {
        const char* w = p.kind->word;
        // SOUND and STRING_RESOURCE lines have no name, and several SCREEN lines share one because
        // each adds an entry to the same screen. A line read from a file can also have no values
        // at all.
        if (!strcmp(w, "sound") || !strcmp(w, "strings") || !strcmp(w, "screen") || p.values.empty()) continue;
        const std::string n = lower(p.values[0]);
        if (!strcmp(w, "element")) {
            // The index is the third value, after name and kind; a line cut short before it counts
            // as index 0.
            const i32 index = p.values.size() > 2 ? static_cast<i32>(strtol(p.values[2].c_str(), nullptr, 10)) : 0;
            if (!names->elements.insert({n, index}).second && refuseDuplicates)
                problems->add(p.where, "[ELEMENT] " + p.values[0] + " " + std::to_string(index) + " appears twice");
            names->byKind["element"].insert(n);
            continue;
        }
        if (equalNoCase(p.values[0], "NULL")) problems->add(p.where, std::string("[") + p.kind->section + "] is named NULL, which finds nothing");
        if (!names->byKind[listOf(p.kind)].insert(n).second)
            problems->add(p.where, std::string("[") + p.kind->section + "] " + p.values[0] +
                                       " appears twice: the game finds the first");
    }
}

// Without a table each name is accepted, so a table that was not found does not turn every string
// field into a problem.
bool stringKnown(const Names& names, const std::string& v) { return !names.strings || names.strings->count(lower(v)); }

void checkRef(const Prim& p, const Field& f, const std::string& v, const Names& names, const std::vector<Field>& fields,
              Problems* problems) {
    const u8 ref = f.ref & ~kNullOk;
    // Callback names are not defined in a menu file, so there is no list to search here.
    if (ref == rNone || ref == rCallback) return;
    if ((f.ref & kNullOk) && equalNoCase(v, "NULL")) return;
    const std::string head = std::string("[") + p.kind->section + "] " + (p.values.empty() ? "" : p.values[0]) + ": " +
                             f.name + " \"" + v + "\" ";
    if (ref == rString) {
        if (!stringKnown(names, v)) problems->add(p.where, head + "is not in the string table");
        return;
    }
    // What a label must name depends on the same button. With TEXT_ENTRY in its flags it is a
    // TEXT. Otherwise, with group 0 or none, an ELEMENT or a string will do. With any other group
    // only a string counts: under group=2, label=PLAY fails if PLAY is an ELEMENT but not in the
    // table.
    if (ref == rLabel) {
        const std::string& flags = valueOf(p, fields, "flags");
        const std::string& group = valueOf(p, fields, "group");
        if (flags.find("TEXT_ENTRY") != std::string::npos) {
            if (!names.has("text", v)) problems->add(p.where, head + "is not a TEXT");
        } else if (group.empty() || strtol(group.c_str(), nullptr, 10) == 0) {
            // While no table is known stringKnown is true, so nothing is reported for such labels.
            if (!names.has("element", v) && !stringKnown(names, v))
                problems->add(p.where, head + "is neither an ELEMENT nor in the string table");
        } else if (!stringKnown(names, v)) {
            problems->add(p.where, head + "is not in the string table");
        }
        return;
    }
    if (!names.has(kindOfRef(ref), v)) problems->add(p.where, head + "is not a " + refName(ref));
}

void checkRefs(const std::vector<Prim>& prims, const Names& names, Problems* problems) {
    for (const Prim& p : prims) {
        // Worked out for each primitive, because the fields of SCREEN lines differ with their
        // type.
        const std::vector<Field> fields = fieldsOf(p);
        for (size_t i = 0; i < fields.size() && i < p.values.size(); ++i) {
            // A SCROLL entry's callback counts as a callback, its kept name as free text.
            checkRef(p, fields[i], p.values[i], names, fields, problems);
        }
    }
}

// ---- Writing ----------------------------------------------------------------------------------

std::string formatFile(const std::vector<Prim>& prims) {
    std::string out;
    // The game reads the sections in this order; a name it resolves at once must come
    // from an earlier one.
    for (const Kind& k : kinds()) {
        bool any = false;
        for (const Prim& p : prims) {
            // Picks out the lines of one kind in the order they had in the source, so a source may
            // mix its kinds freely.
            if (p.kind != &k) continue;
            // The heading is held back until the first line of the kind turns up, so a kind that
            // is not used leaves no empty section.
            if (!any) {
                if (!out.empty()) out += "\r\n";
                out += std::string("[") + k.section + "]\r\n";
                any = true;
            }
            // The source line "wnd name=Main image=Back layer=1", with its defaults filled in,
            // comes out as "WND=Main,Back,0,0,1".
            out += k.key;
            out += "=";
            for (size_t i = 0; i < p.values.size(); ++i) {
                if (i) out += ",";
                out += p.values[i];
            }
            out += "\r\n";
        }
    }
    return out;
}

bool writeReplacing(const fs::path& path, const std::string& bytes) {
    // The bytes go to a second file in the same folder, which is renamed over the target once it
    // is complete. If writing fails, an earlier file of that name is still whole.
    fs::path tmp = path;
    tmp += ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may fail to reach the disk only here or at fclose, so both results count. The
    // call stands before "&& ok" on purpose: the other way round, an earlier failure would skip it
    // and leave the file open.
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(tmp, path, ec);
    if (!ok || ec) {
        // Clears away the temporary file, also when just the rename failed. The result of the
        // removal is not looked at, as the answer is false anyway.
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

bool writeCompiled(const fs::path& path, const std::string& text) {
    // Two of the sizes grow with the text: 1,000 bytes of it add 2,000 and 24,000 to the base of
    // 0x100000. This has to come before the configuration library is used.
    if (!tool_StartArenas(0x100000, static_cast<u32>(text.size()) * 2 + 0x100000,
                          static_cast<u32>(text.size()) * 24 + 0x100000))
        return false;
    CfgFile record;
    bool ok = cfg_LoadBuffer(text.data(), static_cast<u32>(text.size()), "menu", &record) != 0;
    fs::path tmp = path;
    tmp += ".tmp";
    // Not attempted when the text could not be loaded.
    ok = ok && cfg_WriteCompiled(tmp.c_str(), &record);
    // The record is released while the arenas are still up; mem_Shutdown has to come after it.
    cfg_Free(&record);
    mem_Shutdown();
    std::error_code ec;
    if (ok) fs::rename(tmp, path, ec);
    if (!ok || ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// The names of a compiled string table; false when it cannot be read.
bool readStringNames(const fs::path& path, std::set<std::string>* names) {
    std::string bytes;
    // An empty file counts as unreadable. The upper limit also keeps the later conversion of the
    // size to 32 bits exact.
    if (!tool_ReadHostFile(path, &bytes) || bytes.empty() || bytes.size() > 0x10000000) return false;
    std::vector<u8> block(bytes.begin(), bytes.end());
    TextResource* t = text_FixUp(block.data(), static_cast<u32>(block.size()));
    if (!t) return false;
    // Names are cut to 31 bytes, the most a field of a menu line can hold, so a longer name in the
    // table still matches. They are copied into the set, so nothing refers to the block once it is
    // gone.
    for (u32 i = 0; i < text_GetCount(t); ++i)
        if (const char* n = text_GetName(t, i)) names->insert(lower(std::string(n).substr(0, 31)));
    return true;
}

std::string stringsFile(const std::vector<Prim>& prims) {
    // Takes the first such line, in step with the message about a second one in build.
    for (const Prim& p : prims)
        if (!strcmp(p.kind->word, "strings") && !p.values.empty()) return p.values[0];
    return "";
}

int build(int argc, char** argv) {
    // Counts "menu" and "build" too, so the source is argv[2] and the output argv[3]. The result
    // is 2 for wrong usage, 1 for a failure and 0 when the file was written.
    if (argc < 4) {
        fputs("usage: gunship-data menu build SOURCE.txt OUT.mnu [--cbin] [--strings TABLE.bin]\n", stderr);
        return 2;
    }
    bool cbin = false;
    std::string tablePath;
    // --strings also uses up the argument after it. As the last word it has none and is reported
    // as an unknown option.
    for (int i = 4; i < argc; ++i) {
        if (!strcmp(argv[i], "--cbin")) cbin = true;
        else if (!strcmp(argv[i], "--strings") && i + 1 < argc) tablePath = argv[++i];
        else {
            fprintf(stderr, "gunship-data: menu build: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    const fs::path source = argv[2], out = argv[3];
    std::string text;
    if (!tool_ReadHostFile(source, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", source.c_str());
        return 1;
    }
    std::vector<Prim> prims;
    Problems problems;
    bool ok = parseSource(text, source.string(), &prims, &problems);
    std::map<std::string, int> singles;
    // Reports at the moment the count reaches two, so a third line of the same kind adds no
    // further message.
    for (const Prim& p : prims)
        if (p.kind->single && ++singles[p.kind->word] == 2)
            problems.add(p.where, std::string("a second ") + p.kind->word + " line: the game reads the first");
    Names names;
    collectNames(prims, &names, &problems, true);
    std::set<std::string> strings;
    const std::string table = stringsFile(prims);
    bool haveTable = false;
    // A table named on the command line must be readable, otherwise the build fails. One that is
    // only named in the source may be missing; that gives a warning, and string names go
    // unchecked.
    if (!tablePath.empty()) {
        haveTable = readStringNames(tablePath, &strings);
        if (!haveTable) problems.add(tablePath, "cannot read the string table");
    } else if (!table.empty()) {
        // The output's folder is tried before the source's, and the first table that can be read
        // wins. A bare file name has an empty parent path, which stands for the current folder.
        for (const fs::path& dir : {out.parent_path(), source.parent_path()}) {
            if (!haveTable) haveTable = readStringNames((dir.empty() ? fs::path(".") : dir) / table, &strings);
        }
        if (!haveTable)
            fprintf(stderr, "gunship-data: %s: the string table %s was not found; string names are not checked\n",
                    source.c_str(), table.c_str());
    }
    // Left null without a table, which is how stringKnown tells "unknown" from "empty".
    if (haveTable) names.strings = &strings;
    checkRefs(prims, names, &problems);
    // The last gate before writing: after any problem the output is left untouched.
    if (!problems.list.empty() || !ok) {
        for (const std::string& s : problems.list) fprintf(stderr, "gunship-data: %s\n", s.c_str());
        return 1;
    }
    const std::string file = formatFile(prims);
    if (!(cbin ? writeCompiled(out, file) : writeReplacing(out, file))) {
        fprintf(stderr, "gunship-data: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// ---- Reading a menu file --------------------------------------------------------------------------

// A value as the library reads it for the field.
std::string readValue(const CfgData& d, const Field* f) {
    char b[64];
    // A value past the last known field comes with a null f and is formatted by its stored kind.
    const bool number = f && (f->type == kInt || f->type == kNumber);
    if (number) {
        if (f->type == kInt) {
            // A floating value loses its fraction, so 3.7 becomes 3. One that is not finite or is
            // near the edge of 32 bits becomes INT32_MIN, because converting it directly would be
            // undefined in C++. A string leaves the 0.
            i32 v = 0;
            if (d.kind == CFG_INTEGER) v = d.value.i;
            else if (d.kind == CFG_FLOAT) v = std::isfinite(d.value.f) && std::fabs(d.value.f) < 2.1e9f ? static_cast<i32>(d.value.f) : INT32_MIN;
            snprintf(b, sizeof b, "%d", v);
        } else if (d.kind == CFG_INTEGER) {
            snprintf(b, sizeof b, "%d", d.value.i);
        } else if (d.kind == CFG_FLOAT) {
            // Nine significant digits are enough to get the same float back. Very small or large
            // values come out with an exponent, which classify calls a string and badValue would
            // refuse, so they are printed again in plain form: 0.00001 first gives 9.99999975e-06
            // and then 0.000010.
            snprintf(b, sizeof b, "%.9g", static_cast<double>(d.value.f));
            if (classify(b) == kIsString) snprintf(b, sizeof b, "%f", static_cast<double>(d.value.f));
        } else {
            snprintf(b, sizeof b, "0");
        }
        return b;
    }
    // A name or text that the library stored as a number is shown in the form it would hand out,
    // as in asRead.
    switch (d.kind) {
    case CFG_INTEGER: snprintf(b, sizeof b, "%d", d.value.i); return b;
    case CFG_FLOAT: snprintf(b, sizeof b, "%f", static_cast<double>(d.value.f)); return b;
    default: return d.value.s ? d.value.s : "";
    }
}

// Frees the record on each way out of readMenu. That happens before the callers run mem_Shutdown,
// an order that has to be kept.
struct MenuFile {
    CfgFile record{};
    bool loaded = false;
    ~MenuFile() {
        if (loaded) cfg_Free(&record);
    }
};

bool readMenu(const char* path, std::vector<Prim>* prims, Problems* problems) {
    // Both callers have started the arenas by now. A missing file and an empty one share this
    // message; a file that has content but does not load gets the next one.
    const i32 size = file_FileSize(path);
    if (size <= 0) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path);
        return false;
    }
    MenuFile m;
    if (!cfg_Load(path, &m.record)) {
        fprintf(stderr, "gunship-data: %s: empty, unreadable or malformed menu file\n", path);
        return false;
    }
    // Set after the load succeeded, so the destructor does not free a record that was not filled.
    m.loaded = true;
    // Goes by the table and not by the file, so dump prints the kinds in the same order whatever
    // order the sections have.
    for (const Kind& k : kinds()) {
        if (!cfg_FindSectionIn(k.section, &m.record)) continue;
        u32 ordinal = 0;
        // Turns one line of the section into a Prim. The count starts again for each section and
        // serves as the position when there is no line number to show.
        auto take = [&](CfgElement* e) {
            ++ordinal;
            Prim p;
            p.kind = &k;
            // A compiled file is located by section and position, a text file by its line; the
            // stored line number is raised by one for display.
            p.where = m.record.compiled ? std::string(path) + " [" + k.section + "] #" + std::to_string(ordinal)
                                        : std::string(path) + ":" + std::to_string(e->line + 1);
            std::vector<Field> fields = k.fields;
            for (u32 i = 0; i < e->valueCount && e->values; ++i) {
                // By the third value the type is already in values[1], so the fields it brings can
                // be added just in time for the remaining values to be read with their proper
                // types.
                if (!strcmp(k.word, "screen") && i == 2) {
                    u32 type = 0;
                    if (mnu_ScreenEntryType(p.values[1].c_str(), &type))
                        for (const Field& f : screenFields(type)) fields.push_back(f);
                }
                p.values.push_back(readValue(e->values[i], i < fields.size() ? &fields[i] : nullptr));
            }
            if (p.values.size() > fields.size()) {
                problems->add(p.where, std::string("[") + k.section + "] has values past its last field; the game ignores them");
                // Keeps the values from outnumbering the fields, so the functions that walk both
                // lists have a field for each value.
                p.values.resize(fields.size());
            }
            // Only reported: the short line stays in the list, so dump still shows it.
            if (k.required && p.values.size() < k.required)
                problems->add(p.where, std::string("[") + k.section + "] " + (p.values.empty() ? "" : p.values[0]) +
                                           " is missing fields: the game skips it");
            prims->push_back(std::move(p));
        };
        if (k.single) {
            // The game reads the section's first line only.
            CfgLabel* l = m.record.current;
            // For sounds the very first line of the section counts, and only if its key is SOUND;
            // no search for a later one is made.
            if (!strcmp(k.word, "sound")) {
                if (l->keys[0].name && util_EqualNoCase(l->keys[0].name, k.key)) take(&l->keys[0]);
            } else if (cfg_FindValueIn(k.key, nullptr, 0, nullptr, CFG_INTEGER, 1, &m.record)) {
                // The search is used for its position alone. The line it found is taken from the
                // section's cursor, and for the other kinds the call is repeated until it finds no
                // more.
                take(m.record.current->cursor);
            }
            continue;
        }
        while (cfg_FindValueIn(k.key, nullptr, 0, nullptr, CFG_INTEGER, 1, &m.record)) take(m.record.current->cursor);
    }
    return true;
}

bool isDefault(const Field& f, const std::string& v, const Prim& p, const std::vector<Field>& fields) {
    // Required fields and those marked "-" have no default to compare with, so their values are
    // printed whatever they are.
    if (!f.def || !strcmp(f.def, "-")) return false;
    std::string d = f.def;
    // "@normal" stands for the value that normal has on this same line.
    if (d[0] == '@') d = valueOf(p, fields, f.def + 1);
    // Numbers are compared by value, so a scale read back as "1" equals the default "1.0" and is
    // left out. Other values must match to the letter.
    if (f.type == kNumber) return strtod(v.c_str(), nullptr) == strtod(d.c_str(), nullptr);
    return v == d;
}

// The reverse of parseLine: it puts the names back and drops the values that parseLine would fill
// in by itself, which keeps dumped lines short and still complete for build.
std::string formatSource(const Prim& p) {
    const std::vector<Field> fields = fieldsOf(p);
    std::string line = p.kind->word;
    for (size_t i = 0; i < p.values.size(); ++i) {
        const Field* f = i < fields.size() ? &fields[i] : nullptr;
        if (f && isDefault(*f, p.values[i], p, fields)) continue;
        line += " ";
        line += f ? f->name : "extra";
        line += "=" + p.values[i];
    }
    return line;
}

int dump(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: gunship-data menu dump FILE.mnu\n", stderr);
        return 2;
    }
    // Has to succeed before readMenu, which loads the file through the configuration library.
    if (!tool_StartArenas(0x100000, 0x1000000, 0x4000000)) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return 1;
    }
    std::vector<Prim> prims;
    Problems problems;
    const bool ok = readMenu(argv[2], &prims, &problems);
    if (ok) {
        // The first line is a comment to parseSource, so the output can go straight back into
        // build, which takes CR LF line ends.
        printf("; %s\r\n", argv[2]);
        for (const Prim& p : prims) printf("%s\r\n", formatSource(p).c_str());
    }
    mem_Shutdown();
    return ok ? 0 : 1;
}

// ---- Checking through the library ---------------------------------------------------------------

std::vector<std::string> g_messages;
// The hook receives a text and nothing else, so the messages have to go to a list outside of any
// function. Each text is copied into a string there.
void collectMessage(const char* text) { g_messages.push_back(text); }

// The graphics layer is not up: fonts keep their glyph records without page textures.
GTexture* noTexture(const char*, const u32*, u32, u32, u32, u32) { return nullptr; }
GMaterial* noMaterial(GTexture*, u32) { return nullptr; }
// Reports success with all capabilities at zero, so the library gets a defined answer without a
// device.
int noCaps(GhwCaps* caps) {
    *caps = GhwCaps{};
    return GHW_OK;
}

// Blanks around a name are removed and empty entries dropped: "a, ,b" gives a and b.
std::vector<std::string> splitCommas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        std::string w = trim(s.substr(start, end - start));
        if (!w.empty()) out.push_back(w);
        start = end + 1;
    }
    return out;
}

int check(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && !strcmp(argv[3], "--actions"))) {
        fputs("usage: gunship-data menu check FILE.mnu [--actions NAME,NAME,...]\n", stderr);
        return 2;
    }
    const char* path = argv[2];
    // True even if the list is empty, in which case each callback in the menu is reported as not
    // listed.
    const bool haveActions = argc == 5;
    std::set<std::string> actions;
    if (haveActions)
        for (const std::string& a : splitCommas(argv[4])) actions.insert(lower(a));
    if (!tool_StartArenas(0x2000000, 0x1000000, 0x4000000)) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return 1;
    }
    std::vector<Prim> prims;
    Problems problems;
    if (!readMenu(path, &prims, &problems)) {
        mem_Shutdown();
        return 1;
    }
    Names names;
    // This first round works from the file alone. No string table is known yet, so string names
    // pass until the library has loaded one.
    collectNames(prims, &names, &problems, true);
    checkRefs(prims, names, &problems);

    Ghw.CreateTextureFromPixels = noTexture;
    Ghw.CreateMaterial = noMaterial;
    Ghw.GetCaps = noCaps;
    g_messages.clear();
    // Set before the load so that its messages are caught, and taken away again before the
    // function returns.
    mnu_SetMessageHook(collectMessage);
    const int loaded = mnu_Load(path);
    // The strings the library took from its table resolve the string names.
    std::set<std::string> strings;
    for (MnuListNode* n = mnu_Strings.first; n; n = n->next) strings.insert(lower(n->name));
    // With a table loaded the references are checked a second time. That round finds the same
    // faults as the first plus the string ones, so only texts that are not in the list yet are
    // added.
    if (mnu_State.strings) {
        names.strings = &strings;
        Problems again;
        checkRefs(prims, names, &again);
        for (const std::string& s : again.list)
            if (std::find(problems.list.begin(), problems.list.end(), s) == problems.list.end()) problems.list.push_back(s);
    }

    printf("%s: %u windows, %u colours, %u fonts, %u strings, %u texts, %u images, %u sprites, %u cursors, "
           "%u buttons, %u screen entries, %u elements\n",
           path, mnu_ListCount(&mnu_Windows), mnu_ListCount(&mnu_Colors), mnu_ListCount(&mnu_Fonts),
           mnu_ListCount(&mnu_Strings), mnu_ListCount(&mnu_Texts), mnu_ListCount(&mnu_Images),
           mnu_ListCount(&mnu_Sprites), mnu_ListCount(&mnu_Cursors), mnu_ListCount(&mnu_Buttons),
           mnu_ListCount(&mnu_Screens), mnu_ListCount(&mnu_Elements));
    printf("screens:\n");
    // The map gathers all entries of a screen under one lower-cased name, but it sorts its keys;
    // this list keeps the order in which the screens first appear.
    std::vector<std::string> order;
    std::map<std::string, std::string> entries;
    for (MnuListNode* n = mnu_Screens.first; n; n = n->next) {
        const MnuScreenEntry* e = static_cast<const MnuScreenEntry*>(n->record);
        const std::string key = lower(e->screen);
        if (!entries.count(key)) order.push_back(key);
        std::string& s = entries[key];
        // Empty only for a screen's first entry, whose spelling is the one shown. Two entries may
        // give "  Main: WINDOW Main; MUSICVAR 3;".
        if (s.empty()) s = std::string("  ") + e->screen + ":";
        s += std::string(" ") + (e->type < 9 ? kTypeWords[e->type] : "?");
        // These two types carry a number as their argument; for the others the target is shown, if
        // there is one.
        if (e->type == MNU_ENTRY_MUSICVAR || e->type == MNU_ENTRY_INITGROUP) s += " " + std::to_string(e->number);
        else if (e->target[0]) s += std::string(" ") + e->target;
        s += ";";
    }
    for (const std::string& k : order) printf("%s\n", entries[k].c_str());

    std::vector<std::string> unlisted;
    if (haveActions) {
        // Goes through the fields by their reference type, so the callbacks of buttons, keys and
        // screen entries are covered without naming each field.
        for (const Prim& p : prims) {
            const std::vector<Field> fields = fieldsOf(p);
            for (size_t i = 0; i < fields.size() && i < p.values.size(); ++i) {
                if ((fields[i].ref & ~kNullOk) != rCallback || equalNoCase(p.values[i], "NULL")) continue;
                if (!actions.count(lower(p.values[i])))
                    unlisted.push_back(p.where + ": [" + p.kind->section + "] " + p.values[0] + ": " + fields[i].name +
                                       " \"" + p.values[i] + "\"");
            }
        }
    }
    printf("problems:%s\n", problems.list.empty() ? " none" : "");
    for (const std::string& s : problems.list) printf("  %s\n", s.c_str());
    printf("messages:\n");
    bool errors = !loaded;
    for (const std::string& m : g_messages) {
        printf("  %s\n", m.c_str());
        // Looks for the word at the very start of the message. Other messages are printed but do
        // not change the result.
        errors = errors || m.rfind("ERROR", 0) == 0;
    }
    if (haveActions) {
        printf("callbacks not in the list:%s\n", unlisted.empty() ? " none" : "");
        for (const std::string& s : unlisted) printf("  %s\n", s.c_str());
    }
    // Torn down in reverse: the menu first, while its memory and the hook still exist, and the
    // arenas last.
    mnu_Destroy();
    mnu_SetMessageHook(nullptr);
    mem_Shutdown();
    // Succeeds when the library loaded the menu without an error, no problem was found and no
    // callback is missing from the list. Without --actions that last list is empty and does not
    // count.
    return problems.list.empty() && unlisted.empty() && !errors ? 0 : 1;
}

// Made from the same tables the parser uses, so the help follows any change to them. The cursor
// kind gives "  cursor: name sprite hotspot=0"; a required field shows no '='.
std::string fieldTable() {
    std::string t;
    for (const Kind& k : kinds()) {
        t += std::string("  ") + k.word + ":";
        for (const Field& f : k.fields) {
            t += std::string(" ") + f.name;
            if (f.def) t += std::string("=") + f.def;
        }
        t += "\n";
        if (!strcmp(k.word, "screen")) {
            for (u32 type = 0; type < 9; ++type) {
                // Skips the number that has no word, as no source line could name it.
                if (!kTypeWords[type][0]) continue;
                t += std::string("    type=") + kTypeWords[type] + ":";
                for (const Field& f : screenFields(type)) {
                    t += std::string(" ") + f.name;
                    if (f.def) t += std::string("=") + f.def;
                }
                t += "\n";
            }
        }
    }
    return t;
}

}  // namespace

int tool_Menu(int argc, char** argv) {
    // The arguments are passed on whole, so in each of the three functions argv[1] is the verb and
    // the files start at argv[2].
    if (argc >= 2 && !strcmp(argv[1], "build")) return build(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "dump")) return dump(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "check")) return check(argc, argv);
    fprintf(stderr, kUsage, fieldTable().c_str());
    // An unknown verb prints the same text as help; only the exit status tells them apart.
    return argc >= 2 && !strcmp(argv[1], "help") ? 0 : 2;
}

int tool_BuildMenus(const fs::path& src, const fs::path& out) {
    const fs::path dir = src / "menu";
    std::error_code ec;
    // A content folder without menus is no failure: nothing is made and the result is 0.
    if (!fs::is_directory(dir, ec)) return 0;
    std::vector<fs::path> sources;
    // Does not go into subfolders, so the picture sources in img/ are not mistaken for menus.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") sources.push_back(e.path());
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // The order in which a folder lists its files is not specified; sorting makes each build go
    // through them in the same order.
    std::sort(sources.begin(), sources.end());
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    // The menus' pictures first, drawn from content/menu/img/ (the commands of `img draw`).
    std::vector<fs::path> pictures;
    if (fs::is_directory(dir / "img", ec))
        for (const fs::directory_entry& e : fs::directory_iterator(dir / "img", ec))
            if (e.is_regular_file() && e.path().extension() == ".txt") pictures.push_back(e.path());
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", (dir / "img").c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(pictures.begin(), pictures.end());
    // A source back.txt becomes back.tga in the stage. The first picture that fails ends the whole
    // step before any menu is built.
    for (const fs::path& p : pictures)
        if (!tool_DrawImageFile(p, stage / (p.stem().string() + ".tga"))) return 1;
    for (const fs::path& p : sources) {
        // The string tables are already in the stage, beside the menu.
        std::string source = p.string();
        // main.txt becomes main.mnu in the stage, and because build looks beside its output first,
        // it finds the string table there.
        std::string menu = (stage / p.stem()).string() + ".mnu";
        // The arguments are plain writable arrays, since argv takes char pointers and a string
        // literal is const. The two paths are held by strings that outlive the call.
        char name[] = "menu", verb[] = "build";
        char* argv[] = {name, verb, source.data(), menu.data(), nullptr};
        // Goes through the same entry as the command line, so a menu with any problem stops the
        // content build too.
        if (tool_Menu(4, argv) != 0) return 1;
    }
    return 0;
}
