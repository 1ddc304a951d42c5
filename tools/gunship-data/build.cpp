// `build`: turns the readable sources under content/ into the game's working folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// One step of the content build: reads what it needs below src, writes below out.
struct BuildStep {
    // Completes the message "building %s failed", so each entry is worded as a noun phrase.
    const char* what;
    int (*run)(const fs::path& src, const fs::path& out);
};

// Steps run from top to bottom and the first failure ends the build, so a step can only rely on
// output of those above it. tool_BuildFonts, for one, leaves its caches in the archive stage and
// so has to stay ahead of the archive step.
const BuildStep g_steps[] = {
    {"the string tables", tool_BuildStringTables},
    {"the loose files", tool_CopyLooseFiles},
    {"the fonts of content/fonts.txt", tool_BuildFonts},
    {"the box images of content/box/", tool_BuildBoxImages},
    {"the reverb presets of content/audio/reverb.def", tool_BuildAudio},
    {"the default key bindings of content/keys/", tool_BuildDefaultKeys},
    {"the world definitions of content/world/", tool_BuildWorldDefinitions},
    {"the smoke puffs of content/world/smoke.txt", tool_BuildSmokePuffs},
    {"the menus of content/menu/", tool_BuildMenus},
    {"the terrains of content/terrain/", tool_BuildTerrains},
    {"the weapons, classes, animation maps and bones of content/units/", tool_BuildUnitsContent},
    {"the missions of content/missions/", tool_BuildMissions},
    {"the game's sounds, music and dialogue of content/audio/", tool_BuildGameSound},
    {"the model textures of content/textures/", tool_BuildTextures},
    {"the models of content/models/", tool_BuildModels},
    {"the particles and their card images of content/particles/", tool_BuildParticles},
    {"the game archive ravero.pff", tool_BuildGameArchive},
    {"the update wizard's demo of content/update/", tool_BuildUpdateDemo},
    {nullptr, nullptr},
};

}  // namespace

// Steps are handed only src and out, so tool_Build settles this folder here before the first one
// runs.
fs::path g_ToolUpdateServerDir;

int tool_Build(int argc, char** argv) {
    if (argc == 5 && std::string(argv[3]) == "--update-server") {
        g_ToolUpdateServerDir = argv[4];
    } else if (argc != 3) {
        fprintf(stderr, "usage: gunship-data build CONTENT_DIR OUT_DIR [--update-server DIR]\n");
        return 2;
    }
    fs::path src = argv[1], out = argv[2];
    // An empty DIR argument gets this default too. With OUT_DIR given as /w/game the result is
    // /w/update-server, a sibling of the output folder and not part of it.
    if (g_ToolUpdateServerDir.empty()) g_ToolUpdateServerDir = fs::absolute(out).parent_path() / "update-server";
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        fprintf(stderr, "gunship-data: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    // Only this build's files are packed; the game's folder keeps none of them.
    fs::remove_all(tool_ArchiveStage(out), ec);
    for (const BuildStep& s : g_steps) {
        if (!s.run) continue;
        // Returning here skips the clean-up below, so a failed build leaves its stage on disk
        // until the next build's opening remove_all clears it.
        if (s.run(src, out) != 0) {
            fprintf(stderr, "gunship-data: building %s failed\n", s.what);
            return 1;
        }
    }
    fs::remove_all(tool_ArchiveStage(out), ec);
    return 0;
}
