// Content build steps of the game shell: the string tables compiled for the game
// archive, and the files the game reads loose beside it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// The plain files of a folder, in name order; false after a message.
bool listFiles(const fs::path& dir, const char* extension, std::vector<fs::path>* out, bool looseFolder = false) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (looseFolder && e.is_directory() && e.path().filename() == "loose") continue;
        if (!e.is_regular_file()) {
            fprintf(stderr, "gunship-data: %s: only plain files belong here\n", e.path().c_str());
            return false;
        }
        if (!extension || e.path().extension() == extension) out->push_back(e.path());
    }
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(out->begin(), out->end());
    return true;
}

}  // namespace

int tool_BuildStringTables(const fs::path& src, const fs::path& out) {
    std::vector<fs::path> sources;
    if (!listFiles(src / "text", ".txt", &sources, true)) return 1;
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    // The tables of content/text/loose/ go beside the archive (the texts of the missions
    // there).
    std::vector<fs::path> loose;
    std::error_code ec;
    if (fs::is_directory(src / "text" / "loose", ec) && !listFiles(src / "text" / "loose", ".txt", &loose)) return 1;
    for (const fs::path& p : sources) loose.push_back(p);
    for (const fs::path& p : loose) {
        const bool beside = p.parent_path().filename() == "loose";
        std::string source = p.string();
        std::string table = ((beside ? out : stage) / p.stem()).string() + ".bin";
        char strtab[] = "strtab", compile[] = "compile";
        char* argv[] = {strtab, compile, source.data(), table.data(), nullptr};
        if (tool_Strtab(4, argv) != 0) return 1;
    }
    return 0;
}

int tool_CopyLooseFiles(const fs::path& src, const fs::path& out) {
    std::vector<fs::path> files;
    if (!listFiles(src / "loose", nullptr, &files)) return 1;
    for (const fs::path& p : files) {
        std::error_code ec;
        fs::copy_file(p, out / p.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fprintf(stderr, "gunship-data: cannot copy %s: %s\n", p.c_str(), ec.message().c_str());
            return 1;
        }
    }
    return 0;
}
