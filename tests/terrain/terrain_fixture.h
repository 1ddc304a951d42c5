// What the terrain tests share: the arenas, grounds built from depth bytes in memory,
// and terrains made by the content tool from a source text (made once a run).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "terrain/polytrn.h"

// Arenas up, the terrain's state cleared, in the test's own working folder.
class TerrainTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;  // the working folder (removed afterwards)
    std::string file(const std::string& name) const { return dir + "/" + name; }
    bool write(const std::string& name, const std::string& bytes) const;

private:
    std::string oldDir;
};

// A configuration with every map entry `entry` (0 .. 4), origin 0 0, scale 128.
PolytrnConfig terrain_Config(i32 entry, bool wrap = false);
// Depth bytes from a function of (row, column).
std::vector<u8> terrain_Depth(const std::function<u8(i32 row, i32 column)>& byte);
// The configuration taken into force and the ground built from the bytes; false when
// the build failed.
bool terrain_Build(const PolytrnConfig& config, const std::vector<u8>& depth);

// The folder with the files the content tool made from the source (one build a source
// text a run); empty after a failure, with the tool's words in *output.
std::string terrain_ToolBuild(const std::string& source, std::string* output = nullptr);

// A 16.16 value from units.
constexpr i32 units(double u) { return static_cast<i32>(u * 65536.0); }
