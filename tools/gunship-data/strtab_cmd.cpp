// `strtab`: compiles string tables from a readable source and dumps them back, with
// the game's own table writer and loader.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/text.h"
#include "core/util.h"
#include "tools/gunship-data/tool.h"

namespace {

// Turns a text source into a binary string table, and prints such a table back in the same
// notation. Compiling gathers groups and strings in memory line by line and calls the table writer
// only once no line has failed, so a bad source leaves the output untouched. Dumping loads a table
// into the game's memory arenas and walks it group by group. The quoting rules exist twice, once
// for reading and once for writing, so a change to one side needs its counterpart on the other.
// The commands return exit codes: 0 for success, 1 for failure, 2 for wrong usage.
const char kUsage[] =
    "usage: gunship-data strtab compile SOURCE OUT.bin\n"
    "       gunship-data strtab dump FILE.bin\n"
    "\n"
    "The source is a text file (CR LF or LF line ends):\n"
    "  ; a comment: a line whose first non-blank character is ';'\n"
    "  [Group Name]        starts a group; the name is the text between '[' and the\n"
    "                      last ']', blanks around it dropped (groups may be empty)\n"
    "  NAME = text         a string of the current group; NAME is the text before the\n"
    "                      first '=', the text all after it, blanks around both dropped\n"
    "  NAME = \"  text \"    outer double quotes keep the blanks inside them\n"
    "  \"NAME\" = text      a name in double quotes, with the escapes of texts, may hold\n"
    "                      any character (\"=\", \";\", \"[\" and \"]\" included)\n"
    "Escapes in texts: \\n \\r \\t \\\\ \\\" and \\xHH (two hex digits). Blank lines are\n"
    "skipped. A name may appear in several groups but only once in each; a group name\n"
    "only once. Strings are numbered in source order. `dump` prints this form.\n";

// Both parts are stored decoded, with quotes and escapes already resolved. They own the bytes that
// the table writer later reads through plain pointers.
struct SourceString {
    std::string name, text;
};
struct SourceGroup {
    std::string name;
    std::vector<SourceString> strings;
};

// Only spaces and tabs count as blanks. The test for npos comes before the subtraction, so an
// empty or all-blank string gives an empty result.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Sizes are compared first, which also keeps std::equal from reading past the end of b. Only ASCII
// letters are folded.
bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return util_LowerAscii(static_cast<unsigned char>(x)) == util_LowerAscii(static_cast<unsigned char>(y));
           });
}

// Returns -1 for anything that is not a hex digit, so callers can test for a bad digit with a sign
// check.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a string line after '='; false with a reason on a bad escape.
bool parseText(const std::string& raw, std::string* out, const char** why) {
    std::string s = trim(raw);
    // The quotes go after the trim, so blanks inside them survive. The size test keeps a lone
    // quote from counting as both the opening and the closing one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out->push_back(s[i]);
            continue;
        }
        // Steps onto the character after the backslash; running out of text here means the
        // backslash was the last character.
        if (++i >= s.size()) {
            *why = "a '\\' ends the text";
            return false;
        }
        switch (s[i]) {
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'x': {
            // Each digit has its own bounds test, so an escape cut off by the end of the text
            // gives -1 instead of reading beyond it. For \x41, hi is 4 and lo is 1, which makes
            // 65, the letter A.
            int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
            // A NUL is refused because the strings go to the writer as C strings, where it would
            // cut the text short.
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
                *why = "\\x needs two hex digits and cannot make a NUL";
                return false;
            }
            out->push_back(static_cast<char>(hi * 16 + lo));
            // Skips exactly the two digits, so a hex digit right after the escape is ordinary
            // text: \x41B gives "AB".
            i += 2;
            break;
        }
        default: *why = "unknown escape"; return false;
        }
    }
    return true;
}

int compileSource(const char* sourcePath, const char* outPath) {
    std::string src;
    if (!tool_ReadHostFile(sourcePath, &src)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", sourcePath);
        return 1;
    }
    std::vector<SourceGroup> groups;
    size_t pos = 0;
    int lineNo = 0;
    // Returns 1 so that a caller can report and leave in one statement. It captures lineNo by
    // reference and therefore reports the line being read, counted from 1.
    auto fail = [&](const char* why) {
        fprintf(stderr, "gunship-data: %s(%d): %s\n", sourcePath, lineNo, why);
        return 1;
    };
    while (pos < src.size()) {
        size_t end = src.find('\n', pos);
        // A last line without a line end runs to the end of the source; pos then lands one past
        // the size and the loop stops.
        if (end == std::string::npos) end = src.size();
        std::string line = src.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) return fail("the line holds a NUL byte");
        std::string t = trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            size_t close = t.rfind(']');
            // The last ']' must also be the last character, so "[a]b]" names the group "a]b" while
            // "[a] b" is an error.
            if (close == std::string::npos || close != t.size() - 1) return fail("a group line is [name]");
            std::string name = trim(t.substr(1, close - 1));
            if (name.empty()) return fail("a group needs a name");
            // Names that differ only in ASCII case count as duplicates, here and for the strings
            // of a group.
            for (const SourceGroup& g : groups)
                if (equalNoCase(g.name, name)) return fail("the group appears twice");
            groups.push_back(SourceGroup{name, {}});
            continue;
        }
        SourceString s;
        const char* why = nullptr;
        size_t eq;
        if (t[0] == '"') {
            // A quoted name: its escapes as in texts, so that ";", "=", "[" and "]" can be names.
            size_t lead = line.find('"'), close = lead + 1;
            while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
            // The scan steps over a backslash and the character after it together, so \" does not
            // close the name. Such a step can pass the end of the line, hence >= and not ==.
            if (close >= line.size()) return fail("a quoted name needs its closing '\"'");
            eq = line.find_first_not_of(" \t", close + 1);
            if (eq == std::string::npos || line[eq] != '=') return fail("a quoted name is followed by '='");
            if (groups.empty()) return fail("a string before the first [group]");
            // The slice includes both quotes, so parseText strips them and keeps blanks inside the
            // name.
            if (!parseText(line.substr(lead, close - lead + 1), &s.name, &why)) return fail(why);
        } else {
            eq = line.find('=');
            if (eq == std::string::npos) return fail("expected [group], NAME = text or a ';' comment");
            if (groups.empty()) return fail("a string before the first [group]");
            // A bare name is taken literally: backslashes in it are not escapes, which escapeName
            // relies on when it prints such names unquoted.
            s.name = trim(line.substr(0, eq));
        }
        if (s.name.empty()) return fail("a string needs a name");
        if (!parseText(line.substr(eq + 1), &s.text, &why)) return fail(why);
        for (const SourceString& o : groups.back().strings)
            if (equalNoCase(o.name, s.name)) return fail("the name appears twice in its group");
        groups.back().strings.push_back(std::move(s));
    }

    // Sized up front so the inner vectors stay put. Each is filled before its data() is taken, and
    // groups must not change until the writer returns, since the entries point into its strings.
    std::vector<std::vector<TextSourceString>> strings(groups.size());
    std::vector<TextSourceGroup> tg;
    for (size_t i = 0; i < groups.size(); ++i) {
        for (const SourceString& s : groups[i].strings) strings[i].push_back({s.name.c_str(), s.text.c_str()});
        tg.push_back({groups[i].name.c_str(), strings[i].data(), static_cast<u32>(strings[i].size())});
    }
    const char* why = "";
    if (text_WriteResource(outPath, tg.data(), static_cast<u32>(tg.size()), &why) != 0) {
        fprintf(stderr, "gunship-data: %s: %s\n", outPath, why);
        return 1;
    }
    return 0;
}

std::string escape(const char* text) {
    std::string out;
    size_t len = strlen(text);
    // Quotes are needed where reading back would trim a blank or strip a leading quote. Testing
    // len first keeps text[len - 1] valid for an empty text.
    bool quote = len && (text[0] == ' ' || text[0] == '\t' || text[len - 1] == ' ' || text[len - 1] == '\t' ||
                         text[0] == '"');
    if (quote) out.push_back('"');
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        // An inner quote needs its backslash only inside outer quotes; in a bare text it reads
        // back as itself.
        case '"': out += quote ? "\\\"" : "\""; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    if (quote) out.push_back('"');
    return out;
}

// A name as the source gives it: in quotes, with escapes, when it would not read back bare.
std::string escapeName(const char* name) {
    std::string bare = name;
    // These tests mirror the line loop: a name is left bare only if it would not start a comment,
    // group or quoted name, lose blanks to trimming, or be split at an early '='.
    bool plain = !bare.empty() && bare == trim(bare) && bare[0] != ';' && bare[0] != '[' && bare[0] != '"' &&
                 bare.find('=') == std::string::npos;
    for (unsigned char c : bare) plain = plain && c >= 0x20 && c != 0x7F;
    if (plain) return bare;
    std::string out = "\"";
    for (unsigned char c : bare) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

int dumpTable(const char* path) {
    std::string bytes;
    if (!tool_ReadHostFile(path, &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path);
        return 1;
    }
    // The arena is sized from the file plus 1 MiB of headroom, and the sum is capped to stay
    // within a positive 32-bit int. The bytes read here serve only for that size; the loader opens
    // the path itself.
    if (!tool_StartArenas(static_cast<u32>(std::min<size_t>(bytes.size() + 0x100000, 0x7FFFFFFF)), 0x100000,
                          0x100000)) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return 1;
    }
    TextResource* t = text_LoadResourceNoGroup(path);
    if (!t) {
        fprintf(stderr, "gunship-data: %s: missing, unreadable or not a string table\n", path);
        mem_Shutdown();
        return 1;
    }
    u32 groups = text_GetGroupCount(t);
    printf("; %u strings in %u groups\n", text_GetCount(t), groups);
    for (u32 g = 0; g < groups; ++g) {
        TextGroup* pair = text_GetGroup(t, g);
        // Strings are numbered across the whole table, so position j within a group is index first
        // + j.
        u32 first = text_GetGroupFirst(t, pair);
        printf("\n[%s]\n", text_GetGroupName(t, g));
        for (u32 j = 0; j < pair->count; ++j)
            printf("%s = %s\n", escapeName(text_GetName(t, first + j)).c_str(),
                   escape(text_GetText(text_GetEntry(t, first + j))).c_str());
    }
    // The table lives in the arenas, so it is released before they are shut down.
    mem_FreeMem(t);
    mem_Shutdown();
    return 0;
}

}  // namespace

int tool_Strtab(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "compile")) return compileSource(argv[2], argv[3]);
    if (argc == 3 && !strcmp(argv[1], "dump")) return dumpTable(argv[2]);
    bool help = argc == 2 && (!strcmp(argv[1], "help") || !strcmp(argv[1], "--help"));
    // Requested help goes to stdout with code 0; any other unmatched command line gets the same
    // text on stderr with code 2.
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}
