/*
 * Starts the memory arenas and moves the process into a temporary folder before a terrain test,
 * then undoes both afterwards. Ground comes either from depth bytes, where the configuration must
 * be in force before the build, or from a source text run through the content tool. Tool folders
 * sit in a map that outlives the single test, so tests with the same source share one build.
 */
#include <gtest/gtest.h>

#include "tests/terrain/terrain_fixture.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "core/mem.h"
#include "shell/main.h"
#include "terrain/env.h"
#include "terrain/lod.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tiledata.h"
#include "terrain/tilestrip.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"

namespace fs = std::filesystem;

namespace {
// Keyed by the whole source text; the map owns the folders, which stay on disk until the process
// ends.
std::map<std::string, std::unique_ptr<TempDir>>& toolBuilds() {
    static std::map<std::string, std::unique_ptr<TempDir>> builds;
    return builds;
}
std::unique_ptr<TempDir> g_work;
}  // namespace

void TerrainTest::SetUp() {
    test_StartArenas(0x4000000, 0x100000, 0x100000);
    main_ErrorCount = 0;
    g_work = std::make_unique<TempDir>();
    dir = g_work->path;
    oldDir = fs::current_path().string();
    fs::current_path(dir);
    env_SetDefaults();
    env_Settings.drawRangeTarget = 0;
    memset(&polytrn_Config, 0, sizeof polytrn_Config);
}

// Terrain memory is given back while the arenas still run, and the old folder is entered again
// before the temporary one is removed.
void TerrainTest::TearDown() {
    lod_Free();
    tiledata_Free();
    tilestrip_FreeTexture();
    polytrn_FreeGround();
    memset(&polytrn_Ground, 0, sizeof polytrn_Ground);
    test_StopArenas();
    fs::current_path(oldDir);
    g_work.reset();
}

bool TerrainTest::write(const std::string& name, const std::string& bytes) const {
    return test_WriteFile(file(name), bytes);
}

PolytrnConfig terrain_Config(i32 entry, bool wrap) {
    PolytrnConfig c;
    memset(&c, 0, sizeof c);
    for (auto& line : c.sectorMap)
        for (i32& e : line) e = entry;
    c.scale = 128;
    c.wrapX = c.wrapY = wrap;
    return c;
}

std::vector<u8> terrain_Depth(const std::function<u8(i32, i32)>& byte) {
    std::vector<u8> d(1024 * 1024);
    for (i32 r = 0; r < 1024; r++)
        for (i32 c = 0; c < 1024; c++) d[static_cast<size_t>(r) * 1024 + c] = byte(r, c);
    return d;
}

bool terrain_Build(const PolytrnConfig& config, const std::vector<u8>& depth) {
    polytrn_UseConfig(&config);
    return polytrn_BuildGroundFromBytes(depth.data()) == 0;
}

// A repeated source returns early and leaves *output untouched. Failed builds are not stored, so
// they run the tool again.
std::string terrain_ToolBuild(const std::string& source, std::string* output) {
    auto& builds = toolBuilds();
    auto it = builds.find(source);
    if (it != builds.end()) return it->second->path;
    auto d = std::make_unique<TempDir>();
    if (!test_WriteFile(d->file("source.txt"), source)) return "";
    std::string out;
    int rc = test_RunDataTool("terrain build \"" + d->file("source.txt") + "\" \"" + d->path + "\"", &out);
    if (output) *output = out;
    if (rc != 0) return "";
    std::string path = d->path;
    builds[source] = std::move(d);
    return path;
}
