// `ptl`: particle definitions through the game's own reader. `ptl check` loads ".ptl"
// files as the game does and prints the log lines and every resolved index; `ptl cards`
// packs the card images of the definitions as the game does and writes each card as a
// PNG with the rectangle of every image; `ptl pack` writes a checked ".ptl" file in the
// form the game archive stores it (CR LF lines, scrambled with the start-up seed). The
// content build step does the same for content/particles/ and draws the card images of
// content/particles/cards/.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/scramble.h"
#include "core/util.h"
#include "render/model.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "shell/config.h"
#include "shell/main.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: gunship-data ptl check [--pff ARCHIVE] [--seed N] [--density D] [FILE.ptl...]\n"
    "       gunship-data ptl cards [--pff ARCHIVE] [--images DIR] [--no-bump] [--tga] OUTDIR [FILE.ptl...]\n"
    "       gunship-data ptl pack IN.ptl OUT.ptl [--seed N]\n"
    "\n"
    "FILE.ptl are read as loose files (as with /D), before the archive's entries.\n"
    "--density is the particle_density setting (0, 1 or 2); --images the folder the\n"
    "card images and models are found in.\n";

// What `parse` fills in and `load` reads. `packFile` builds one by hand with only `files` and
// `seed` set, so the defaults here also apply to packing. An empty `pff` means no archive is
// mounted, and an empty `images` leaves the working directory alone.
struct Options {
    std::string pff, images, outDir;
    u32 seed = DEF_STARTUP_SEED;
    i32 density = 2;
    bool bump = true;
    bool tga = false;  // the cards also as TGA files (the tests' golden images)
    std::vector<std::string> files;
};

// Starts at index 2 because argv[0] and argv[1] hold the tool and subcommand names. An option that
// lacks its value, or that belongs only to `cards`, fails its own test and reaches the "--" test,
// which rejects it. With `cards` set, the first plain argument becomes `outDir` and the later ones
// are files: `cards out a.ptl` gives outDir "out" and files {"a.ptl"}. A single-dash word counts
// as a plain argument.
bool parse(int argc, char** argv, bool cards, Options* o) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--pff" && i + 1 < argc) o->pff = argv[++i];
        else if (a == "--images" && cards && i + 1 < argc) o->images = argv[++i];
        else if (a == "--no-bump" && cards) o->bump = false;
        else if (a == "--tga" && cards) o->tga = true;
        else if (a == "--seed" && i + 1 < argc) o->seed = static_cast<u32>(strtoul(argv[++i], nullptr, 0));
        else if (a == "--density" && i + 1 < argc) o->density = atoi(argv[++i]);
        else if (a.size() > 1 && a[0] == '-' && a[1] == '-') return false;
        else if (cards && o->outDir.empty()) o->outDir = a;
        else o->files.push_back(a);
    }
    // Only `cards` has a required argument. An empty file list is valid for both commands.
    return !cards || !o->outDir.empty();
}

// Loads the definitions as a mission start does; false after a message.
bool load(const Options& o, std::vector<const char*>* names, PffArchive** archive) {
    if (!tool_StartArenas(0x4000000, 0x200000, 0x100000)) {
        fprintf(stderr, "gunship-data: no memory for the arenas\n");
        return false;
    }
    // The handle goes out through `archive` before the definitions are loaded, so the caller can
    // hand it to `unload` even when a later step fails.
    if (!o.pff.empty()) {
        *archive = pff_Open(o.pff.c_str());
        if (!*archive) {
            fprintf(stderr, "gunship-data: cannot open %s\n", o.pff.c_str());
            return false;
        }
        file_MountArchive(0, *archive);
    }
    // These are borrowed pointers: the reader's list points into `names`, whose entries point into
    // the strings of `o.files`. Both must stay alive and unchanged until `unload` clears the list.
    for (const std::string& f : o.files) names->push_back(f.c_str());
    ptl_LooseFileList = names->data();
    ptl_LooseFileCount = static_cast<i32>(names->size());
    // Loose files take precedence only when some were named; otherwise the switch is turned off.
    main_Switches.diskFirst = names->empty() ? 0 : 1;
    GameSettings.detail[DETAIL_PARTICLES] = o.density;
    // Keeping and clearing the log copy comes before the load, so the copy holds the lines of this
    // load alone. `packFile` depends on that, since it judges a file by this text and can run many
    // times in one process.
    ptl_KeepLogCopy = 1;
    ptl_ClearLogCopy();
    if (!ptl_LoadDefinitions(o.seed)) {
        fputs(ptl_LogCopy(), stdout);
        fprintf(stderr, "gunship-data: Fatal error loading particle definitions.\n");
        return false;
    }
    return true;
}

// Undoes `load`, whether it succeeded or stopped part way; callers run it in both cases. The
// definitions and card pixels go first and the arenas last. The list pointer is reset because it
// refers to a vector owned by the caller.
void unload(PffArchive* archive) {
    ptl_FreeDefinitions();
    ptl_FreeCardPixels();
    ptl_LooseFileList = nullptr;
    ptl_LooseFileCount = 0;
    // Slot 0 was mounted only if an archive was opened. It is unmounted before the archive is
    // closed, so the file layer never holds a closed archive.
    if (archive) {
        file_UnmountArchive(0);
        pff_Close(archive);
    }
    mem_Shutdown();
}

// Joins the names of the set bits, lowest first, with "|": 0x5 gives "COLLIDE|ROTF". Entry b of
// the table belongs to bit b, so the order must not change. Bits without a name print as their hex
// value, so no set bit is lost from the output.
std::string flagNames(u32 v) {
    static const char* const names[32] = {"COLLIDE", "ROTP", "ROTF", "CHASE", "FORCE", "FORWARD", "BACK", "SMOKE",
                                          "ONLYONE", "0x200", "ONEFRAME", "VECTOR", "DIRECTION", "ZCLIP", "NV_BLOOD",
                                          "BLOOD", "SETROTS", "LOCKROTS", "SURF", "WIND", "WIND2", "RWASH",
                                          "CORESCALE", "ALLBELOW", "0x1000000", "0x2000000", "0x4000000",
                                          "0x8000000", "0x10000000", "LIEFLAT", "0x40000000", "PERSISTS"};
    std::string s;
    for (i32 b = 0; b < 32; ++b)
        if (v & (1u << b)) s += (s.empty() ? "" : "|") + std::string(names[b]);
    return s.empty() ? "0" : s;
}

// Turns a resolved function pointer back into text, so the listing can show it beside the name
// written in the definition. A null pointer, or a function not listed here, prints as "none".
const char* moveName(PtlMoveFn f) {
    if (f == Particle_Spew_mfunc) return "Particle_Spew_mfunc";
    if (f == Particle_Blood_mfunc) return "Particle_Blood_mfunc";
    if (f == Particle_Shell_mfunc) return "Particle_Shell_mfunc";
    if (f == Particle_Leaf_mfunc) return "Particle_Leaf_mfunc";
    if (f == Particle_Buble_mfunc) return "Particle_Buble_mfunc";
    return "none";
}

// Entry 0 of the definition and curve tables is skipped, which is why the counts are printed less
// one and the loops start at 1. A table count of 4 therefore prints as 3, followed by entries 1 to
// 3.
void printDefinitions() {
    printf("definitions %d, effects %d, curve tables %d, curve ids %d, density factor %d\n", ptl_DefCount - 1,
           ptl_EffectCount - 1, ptl_CurveCount - 1, ptl_CurveXrefCount - 1, ptl_DensityFactor);
    for (i32 i = 1; i < ptl_DefCount; ++i) {
        const PtlDef& d = ptl_Defs[i];
        printf("def %d %s id %s effect %d from %s\n", i, d.name, d.id, d.effect, d.archive ? "pff" : "local");
        printf("  myflags %s particleflags %s\n", flagNames(d.emitterFlags).c_str(), flagNames(d.particleFlags).c_str());
        printf("  spawn %s -> %d interval %d emit interval %d delay %d\n", d.spawnName[0] ? d.spawnName : "-",
               d.spawnEffect, d.spawnInterval, d.emitInterval, d.emitDelay);
        printf("  yaw range 0x%08X skip 0x%08X pitch range 0x%08X skip 0x%08X\n", d.yawRange, d.yawSkip, d.pitchRange,
               d.pitchSkip);
        printf("  energy %d adj %d scale %d adj %d max age %d particle max age %d adj %d\n", d.energy, d.energyAdj,
               d.scale, d.scaleAdj, d.maxAge, d.particleMaxAge, d.particleMaxAgeAdj);
        printf("  elasticity %d gravity %d particle gravity %d drag %d z offset %d\n", d.elasticity, d.gravity,
               d.particleGravity, d.drag, d.zOffset);
        // A slot is printed if it has a graphic name or a nonzero colour, so a slot with a colour
        // alone still appears, with "-" for the name.
        for (i32 s = 0; s < PTL_SLOTS; ++s)
            if (d.graphic[s][0] || d.color[s])
                printf("  graphic %d %s %s blend 0x%X colour 0x%08X\n", s, d.graphic[s][0] ? d.graphic[s] : "-",
                       d.second[s][0] ? d.second[s] : "-", d.blend[s], d.color[s]);
        static const char* const curves[PTL_CURVES] = {"alpha", "red", "green", "blue", "scale"};
        for (i32 c = 0; c < PTL_CURVES; ++c)
            if (d.curveName[c][0]) printf("  %s curve %s -> %d\n", curves[c], d.curveName[c], d.curve[c]);
        printf("  move %s -> %s, particle move %s -> %s\n", d.emitterMoveName[0] ? d.emitterMoveName : "-",
               moveName(d.emitterMove), d.particleMoveName[0] ? d.particleMoveName : "-", moveName(d.particleMove));
    }
    for (i32 i = 1; i < ptl_CurveCount; ++i) {
        const PtlCurve& c = ptl_Curves[i];
        printf("curve %d %s id %s from %s:", i, c.name, c.id, c.archive ? "pff" : "local");
        for (i32 v = 0; v < PTL_CURVE_VALUES; ++v) printf(" %u", c.values[v]);
        printf("\n");
    }
    // Only entries with a nonzero index are listed, in keeping with index 0 not being a
    // definition.
    for (const PtlWellKnown& w : ptl_WellKnown)
        if (*w.index) printf("well-known %s -> %d\n", w.id, *w.index);
    for (i32 i = 0; i < PTL_CASINGS; ++i)
        if (ptl_Casings[i].kind) printf("casing %d %s -> %d\n", i, ptl_Casings[i].id, ptl_Casings[i].effect);
}

bool writePng(const fs::path& path, const u32* argb, i32 w, i32 h) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pi = png ? png_create_info_struct(png) : nullptr;
    // If the write struct could not be made, `pi` is null and the test stops before touching
    // `png_jmpbuf`. Later libpng errors jump back to this point, so the one branch cleans up for
    // both cases.
    if (!pi || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pi);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, pi, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pi);
    std::vector<u8> row(static_cast<size_t>(w) * 4);
    for (i32 y = 0; y < h; ++y) {
        for (i32 x = 0; x < w; ++x) {
            // Each pixel is one word with alpha in the top byte, while the PNG row wants the bytes
            // red, green, blue, alpha. 0x80FF2010 becomes FF 20 10 80. Using shifts makes this
            // independent of the machine's byte order.
            const u32 p = argb[y * w + x];
            row[x * 4] = (p >> 16) & 0xFF, row[x * 4 + 1] = (p >> 8) & 0xFF, row[x * 4 + 2] = p & 0xFF;
            row[x * 4 + 3] = p >> 24;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, pi);
    png_destroy_write_struct(&png, &pi);
    // The result of `fclose` counts because buffered data may only reach the disk here.
    return fclose(f) == 0;
}

int check(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, false, &o)) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::vector<const char*> names;
    PffArchive* archive = nullptr;
    // `load` has already printed the log and its message on failure, so only the clean-up is left.
    // On success the log is printed below, ahead of the listing.
    if (!load(o, &names, &archive)) {
        unload(archive);
        return 1;
    }
    fputs(ptl_LogCopy(), stdout);
    printDefinitions();
    unload(archive);
    return 0;
}

int cards(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, true, &o)) {
        fputs(kUsage, stderr);
        return 2;
    }
    // Paths given by the user are relative to the starting directory, so they are made absolute
    // before the change to the images folder. The loop must also come before `load`, which keeps
    // pointers into these strings.
    for (std::string& f : o.files) f = fs::absolute(f).string();
    const fs::path outDir = fs::absolute(o.outDir);
    if (!o.pff.empty()) o.pff = fs::absolute(o.pff).string();
    std::error_code ec;
    fs::create_directories(outDir, ec);
    const fs::path was = fs::current_path();
    if (!o.images.empty()) fs::current_path(o.images, ec);
    if (ec) {
        fprintf(stderr, "gunship-data: cannot enter %s\n", o.images.c_str());
        return 1;
    }
    std::vector<const char*> names;
    PffArchive* archive = nullptr;
    int rc = 0;
    if (!load(o, &names, &archive)) {
        rc = 1;
    } else {
        // Graphics are loaded first, then packed into cards. The log is printed after both, so it
        // includes what these two steps add to the lines of the load.
        ptl_LoadGraphics();
        ptl_PackCards(o.bump ? 1 : 0);
        fputs(ptl_LogCopy(), stdout);
        std::string list;
        // Stops at the first card with a failed write. The pixels belong to the particle code and
        // are released by `unload`, so every image has to be written before that call.
        for (i32 c = 0; c < ptl_CardCount && rc == 0; ++c) {
            const fs::path png = outDir / (std::string(ptl_Cards[c].name) + ".png");
            if (!writePng(png, ptl_Cards[c].pixels, PTL_CARD_SIDE, PTL_CARD_SIDE)) {
                fprintf(stderr, "gunship-data: cannot write %s\n", png.c_str());
                rc = 1;
            }
            if (o.tga) {
                std::vector<u32> px(ptl_Cards[c].pixels, ptl_Cards[c].pixels + PTL_CARD_SIDE * PTL_CARD_SIDE);
                const std::string bytes = tool_EncodeTga(PTL_CARD_SIDE, PTL_CARD_SIDE, px);
                FILE* t = fopen((outDir / (std::string(ptl_Cards[c].name) + ".tga")).c_str(), "wb");
                if (!t || fwrite(bytes.data(), 1, bytes.size(), t) != bytes.size()) rc = 1;
                if (t && fclose(t) != 0) rc = 1;
            }
            printf("card %s%s\n", ptl_Cards[c].name, ptl_Cards[c].bump ? " bump" : "");
        }
        for (i32 g = 0; g < ptl_GraphicCount; ++g) {
            const PtlGraphic& gr = ptl_Graphics[g];
            char line[160];
            // A negative card index means the graphic was not placed on a card; testing it first
            // keeps it from being used to index `ptl_Cards`.
            if (gr.card >= 0)
                snprintf(line, sizeof line, "%s blend 0x%X card %s at %d %d size %d %d\n", gr.name, gr.blend,
                         ptl_Cards[gr.card].name, gr.x, gr.y, gr.width, gr.height);
            else
                snprintf(line, sizeof line, "%s blend 0x%X no card (size %d %d)\n", gr.name, gr.blend, gr.width,
                         gr.height);
            fputs(line, stdout);
            // The same lines go to the screen and to cards.txt, so the two listings match.
            list += line;
        }
        FILE* f = fopen((outDir / "cards.txt").c_str(), "wb");
        if (!f || fputs(list.c_str(), f) < 0) rc = 1;
        if (f) fclose(f);
    }
    unload(archive);
    fs::current_path(was, ec);
    return rc;
}

// The archive form of a checked file: CR LF lines, scrambled.
bool packFile(const fs::path& in, const fs::path& out, u32 seed) {
    std::string text;
    if (!tool_ReadHostFile(in, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", in.c_str());
        return false;
    }
    Options o;
    // The file is loaded alone and with no archive mounted. The same `seed` serves the load and
    // the scrambling below.
    o.files.push_back(in.string());
    o.seed = seed;
    std::vector<const char*> names;
    PffArchive* archive = nullptr;
    bool ok = load(o, &names, &archive);
    if (ok) {
        // Every line the reader logs about a file means the file is not what its author
        // meant: the content build refuses it.
        const std::string log = ptl_LogCopy();
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(at, end - at);
            // Steps past the newline. For a last line without one, `at` ends up beyond the size
            // and the loop ends.
            at = end + 1;
            // Blank lines and lines starting with these three words are the reader's normal
            // reports. Anything else is repeated with the file name and refuses the file, and the
            // loop carries on so that all complaints appear in one run.
            if (line.empty() || !line.compare(0, 8, "Counted ") || !line.compare(0, 7, "Loaded ") ||
                !line.compare(0, 8, "Resized "))
                continue;
            fprintf(stderr, "gunship-data: %s: %s\n", in.c_str(), line.c_str());
            ok = false;
        }
    }
    unload(archive);
    // Returning before the output is opened leaves an existing output file untouched when the
    // input is refused.
    if (!ok) return false;
    std::string crlf;
    for (size_t i = 0; i < text.size(); ++i) {
        // Adds a carriage return only where one is missing, so "a\r\nb\n" becomes "a\r\nb\r\n" and
        // a file that already has CR LF lines passes through unchanged.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
        crlf += text[i];
    }
    // The header is left as zero bytes and is not scrambled; the scrambling starts after it and
    // covers only the text.
    std::string bytes(DEF_SCRAMBLE_HEADER, '\0');
    bytes += crlf;
    util_ScrambleDefData(bytes.data() + DEF_SCRAMBLE_HEADER, static_cast<u32>(crlf.size()), seed);
    FILE* f = fopen(out.c_str(), "wb");
    const bool written = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) return false;
    if (!written) fprintf(stderr, "gunship-data: cannot write %s\n", out.c_str());
    return written;
}

}  // namespace

// Returns 0 on success, 1 when the work fails and 2 for wrong usage. `pack` takes its arguments by
// position, so `--seed` is accepted only after both file names.
int tool_Ptl(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "check")) return check(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "cards")) return cards(argc, argv);
    if ((argc == 4 || argc == 6) && !strcmp(argv[1], "pack")) {
        u32 seed = DEF_STARTUP_SEED;
        if (argc == 6) {
            if (strcmp(argv[4], "--seed") != 0) {
                fputs(kUsage, stderr);
                return 2;
            }
            // Base 0 lets the seed be written in decimal or, with a 0x prefix, in hexadecimal.
            seed = static_cast<u32>(strtoul(argv[5], nullptr, 0));
        }
        return packFile(argv[2], argv[3], seed) ? 0 : 1;
    }
    fputs(kUsage, stderr);
    return 2;
}

// A content tree without a particles folder is not an error: it returns 0 before a stage is made.
// The first file that fails ends the build step with 1.
int tool_BuildParticles(const fs::path& src, const fs::path& out) {
    const fs::path dir = src / "particles";
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    std::vector<fs::path> defs, images;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".ptl") defs.push_back(e.path());
    // If there is no cards folder, the iterator made with `ec` is already at its end, so the list
    // simply stays empty.
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "cards", ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") images.push_back(e.path());
    // Directory order is unspecified; sorting makes the order of work, and so of the messages, the
    // same on every run.
    std::sort(defs.begin(), defs.end());
    std::sort(images.begin(), images.end());
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    for (const fs::path& p : defs)
        if (!packFile(p, stage / p.filename(), DEF_STARTUP_SEED)) return 1;
    for (const fs::path& p : images) {
        // The strings are named variables because `argv` needs writable pointers that outlive the
        // call. The output keeps the base name: smoke.txt becomes smoke.tga in the stage folder.
        std::string in = p.string(), to = (stage / p.filename().replace_extension(".tga")).string();
        char texture[] = "texture", make[] = "make";
        char* argv[] = {texture, make, in.data(), to.data(), nullptr};
        // Runs the texture command as if typed with `make`, an input and an output. The count of 4
        // leaves out the closing null pointer.
        if (tool_Texture(4, argv) != 0) return 1;
    }
    return 0;
}
