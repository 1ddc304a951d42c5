// Particle definitions: the ".ptl" reader, its tables and cross-references, the particle
// graphics and the card packer.
#include "render/ptl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/gmaterial.h"
#include "ghw/gstage.h"
#include "platform/sys/sysinfo.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "render/ptldraw.h"
#include "render/tex.h"
#include "shell/config.h"
#include "shell/main.h"
#include "world/hookrec.h"

// Loads particle effects from text definitions and prepares their images for drawing. A counting
// pass over the files sizes the tables, a second pass fills them, and a last step turns names into
// table indices and function pointers. Loose files are read before archive entries, so a local
// block shadows an archive block with the same id. The images the definitions name are then
// gathered without duplicates, packed into square cards and turned into textures and materials.
// The order is definitions, graphics, cards, as in ptl_ReloadAll, and index 0 of the definition,
// curve and cross-reference tables stands for "none". The line callbacks share their state through
// g_read, so two loads must not overlap.
PtlDef* ptl_Defs = nullptr;
i32 ptl_DefCount = 0;
PtlCurve* ptl_Curves = nullptr;
i32 ptl_CurveCount = 0;
// One entry per distinct definition id, from index 1. Definitions that share an id share an entry,
// and an effect number is an index here, not a row of ptl_Defs.
PtlXref* ptl_EffectXref = nullptr;
i32 ptl_EffectCount = 0;
PtlXref* ptl_CurveXref = nullptr;
i32 ptl_CurveXrefCount = 0;
// Definitions keep pointers into this array, so it has a fixed size and its entries must not move
// while definitions are in use. Unlike the other tables it is filled from index 0.
PtlGraphic ptl_Graphics[PTL_MAX_GRAPHICS];
i32 ptl_GraphicCount = 0;
f32 ptl_SineTable[PTL_SINE_ENTRIES];
// Multiplier for emit and spawn intervals in 1/256 steps: 256 leaves them as written, 768 makes
// them three times as long and so emits a third as often.
i32 ptl_DensityFactor = 256;
char ptl_LooseFolder[260] = "";
// When set, this list replaces the folder scan. Its names are taken in the given order and are not
// checked for the ".ptl" extension.
const char* const* ptl_LooseFileList = nullptr;
i32 ptl_LooseFileCount = 0;
PtlCard ptl_Cards[PTL_MAX_CARDS];
i32 ptl_CardCount = 0;
// Nonzero also gathers log text in memory, even while the log file is switched off.
u32 ptl_KeepLogCopy = 0;

// One effect number per well-known name, set by ptl_LoadDefinitions and left at 0 when no loaded
// definition has that id. The variables and the lookup rows expand from the same list, so they
// cannot drift apart.
#define PTL_DEFINE_EFFECT(n) i32 Effect_##n = 0;
PTL_WELL_KNOWN_EFFECTS(PTL_DEFINE_EFFECT)
#undef PTL_DEFINE_EFFECT

#define PTL_EFFECT_ROW(n) {"Effect_" #n, &Effect_##n},
const PtlWellKnown ptl_WellKnown[PTL_WELL_KNOWN_COUNT] = {PTL_WELL_KNOWN_EFFECTS(PTL_EFFECT_ROW)};
#undef PTL_EFFECT_ROW

// The casings by weapon number: pistols and rifles throw small casings sideways, the
// machine guns medium ones, the cannon and the grenade launcher theirs upward.
PtlCasing ptl_Casings[PTL_CASINGS] = {
    {0, "", 0, 0, 0},
    {1, "items_id_scasing", 0, 0x800, 1},  {1, "items_id_scasing", 0, 0x800, 1},
    {1, "items_id_scasing", 0, 0x900, 1},  {1, "items_id_mcasing", 0, 0x900, 2},
    {1, "items_id_mcasing", 0, 0x900, 2},  {3, "items_id_bcasing", 0, 0xC00, 3},
    {1, "items_id_sgcasing", 0, 0x800, 4}, {4, "items_id_gcasing", 0, 0x800, 3},
    {1, "items_id_scasing", 0, 0x800, 1},  {1, "items_id_mcasing", 0, 0x900, 2},
};

namespace {

const u32 kDefFlags = 0x8000;

struct FlagName {
    const char* name;
    u32 value;
};
const FlagName kFlags[] = {
    {"PARTICLE_COLLIDE", PARTICLE_COLLIDE},     {"PARTICLE_ROTP", PARTICLE_ROTP},
    {"PARTICLE_ROTF", PARTICLE_ROTF},           {"PARTICLE_CHASE", PARTICLE_CHASE},
    {"PARTICLE_FORCE", PARTICLE_FORCE},         {"PARTICLE_FORWARD", PARTICLE_FORWARD},
    {"PARTICLE_BACK", PARTICLE_BACK},           {"PARTICLE_SMOKE", PARTICLE_SMOKE},
    {"PARTICLE_ONLYONE", PARTICLE_ONLYONE},     {"PARTICLE_ONEFRAME", PARTICLE_ONEFRAME},
    {"PARTICLE_VECTOR", PARTICLE_VECTOR},       {"PARTICLE_DIRECTION", PARTICLE_DIRECTION},
    {"PARTICLE_ZCLIP", PARTICLE_ZCLIP},         {"PARTICLE_NV_BLOOD", PARTICLE_NV_BLOOD},
    {"PARTICLE_BLOOD", PARTICLE_BLOOD},         {"PARTICLE_SETROTS", PARTICLE_SETROTS},
    {"PARTICLE_LOCKROTS", PARTICLE_LOCKROTS},   {"PARTICLE_SURF", PARTICLE_SURF},
    {"PARTICLE_WIND", PARTICLE_WIND},           {"PARTICLE_WIND2", PARTICLE_WIND2},
    {"PARTICLE_RWASH", PARTICLE_RWASH},         {"PARTICLE_CORESCALE", PARTICLE_CORESCALE},
    {"PARTICLE_ALLBELOW", PARTICLE_ALLBELOW},   {"PARTICLE_LIEFLAT", PARTICLE_LIEFLAT},
    {"PARTICLE_PERSISTS", PARTICLE_PERSISTS},
};

struct MoveName {
    const char* name;
    PtlMoveFn fn;
};
// Each of the five functions has two accepted spellings, its full name and a short one; "Normal"
// selects the spew function.
const MoveName kMoves[10] = {
    {"Particle_Blood_mfunc", Particle_Blood_mfunc}, {"Particle_Buble_mfunc", Particle_Buble_mfunc},
    {"Particle_Leaf_mfunc", Particle_Leaf_mfunc},   {"Particle_Shell_mfunc", Particle_Shell_mfunc},
    {"Particle_Spew_mfunc", Particle_Spew_mfunc},   {"Blood", Particle_Blood_mfunc},
    {"BubbleTrcr", Particle_Buble_mfunc},           {"Leaf", Particle_Leaf_mfunc},
    {"Shell", Particle_Shell_mfunc},                {"Normal", Particle_Spew_mfunc},
};

struct RenderName {
    const char* name;
    PtlRenderFn fn;
};
// These names are compared with case, unlike the flag and move names.
const RenderName kRenders[4] = {{"ptl1", ptl1}, {"ptl2", ptl2}, {"ptl3", ptl3}, {"ptlf", ptlf}};

// The reader's state across the lines of one pass.
struct ReadState {
    i32 defCapacity = 0;    // slots the counting pass made room for
    // Three slots for each counted table plus the unused slot 0.
    i32 curveCapacity = 0;
    // 1 while archive entries are read, 0 for loose files. It is copied into each block and
    // decides who gives way when an id repeats.
    u8 archive = 0;         // the pass's archive flag
    bool inDef = false;     // an "emitter" block is open
    bool inTable = false;   // a "begintable" block is open
    bool defFull = false;   // the open block has no slot: its lines are dropped
    bool tableFull = false;
    // Borrowed from the string that readFile is given, and set back to "" when that file is done,
    // so later log lines do not follow a stale pointer.
    const char* file = "";
};
ReadState g_read;
// Both start at 1 because slot 0 is reserved in the definition and curve tables.
i32 g_countDefs = 1, g_countCurves = 1;
// Stays false until the log file has been opened once; the first successful open truncates the
// file and later ones append.
bool g_logStarted = false;
std::string g_logCopy;

bool keyIs(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void upperCase(char* s) {
    // The cast keeps characters above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (; *s; ++s) *s = static_cast<char>(toupper(static_cast<unsigned char>(*s)));
}

// Copies at most size - 1 characters; a longer text is cut with a log line.
void copyName(char* to, u32 size, const char* from, const char* what, i32 line) {
    size_t n = strlen(from);
    // The size includes the terminator: a 16-byte field takes 15 characters, so a text of 16 is
    // already cut.
    if (n >= size) {
        ptl_Logf("Particle file %s line %04i: %s \"%s\" cut to %u characters\n", g_read.file, line, what, from,
                 size - 1);
        n = size - 1;
    }
    memcpy(to, from, n);
    to[n] = 0;
}

// Text that does not start with a number gives 0, and whatever follows the number is ignored.
double number(const char* text) { return strtod(text, nullptr); }

u32 integer(const char* text) {
    // Decimal integers; values past 32 bits keep their low 32 bits.
    return static_cast<u32>(strtoll(text, nullptr, 10));
}

// Slot 0 is the plain "graphic" key and slots 1 to 4 are "particlegraphic1" to "particlegraphic4".
// The test for the end of the key keeps "particlegraphic10" from passing as slot 1.
i32 graphicSlot(const char* key) {
    if (keyIs(key, "graphic")) return 0;
    if (!strncasecmp(key, "particlegraphic", 15) && key[15] >= '1' && key[15] <= '4' && !key[16]) return key[15] - '0';
    return -1;
}

// Gives 1 to 4 for the stem followed by that one digit. The callers handle slot 0, which has a key
// without a digit.
i32 colourSlot(const char* key, const char* stem) {
    size_t n = strlen(stem);
    if (!strncasecmp(key, stem, n) && key[n] >= '1' && key[n] <= '4' && !key[n + 1]) return key[n] - '0';
    return -1;
}

i32 curveSlot(const char* key) {
    // The order of the names fixes the index of each curve in the curveName and curve arrays of a
    // definition.
    static const char* const names[PTL_CURVES] = {"alpha_func", "red_func", "green_func", "blue_func", "scale_func"};
    for (i32 i = 0; i < PTL_CURVES; ++i)
        if (keyIs(key, names[i])) return i;
    return -1;
}

// Looks through finished definitions only. The open block lies at ptl_DefCount, just past the
// search, so it cannot match itself. With repeated ids the earliest wins, which is the local one
// because loose files are read first.
i32 findDefinitionById(const char* id) {
    for (i32 i = 1; i < ptl_DefCount; ++i)
        if (!strcasecmp(ptl_Defs[i].id, id)) return i;
    return 0;
}

// Searches the same way as findDefinitionById; the reversed and inverted copies of finished tables
// take part too.
i32 findCurveById(const char* id) {
    for (i32 i = 1; i < ptl_CurveCount; ++i)
        if (!strcasecmp(ptl_Curves[i].id, id)) return i;
    return 0;
}

// A definition key with its value: 1 when the key is one of them.
bool readDefinitionKey(PtlDef* d, DefTokens* t, i32 line) {
    // Numbers become fixed point or integer counts on the way in, cut toward zero. A "scale" of
    // 150 gives 1.5 * 65536 = 98304, a "max_age" of 2 gives 2 * 62 = 124, and an "elasticity" of
    // 50 gives (2 - 0.5) * 65536 = 98304.
    const char* k = t->token[0];
    const char* v = t->token[1];
    i32 slot;
    // Of the two flag words, the one for emitted particles loses bit 31, while "myflags" keeps all
    // 32 bits.
    if (keyIs(k, "id")) copyName(d->id, sizeof d->id, v, "id", line);
    else if (keyIs(k, "spawn_emitter")) copyName(d->spawnName, sizeof d->spawnName, v, "spawn emitter", line);
    else if (keyIs(k, "spawn_emitter_rate")) d->spawnInterval = ptl_RateToInterval(number(v));
    else if (keyIs(k, "myflags")) d->emitterFlags = ptl_ParseFlags(t);
    else if (keyIs(k, "emitedflags") || keyIs(k, "particleflags")) d->particleFlags = ptl_ParseFlags(t) & 0x7FFFFFFF;
    else if (keyIs(k, "yawrange")) d->yawRange = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "pitchrange")) d->pitchRange = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "yawskip")) d->yawSkip = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "pitchskip")) d->pitchSkip = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "energy")) d->energy = static_cast<i32>(ptl_TruncLow32(number(v) * 21501.0 * (1.0 / 62)));
    else if (keyIs(k, "energyadj")) d->energyAdj = static_cast<i32>(ptl_TruncLow32(number(v) * 21501.0 * (1.0 / 62)));
    else if (keyIs(k, "zoffset")) d->zOffset = static_cast<i32>(ptl_TruncLow32(number(v) * 65536.0));
    else if (keyIs(k, "emitrate") || keyIs(k, "particleemitrate")) d->emitInterval = ptl_RateToInterval(number(v));
    else if (keyIs(k, "emitdelay")) d->emitDelay = static_cast<i32>(ptl_TruncLow32(number(v) * 62.0));
    else if (keyIs(k, "scale")) d->scale = static_cast<i32>(ptl_TruncLow32(number(v) * 0.01 * 65536.0));
    else if (keyIs(k, "scale_adj")) d->scaleAdj = static_cast<i32>(ptl_TruncLow32(number(v) * 0.01 * 65536.0));
    else if (keyIs(k, "max_age")) d->maxAge = static_cast<i32>(ptl_TruncLow32(number(v) * 62.0));
    else if (keyIs(k, "elasticity"))
        d->elasticity = static_cast<i32>(ptl_TruncLow32((2.0 - (100.0 - number(v)) * 0.01) * 65536.0));
    else if (keyIs(k, "new_elasticity"))
        d->newElasticity = static_cast<i32>(ptl_TruncLow32((2.0 - (100.0 - number(v)) * 0.01) * 65536.0));
    else if (keyIs(k, "gravity"))
        d->gravity = static_cast<i32>(ptl_TruncLow32(number(v) * 167.24973985431842 * 0.01));
    else if (keyIs(k, "particlegravity"))
        d->particleGravity = static_cast<i32>(ptl_TruncLow32(number(v) * 167.24973985431842 * 0.01));
    else if (keyIs(k, "roll_min")) d->rollMin = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "roll_add")) d->rollAdd = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "pitch_min")) d->pitchMin = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "pitch_add")) d->pitchAdd = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "yaw_min")) d->yawMin = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "yaw_add")) d->yawAdd = ptl_DegreesToTurn(number(v));
    else if (keyIs(k, "drag")) d->drag = static_cast<i32>(ptl_TruncLow32(number(v) * 0.01 * 65536.0));
    else if ((slot = graphicSlot(k)) >= 0) {
        copyName(d->graphic[slot], PTL_SHORT_NAME_SIZE, v, "graphic", line);
        // The second word is kept as text for either kind of graphic. ptl_LoadGraphics reads it as
        // a render function only when the graphic is not a TGA image.
        copyName(d->second[slot], PTL_SHORT_NAME_SIZE, t->token[2], "render function", line);
        // The scan includes the graphic's own name, which does no harm because ptl_ParseBlend
        // passes over words it does not know.
        d->blend[slot] = ptl_ParseBlend(t, 1);
    } else if (keyIs(k, "color") || (slot = colourSlot(k, "particlecolor")) >= 0) {
        // For the plain key the slot search is skipped, so slot still holds the -1 left by
        // graphicSlot and has to be set here.
        if (keyIs(k, "color")) slot = 0;
        // Builds an opaque colour with alpha in the top byte: "255 128 0" gives 0xFFFF8000. The
        // parts are added, so a value above 255 carries into the next channel. Alpha is
        // overwritten too, so an alpha key takes effect only when it follows the colour key.
        d->color[slot] = 0xFF000000u + integer(v) * 65536u + integer(t->token[2]) * 256u + integer(t->token[3]);
    } else if (keyIs(k, "alpha") || (slot = colourSlot(k, "particlealpha")) >= 0) {
        if (keyIs(k, "alpha")) slot = 0;
        // Replaces the top byte and keeps the colour, so an alpha of 128 turns 0xFFFF8000 into
        // 0x80FF8000.
        d->color[slot] = (d->color[slot] & 0xFFFFFF) | (integer(v) << 24);
    } else if (keyIs(k, "particlemovefunc"))
        copyName(d->particleMoveName, sizeof d->particleMoveName, v, "move function", line);
    else if (keyIs(k, "move_func"))
        copyName(d->emitterMoveName, sizeof d->emitterMoveName, v, "move function", line);
    else if (keyIs(k, "particlemaxage")) d->particleMaxAge = static_cast<i32>(ptl_TruncLow32(number(v) * 62.0));
    else if (keyIs(k, "particlemaxage_adj"))
        d->particleMaxAgeAdj = static_cast<i32>(ptl_TruncLow32(number(v) * 62.0));
    else if ((slot = curveSlot(k)) >= 0) {
        // The reference and its two-character suffix share the 16-character field.
        char name[PTL_SHORT_NAME_SIZE];
        // The reduced size leaves at most 13 characters, so two more for the suffix and the
        // terminator exactly fill the 16.
        copyName(name, PTL_SHORT_NAME_SIZE - 2, v, "curve", line);
        // The suffix selects one of the two extra curves that "endtable" derives from each table:
        // "@-" is the reversed one and "@^" the inverted one.
        if (keyIs(t->token[2], "reverse")) strcat(name, "@-");
        else if (keyIs(t->token[2], "inverse")) strcat(name, "@^");
        strcpy(d->curveName[slot], name);
    } else return false;
    return true;
}

bool isTableKey(const char* k) {
    return keyIs(k, "tableid") || (!strncasecmp(k, "tl", 2) && k[2] >= '1' && k[2] <= '8' && !k[3]);
}

// Drops whatever block a file left open.
void dropOpenBlocks(const char* why) {
    // An open block sits in the slot at ptl_DefCount and has not been counted, so zeroing it is
    // enough to discard it. A block marked full owns no slot, and touching that index would run
    // past the table.
    if (g_read.inDef && !g_read.defFull) {
        ptl_Logf("Particle element %s in %s dropped: %s\n", ptl_Defs[ptl_DefCount].name, g_read.file, why);
        memset(&ptl_Defs[ptl_DefCount], 0, sizeof(PtlDef));
    }
    if (g_read.inTable && !g_read.tableFull) {
        ptl_Logf("Particle curve/function %s in %s dropped: %s\n", ptl_Curves[ptl_CurveCount].name, g_read.file, why);
        memset(&ptl_Curves[ptl_CurveCount], 0, sizeof(PtlCurve));
    }
    // The next file must begin outside any block, or its first keys would land in the block this
    // one left open.
    g_read.inDef = g_read.inTable = g_read.defFull = g_read.tableFull = false;
}

bool hasPtlExtension(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot && !strcasecmp(dot, ".ptl");
}

// The loose ".ptl" files of the folder, sorted by name so every machine reads them in
// the same order.
std::vector<std::string> looseFiles() {
    std::vector<std::string> out;
    if (ptl_LooseFileList) {
        for (i32 i = 0; i < ptl_LooseFileCount; ++i)
            if (ptl_LooseFileList[i]) out.push_back(ptl_LooseFileList[i]);
        return out;
    }
    std::error_code ec;
    // With no folder set, the current directory is scanned.
    std::filesystem::path dir = ptl_LooseFolder[0] ? ptl_LooseFolder : ".";
    // The error-code forms are used so that a missing or unreadable folder ends the scan with the
    // files found so far instead of throwing.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = it->path().filename().string();
        // The extension is tested on the bare file name, but the path with its folder is what the
        // loader gets.
        if (hasPtlExtension(name.c_str())) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Names of the ".ptl" entries in archive slot 0, in the archive's own order. Without an archive
// the list is empty and loading goes on with loose files alone.
std::vector<std::string> archiveEntries() {
    std::vector<std::string> out;
    PffArchive* a = file_GetArchiveSlot(0);
    if (!a || !a->entries) return out;
    for (u32 i = 0; i < a->header.count; ++i) {
        const PffEntry& e = a->entries[i];
        if (!e.name[0]) continue;
        // A stored name may fill its field without a terminator, so it is copied into a buffer one
        // byte longer before string functions see it.
        char name[PFF_NAME_SIZE + 1];
        memcpy(name, e.name, PFF_NAME_SIZE);
        name[PFF_NAME_SIZE] = 0;
        if (hasPtlExtension(name)) out.push_back(name);
    }
    return out;
}

// One file through the loader; its result is logged when the file could not be read.
void readFile(const std::string& name, bool loose, DefLineCallback cb, u32 seed) {
    g_read.file = name.c_str();
    i32 r = loose ? util_LoadDefFileStd(name.c_str(), cb) : util_LoadDefFile(name.c_str(), cb, seed);
    // The counting pass opens no blocks, so only the reading pass has something to close. This
    // also covers a file whose reading was stopped early.
    if (cb == ptl_ReadDefinitionLine) dropOpenBlocks("the file ends inside it");
    // A stopped read also gives 1: only the counting pass (whose callback never stops)
    // tells a file that could not be read.
    if (r == 2) ptl_Logf("Particle file %s could not be read: out of memory\n", name.c_str());
    else if (r == 1 && cb == ptl_CountDefinitionLine) ptl_Logf("Particle file %s could not be read\n", name.c_str());
    g_read.file = "";
}

// Entry i holds the sine of i/512 of a full turn, so entry 128 is 1.
void fillSineTable() {
    for (i32 i = 0; i < PTL_SINE_ENTRIES; ++i)
        ptl_SineTable[i] = static_cast<f32>(sin(i * 2.0 * 3.14159265358979323846 / 512.0));
}

// Gives each distinct id one entry and remembers the first row that used it. Ids A, B, A in rows 1
// to 3 make entry 1 (A, first 1) and entry 2 (B, first 2), and the rows get the numbers 1, 2, 1.
// There can be no more entries than rows, so a table of n entries is large enough. Ids are
// compared without case.
void buildXref(PtlXref* xref, i32* count, i32 n, const char* (*idOf)(i32), i32* (*indexOf)(i32)) {
    *count = 1;
    for (i32 i = 1; i < n; ++i) {
        const char* id = idOf(i);
        i32 found = 0;
        for (i32 e = 1; e < *count; ++e)
            if (!strcasecmp(xref[e].id, id)) {
                found = e;
                break;
            }
        if (!found) {
            found = *count;
            snprintf(xref[found].id, sizeof xref[found].id, "%s", id);
            xref[found].self = found;
            xref[found].first = i;
            ++*count;
        }
        // Definitions store their entry number through this; curves pass null because they need no
        // way back.
        if (indexOf) *indexOf(i) = found;
    }
}

}  // namespace

// --- conversions ---

u32 ptl_TruncLow32(double v) {
    // Infinity and NaN become 0. ptl_RateToInterval depends on this for a rate of 0, whose
    // division gives infinity.
    if (!std::isfinite(v)) return 0;
    double t = std::fmod(std::trunc(v), 4294967296.0);
    // The remainder keeps the sign of its input, so a negative value is moved up by 2^32. For
    // example -1.5 is cut to -1 and becomes 0xFFFFFFFF, which a caller casting to i32 reads as -1
    // again.
    if (t < 0) t += 4294967296.0;
    return static_cast<u32>(static_cast<u64>(t));
}

// A full turn covers the 32-bit range: 90 degrees gives 0x3FFFFFFF and -90 gives 0xC0000001.
// Scaling by 2^32 - 1 makes 360 degrees the largest value instead of letting it wrap to 0.
u32 ptl_DegreesToTurn(double degrees) { return ptl_TruncLow32(degrees / 360.0 * 4294967295.0); }

// The interval is 992 divided by the rate, cut to an integer: a rate of 10 gives 99 and 62 gives
// 16.
i32 ptl_RateToInterval(double perSecond) {
    i32 interval = static_cast<i32>(ptl_TruncLow32(992.0 / perSecond));
    // A rate above 992 would be cut to 0, the same result as a rate of 0. It is raised to 1 so
    // that a very fast emitter stays distinct from one without a rate.
    if (interval == 0 && ptl_TruncLow32(perSecond * 10.0) != 0) interval = 1;
    return interval;
}

// --- the log ---

void ptl_Log(const char* text) {
    if (!text) return;
    const bool brk = !strcasecmp(text, "<BREAK>");
    // The memory copy is taken before the switch is tested, so it does not depend on the log file
    // being enabled.
    if (ptl_KeepLogCopy) g_logCopy += brk ? std::string(64, '-') + "\n" : text;
    if (!util_ErrorLogSwitch) return;
    FILE* f = fopen("particle.log", g_logStarted ? "ab" : "wb");
    if (!f) return;
    char rule[66];
    memset(rule, '-', 64);
    rule[64] = '\n';
    rule[65] = 0;
    if (!g_logStarted) {
        // Set only after the file has opened, so a failed first open leaves the truncation and the
        // heading to a later message.
        g_logStarted = true;
        SYSTEMTIME t;
        GetLocalTime(&t);
        fprintf(f, "%s", rule);
        fprintf(f, "particle.log - LOG FILE - %i/%i/%i, %i:%02i:%02i", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute,
                t.wSecond);
        fprintf(f, "%s\n%s", main_VersionText, rule);
    }
    // The text is written as it stands, not used as a format, so percent signs in file names or
    // ids are harmless.
    fputs(brk ? rule : text, f);
    fclose(f);
}

void ptl_Logf(const char* format, ...) {
    char text[512];
    va_list a;
    va_start(a, format);
    // Messages longer than 511 characters are cut.
    vsnprintf(text, sizeof text, format, a);
    va_end(a);
    ptl_Log(text);
}

// The pointer stays valid until the next message is added to the copy or the copy is cleared.
const char* ptl_LogCopy() { return g_logCopy.c_str(); }
void ptl_ClearLogCopy() { g_logCopy.clear(); }

// --- the reader ---

u32 ptl_ParseFlags(const DefTokens* t) {
    u32 v = 0;
    // Token 0 is the key itself. An unknown flag is logged and skipped, and the remaining flags
    // still count.
    for (i32 i = 1; i < t->count; ++i) {
        const char* s = t->token[i];
        if (!*s) continue;
        bool found = false;
        for (const FlagName& f : kFlags)
            if (keyIs(s, f.name)) {
                v |= f.value;
                found = true;
                break;
            }
        if (!found) ptl_Logf("ERROR unrecognized flag (%s)\n", s);
    }
    return v;
}

u32 ptl_ParseBlend(const DefTokens* t, i32 first) {
    u32 v = 0;
    // Several blend words may be combined. Unknown ones pass without a log line, because the range
    // may include a file name or a render function name.
    for (i32 i = first; i < t->count; ++i) {
        const char* s = t->token[i];
        if (keyIs(s, "BLEND")) v |= PTL_BLEND;
        else if (keyIs(s, "ADDITIVE")) v |= PTL_ADDITIVE;
        else if (keyIs(s, "PREMULT")) v |= PTL_PREMULT;
        else if (keyIs(s, "BUMP")) v |= PTL_BUMP;
    }
    return v;
}

// Counts an upper bound. Blocks that the reading pass skips, drops, renames or does not reach
// after a stop are counted as well, and ptl_LoadDefinitions gives the surplus back later.
i32 ptl_CountDefinitionLine(DefTokens* t, i32) {
    if (!t) return 0;
    if (keyIs(t->token[0], "emitter")) g_countDefs += 1;
    else if (keyIs(t->token[0], "begintable")) g_countCurves += 3;
    return 0;
}

// Handles one line of the reading pass: 0 goes on to the next line and 1 stops the file. A block
// is built in place at the first uncounted slot and becomes visible to lookups only when its end
// line raises the count.
i32 ptl_ReadDefinitionLine(DefTokens* t, i32 line) {
    if (!t) return 0;
    const char* k = t->token[0];
    if (keyIs(k, "ABORTREAD")) return 1;
    if (keyIs(k, "emitter")) {
        if (g_read.inDef && !g_read.defFull) {
            // A second "emitter" before "end" renames the open block, as it always did.
        } else if (ptl_DefCount >= g_read.defCapacity) {
            ptl_Logf("Particle element %s in %s line %04i skipped: no room counted for it\n", t->token[1], g_read.file,
                     line);
            // The block still counts as open, so its lines up to "end" are swallowed quietly
            // instead of being reported as lying outside a block.
            g_read.inDef = g_read.defFull = true;
            return 0;
        }
        PtlDef* d = &ptl_Defs[ptl_DefCount];
        // Cleared only for a new block; a renamed one keeps the keys it has already read.
        if (!g_read.inDef) memset(d, 0, sizeof *d);
        g_read.inDef = true;
        g_read.defFull = false;
        copyName(d->name, 31, t->token[1], "emitter name", line);
        d->archive = g_read.archive;
        return 0;
    }
    if (keyIs(k, "begintable")) {
        // A table needs three free slots at once. With one table counted the capacity is 4: at a
        // count of 1 the last slot used is 3 and it fits, while at a count of 4 it would be 6 and
        // the table is refused.
        if (g_read.inTable && !g_read.tableFull) {
        } else if (ptl_CurveCount + 2 >= g_read.curveCapacity) {
            ptl_Logf("Particle curve/function %s in %s line %04i skipped: no room counted for it\n", t->token[1],
                     g_read.file, line);
            g_read.inTable = g_read.tableFull = true;
            return 0;
        }
        PtlCurve* c = &ptl_Curves[ptl_CurveCount];
        if (!g_read.inTable) memset(c, 0, sizeof *c);
        g_read.inTable = true;
        g_read.tableFull = false;
        copyName(c->name, 31, t->token[1], "curve name", line);
        c->archive = g_read.archive;
        return 0;
    }
    if (keyIs(k, "end")) {
        if (!g_read.inDef) {
            ptl_Logf("Particle file %s line %04i: end outside an emitter block ignored\n", g_read.file, line);
            return 0;
        }
        // Saved before the flags are cleared, since a block without a slot must close without
        // touching the table.
        const bool full = g_read.defFull;
        g_read.inDef = g_read.defFull = false;
        if (full) return 0;
        PtlDef* d = &ptl_Defs[ptl_DefCount];
        upperCase(d->id);
        i32 first = findDefinitionById(d->id);
        // Only an archive block gives way, and only to a local one. Repeated ids within the same
        // source are kept and later share one effect number.
        if (g_read.archive && first && !ptl_Defs[first].archive) {
            ptl_Logf("Particle element %s id %s skipped from pff, already in local file\n", d->name, d->id);
            // The count has not moved, so the next block reuses this slot and must find it empty.
            memset(d, 0, sizeof *d);
            return 0;
        }
        // A missing or zero scale means full size, 1.0 in 16.16 fixed point.
        if (d->scale == 0) d->scale = 0x10000;
        // The product is formed in 64 bits so that long intervals do not overflow before the
        // shift. An interval of 99 with a factor of 768 becomes 297.
        d->emitInterval = static_cast<i32>((static_cast<i64>(d->emitInterval) * ptl_DensityFactor) >> 8);
        d->spawnInterval = static_cast<i32>((static_cast<i64>(d->spawnInterval) * ptl_DensityFactor) >> 8);
        upperCase(d->spawnName);
        // The second word of a graphic is left in its written case, because render function names
        // are compared with case.
        for (i32 s = 0; s < PTL_SLOTS; ++s) upperCase(d->graphic[s]);
        for (i32 s = 0; s < PTL_CURVES; ++s) upperCase(d->curveName[s]);
        upperCase(d->particleMoveName);
        upperCase(d->emitterMoveName);
        ++ptl_DefCount;
        return 0;
    }
    if (keyIs(k, "endtable")) {
        if (!g_read.inTable) {
            ptl_Logf("Particle file %s line %04i: endtable outside a table block ignored\n", g_read.file, line);
            return 0;
        }
        const bool full = g_read.tableFull;
        g_read.inTable = g_read.tableFull = false;
        if (full) return 0;
        PtlCurve* c = &ptl_Curves[ptl_CurveCount];
        upperCase(c->id);
        i32 first = findCurveById(c->id);
        // The same rule as for definitions: an archive curve is dropped when a local one already
        // has its id.
        if (g_read.archive && first && !ptl_Curves[first].archive) {
            ptl_Logf("Particle curve/function %s id %s skipped from pff, already in local file\n", c->name, c->id);
            memset(c, 0, sizeof *c);
            return 0;
        }
        // Both neighbours are free, because "begintable" accepted the block only with room for
        // three.
        PtlCurve* rev = c + 1;
        PtlCurve* inv = c + 2;
        *rev = *c;
        *inv = *c;
        // The id was cut to leave room for the suffix.
        const size_t idLen = strnlen(c->id, PTL_CURVE_ID_SIZE - 3);
        // Three bytes copy the suffix with its terminator, so an id of FIRE gives FIRE@- and
        // FIRE@^, the names that curve references use.
        memcpy(rev->id + idLen, "@-", 3);
        memcpy(inv->id + idLen, "@^", 3);
        // The reversed copy runs from the last value to the first. The inverted one mirrors each
        // value, so 0 becomes 255 and 200 becomes 55.
        for (i32 i = 0; i < PTL_CURVE_VALUES; ++i) {
            rev->values[i] = c->values[PTL_CURVE_VALUES - 1 - i];
            inv->values[i] = static_cast<u8>(255 - c->values[i]);
        }
        ptl_CurveCount += 3;
        return 0;
    }
    if (isTableKey(k)) {
        if (!g_read.inTable) {
            ptl_Logf("Particle file %s line %04i: %s outside a table block ignored\n", g_read.file, line, k);
            return 0;
        }
        if (g_read.tableFull) return 0;
        PtlCurve* c = &ptl_Curves[ptl_CurveCount];
        if (keyIs(k, "tableid")) {
            copyName(c->id, PTL_CURVE_ID_SIZE - 2, t->token[1], "curve id", line);
        } else {
            // Rows hold eight values each, so "tl3" has row 2 and fills values 16 to 23.
            const i32 row = k[2] - '1';
            // A short row keeps the values it names; the rest stay as they were.
            for (i32 i = 0; i < 8 && i + 1 < t->count; ++i)
                c->values[row * 8 + i] = static_cast<u8>(ptl_TruncLow32(number(t->token[i + 1])));
        }
        return 0;
    }
    // A definition key.
    PtlDef scratch;
    // Outside a usable block the key is still parsed, but into a scratch definition that is thrown
    // away, so an unknown key is noticed there too.
    const bool open = g_read.inDef && !g_read.defFull;
    PtlDef* d = open ? &ptl_Defs[ptl_DefCount] : &scratch;
    if (!open) memset(&scratch, 0, sizeof scratch);
    // An unknown key ends the whole file. Blocks finished before it stay loaded, and readFile then
    // drops the one still open.
    if (!readDefinitionKey(d, t, line)) {
        ptl_Logf("Unrecognized token in particle file Line Number %04i\n", line);
        return 1;
    }
    if (!g_read.inDef) ptl_Logf("Particle file %s line %04i: %s outside an emitter block ignored\n", g_read.file, line, k);
    return 0;
}

// --- loading ---

void ptl_FreeDefinitions() {
    // The null checks let this run on a partly built set, as when allocating a cross-reference
    // fails.
    if (ptl_Defs) mem_FreeMem(ptl_Defs);
    if (ptl_Curves) mem_FreeMem(ptl_Curves);
    if (ptl_EffectXref) mem_FreeMem(ptl_EffectXref);
    if (ptl_CurveXref) mem_FreeMem(ptl_CurveXref);
    ptl_Defs = nullptr;
    ptl_Curves = nullptr;
    ptl_EffectXref = nullptr;
    ptl_CurveXref = nullptr;
    ptl_DefCount = ptl_CurveCount = ptl_EffectCount = ptl_CurveXrefCount = 0;
}

void ptl_ResetDefinitionTables() {
    ptl_Defs = nullptr;
    ptl_DefCount = 0;
}

// Rebuilds all definition tables and returns 1, or 0 when memory for a table runs out. Graphics
// are emptied too, so ptl_LoadGraphics and then ptl_BuildCards must follow before the definitions
// can be drawn.
i32 ptl_LoadDefinitions(u32 seed) {
    ptl_ClearPool();
    const i32 density = GameSettings.detail[DETAIL_PARTICLES];
    // Must be set before the reading pass, because the factor is applied as each "end" line closes
    // its block. Detail 0 triples the intervals, 1 makes them half as long again, and other values
    // leave them unchanged.
    ptl_DensityFactor = density == 0 ? 768 : density == 1 ? 384 : 256;
    ptl_FreeDefinitions();
    ptl_GraphicCount = 0;
    // The textures and materials are still held by the card arrays, so clearing these copies does
    // not lose them.
    memset(ptl_Graphics, 0, sizeof ptl_Graphics);

    const bool loose = main_Switches.diskFirst != 0;
    std::vector<std::string> looseNames, archiveNames = archiveEntries();
    if (loose) looseNames = looseFiles();

    g_countDefs = g_countCurves = 1;
    for (const std::string& n : looseNames) readFile(n, true, ptl_CountDefinitionLine, 0);
    // Kept so that the archive's share can be told from the running totals.
    const i32 looseDefs = g_countDefs, looseCurves = g_countCurves;
    if (loose)
        ptl_Logf("Counted %i particle elements and %i curve functions in local directory.\n", looseDefs - 1,
                 (looseCurves - 1) / 3);
    for (const std::string& n : archiveNames) readFile(n, false, ptl_CountDefinitionLine, seed);
    ptl_Logf("Counted %i particle elements and %i curve functions in PFFs.\n", g_countDefs - looseDefs,
             g_countCurves - looseCurves);

    const i32 defCount = g_countDefs, curveCount = g_countCurves;
    // At least one slot is requested even when no file was found, because the count starts at 1
    // for the empty slot.
    ptl_Defs = static_cast<PtlDef*>(mem_GetMemGroupEx(defCount * sizeof(PtlDef), 16, kDefFlags, "Particle Defs", 0));
    if (!ptl_Defs) {
        ptl_Log("Particle Defs - Out of Memory!\n");
        return 0;
    }
    ptl_Curves =
        static_cast<PtlCurve*>(mem_GetMemGroupEx(curveCount * sizeof(PtlCurve), 16, kDefFlags, "Particle curves", 0));
    if (!ptl_Curves) {
        ptl_Log("Particle Curve table definitions - Out of Memory!\n");
        mem_FreeMem(ptl_Defs);
        ptl_Defs = nullptr;
        return 0;
    }
    // Slot 0 is not written by the reader and stays zeroed as the empty entry.
    memset(ptl_Defs, 0, defCount * sizeof(PtlDef));
    memset(ptl_Curves, 0, curveCount * sizeof(PtlCurve));

    g_read = ReadState();
    g_read.defCapacity = defCount;
    g_read.curveCapacity = curveCount;
    ptl_DefCount = ptl_CurveCount = 1;
    // Loose files must come first: the "end" and "endtable" handlers can only give way to local
    // blocks that are already in the tables.
    if (loose) {
        g_read.archive = 0;
        for (const std::string& n : looseNames) readFile(n, true, ptl_ReadDefinitionLine, 0);
        ptl_Logf("Loaded %i particle elements and %i curve functions locally\n", ptl_DefCount - 1,
                 (ptl_CurveCount - 1) / 3);
    }
    g_read.archive = 1;
    for (const std::string& n : archiveNames) readFile(n, false, ptl_ReadDefinitionLine, seed);
    ptl_Logf("Loaded %i particle elements and %i curve functions.\n", ptl_DefCount - 1, (ptl_CurveCount - 1) / 3);

    // Gives back the slots of blocks that were counted but not kept. This has to happen before
    // anything holds an address in the table, since it may move.
    if (ptl_DefCount < defCount) {
        void* p = mem_ReallocMem(ptl_Defs, ptl_DefCount * sizeof(PtlDef), 16);
        // When shrinking fails, the larger block is still valid and stays in use.
        if (p) ptl_Defs = static_cast<PtlDef*>(p);
        ptl_Log("Resized Particle element memory.\n");
    }
    if (ptl_CurveCount < curveCount) {
        void* p = mem_ReallocMem(ptl_Curves, ptl_CurveCount * sizeof(PtlCurve), 16);
        if (p) ptl_Curves = static_cast<PtlCurve*>(p);
        ptl_Log("Resized Curve function element memory.\n");
    }

    // Sized for the worst case, in which no two ids are equal.
    ptl_EffectXref =
        static_cast<PtlXref*>(mem_GetMemGroupEx(ptl_DefCount * sizeof(PtlXref), 16, kDefFlags, "Particle Xref", 0));
    ptl_CurveXref = static_cast<PtlXref*>(
        mem_GetMemGroupEx(ptl_CurveCount * sizeof(PtlXref), 16, kDefFlags, "Particle curves Xref", 0));
    if (!ptl_EffectXref || !ptl_CurveXref) {
        ptl_Log("Particle Xref - Out of Memory!\n");
        ptl_FreeDefinitions();
        return 0;
    }
    memset(ptl_EffectXref, 0, ptl_DefCount * sizeof(PtlXref));
    memset(ptl_CurveXref, 0, ptl_CurveCount * sizeof(PtlXref));

    // Writes the shared effect number into each definition, so definitions with the same id can be
    // recognised as one effect.
    buildXref(ptl_EffectXref, &ptl_EffectCount, ptl_DefCount, [](i32 i) -> const char* { return ptl_Defs[i].id; },
              [](i32 i) { return &ptl_Defs[i].effect; });
    buildXref(ptl_CurveXref, &ptl_CurveXrefCount, ptl_CurveCount,
              [](i32 i) -> const char* { return ptl_Curves[i].id; }, nullptr);

    // Names are resolved after all files are read, so a definition may refer to an emitter or
    // curve that appears later or in another file.
    for (i32 i = 1; i < ptl_DefCount; ++i) {
        PtlDef* d = &ptl_Defs[i];
        d->spawnEffect = d->spawnName[0] ? ptl_FindDefinition(d->spawnName) : 0;
        // Effects and curves are numbered differently: spawnEffect is a cross-reference index,
        // while a curve number is a row of ptl_Curves.
        for (i32 c = 0; c < PTL_CURVES; ++c) d->curve[c] = d->curveName[c][0] ? ptl_FindCurve(d->curveName[c]) : 0;
        d->particleMove = d->particleMoveName[0] ? ptl_FindMoveFunction(d->particleMoveName) : nullptr;
        d->emitterMove = d->emitterMoveName[0] ? ptl_FindMoveFunction(d->emitterMoveName) : nullptr;
    }
    // Effect numbers depend on the order of loading, so these variables and the casings are
    // refreshed on each load.
    for (const PtlWellKnown& w : ptl_WellKnown) *w.index = ptl_FindDefinition(w.id);
    for (PtlCasing& c : ptl_Casings) c.effect = ptl_FindDefinition(c.id);
    fillSineTable();
    return 1;
}

void ptl_ReloadAll(u32 seed) {
    ptl_Log("\n Particles reloading.\n\n");
    ptl_ClearPool();
    // If this fails, the definition count is 0: ptl_LoadGraphics then returns early, and
    // ptl_BuildCards releases the old cards and has nothing to pack.
    ptl_LoadDefinitions(seed);
    ptl_LoadGraphics();
    ptl_BuildCards();
}

// --- lookups ---

i32 ptl_FindDefinition(const char* id) {
    // Gives 0 for a null or empty id and before the tables exist, so callers can ask without
    // checking first.
    if (!id || !*id || !ptl_EffectXref) return 0;
    for (i32 i = 1; i < ptl_EffectCount; ++i)
        if (!strcasecmp(ptl_EffectXref[i].id, id)) return i;
    return 0;
}

i32 ptl_FindCurve(const char* id) {
    if (!id || !*id || !ptl_CurveXref) return 0;
    // Returns the table row of the first curve with this id, not the index of the entry that
    // matched.
    for (i32 i = 1; i < ptl_CurveXrefCount; ++i)
        if (!strcasecmp(ptl_CurveXref[i].id, id)) return ptl_CurveXref[i].first;
    return 0;
}

PtlDef* ptl_EffectDefinition(i32 effect) {
    // Effect 0 means none and gives null, as does a number outside the loaded range.
    if (effect <= 0 || effect >= ptl_EffectCount || !ptl_EffectXref) return nullptr;
    // Of several definitions with the same id this is the first one read.
    return &ptl_Defs[ptl_EffectXref[effect].first];
}

PtlMoveFn ptl_FindMoveFunction(const char* name) {
    if (!name) return nullptr;
    for (const MoveName& m : kMoves)
        if (keyIs(m.name, name)) return m.fn;
    return nullptr;
}

PtlRenderFn ptl_FindRenderFunction(const char* name, const char* defId) {
    for (const RenderName& r : kRenders)
        if (name && !strncmp(r.name, name, 8)) return r.fn;
    ptl_Logf("Particle %s render function definition %s not found\n", defId ? defId : "", name ? name : "");
    // The default keeps the result from being null, so the render pointer of a slot can be called
    // without a test.
    return ptl1;
}

PtlGraphic* ptl_RegisterGraphic(const char* name, u32 blend) {
    // Settled before the search, so a request without blend words finds the same entry as one that
    // says BLEND.
    if (!(blend & (PTL_ADDITIVE | PTL_PREMULT))) blend |= PTL_BLEND;
    for (i32 i = 0; i < ptl_GraphicCount; ++i)
        if (!strcasecmp(ptl_Graphics[i].name, name) && ptl_Graphics[i].blend == blend) return &ptl_Graphics[i];
    if (ptl_GraphicCount >= PTL_MAX_GRAPHICS) return nullptr;
    PtlGraphic* g = &ptl_Graphics[ptl_GraphicCount++];
    memset(g, 0, sizeof *g);
    snprintf(g->name, sizeof g->name, "%s", name);
    g->blend = blend;
    // -1 means the graphic has no place on a card yet.
    g->card = -1;
    return g;
}

// --- graphics ---

void ptl_LoadGraphics() {
    // A count of 1 means only the empty slot 0 exists.
    if (ptl_DefCount <= 1) {
        ptl_Log("No particle 3di's loaded, no particle files initted\n");
        return;
    }
    ptl_Log("Particle load 3di's called\n");
    for (i32 i = 1; i < ptl_DefCount; ++i) {
        PtlDef* d = &ptl_Defs[i];
        for (i32 s = 0; s < PTL_SLOTS; ++s) {
            // Defaults come first, so a slot without a graphic ends with null pointers and a
            // usable render function, whatever an earlier call left there.
            d->render[s] = ptl1;
            d->model[s] = nullptr;
            d->card[s] = nullptr;
            if (!d->graphic[s][0]) continue;
            char upper[PTL_SHORT_NAME_SIZE];
            snprintf(upper, sizeof upper, "%s", d->graphic[s]);
            upperCase(upper);
            if (strstr(upper, ".TGA")) {
                // The pointer leads to an entry that has no texture yet; ptl_BuildCards fills it
                // in later. It is null when the graphics table is full.
                d->card[s] = ptl_RegisterGraphic(d->graphic[s], d->blend[s]);
            } else {
                i32 loaded = 0;
                d->model[s] = model_FindOrLoad(d->graphic[s], &loaded);
                if (d->second[s][0]) d->render[s] = ptl_FindRenderFunction(d->second[s], d->id);
            }
        }
    }
}

namespace {

// The image of a graphic, or false (width and height stay 0).
bool loadImage(const PtlGraphic* g, Image32* img) {
    img_ClearImage32(img);
    // An image without pixels or with a zero side counts as a failure, so a true result promises
    // positive dimensions.
    if (img_LoadTgaEx(img, g->name) != IMG_OK || !img->pixels || img->width <= 0 || img->height <= 0) {
        img_FreeImage32(img);
        return false;
    }
    return true;
}

// Writes one image into a card at x, y. The caller has checked that it fits. A bump image is
// turned into a normal map first, which changes src. The tests run in order, so the bump flag
// overrides the others and additive overrides premultiplied.
void copyWithBlend(u32* card, const PtlGraphic* g, u32* src, i32 x, i32 y) {
    const i32 w = g->width, h = g->height;
    if (g->blend & PTL_BUMP) tex_MakeNormalMap(src, w, h, 0.125f);
    for (i32 r = 0; r < h; ++r)
        for (i32 c = 0; c < w; ++c) {
            u32 p = src[r * w + c];
            if (g->blend & PTL_BUMP) {
            } else if (g->blend & PTL_ADDITIVE) {
                // With zero alpha, a premultiplied blend adds the colour without dimming what lies
                // behind it.
                p &= 0xFFFFFF;
            } else if (g->blend & PTL_PREMULT) {
            } else {
                const u32 a = p >> 24;
                // Multiplies the colour by its alpha. The division is by 256, so full white comes
                // out as 254, and a channel of 200 at alpha 128 becomes 100.
                const u32 rr = ((p >> 16) & 0xFF) * a / 256, gg = ((p >> 8) & 0xFF) * a / 256, bb = (p & 0xFF) * a / 256;
                p = (a << 24) | (rr << 16) | (gg << 8) | bb;
            }
            card[(y + r) * PTL_CARD_SIDE + x + c] = p;
        }
}

}  // namespace

void ptl_FreeCardPixels() {
    for (i32 i = 0; i < ptl_CardCount; ++i) {
        if (ptl_Cards[i].pixels) mem_FreeMem(ptl_Cards[i].pixels);
        ptl_Cards[i].pixels = nullptr;
    }
    // The count drops to 0 as well, so code that runs after this cannot use it to find the
    // textures built from the cards.
    ptl_CardCount = 0;
}

// Arranges the graphics on as few new cards as a simple shelf search gives and returns the number
// of cards. The widest images go first, and each is put where the columns below it are filled
// least. Graphics that cannot be loaded or placed keep card -1.
i32 ptl_PackCards(i32 bumpAllowed) {
    ptl_FreeCardPixels();
    std::vector<i32> order;
    for (i32 i = 0; i < ptl_GraphicCount; ++i) {
        PtlGraphic* g = &ptl_Graphics[i];
        // Without bump support the graphic becomes an ordinary blended one, and its pixels are
        // then copied as colour.
        if (!bumpAllowed && (g->blend & PTL_BUMP)) g->blend = PTL_BLEND;
        g->width = g->height = 0;
        g->card = -1;
        Image32 img;
        if (loadImage(g, &img)) {
            g->width = img.width;
            g->height = img.height;
            // The first load is for the size alone. The pixels are loaded again when the graphic
            // is placed, so the images are not all in memory together.
            img_FreeImage32(&img);
        }
        if (g->width > 0) order.push_back(i);
    }
    // The stable sort keeps graphics of equal width in the order they were registered, so the same
    // input gives the same layout.
    std::stable_sort(order.begin(), order.end(),
                     [](i32 a, i32 b) { return ptl_Graphics[a].width > ptl_Graphics[b].width; });
    // Plain graphics are packed in the first pass and bump graphics in the second, because a card
    // has a single material and cannot mix them.
    for (i32 pass = 0; pass < 2; ++pass) {
        std::vector<i32> todo;
        for (i32 i : order)
            if (((ptl_Graphics[i].blend & PTL_BUMP) != 0) == (pass == 1)) todo.push_back(i);
        size_t next = 0;
        while (next < todo.size() && ptl_CardCount < PTL_MAX_CARDS) {
            PtlCard* card = &ptl_Cards[ptl_CardCount];
            card->pixels = static_cast<u32*>(
                mem_GetMemGroupEx(PTL_CARD_SIDE * PTL_CARD_SIDE * 4, 16, kDefFlags, "Particle card", 0));
            if (!card->pixels) {
                ptl_Log("Particle card - Out of Memory!\n");
                return ptl_CardCount;
            }
            // Unused areas stay transparent black.
            memset(card->pixels, 0, PTL_CARD_SIDE * PTL_CARD_SIDE * 4);
            card->bump = pass;
            snprintf(card->name, sizeof card->name, "PtlCard%02d", static_cast<int>(ptl_CardCount % 100));
            // For each column, the first row that is still free below the images placed so far.
            i32 profile[PTL_CARD_SIDE] = {};
            i32 placed = 0;
            for (; next < todo.size(); ++next) {
                PtlGraphic* g = &ptl_Graphics[todo[next]];
                const i32 w = g->width, h = g->height;
                i32 bestX = -1, bestTop = 0;
                // Positions are multiples of the image's own width, so a 64-wide image is tried at
                // 0, 64, 128 and so on. An image wider than the card gets no position.
                for (i32 x = 0; w <= PTL_CARD_SIDE && x + w <= PTL_CARD_SIDE; x += w) {
                    i32 top = 0;
                    // The image must start below the tallest of the columns it covers.
                    for (i32 c = x; c < x + w; ++c) top = std::max(top, profile[c]);
                    if (top + h > PTL_CARD_SIDE) continue;
                    // Equal heights also replace the best, so among equally good places the
                    // rightmost is taken.
                    if (bestX < 0 || top <= bestTop) {
                        bestX = x;
                        bestTop = top;
                    }
                }
                // The index is not advanced, so the next card starts with this same graphic.
                if (bestX < 0) break;
                Image32 img;
                // The file is read a second time and may now fail or differ in size; then the
                // graphic is skipped, since its place was worked out for the old size.
                if (!loadImage(g, &img) || img.width != w || img.height != h) {
                    if (img.pixels) img_FreeImage32(&img);
                    continue;
                }
                copyWithBlend(card->pixels, g, img.pixels, bestX, bestTop);
                img_FreeImage32(&img);
                g->card = ptl_CardCount;
                g->x = bestX;
                g->y = bestTop;
                // The edges are drawn in by half a texel of a 256-wide card so that filtering does
                // not pick up a neighbour. An image at column 64 with width 64 spans 0.251953125
                // to 0.498046875 instead of 0.25 to 0.5.
                const f32 l = bestX / 256.0f + 1 / 512.0f, r = (bestX + w) / 256.0f - 1 / 512.0f;
                const f32 t = bestTop / 256.0f + 1 / 512.0f, b = (bestTop + h) / 256.0f - 1 / 512.0f;
                // The corners run top left, top right, bottom left, bottom right.
                g->u[0] = l, g->u[1] = r, g->u[2] = l, g->u[3] = r;
                g->v[0] = t, g->v[1] = t, g->v[2] = b, g->v[3] = b;
                // All covered columns rise to the same row, so space under an uneven edge is given
                // up.
                for (i32 c = bestX; c < bestX + w; ++c) profile[c] = bestTop + h;
                ++placed;
            }
            // This happens when the next graphic is too large even for an empty card, or when
            // those left could not be read again. Going on would offer the same oversized graphic
            // to a new card without end.
            if (!placed) {
                mem_FreeMem(card->pixels);
                card->pixels = nullptr;
                break;  // nothing fitted: the rest of the pass gets no card
            }
            ++ptl_CardCount;
        }
    }
    return ptl_CardCount;
}

namespace {
// Owned here by card number, apart from ptl_Cards, because they outlive the card pixels and the
// card count.
GTexture* g_cardTextures[PTL_MAX_CARDS];
GMaterial* g_cardMaterials[PTL_MAX_CARDS];
}  // namespace

void ptl_BuildCards() {
    // A texture of the same name would be found again with its old pixels.
    ptl_ReleaseCards();
    // Bump cards need a device that reports the dot-product texture operation; without a device
    // they are turned off too.
    i32 bump = 0;
    GhwCaps caps = {};
    if (IDirect3DDevice8* dev = Ghw_GetDevice()) {
        D3DCAPS8 d3d = {};
        if (dev->GetDeviceCaps(&d3d) == D3D_OK && (d3d.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3)) bump = 1;
    }
    Ghw.GetCaps(&caps);
    ptl_PackCards(bump);
    for (i32 i = 0; i < ptl_CardCount; ++i) {
        PtlCard* card = &ptl_Cards[i];
        GTexture* tex = Ghw.CreateTextureFromPixels(card->name, card->pixels, PTL_CARD_SIDE, PTL_CARD_SIDE, 0, 0x100000);
        GMaterial* mat = nullptr;
        if (tex && !card->bump) {
            mat = Ghw.CreateMaterial(tex, 0x65C);
        } else if (tex) {
            static const u32 words[21] = {2, 5, 6, 1, 24, 0, 2, 0, 24, 0, 2, 0, 0, 4, 0, 2, 0, 7, 0, 4, 1};
            GStageProgram prog = {};
            memcpy(prog.words, words, sizeof words);
            u32 flags = 0;
            // With pixel shaders the stage program differs in one word, and a flag is passed along
            // with it.
            if (caps.words[GHWCAPS_PIXEL_SHADERS]) {
                prog.words[17] = 3;
                flags = 0x10000;
            }
            mat = Ghw_CreateMaterialStages2(tex, tex, &prog, flags);
        }
        g_cardTextures[i] = tex;
        g_cardMaterials[i] = mat;
        for (i32 g = 0; g < ptl_GraphicCount; ++g)
            if (ptl_Graphics[g].card == i) {
                // Definitions reach the texture through their pointer to the graphic, so they need
                // no update when the cards are rebuilt.
                ptl_Graphics[g].texture = tex;
                ptl_Graphics[g].material = mat;
            }
    }
    // The pixels are needed only for creating the textures.
    ptl_FreeCardPixels();
}

// No pixels are kept after a build, so restoring reads the images again and repacks them.
void ptl_RestoreCards() { ptl_BuildCards(); }
// Both are noted in the call record, where the mission start's order is read.
void ptl_LoadModels() {
    hookrec_Add("ptl_LoadModels");
    ptl_LoadGraphics();
}
void ptl_CreateTextures() {
    hookrec_Add("ptl_CreateTextures");
    ptl_RestoreCards();
}


void ptl_ReleaseCards() {
    // Goes over all slots, because ptl_CardCount is already back to 0 once a build has finished.
    for (i32 i = 0; i < PTL_MAX_CARDS; ++i) {
        // The material goes first, since it was created from the texture.
        if (g_cardMaterials[i]) Ghw.ReleaseMaterial(g_cardMaterials[i]);
        if (g_cardTextures[i]) Ghw.ReleaseTexture(g_cardTextures[i]);
        g_cardMaterials[i] = nullptr;
        g_cardTextures[i] = nullptr;
    }
    // Graphics hold copies of the same pointers, which must not outlast the release.
    for (i32 g = 0; g < ptl_GraphicCount; ++g) {
        ptl_Graphics[g].texture = nullptr;
        ptl_Graphics[g].material = nullptr;
    }
}
