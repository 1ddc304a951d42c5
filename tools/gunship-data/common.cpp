// What the sub-commands share: host files read whole, the game's arenas for one run, and
// the folder the build steps make the game archive's files in.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "core/file.h"
#include "core/mem.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

bool tool_ReadHostFile(const fs::path& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

bool tool_StartArenas(u32 mainSize, u32 tempSize, u32 sysSize) {
    mem_SetArenaSizes(mainSize, tempSize, sysSize);
    file_Init();
    return mem_Init() == 0 && mem_InitTempMem() == 0 && mem_InitSysMem() == 0;
}

bool tool_MakeArchiveStage(const fs::path& out, fs::path* stage) {
    *stage = tool_ArchiveStage(out);
    std::error_code ec;
    fs::create_directories(*stage, ec);
    if (ec) {
        fprintf(stderr, "gunship-data: cannot create %s: %s\n", stage->c_str(), ec.message().c_str());
        return false;
    }
    return true;
}
