// `scr pack|dump|run`: music script files assembled from a readable text, shown as that
// text again, and run as the music player runs them.
//
// Source lines (';' starts a comment):
//   import NAME                    a built-in the scripts call (callimp), in import order
//   script NAME                    begins a script; its settings, then its code:
//     locals BYTES | globals BYTES | output OFFSET (where `out` stores, in the globals)
//     initial STATE | state NAME LABEL|- (the state table, in order) | event LABEL
//     head WORD WORD | field68 WORD (words the machine does not read)
//     const NAME bytes B... | const NAME words W... | const NAME text "..."
//     listing FILE (debug information: the source listing's name)
//     watch NAME OFFSET int|vec|hex|KIND
//   LABEL:                         a code position
//   line N                         the listing line (from 0) of the code that follows;
//                                  without it a listed script maps each instruction to
//                                  its own line of this text
//   instructions: nop, op CODE, byte B..., pushb N, push N, ldl/ldg OFF, lal/lag OFF [B],
//     pushc CONST, stl/stg OFF, cpl/cpg OFF N, ctx, clear, add, sub, mul, div, mod, land,
//     lor, and, or, xor, neg, not, shl, shr, lnot, eq, ne, ge, le, gt, lt, incl/decl/incg/
//     decg OFF, jmp/jz/jnz LABEL, native N, call LABEL, out N, ret, yield, goto STATE,
//     play N (16-bit), playb N, restart, callimp IMPORT,
//     switch WIDTH [B] / case INSTRUCTION | case - / endswitch
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/dsound.h"
#include "audio/mixer.h"
#include "audio/music.h"
#include "audio/script.h"
#include "audio/scriptdbg.h"
#include "core/file.h"
#include "core/mem.h"
#include "tools/gunship-data/audio_text.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;
using namespace audiotext;

namespace {

// Assembles music script files from text, disassembles them and runs them. kOps links an
// instruction's name, opcode and operand kind, and serves both encode and disassembleOne.
// parseSource collects settings, labels and instruction sizes; assemble turns the sizes into
// positions first, so that encode can resolve a label that comes later in the text. dumpFile has
// the game's loader check the image, walks the code to find jump targets, then walks it again to
// print. scrRun steps either the script alone or the full music player with its mixer, and both
// ways work on the game's global Music and Music_Script state.
enum Operand { NONE, U8, U32, U16, OFF, OFF2, OFFN, LABEL_CODE, LABEL_RECORD, CONST, STATE, IMPORT, RAW };

// The operand kind fixes how many bytes follow the opcode and how they are read from the text and
// shown again.
struct Op {
    const char* name;
    u8 code;
    Operand operand;
};

// Opcode 53, the switch, is missing on purpose: its length varies, so assemble and dumpFile handle
// it themselves. An entry added here is known to packing and dumping at once, but dumpFile also
// tests the jump and call opcodes (48, 49, 50, 52) by number, so a new kind of jump needs a change
// there too.
const Op kOps[] = {
    {"nop", 0, NONE},     {"pushb", 1, U8},     {"push", 2, U32},    {"ldl", 3, OFF},    {"ldg", 4, OFF},
    {"lal", 5, OFF2},     {"lag", 6, OFF2},     {"pushc", 7, CONST}, {"stl", 8, OFF},    {"stg", 9, OFF},
    {"cpl", 10, OFFN},    {"cpg", 11, OFFN},    {"ctx", 12, NONE},   {"clear", 15, NONE}, {"add", 16, NONE},
    {"sub", 17, NONE},    {"mul", 18, NONE},    {"div", 19, NONE},   {"mod", 20, NONE},  {"land", 21, NONE},
    {"lor", 22, NONE},    {"and", 23, NONE},    {"or", 24, NONE},    {"xor", 25, NONE},  {"neg", 26, NONE},
    {"not", 27, NONE},    {"shl", 28, NONE},    {"shr", 29, NONE},   {"lnot", 30, NONE}, {"eq", 32, NONE},
    {"ne", 33, NONE},     {"ge", 34, NONE},     {"le", 35, NONE},    {"gt", 36, NONE},   {"lt", 37, NONE},
    {"incl", 40, OFF},    {"decl", 41, OFF},    {"incg", 42, OFF},   {"decg", 43, OFF},  {"jmp", 48, LABEL_CODE},
    {"jz", 49, LABEL_CODE}, {"jnz", 50, LABEL_CODE}, {"native", 51, U8}, {"call", 52, LABEL_RECORD},
    {"out", 56, U8},      {"ret", 57, NONE},    {"yield", 58, NONE}, {"goto", 59, STATE}, {"play", 61, U16},
    {"playb", 62, U8},    {"restart", 63, NONE}, {"callimp", 64, IMPORT},
};

const Op* opByName(const std::string& n) {
    for (const Op& o : kOps)
        if (n == o.name) return &o;
    return nullptr;
}

const Op* opByCode(u8 c) {
    for (const Op& o : kOps)
        if (c == o.code) return &o;
    return nullptr;
}

// Bytes after the opcode. `push` is 1 + 4 = 5 bytes in all, `cpl` 1 + 2 = 3, `ret` just 1. The
// sizes must match what encode writes, because the positions of labels are summed from them.
u32 operandSize(Operand o) {
    switch (o) {
    case U8: case OFF: case CONST: case STATE: case IMPORT: return 1;
    case U16: case OFF2: case OFFN: return 2;
    case U32: case LABEL_CODE: case LABEL_RECORD: return 4;
    default: return 0;
    }
}

// One instruction of the source.
struct Ins {
    u32 line;       // of the text
    u32 mapLine;    // listing line for the debug map
    std::vector<std::string> words;
    // Filled in by assemble; the parser knows just the sizes.
    u32 at = 0;     // offset from the code start
    u32 size = 0;
    // A switch: its width, unread byte and cases (an empty case has no words).
    bool isSwitch = false;
    u32 width = 0, unused = 0;
    std::vector<std::vector<std::string>> cases;
    // Runs parallel to cases, so an error in a case names its own line and not that of the switch.
    std::vector<u32> caseLines;
};

// The data is the exact bytes to store, including the ending zero of a text constant. Constants
// are addressed by their index, and the name serves the source alone.
struct Const {
    std::string name;
    std::string data;
};

struct Watch {
    std::string name;
    u32 offset, kind;
};

// A script as parsed, before any position is known. The order of states and consts is their index
// in the file, so moving a line changes the numbers that instructions store.
struct Script {
    std::string name;
    u32 locals = 64, globals = 0, output = 0, head0 = 0, head1 = 0, field68 = 0;
    std::string initial, event, listing;
    bool hasListing = false;
    std::vector<std::pair<std::string, std::string>> states;  // name, label ("-" none)
    std::vector<Const> consts;
    std::vector<Watch> watches;
    std::vector<Ins> code;
    // Rebuilt by assemble from labelAt once the instructions have their positions.
    std::map<std::string, u32> labels;  // offset from the code start
    // The index equals code.size() for a label after the last instruction.
    std::vector<std::pair<std::string, u32>> labelAt;  // label name, instruction index it precedes
};

struct Source {
    std::vector<std::string> imports;
    std::vector<Script> scripts;
    u32 word4 = 0;
};

struct Ctx {
    const char* file;
    u32 line;
    bool bad(const std::string& why) const {
        fprintf(stderr, "gunship-data: %s line %u: %s\n", file, line, why.c_str());
        return false;
    }
};

// Size in bytes before encoding: `byte 1 2 3` gives 3, `op 14` gives 1, `push 7` gives 5. A wrong
// number of operands isn't noticed here; encode refuses it later.
u32 sizeOf(const std::vector<std::string>& w, const Ctx& c, bool* ok) {
    *ok = true;
    if (w[0] == "op") return 1;
    if (w[0] == "byte") return static_cast<u32>(w.size() - 1);
    const Op* op = opByName(w[0]);
    if (!op) {
        *ok = c.bad("no such instruction: " + w[0]);
        return 0;
    }
    return 1 + operandSize(op->operand);
}

bool parseSource(const fs::path& path, Source* src) {
    std::string text;
    if (!tool_ReadHostFile(path, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<Line> lines;
    if (!splitLines(text, path.c_str(), &lines)) return false;
    // Points into src->scripts, which may move when it grows, so it is taken anew after each
    // push_back.
    Script* s = nullptr;
    // The open switch, pointing into the script's code. It stays valid because nothing is added to
    // the code until endswitch clears it.
    Ins* sw = nullptr;
    bool explicitLine = false;
    u32 mapLine = 0;
    for (const Line& l : lines) {
        Ctx c{path.c_str(), l.number};
        const std::vector<std::string>& w = l.words;
        const std::string& k = w[0];
        const size_t n = w.size();
        u32 v = 0, v2 = 0;
        // While a switch is open, lines are taken here before anything else, so settings, labels
        // and `line` can't stand between its cases.
        if (sw) {
            if (k == "endswitch" && n == 1) {
                // Five header bytes and one slot of equal width for each case: width 5 with 3
                // cases makes 5 + 15 = 20. The case count and the total are each stored in one
                // byte, hence the limit of 255.
                sw->size = 5 + sw->width * static_cast<u32>(sw->cases.size());
                if (sw->cases.size() > 255 || sw->size > 255) return c.bad("a switch holds at most 255 bytes");
                sw = nullptr;
            } else if (k == "case" && n >= 2) {
                std::vector<std::string> ins(w.begin() + 1, w.end());
                // An empty word list stands for a case without an instruction; assemble fills its
                // slot with zeros.
                if (ins[0] == "-") ins.clear();
                sw->cases.push_back(ins);
                sw->caseLines.push_back(l.number);
            } else {
                return c.bad("a switch holds case lines until endswitch");
            }
            continue;
        }
        if (k == "import" && n == 2) {
            src->imports.push_back(w[1]);
        } else if (k == "header4" && n == 2 && parseU32(w[1], &v)) {
            src->word4 = v;
        } else if (k == "script" && n == 2) {
            if (w[1].size() >= SCRIPT_NAME_SIZE) return c.bad("a script name holds at most 15 characters");
            src->scripts.push_back(Script{});
            s = &src->scripts.back();
            s->name = w[1];
            // Each script starts out mapping instructions to their own text lines until it gives a
            // `line` of its own.
            explicitLine = false;
        } else if (!s) {
            // The branches above work without a script; those below write through s, so this check
            // has to stay between them.
            return c.bad("give the script first");
        } else if (k == "locals" && n == 2 && parseU32(w[1], &v)) {
            s->locals = v;
        } else if (k == "globals" && n == 2 && parseU32(w[1], &v)) {
            s->globals = v;
        } else if (k == "output" && n == 2 && parseU32(w[1], &v)) {
            s->output = v;
        } else if (k == "head" && n == 3 && parseU32(w[1], &v) && parseU32(w[2], &v2)) {
            s->head0 = v;
            s->head1 = v2;
        } else if (k == "field68" && n == 2 && parseU32(w[1], &v)) {
            s->field68 = v;
        } else if (k == "initial" && n == 2) {
            s->initial = w[1];
        } else if (k == "event" && n == 2) {
            s->event = w[1];
        } else if (k == "state" && n == 3) {
            s->states.push_back({w[1], w[2]});
        } else if (k == "listing" && n == 2) {
            if (w[1].size() >= 256) return c.bad("a listing name holds at most 255 characters");
            s->listing = w[1];
            s->hasListing = true;
        } else if (k == "watch" && n == 4) {
            Watch wt{w[1], 0, 0};
            if (w[1].size() >= 32) return c.bad("a watch name holds at most 31 characters");
            if (!parseU32(w[2], &wt.offset)) return c.bad("bad offset");
            // Three kinds have names; any other is given as its number, which is also how the dump
            // shows it.
            if (w[3] == "int") wt.kind = 0;
            else if (w[3] == "vec") wt.kind = 2;
            else if (w[3] == "hex") wt.kind = 4;
            else if (!parseU32(w[3], &wt.kind)) return c.bad("bad kind");
            s->watches.push_back(wt);
        } else if (k == "const" && n >= 3) {
            Const ct{w[1], ""};
            if (w[2] == "text") {
                // The words are joined with single spaces, so a text given as several words is
                // stored as one string, and the ending zero is added after it.
                for (size_t i = 3; i < n; i++) ct.data += (i > 3 ? " " : "") + w[i];
                ct.data += '\0';
            } else if (w[2] == "bytes" || w[2] == "words") {
                for (size_t i = 3; i < n; i++) {
                    if (!parseU32(w[i], &v) || (w[2] == "bytes" && v > 255)) return c.bad("bad value " + w[i]);
                    if (w[2] == "bytes") put8(ct.data, v);
                    else put32(ct.data, v);
                }
            } else {
                return c.bad("a constant is bytes, words or text");
            }
            s->consts.push_back(ct);
        } else if (k == "line" && n == 2 && parseU32(w[1], &v)) {
            explicitLine = true;
            mapLine = v;
        } else if (k == "end" && n == 1) {
            // Closes the script, so a further setting or instruction is refused until the next
            // `script` line.
            s = nullptr;
        } else if (n == 1 && k.size() > 1 && k.back() == ':') {
            const std::string name = k.substr(0, k.size() - 1);
            for (const auto& la : s->labelAt)
                if (la.first == name) return c.bad("label " + name + " given twice");
            // Kept as an instruction index because the size of an open switch, and so the offset,
            // isn't final while parsing.
            s->labelAt.push_back({name, static_cast<u32>(s->code.size())});
        } else {
            // What no branch above took is an instruction. A keyword with the wrong number of
            // words or a bad number also ends up here and is refused as an unknown instruction.
            Ins ins;
            ins.line = l.number;
            // Listing lines count from 0 and lines of this text from 1.
            ins.mapLine = explicitLine ? mapLine : l.number - 1;
            ins.words = w;
            if (k == "switch" && (n == 2 || n == 3)) {
                ins.isSwitch = true;
                if (!parseU32(w[1], &ins.width) || ins.width > 50 || (n == 3 && !parseU32(w[2], &ins.unused)) || ins.unused > 255)
                    return c.bad("give the case width (and the unread byte)");
                // Added with size 0; endswitch sets the real size once the cases are counted.
                s->code.push_back(ins);
                sw = &s->code.back();
                continue;
            }
            bool ok;
            ins.size = sizeOf(w, c, &ok);
            if (!ok) return false;
            s->code.push_back(ins);
        }
    }
    if (sw) return Ctx{path.c_str(), 0}.bad("a switch without its endswitch");
    return true;
}

// One instruction's bytes.
bool encode(const std::vector<std::string>& w, const Script& s, const Source& src, u32 at, const Ctx& c,
            std::string* out) {
    u32 v = 0, v2 = 0;
    if (w[0] == "op") {
        // Writes the opcode byte alone. Any operand has to follow as a `byte` line, which is the
        // way to write an opcode kOps has no name for.
        if (w.size() != 2 || !parseU32(w[1], &v) || v > 255) return c.bad("give the opcode 0-255");
        put8(*out, v);
        return true;
    }
    if (w[0] == "byte") {
        for (size_t i = 1; i < w.size(); i++) {
            if (!parseU32(w[i], &v) || v > 255) return c.bad("bad byte " + w[i]);
            put8(*out, v);
        }
        return true;
    }
    const Op* op = opByName(w[0]);
    if (!op) return c.bad("no such instruction: " + w[0]);
    // The number of words expected, the instruction's name included. Zero means the count varies
    // and the two-byte operand cases check it themselves. With a count of 2 confirmed, the code
    // below can use w[1] without testing.
    const size_t want = op->operand == NONE ? 1 : (op->operand == OFF2 || op->operand == OFFN) ? 0 : 2;
    if (want && w.size() != want) return c.bad(w[0] + (want == 1 ? " takes no operand" : " takes one operand"));
    put8(*out, op->code);
    auto label = [&](u32* offset) {
        auto it = s.labels.find(w[1]);
        if (it == s.labels.end()) return c.bad("no such label " + w[1]);
        *offset = it->second;
        return true;
    };
    switch (op->operand) {
    case NONE: return true;
    case U8:
        if (!parseU32(w[1], &v) || v > 255) return c.bad("give 0-255");
        put8(*out, v);
        return true;
    case U16:
        if (!parseU32(w[1], &v) || v > 0xFFFF) return c.bad("give 0-65535");
        put16(*out, v);
        return true;
    case U32:
        if (!parseU32(w[1], &v)) return c.bad("give a 32-bit number");
        put32(*out, v);
        return true;
    case OFF:
        if (!parseU32(w[1], &v) || v > 255) return c.bad("give an offset 0-255");
        put8(*out, v);
        return true;
    case OFF2: case OFFN:
        // The word count is tested before w[1] is read. `lal 8` writes 5, 8, 0, the missing second
        // byte being zero, while `cpl` must give its byte count: `cpl 8 4` writes 10, 8, 4.
        if (w.size() < 2 || w.size() > 3 || !parseU32(w[1], &v) || v > 255 ||
            (w.size() == 3 && (!parseU32(w[2], &v2) || v2 > 255)) || (op->operand == OFFN && w.size() != 3))
            return c.bad(op->operand == OFFN ? "give the offset and the byte count" : "give the offset");
        put8(*out, v);
        put8(*out, v2);
        return true;
    case LABEL_CODE:
        // A jump stores the target counted from the start of the code: a label at code offset 16
        // is written as 16.
        if (!label(&v)) return false;
        put32(*out, v);
        return true;
    case LABEL_RECORD:
        if (!label(&v)) return false;
        // A call counts from the start of the script's record. The code follows the record
        // directly, so the same label at 16 is written as SCRIPT_RECORD_SIZE + 16.
        put32(*out, v + SCRIPT_RECORD_SIZE);
        return true;
    case CONST:
        for (size_t i = 0; i < s.consts.size(); i++)
            if (s.consts[i].name == w[1]) {
                put8(*out, static_cast<u32>(i));
                return true;
            }
        // A plain number is the fallback when no constant has that name. The dump writes one for
        // an index outside the table, and this lets it be packed again. States and imports work
        // the same way.
        if (parseU32(w[1], &v) && v < 256) {
            put8(*out, v);
            return true;
        }
        return c.bad("no such constant " + w[1]);
    case STATE:
        for (size_t i = 0; i < s.states.size(); i++)
            if (s.states[i].first == w[1]) {
                put8(*out, static_cast<u32>(i));
                return true;
            }
        if (parseU32(w[1], &v) && v < 256) {
            put8(*out, v);
            return true;
        }
        return c.bad("no such state " + w[1]);
    case IMPORT:
        for (size_t i = 0; i < src.imports.size(); i++)
            if (src.imports[i] == w[1]) {
                put8(*out, static_cast<u32>(i));
                return true;
            }
        if (parseU32(w[1], &v) && v < 256) {
            put8(*out, v);
            return true;
        }
        return c.bad("no such import " + w[1]);
    default: return true;
    }
    (void)at;
}

// Writes header, script table, import names, import words, then each script as record, code, state
// table, constants and debug information. src isn't const because positions and labels are filled
// in on the way. On false, out holds an unfinished file.
bool assemble(Source& src, const char* file, std::string* out) {
    std::string& f = *out;
    f = "SCR0";
    put32(f, src.word4);
    put32(f, static_cast<u32>(src.scripts.size()));
    put32(f, SCRIPT_HEADER_SIZE);
    put32(f, static_cast<u32>(src.imports.size()));
    // Placeholders at offsets 20 and 24 for where the import names and the import words start;
    // both are patched below once known.
    put32(f, 0);
    put32(f, 0);
    // One entry a script, zero until that script's record position is known.
    for (size_t i = 0; i < src.scripts.size(); i++) put32(f, 0);
    set32(f, 20, static_cast<u32>(f.size()));
    for (const std::string& name : src.imports) {
        if (name.size() > 253) return Ctx{file, 0}.bad("an import name holds at most 253 characters");
        // The length byte counts itself, the name and the ending zero, so "play" gets 6. With a
        // limit of 253 the sum still fits one byte, and dumpFile steps from name to name by it.
        put8(f, static_cast<u32>(name.size() + 2));
        f += name;
        f += '\0';
    }
    align(f, 4);
    set32(f, 24, static_cast<u32>(f.size()));
    for (size_t i = 0; i < src.imports.size(); i++) put32(f, 0);
    for (size_t si = 0; si < src.scripts.size(); si++) {
        Script& s = src.scripts[si];
        align(f, 4);
        const u32 record = static_cast<u32>(f.size());
        set32(f, SCRIPT_HEADER_SIZE + 4 * si, record);
        // Positions of the code.
        u32 at = 0;
        // All positions are set before anything is encoded, so a jump can name a label further
        // down.
        for (Ins& ins : s.code) {
            ins.at = at;
            at += ins.size;
        }
        const u32 codeSize = at;
        s.labels.clear();
        // A label after the last instruction gets the code's full size, just past its end.
        for (const auto& la : s.labelAt) s.labels[la.first] = la.second < s.code.size() ? s.code[la.second].at : codeSize;
        std::string code;
        std::vector<std::pair<u32, u32>> map;
        for (const Ins& ins : s.code) {
            const Ctx c{file, ins.line};
            if (map.empty() || map.back().second != ins.mapLine) map.push_back({ins.at, ins.mapLine});
            if (!ins.isSwitch) {
                if (!encode(ins.words, s, src, ins.at, c, &code)) return false;
                continue;
            }
            // The switch header: opcode 53, the case count, the unread byte, the width of a case
            // and the total size.
            put8(code, 53);
            put8(code, static_cast<u32>(ins.cases.size()));
            put8(code, ins.unused);
            put8(code, ins.width);
            put8(code, ins.size);
            for (size_t k = 0; k < ins.cases.size(); k++) {
                std::string one;
                if (!ins.cases[k].empty() && !encode(ins.cases[k], s, src, 0, Ctx{file, ins.caseLines[k]}, &one))
                    return false;
                if (one.size() > ins.width) return Ctx{file, ins.caseLines[k]}.bad("the case is wider than the switch");
                // Zeros fill each slot to the full width, so case k starts at 5 + k * width. With
                // width 5, `pushb 3` is stored as 1 3 0 0 0.
                one.resize(ins.width, '\0');
                code += one;
            }
        }
        auto stateIndex = [&](const std::string& name, u32* out) {
            for (size_t i = 0; i < s.states.size(); i++)
                if (s.states[i].first == name) {
                    *out = static_cast<u32>(i);
                    return true;
                }
            return parseU32(name, out);
        };
        // State 0 unless the source names another. A bare number is accepted as well and isn't
        // compared with the number of states.
        u32 initial = 0;
        if (!s.initial.empty() && !stateIndex(s.initial, &initial))
            return Ctx{file, 0}.bad("script " + s.name + ": no such state " + s.initial);
        // The script's record. dumpFile reads these fields by fixed offset, from the name at 8 to
        // field68 at 68, so the order here can't change without changing it there.
        std::string r;
        put32(r, s.head0);
        put32(r, s.head1);
        putName(r, s.name, SCRIPT_NAME_SIZE);
        put32(r, s.locals);
        put32(r, s.globals);
        put32(r, SCRIPT_RECORD_SIZE);
        // Offsets in the record count from its own start. With 40 bytes of code and 3 states, the
        // state table is at SCRIPT_RECORD_SIZE + 40 and the constant table 12 bytes after it. The
        // tail must be filled in this same order.
        const u32 stateTable = SCRIPT_RECORD_SIZE + codeSize;
        const u32 constTable = stateTable + 4 * static_cast<u32>(s.states.size());
        put32(r, stateTable);
        put32(r, static_cast<u32>(s.states.size()));
        put32(r, initial);
        put32(r, constTable);
        put32(r, static_cast<u32>(s.consts.size()));
        std::string tail;  // state table, constants, debug information
        for (const auto& st : s.states) {
            // Zero marks a state without code. It can't be mistaken for a label, whose value is at
            // least SCRIPT_RECORD_SIZE.
            if (st.second == "-") {
                put32(tail, 0);
                continue;
            }
            auto it = s.labels.find(st.second);
            if (it == s.labels.end()) return Ctx{file, 0}.bad("state " + st.first + ": no such label " + st.second);
            put32(tail, SCRIPT_RECORD_SIZE + it->second);
        }
        // The first constant starts right after the table and the rest follow without padding:
        // after one of 5 bytes the next begins 5 further on.
        u32 data = constTable + 4 * static_cast<u32>(s.consts.size());
        for (const Const& ct : s.consts) {
            put32(tail, data);
            data += static_cast<u32>(ct.data.size());
        }
        for (const Const& ct : s.consts) tail += ct.data;
        u32 debug = 0;
        // Debug information is tied to the listing name: without a `listing` line the watches and
        // the line map are left out, and the record stores 0 for them.
        if (s.hasListing) {
            while ((stateTable + tail.size()) % 4) tail += '\0';
            debug = stateTable + static_cast<u32>(tail.size());
            const u32 watchTable = debug + SCRIPTDBG_DEBUG_SIZE;
            const u32 lineMap = watchTable + 48 * static_cast<u32>(s.watches.size());
            std::string d;
            putName(d, s.listing, 256);
            // Size of one watch entry: four words and a 32-byte name. dumpFile steps through the
            // table by this stored number.
            put32(d, 48);
            put32(d, 0);
            put32(d, 0);
            put32(d, watchTable);
            put32(d, static_cast<u32>(s.watches.size()));
            for (int i = 0; i < 4; i++) put32(d, 0);
            put32(d, lineMap);
            put32(d, static_cast<u32>(map.size()));
            // Filled up to the full size, because watchTable was computed as if the watches began
            // exactly there.
            d.resize(SCRIPTDBG_DEBUG_SIZE, '\0');
            for (const Watch& wt : s.watches) {
                put32(d, wt.offset);
                put32(d, wt.kind);
                put32(d, 0);
                put32(d, 0);
                putName(d, wt.name, 32);
            }
            for (const auto& m : map) {
                put32(d, m.first);
                put32(d, m.second);
            }
            tail += d;
        }
        put32(r, debug);
        put32(r, s.output);
        u32 event = 0;
        if (!s.event.empty()) {
            auto it = s.labels.find(s.event);
            if (it == s.labels.end()) return Ctx{file, 0}.bad("no such label " + s.event);
            event = SCRIPT_RECORD_SIZE + it->second;
        }
        put32(r, event);
        put32(r, s.field68);
        // Joined in the order the offsets above assume. The tail can't come earlier, as the record
        // needs the debug offset found while building it.
        f += r + code + tail;
    }
    return true;
}

// --- dump ---

std::string disassembleOne(const u8* b, u32 size, u32 at, u32 code, u32 record, u32* length,
                           const std::map<u32, std::string>& labels, const std::vector<std::string>& consts,
                           const std::vector<std::string>& states, const std::vector<std::string>& imports) {
    const u8 c = b[at];
    const Op* op = opByCode(c);
    // An opcode without a name is shown as `op N` and takes one byte, so what follows it is
    // decoded as separate instructions.
    if (!op || c == 53) {
        *length = 1;
        return c == 0 ? "nop" : "op " + std::to_string(c);
    }
    const u32 need = 1 + operandSize(op->operand);
    // The operand would reach past the given limit, so the opcode byte alone is written as data
    // and the walk goes on with the next byte.
    if (at + need > size) {
        *length = 1;
        return "byte " + std::to_string(c);
    }
    *length = need;
    const u8* p = b + at + 1;
    std::string s = op->name;
    auto labelOf = [&](u32 target) {
        auto it = labels.find(target);
        return it != labels.end() ? it->second : std::string();
    };
    switch (op->operand) {
    case NONE: return s;
    case U8: case OFF: return s + " " + std::to_string(p[0]);
    case U16: return s + " " + std::to_string(rd16(p));
    case U32: return s + " " + std::to_string(static_cast<i32>(rd32(p)));
    case OFF2: case OFFN:
        // A second byte of zero is left out for `lal` and `lag`, as encode puts it back; for `cpl`
        // and `cpg` it is the byte count and is shown in any case.
        return s + " " + std::to_string(p[0]) + (op->operand == OFFN || p[1] ? " " + std::to_string(p[1]) : "");
    case CONST: return s + " " + (p[0] < consts.size() ? consts[p[0]] : std::to_string(p[0]));
    case STATE: return s + " " + (p[0] < states.size() ? states[p[0]] : std::to_string(p[0]));
    case IMPORT: return s + " " + (p[0] < imports.size() ? imports[p[0]] : std::to_string(p[0]));
    case LABEL_CODE: {
        const std::string l = labelOf(code + rd32(p));
        if (!l.empty()) return s + " " + l;
        break;
    }
    case LABEL_RECORD: {
        const std::string l = labelOf(record + rd32(p));
        if (!l.empty()) return s + " " + l;
        break;
    }
    default: break;
    }
    // A target the dump has no label for: the bytes as they stand.
    std::string raw = "byte";
    // The raw form has the same length as the instruction, so the positions after it don't shift.
    for (u32 i = 0; i < need; i++) raw += " " + std::to_string(b[at + i]);
    return raw;
}

// On success out gets the finished text; on false it is left untouched. The offsets read below
// rely on script_LoadImage having accepted the image.
bool dumpFile(const std::string& bytes, const char* name, std::string* out) {
    const u8* b = reinterpret_cast<const u8*>(bytes.data());
    const u32 size = static_cast<u32>(bytes.size());
    // The game's own reader checks the file first.
    script_SetBuiltins(script_MusicBuiltins, SCRIPT_BUILTINS);
    ScriptFile* f = script_LoadImage(b, size, name);
    if (!f) {
        fprintf(stderr, "gunship-data: %s: not a music script file the game reads\n", name);
        return false;
    }
    std::string t = std::string("; ") + fs::path(name).filename().string() + "\n";
    if (rd32(b + 4)) t += "header4 " + hex(rd32(b + 4)) + "\n";
    std::vector<std::string> imports;
    u32 at = f->importNames;
    for (u32 i = 0; i < f->importCount; i++) {
        // Skips the length byte. The byte counts itself and the ending zero, so adding it to `at`
        // leads to the next name.
        imports.push_back(reinterpret_cast<const char*>(b + at + 1));
        t += "import " + imports.back() + "\n";
        at += b[at];
    }
    std::vector<u32> records;
    // All records are gathered first, since the next script's record can be what ends a script's
    // code.
    for (u32 s = 0; s < f->scriptCount; s++) records.push_back(rd32(b + f->scriptTable + 4 * s));
    for (u32 s = 0; s < f->scriptCount; s++) {
        const u32 r = records[s];
        const u8* p = b + r;
        const u32 code = r + rd32(p + 32), stateTable = r + rd32(p + 36), states = rd32(p + 40);
        const u32 constTable = r + rd32(p + 48), consts = rd32(p + 52), debug = rd32(p + 56);
        // Where the code ends: at the first of the script's other parts after it.
        u32 end = size;
        // Keeps the nearest start of another part after the code. With code at 200, a state table
        // at 240 and a constant table at 252, the code ends at 240.
        auto cut = [&](u32 x) {
            if (x > code && x < end) end = x;
        };
        cut(stateTable);
        cut(constTable);
        for (u32 i = 0; i < consts; i++) cut(r + rd32(b + constTable + 4 * i));
        if (debug) cut(r + debug);
        for (u32 o : records) cut(o);
        t += "\nscript " + std::string(reinterpret_cast<const char*>(p + 8)) + "\n";
        t += "  locals " + std::to_string(rd32(p + 24)) + "\n  globals " + std::to_string(rd32(p + 28)) + "\n";
        if (rd32(p + 60)) t += "  output " + std::to_string(rd32(p + 60)) + "\n";
        if (rd32(p) || rd32(p + 4)) t += "  head " + hex(rd32(p)) + " " + hex(rd32(p + 4)) + "\n";
        if (rd32(p + 68)) t += "  field68 " + hex(rd32(p + 68)) + "\n";
        // Labels: the states, the event, every jump and call target.
        std::map<u32, std::string> labels;
        auto name = [&](u32 target) {
            if (!labels.count(target)) {
                char l[24];
                // Named after the target's offset in the code, so a target 28 bytes in becomes
                // L001C and the label tells the position by itself.
                snprintf(l, sizeof l, "L%04X", target - code);
                labels[target] = l;
            }
        };
        std::vector<std::string> stateNames;
        for (u32 i = 0; i < states; i++) {
            stateNames.push_back("s" + std::to_string(i));
            const u32 e = rd32(b + stateTable + 4 * i);
            if (e) name(r + e);
        }
        if (rd32(p + 64)) name(r + rd32(p + 64));
        std::vector<std::string> constNames;
        // The file stores no names for constants or states, so they are named by index: c0, c1 and
        // s0, s1.
        for (u32 i = 0; i < consts; i++) constNames.push_back("c" + std::to_string(i));
        // A first walk finds the targets.
        std::set<u32> boundaries;
        // One walk serves both purposes: without emit it gathers labels and instruction starts,
        // with emit it also writes the text. Using the same code for both keeps the two in step
        // about where each instruction begins.
        auto walk = [&](bool emit, std::string* text, const std::map<u32, u32>* lineAt) {
            u32 lastLine = 0xFFFFFFFF;
            for (u32 i = code; i < end;) {
                boundaries.insert(i);
                if (emit) {
                    if (lineAt) {
                        auto it = lineAt->find(i - code);
                        if (it != lineAt->end() && it->second != lastLine) {
                            *text += "  line " + std::to_string(it->second) + "\n";
                            lastLine = it->second;
                        }
                    }
                    auto l = labels.find(i);
                    if (l != labels.end()) *text += l->second + ":\n";
                }
                const u8 c = b[i];
                if (c == 48 || c == 49 || c == 50 || c == 52) {
                    // A call counts from the record and the jumps from the code, as encode writes
                    // them.
                    if (i + 5 <= end) name((c == 52 ? r : code) + rd32(b + i + 1));
                }
                // Taken as a switch when the header fits, the width isn't zero, and the stated
                // total covers all the cases without passing the end of the code.
                if (c == 53 && i + 5 <= end && b[i + 4] >= 5u + b[i + 1] * b[i + 3] && i + b[i + 4] <= end &&
                    b[i + 3] > 0) {
                    const u32 n = b[i + 1], w = b[i + 3], total = b[i + 4];
                    std::string sw = "  switch " + std::to_string(w) + (b[i + 2] ? " " + std::to_string(b[i + 2]) : "") + "\n";
                    // Stays true while the switch can be written as text and packed to the same
                    // bytes. A total larger than header and cases, say 22 where 5 + 3 * 5 = 20,
                    // rules that out.
                    bool clean = 5u + n * w == total;
                    for (u32 k = 0; k < n && clean; k++) {
                        const u32 cs = i + 5 + k * w;
                        const u8 cc = b[cs];
                        if (cc == 48 || cc == 49 || cc == 50 || cc == 52)
                            if (cs + 5 <= end) name((cc == 52 ? r : code) + rd32(b + cs + 1));
                        if (cc == 0) {
                            // The text for an empty case is packed as zeros, so the whole slot has
                            // to be zero.
                            for (u32 z = 0; z < w; z++) clean &= b[cs + z] == 0;
                            sw += "    case -\n";
                            continue;
                        }
                        u32 len;
                        // The limit is the end of the slot, so an instruction wider than its case
                        // comes back as `byte` and the switch is given up.
                        const std::string one = disassembleOne(b, cs + w, cs, code, r, &len, labels, constNames,
                                                               stateNames, imports);
                        for (u32 z = len; z < w; z++) clean &= b[cs + z] == 0;
                        // A case that could be shown just as raw bytes or a bare opcode also makes
                        // the switch fall back to single instructions, starting with `op 53`.
                        clean &= one.rfind("byte", 0) != 0 && one.rfind("op ", 0) != 0;
                        sw += "    case " + one + "\n";
                    }
                    if (clean) {
                        if (emit) *text += sw + "  endswitch\n";
                        i += total;
                        continue;
                    }
                }
                u32 len;
                const std::string one = disassembleOne(b, end, i, code, r, &len, labels, constNames, stateNames, imports);
                if (emit) *text += "  " + one + "\n";
                i += len;
            }
            if (emit) {
                // A target just past the last instruction isn't met inside the loop, so its label
                // is written here.
                auto l = labels.find(end);
                if (l != labels.end()) *text += l->second + ":\n";
            }
        };
        walk(false, nullptr, nullptr);
        walk(false, nullptr, nullptr);  // labels met inside cases after their use
        // A target inside an instruction has no label: its jump is written as bytes.
        boundaries.insert(end);
        for (auto it = labels.begin(); it != labels.end();) it = boundaries.count(it->first) ? std::next(it) : labels.erase(it);
        for (u32 i = 0; i < states; i++) {
            const u32 e = rd32(b + stateTable + 4 * i);
            t += "  state " + stateNames[i] + " " + (e ? labels[r + e] : std::string("-")) + "\n";
        }
        // An initial state outside the table is shown as a number, which stateIndex in assemble
        // accepts.
        t += "  initial " + (rd32(p + 44) < states ? stateNames[rd32(p + 44)] : std::to_string(rd32(p + 44))) + "\n";
        if (rd32(p + 64)) t += "  event " + labels[r + rd32(p + 64)] + "\n";
        // Constants: each runs to the next one's start (or the debug information).
        std::vector<u32> starts;
        for (u32 i = 0; i < consts; i++) starts.push_back(r + rd32(b + constTable + 4 * i));
        for (u32 i = 0; i < consts; i++) {
            // The furthest a constant can reach: the debug information, else the next script's
            // record, else the end of the file. The loop then shortens it to the nearest later
            // start, so constants that share a start show the same bytes, and padding after the
            // last one counts as part of it.
            u32 stop = debug ? r + debug : (s + 1 < f->scriptCount ? records[s + 1] : size);
            for (u32 x : starts)
                if (x > starts[i] && x < stop) stop = x;
            t += "  const " + constNames[i] + " bytes";
            for (u32 x = starts[i]; x < stop && x < size; x++) t += " " + std::to_string(b[x]);
            t += "\n";
        }
        std::map<u32, u32> lineAt;
        if (debug) {
            const u8* d = b + r + debug;
            t += "  listing " + quote(reinterpret_cast<const char*>(d)) + "\n";
            // Offsets into the debug block as assemble lays it out: entry size at 256, watch table
            // at 268, its count at 272.
            const u32 ws = rd32(d + 256), wt = r + rd32(d + 268), wn = rd32(d + 272);
            for (u32 i = 0; i < wn; i++) {
                const u8* e = b + wt + i * ws;
                const u32 kind = rd32(e + 4);
                t += "  watch " + quote(reinterpret_cast<const char*>(e + 16)) + " " + std::to_string(rd32(e)) + " " +
                     (kind == 0 ? "int" : kind == 2 ? "vec" : kind == 4 ? "hex" : std::to_string(kind)) + "\n";
            }
            const u32 lm = r + rd32(d + 292), ln = rd32(d + 296);
            // Pairs of code offset and listing line, so each takes 8 bytes.
            for (u32 i = 0; i < ln; i++) lineAt[rd32(b + lm + 8 * i)] = rd32(b + lm + 8 * i + 4);
        }
        std::string body;
        walk(true, &body, debug ? &lineAt : nullptr);
        t += body;
    }
    script_FreeFile(f);
    *out = t;
    return true;
}

// --- run ---

u32 g_runNumber;
// Negative while the script is stepped alone; scrRun sets it to the time in seconds when the music
// streams. traceTrack picks its message by the sign, as the hooks get no such context from their
// caller.
double g_runSeconds = -1;

// The track may be null, and then the number is printed without a name.
void traceTrack(u32 n, const MusicTrack* track) {
    if (g_runSeconds >= 0)
        printf("%7.2f s: play %u%s%s\n", g_runSeconds, n, track ? " " : "", track ? track->name : "");
    else
        printf("run %u: play %u%s%s\n", g_runNumber, n, track ? " " : "", track ? track->name : "");
}

void traceEcho(i32 v) { printf("run %u: echo %d\n", g_runNumber, v); }

void printDisplay(u32 line) {
    char lines[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS + 1];
    scriptdbg_DisplayText(lines);
    printf("---- line %u\n", line);
    for (auto& l : lines) printf("%s\n", l);
}

struct SetAt {
    double when;  // run number, or seconds with --sbf
    u32 slot;
    i32 value;
};

// Reads [WHEN:]SLOT=VALUE: "3:2=10" sets slot 2 to 10 at 3, and "2=10" leaves the time at 0. On
// false, out is unchanged.
bool parseSet(const char* text, bool timed, SetAt* out) {
    std::string s = text;
    double when = 0;
    const size_t colon = s.find(':');
    if (colon != std::string::npos) {
        const std::string head = s.substr(0, colon);
        char* end;
        when = strtod(head.c_str(), &end);
        // The text before the colon must be a number from end to end, so "3x:2=10" and ":2=10" are
        // refused.
        if (head.empty() || *end) return false;
        s = s.substr(colon + 1);
    } else if (timed) {
        when = 0;
    }
    const size_t eq = s.find('=');
    u32 slot;
    i32 value;
    if (eq == std::string::npos || !parseU32(s.substr(0, eq), &slot) || !parseI32(s.substr(eq + 1), &value) ||
        slot >= MUSIC_VARS)
        return false;
    *out = {when, slot, value};
    return true;
}

void printVars() {
    std::string v;
    for (u32 i = 0; i < MUSIC_VARS; i++) {
        // Slots for which script_LocalSlot gives no address are left out of the line.
        const i32* p = script_LocalSlot(&Music_Script, i);
        if (p) v += " M" + std::to_string(i) + "=" + std::to_string(*p);
    }
    // Levels are fixed point with 16 fraction bits, so 255 << 16 prints as 255.000.
    printf("   vars%s | fade %.3f target %.3f\n", v.c_str(), Music.fade / 65536.0, Music.target / 65536.0);
}

int scrRun(int argc, char** argv) {
    const char* file = nullptr;
    const char* script = nullptr;
    const char* sbf = nullptr;
    const char* wav = nullptr;
    u32 runs = 8;
    double seconds = 30;
    bool debug = false;
    std::vector<SetAt> sets;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        // Moves i on, so the option's value isn't taken for an argument by the next turn. A
        // missing value gives null, which the numeric options check.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--script") script = next();
        else if (a == "--runs") {
            const char* n = next();
            // The comma operator prints the message and then yields 2 as the return value.
            if (!n || !parseU32(n, &runs)) return fprintf(stderr, "gunship-data: bad --runs\n"), 2;
        } else if (a == "--set" || a == "--at") {
            SetAt s;
            const char* n = next();
            if (!n || !parseSet(n, false, &s)) return fprintf(stderr, "gunship-data: give [WHEN:]SLOT=VALUE\n"), 2;
            sets.push_back(s);
        } else if (a == "--debug") debug = true;
        else if (a == "--sbf") sbf = next();
        else if (a == "--wav") wav = next();
        else if (a == "--seconds") {
            const char* n = next();
            if (!n) return 2;
            seconds = atof(n);
        } else if (!file) file = argv[i];
        else return fprintf(stderr, "gunship-data: unexpected %s\n", argv[i]), 2;
    }
    if (!file || (wav && !sbf)) {
        fprintf(stderr,
                "usage: gunship-data scr run FILE.BIN [--script NAME] [--runs N] [--set [RUN:]SLOT=VALUE]... [--debug]\n"
                "       gunship-data scr run FILE.BIN --sbf MUSIC.SBF [--wav OUT.wav] [--seconds S] [--set [SECONDS:]SLOT=VALUE]...\n"
                "  runs the script as the music player does, printing the tracks it plays and its variables;\n"
                "  with --sbf the music itself streams through the mixer (rendered into OUT.wav)\n");
        return 2;
    }
    if (!tool_StartArenas(0x4000000, 0x100000, 0x100000)) return 1;
    // The hooks share one pointer type, so the cast hides the real signature: a changed parameter
    // list here would compile and still break the call.
    music_SetHook(MUSIC_HOOK_TRACK, reinterpret_cast<MusicHook>(traceTrack));
    music_SetHook(MUSIC_HOOK_ECHO, reinterpret_cast<MusicHook>(traceEcho));
    if (sbf) {
        // Set before audio_Init. No device asks for sound in this mode; the loop below pulls the
        // frames from the mixer itself.
        Dsound.mode = DSOUND_MODE_NONE;
        audio_Init();
        if (!music_Start(sbf, file, script ? script : "kxmusic")) {
            fprintf(stderr, "gunship-data: the music does not start (%s, %s)\n", sbf, file);
            return 1;
        }
        music_SetVolume(255);
        std::vector<i16> frames;
        const u32 total = static_cast<u32>(seconds * MIXER_RATE);
        constexpr u32 kFrame = MIXER_RATE / 60;  // one drawn frame at 60 a second
        size_t next = 0;
        // Stable, so settings for the same moment keep their order on the command line and the
        // last one wins.
        std::stable_sort(sets.begin(), sets.end(), [](const SetAt& a, const SetAt& b) { return a.when < b.when; });
        for (u32 at = 0; at < total; at += kFrame) {
            // Time comes from the samples produced and not from a clock, so a run doesn't depend
            // on the machine's speed.
            g_runSeconds = double(at) / MIXER_RATE;
            // Due settings go in before music_Step, so the script sees them in the same frame.
            for (; next < sets.size() && sets[next].when <= g_runSeconds; next++) {
                music_SetVar(sets[next].slot, sets[next].value);
                printf("%7.2f s: M%u = %d\n", g_runSeconds, sets[next].slot, sets[next].value);
            }
            music_Step();
            const size_t base = frames.size();
            // Two 16-bit values a frame, which is the 4 * kFrame bytes asked of the mixer. The
            // position is kept as an index because resize may move the buffer.
            frames.resize(base + 2 * kFrame);
            mixer_FillBuffer(frames.data() + base, 4 * kFrame);
        }
        int status = 0;
        if (wav) {
            std::string w = "RIFF";
            put32(w, static_cast<u32>(36 + 2 * frames.size()));
            w += "WAVEfmt ";
            put32(w, 16);
            put16(w, 1);
            put16(w, 2);
            put32(w, MIXER_RATE);
            put32(w, MIXER_RATE * 4);
            put16(w, 4);
            put16(w, 16);
            w += "data";
            put32(w, static_cast<u32>(2 * frames.size()));
            for (i16 v : frames) put16(w, static_cast<u16>(v));
            status = writeFile(wav, w) ? 0 : 1;
        }
        music_Close();
        audio_Shutdown();
        return status;
    }
    std::string bytes;
    if (!tool_ReadHostFile(file, &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", file);
        return 1;
    }
    script_SetBuiltins(script_MusicBuiltins, SCRIPT_BUILTINS);
    ScriptFile* f = script_LoadImage(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()), file);
    if (!f) {
        fprintf(stderr, "gunship-data: %s: not a music script file the game reads\n", file);
        return 1;
    }
    // Set before script_Start, which is given just the script's name.
    Music_ScriptFile = f;
    // As the player starts it: full volume, no fade.
    Music.master = Music.fade = Music.target = 255 << 16;
    script_Start(script ? script : "kxmusic");
    if (!Music_Script.run) {
        fprintf(stderr, "gunship-data: %s: the script does not start\n", file);
        return 1;
    }
    printf("script %s\n", reinterpret_cast<const char*>(f->block + Music_Script.record + 8));
    // A debugger view that doesn't open is reported with its first display line, and the run goes
    // on without it.
    if (debug && !scriptdbg_Open(printDisplay, SCRIPTDBG_TEXT, nullptr)) {
        char lines[SCRIPTDBG_ROWS][SCRIPTDBG_COLUMNS + 1];
        scriptdbg_DisplayText(lines);
        fprintf(stderr, "gunship-data: the debugger view does not open: %s\n", lines[0]);
    }
    // The global itself is the counter, so the trace callbacks print the current run.
    for (g_runNumber = 1; g_runNumber <= runs; g_runNumber++) {
        // Times are cut to whole numbers here, so 2.5 means run 2. A setting without a time goes
        // in before run 1, and one for a slot without an address is passed over without a message.
        for (const SetAt& s : sets)
            if (static_cast<u32>(s.when) == g_runNumber || (s.when == 0 && g_runNumber == 1))
                if (i32* p = script_LocalSlot(&Music_Script, s.slot)) {
                    *p = s.value;
                    printf("run %u: M%u = %d\n", g_runNumber, s.slot, s.value);
                }
        // Tested before each run, because the script may have ended during the one before.
        if (!Music_Script.run) {
            printf("run %u: the script has stopped\n", g_runNumber);
            break;
        }
        script_Run(&Music_Script);
        printf("   %u instructions\n", script_LastRunInstructions);
        printVars();
    }
    // Taken down in reverse: the debugger view first, then the running script, and last the file
    // it runs from.
    if (debug) scriptdbg_Close();
    script_Stop(&Music_Script);
    music_FreeScript();
    return 0;
}

int scrPack(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gunship-data scr pack SOURCE.scr OUT.BIN\n");
        return 2;
    }
    std::string bytes;
    if (!tool_ScrBuild(argv[2], &bytes)) return 1;
    return writeFile(argv[3], bytes) ? 0 : 1;
}

int scrDump(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: gunship-data scr dump FILE.BIN [OUT.scr]\n");
        return 2;
    }
    std::string bytes, text;
    if (!tool_ReadHostFile(argv[2], &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    // The arenas are started before dumpFile calls the game's loader. Packing doesn't go through
    // that loader and starts none.
    if (!tool_StartArenas(0x1000000, 0x100000, 0x100000)) return 1;
    if (!dumpFile(bytes, argv[2], &text)) return 1;
    if (argc == 4) return writeFile(argv[3], text) ? 0 : 1;
    fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

// assemble runs after a parse without errors. It writes into bytes as it goes, so on false the
// caller must drop what is there, as scrPack does.
bool tool_ScrBuild(const fs::path& source, std::string* bytes) {
    Source src;
    return parseSource(source, &src) && assemble(src, source.c_str(), bytes);
}

int tool_Scr(int argc, char** argv) {
    if (argc >= 2) {
        if (!strcmp(argv[1], "pack")) return scrPack(argc, argv);
        if (!strcmp(argv[1], "dump")) return scrDump(argc, argv);
        if (!strcmp(argv[1], "run")) return scrRun(argc, argv);
    }
    fprintf(stderr, "usage: gunship-data scr pack SOURCE.scr OUT.BIN | scr dump FILE.BIN [OUT.scr] | scr run FILE.BIN ...\n");
    return 2;
}
