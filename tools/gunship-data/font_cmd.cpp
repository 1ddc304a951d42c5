// `font`: builds FNT0 font caches from typefaces with the game's own font builder and
// describes them; and the content build step that makes the game's fonts from the list
// in content/fonts.txt for the game archive.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ghw/gfont.h"
#include "ghw/ghw.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

struct FlagWord {
    const char* name;
    u32 bit;
};
constexpr FlagWord kFlagWords[] = {
    {"bold", GFONT_BOLD},
    {"italic", GFONT_ITALIC},
    {"thicken", GFONT_THICKEN},
    {"outline", GFONT_OUTLINE},
};

// A flag word, or a number (0x for hexadecimal).
bool parseFlag(const char* s, u32* flags) {
    // Names are tried before numbers, and each match is ORed into flags, so several words add up
    // and a repeated one changes nothing.
    for (const FlagWord& w : kFlagWords) {
        if (!strcmp(s, w.name)) {
            *flags |= w.bit;
            return true;
        }
    }
    char* end = nullptr;
    // strtoul reports overflow through errno and never clears it, so an old value would make a
    // good number look bad.
    errno = 0;
    unsigned long v = strtoul(s, &end, 0);
    if (!*s || *end || errno || v > 0xFFFFFFFFul) return false;
    *flags |= static_cast<u32>(v);
    return true;
}

// Base 10 only: "0x20" stops at the x and is refused. The size is written only on success.
bool parseSize(const char* s, u32* size) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(s, &end, 10);
    if (!*s || *end || errno || v < 1 || v > 2048) return false;
    *size = static_cast<u32>(v);
    return true;
}

// Builds and writes one cache; the reason is printed on failure.
bool buildFont(const char* face, u32 size, u32 flags, const char* out) {
    // The layer's table without a device: page textures are made without device objects,
    // which is all a cache needs.
    Ghw_FillInterface(&Ghw);
    GFont* font = GFont_New();
    if (!font) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return false;
    }
    bool ok = false;
    // GFONT_KEEP_PAGES is added whatever the caller asked for, and is matched by the ReleasePages
    // call below. SaveCache runs only if Create returned 0.
    int r = font->Create(face, size, flags | GFONT_KEEP_PAGES);
    if (r != 0) {
        fprintf(stderr, "gunship-data: cannot build %s %u (result %08x)\n", face, size, static_cast<u32>(r));
    } else if (font->SaveCache(out) != 0) {
        fprintf(stderr, "gunship-data: cannot write %s\n", out);
    } else {
        ok = true;
    }
    // Reached after success and after either failure, so the font is released on every path once
    // it exists.
    font->ReleasePages();
    GFont_Delete(font);
    return ok;
}

// Gets the arguments after "font build": FACE, SIZE, flags, OUT. For "FACE 16 bold italic a.fnt"
// argc is 5, the flags are at 2 and 3, and the output is the last argument.
int fontBuild(int argc, char** argv) {
    if (argc < 3) return 2;
    u32 size = 0, flags = 0;
    if (!parseSize(argv[1], &size)) {
        fprintf(stderr, "gunship-data: bad size '%s' (1 to 2048)\n", argv[1]);
        return 2;
    }
    for (int i = 2; i < argc - 1; i++) {
        if (!parseFlag(argv[i], &flags)) {
            fprintf(stderr, "gunship-data: unknown flag '%s'\n", argv[i]);
            return 2;
        }
    }
    return buildFont(argv[0], size, flags, argv[argc - 1]) ? 0 : 1;
}

// Loads a cache and measures text with it. The exit code starts as 1 and becomes 0 only once the
// figures are printed.
int fontInfo(int argc, char** argv) {
    if (argc != 1) return 2;
    Ghw_FillInterface(&Ghw);
    GFont* font = GFont_New();
    if (!font) return 1;
    int rc = 1;
    if (font->LoadCache(argv[0]) != 0) {
        fprintf(stderr, "gunship-data: %s: missing, unreadable or not a sound FNT0 font cache\n", argv[0]);
    } else {
        GFontExtent line{0, 0}, sample{0, 0};
        // Measuring an empty string leaves only the height of interest, which is printed as the
        // line height.
        font->MeasureText("", &line);
        font->MeasureText("The quick brown fox", &sample);
        printf("pages %d, scale %g, spacing %d, line height %d\n", font->GetPageCount(),
               static_cast<double>(font->m_fScale), font->m_nSpacing, line.height);
        printf("\"The quick brown fox\" is %d x %d\n", sample.width, sample.height);
        rc = 0;
    }
    font->ReleasePages();
    GFont_Delete(font);
    return rc;
}

const char* kUsage =
    "usage: gunship-data font build FACE SIZE [FLAG...] OUT.fnt\n"
    "       gunship-data font info FILE.fnt\n"
    "  FLAG: bold, italic, thicken, outline, or a number of the font builder's flag bits\n";

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Keeps empty fields so that positions hold: "a.fnt,,12" gives three fields with the middle one
// empty, and a trailing comma adds an empty last field.
std::vector<std::string> splitCommas(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        out.push_back(trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

int tool_Font(int argc, char** argv) {
    int rc = 2;
    if (argc >= 2 && !strcmp(argv[1], "build")) rc = fontBuild(argc - 2, argv + 2);
    else if (argc >= 2 && !strcmp(argv[1], "info")) rc = fontInfo(argc - 2, argv + 2);
    // Code 2 always brings the usage text, even after fontBuild has already named the bad size or
    // flag.
    if (rc == 2) fputs(kUsage, stderr);
    return rc;
}

// Builds each listed font into the archive stage with the same buildFont as the command. The first
// bad line or failed font ends the step, leaving the caches made so far in the stage.
int tool_BuildFonts(const fs::path& src, const fs::path& out) {
    fs::path list = src / "fonts.txt";
    std::ifstream in(list);
    if (!in) {
        fprintf(stderr, "gunship-data: cannot read %s\n", list.c_str());
        return 1;
    }
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        lineNo++;
        size_t semi = line.find(';');
        // The comment is cut before the line is split, so a semicolon cannot be part of a face
        // name.
        if (semi != std::string::npos) line.resize(semi);
        if (trim(line).empty()) continue;
        // file, face, size, flag words
        std::vector<std::string> f = splitCommas(line);
        u32 size = 0, flags = 0;
        // The file name may hold no slash or backslash, so an entry cannot name a subfolder. The
        // tests run left to right, and the size check on f[2] relies on the field count being
        // tested first.
        bool ok = f.size() >= 3 && !f[0].empty() && f[0].find_first_of("/\\") == std::string::npos && !f[1].empty() &&
                  parseSize(f[2].c_str(), &size);
        // Stops at the first bad flag. An empty field is one too, so a line ending in a comma
        // after its size is refused.
        for (size_t i = 3; ok && i < f.size(); i++) ok = parseFlag(f[i].c_str(), &flags);
        if (!ok) {
            fprintf(stderr, "%s(%d): expected FILE, FACE, SIZE[, FLAG...]\n", list.c_str(), lineNo);
            return 1;
        }
        fs::path made = stage / f[0];
        if (!buildFont(f[1].c_str(), size, flags, made.c_str())) return 1;
    }
    return 0;
}
