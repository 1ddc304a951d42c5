// Shared by the renderer's tests: the arenas, a fresh working folder (the model log and
// the fixtures go there), and fixtures made by the content tool from model, texture and
// bones sources.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "render/animchan.h"
#include "render/m3di.h"
#include "render/m3di_write.h"
#include "render/model.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x4000000, 0x200000, 0x100000));
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        util_ResetErrorLog(1);
        model_FreeAll();
        model_SetLoadMaterialFlags(0, 0);
        model_SetVertexTint(0);
        model_SetLightingMode(0);
        model_SetTextureSizeCap(1);
        blocks = memBlocks();
    }
    void TearDown() override {
        model_FreeAll();
        util_ResetErrorLog(0);
        std::filesystem::current_path(was);
        test_StopArenas();
    }
    static u32 memBlocks() {
        u32 n = 0, used = 0, gaps = 0;
        mem_GetStats(&n, &used, &gaps);
        return n;
    }
    // The source compiled by the content tool into NAME (a file of the working folder);
    // its bytes.
    std::string compile(const std::string& source, const std::string& name = "fixture.3DI") {
        const std::string src = dir.file(name + ".txt");
        EXPECT_TRUE(test_WriteFile(src, source));
        std::string out;
        EXPECT_EQ(test_RunDataTool("model compile \"" + src + "\" \"" + dir.file(name) + "\"", &out), 0) << out;
        return test_ReadFile(dir.file(name));
    }
    // Bytes written as a file of the working folder and read through the file layer.
    i32 readBytes(ModelRecord* rec, const std::string& bytes, const std::string& name = "probe.3DI") {
        EXPECT_TRUE(test_WriteFile(dir.file(name), bytes));
        model_Construct(rec, name.c_str());
        return model_Read(rec, name.c_str());
    }
    // The record written back by the game's writer.
    static std::string writeBack(const ModelRecord& rec) {
        std::string out(m3di_WriteModel(&rec, nullptr, 0), '\0');
        m3di_WriteModel(&rec, reinterpret_cast<u8*>(out.data()), static_cast<u32>(out.size()));
        return out;
    }
    std::string log() { return test_ReadFile(dir.file("3di_log.txt")); }
    std::string errorLog() { return test_ReadFile(dir.file("errorlog.txt")); }
    static void put32(std::string& s, size_t at, u32 v) { m3di_Put32(reinterpret_cast<u8*>(&s[at]), v); }
    static u32 get32(const std::string& s, size_t at) { return m3di_U32(reinterpret_cast<const u8*>(&s[at])); }

    TempDir dir;
    std::filesystem::path was;
    u32 blocks = 0;
};

// A small model that has a record in every block the authored form makes: points,
// textures, a collision block with two parts and a hull, two levels with animated nodes
// (a turn by channel and a spin), a translucent material, a frame-animated material, a
// mirror and a projector.
inline const char kEveryBlock[] =
    "texture 1 crate.tga size 512 64\n"
    "texture 2 glass.tga second glassa.pcx flags 0x100 size 64 64\n"
    "material wood\n texture 1\n colour 200 100 50\n colour1 20 10 5\n frames 2 10 wood2\nend\n"
    "material wood2\n texture 1\n colour 10 20 30\nend\n"
    "material glass\n texture 2\n alpha 100\n blend 2\n translucent\n alphasrc 113 DOOR_03 0 0 255\nend\n"
    "material shine\n texture 9\n flags shader\nend\n"
    "point TARGET 0 0 0.5\n"
    "point MUZZLE 1 0 1 dir 1 0 0 part lid\n"
    "snap 0 0 0\n"
    "level 0\n"
    " group body\n  surface wood\n  colour 0xFFFFFF\n  material wood\n  box 0 0 0.5 1 1 1\n  hull 1 0 0 0.5 1 1 1\n  material shine\n  box 0 0 1.2 0.2 0.2 0.2\n end\n"
    " group lid\n  parent body\n  pivot 0 0.5 1\n  turn HELO_GEAR x 0 -90\n  material glass\n  box 0 0 1.05 1 1 0.1\n end\n"
    " group fan\n  pivot 0 0 2\n  spin z 2\n  collide off\n  material wood\n  disc 0 0 2 0.5 sides 6\n end\n"
    " mirror glass 0 -1 0 1 -1 0 1 -1 1 0 -1 1\n"
    " projector wood 0 0 3 0 0 -1 2\n"
    "end\n"
    "level 1 like 0 detail 0.5\nend\n";
