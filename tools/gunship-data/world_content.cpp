// Content build step of the world: the definition files of content/world/ stored
// scrambled with the start-up seed in the game archive, as the game's readers of
// items, ammunition, powerups and rearm points expect them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

int tool_BuildWorldDefinitions(const fs::path& src, const fs::path& out) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(src / "world", ec)) {
        if (!e.is_regular_file()) {
            fprintf(stderr, "gunship-data: %s: only plain files belong here\n", e.path().c_str());
            return 1;
        }
        if (e.path().extension() == ".def") files.push_back(e.path());
    }
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", (src / "world").c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    for (const fs::path& p : files) {
        std::string in = p.string(), to = (stage / p.filename()).string();
        char def[] = "def", scramble[] = "scramble";
        char* argv[] = {def, scramble, in.data(), to.data(), nullptr};
        if (tool_Def(4, argv) != 0) return 1;
    }
    return 0;
}
