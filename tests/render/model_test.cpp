// The 3DI reader and the model manager: what the reader makes of each block, the
// checks that refuse a bad file, the per-load settings, the names, the logs.
#include <cstring>
#include <regex>
#include <sstream>

#include "render/render_hooks.h"
#include "tests/render/render_fixture.h"

namespace {

class ModelTest : public RenderTest {
protected:
    // The dump of a model file, as raw source text.
    std::string dump(const std::string& file) {
        std::string out;
        EXPECT_EQ(test_RunDataTool("model dump \"" + dir.file(file) + "\" \"" + dir.file(file + ".raw") + "\"", &out), 0)
            << out;
        return test_ReadFile(dir.file(file + ".raw"));
    }
    // A raw source compiled as it stands (the raw form checks nothing the reader checks).
    std::string raw(const std::string& text, const std::string& name = "raw.3DI") { return compile(text, name); }
    // The lines of a text, and the text of lines.
    static std::vector<std::string> lines(const std::string& t) {
        std::vector<std::string> out;
        std::istringstream in(t);
        std::string l;
        while (std::getline(in, l)) out.push_back(l);
        return out;
    }
    static std::string join(const std::vector<std::string>& ls) {
        std::string s;
        for (const std::string& l : ls) s += l + "\n";
        return s;
    }
    // The text with the first line starting with `prefix` replaced (or removed when empty).
    static std::string replaceLine(const std::string& text, const std::string& prefix, const std::string& with) {
        std::vector<std::string> ls = lines(text);
        for (size_t i = 0; i < ls.size(); ++i)
            if (ls[i].rfind(prefix, 0) == 0) {
                if (with.empty()) ls.erase(ls.begin() + static_cast<long>(i));
                else ls[i] = with;
                return join(ls);
            }
        ADD_FAILURE() << "no line " << prefix;
        return text;
    }
    bool loads(const std::string& bytes) {
        ModelRecord rec;
        i32 r = readBytes(&rec, bytes);
        model_Destroy(&rec);
        return r == 0;
    }
};

// Every block read into its records and written back by the writer gives the file's
// bytes again; so does compiling the file's dump.
TEST_F(ModelTest, EveryBlockWritesBackAsRead) {
    const std::string file = compile(kEveryBlock);
    ASSERT_FALSE(file.empty());
    // The raw form adds what the authored form does not make: matrices, a light block.
    std::string text = dump("fixture.3DI");
    text = replaceLine(text, "header ", "header M 2 258 0x3 2");
    std::string light = "lightinfo 256 ";
    for (int i = 0; i < 72; ++i) light += i == 40 ? "ff" : "0a";
    text += light + "\nrmatrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\nrmatrix 0 1 0 0 -1 0 0 0 0 0 1 0 2 3 4 1\n";
    const std::string full = raw(text);
    ASSERT_FALSE(full.empty());
    // The skinned layout, from the infantryman's source.
    const std::string skinned =
        compile(test_ReadFile(std::string(GUNSHIP_SOURCE_DIR) + "/content/models/soldskin.txt"), "skin.3DI");
    for (const std::string* bytes : {&file, &full, &skinned}) {
        ModelRecord rec;
        ASSERT_EQ(readBytes(&rec, *bytes), 0) << log();
        EXPECT_EQ(writeBack(rec), *bytes);
        model_Destroy(&rec);
    }
    EXPECT_EQ(raw(dump("fixture.3DI"), "again.3DI"), file);
    EXPECT_EQ(memBlocks(), blocks);
}

// A raw source states every stored byte, also those the reader sets itself: a plain
// group's has-ordinary and has-shader bytes come from its materials, and a light block
// older than 0x100 is not kept. Such a file reads with the reader's values there and
// writes back with them, and that file reads back as written. A dump keeps a name "-"
// apart from an empty one, and a NaN's sign and payload.
TEST_F(ModelTest, RawBytesTheReaderSetsAndWhatADumpKeeps) {
    compile(kEveryBlock);
    const std::string text = dump("fixture.3DI");
    const std::string asRead = test_ReadFile(dir.file("fixture.3DI"));
    std::regex group("\\ngroup (\\S+ \\S+ \\S+ \\S+ \\S+) 1 0");
    ASSERT_TRUE(std::regex_search(text, group));
    struct Case {
        const char* what;
        std::string source;
    } cases[] = {
        {"group bytes", std::regex_replace(text, group, "\ngroup $1 0 1", std::regex_constants::format_first_only)},
        {"old light block",
         std::regex_replace(text, std::regex("\\nheader (\\S+ \\S+ \\S+) 0x2 "), "\nheader $1 0x3 ") +
             "lightinfo 255 " + std::string(128, 'a') + "\n"},
    };
    for (const Case& c : cases) {
        const std::string bytes = raw(c.source);
        ASSERT_FALSE(bytes.empty()) << c.what;
        EXPECT_NE(bytes, asRead) << c.what;
        ModelRecord rec;
        ASSERT_EQ(readBytes(&rec, bytes), 0) << c.what << "\n" << log();
        const std::string back = writeBack(rec);
        model_Destroy(&rec);
        EXPECT_NE(back, bytes) << c.what;
        ASSERT_EQ(readBytes(&rec, back), 0) << c.what;
        EXPECT_EQ(writeBack(rec), back) << c.what;
        if (std::string(c.what) == "group bytes") {
            EXPECT_EQ(back, asRead);
        } else {
            EXPECT_EQ(rec.header.lightinfo, nullptr);
            EXPECT_EQ(back.size(), asRead.size() + 8);  // the empty light block's head
        }
        model_Destroy(&rec);
    }
    // A point named "-" and NaN coordinates, quiet and signalling, through a dump.
    std::string odd = std::regex_replace(text, std::regex("\\npoint \\S+ "), "\npoint %2d ",
                                         std::regex_constants::format_first_only);
    odd = std::regex_replace(odd, std::regex("\\nvert \\S+ \\S+ "), "\nvert nan(0x1) -nan(0x400123) ",
                             std::regex_constants::format_first_only);
    ASSERT_NE(odd, text);
    const std::string oddBytes = raw(odd, "odd.3DI");
    ASSERT_FALSE(oddBytes.empty());
    ModelRecord rec;
    ASSERT_EQ(readBytes(&rec, oddBytes), 0) << log();
    EXPECT_STREQ(rec.header.points[0].name, "-");
    u32 bits[2];
    memcpy(bits, static_cast<const RVert*>(rec.header.vertices)[0].pos, sizeof bits);
    EXPECT_EQ(bits[0], 0x7F800001u);
    EXPECT_EQ(bits[1], 0xFFC00123u);
    model_Destroy(&rec);
    EXPECT_EQ(raw(dump("odd.3DI"), "odd2.3DI"), oddBytes);
    EXPECT_EQ(memBlocks(), blocks);
}

TEST_F(ModelTest, TheBlocksAsTheGameSeesThem) {
    ModelRecord rec;
    ASSERT_EQ(readBytes(&rec, compile(kEveryBlock)), 0) << log();
    const ModelHeader& h = rec.header;
    ASSERT_EQ(h.lodCount, 2);
    EXPECT_EQ(h.level[2], nullptr);
    EXPECT_EQ(h.level[3], nullptr);
    // Points and their parts.
    ASSERT_EQ(h.pointCount, 2);
    EXPECT_STREQ(h.points[1].name, "MUZZLE");
    EXPECT_EQ(h.points[1].x, 0x10000);
    EXPECT_EQ(h.points[1].dx, 0x10000);
    EXPECT_EQ(h.points[1].part, 1);
    // Collision: a part a group; the lid's triangles are its own; the hull's planes.
    const CModel& c = *h.cmodel;
    ASSERT_EQ(c.partCount, 3);
    EXPECT_EQ(c.parts[1].vertices, c.vertices + c.parts[0].vertexCount);
    EXPECT_EQ(c.parts[1].tris, c.tris + c.parts[0].triCount);
    EXPECT_EQ(c.parts[2].triCount, 0);  // the fan is not hit
    ASSERT_EQ(c.volumeCount, 1);
    EXPECT_EQ(c.parts[0].volumes, c.volumes);
    EXPECT_EQ(c.volumes[0].planes, c.planes);
    EXPECT_EQ(c.volumes[0].planeCount, 6);
    EXPECT_EQ(c.pointCount, 1);
    EXPECT_EQ(c.parts[0].material, 13);  // wood
    // Level 0: groups, their sub-mesh and primitives, the translucent list.
    const RModel& r = *h.level[0];
    ASSERT_EQ(r.partCount, 3);
    EXPECT_EQ(r.groups[1].parent, 0);
    const SubMesh& lid = r.groups[1].subMeshes[0];
    EXPECT_EQ(lid.countA, 0);
    ASSERT_EQ(lid.countB, 1);
    EXPECT_STREQ(lid.listB[0].material->texture->name, "glass.tga");
    // The channel named by the glass material and the lid node: remapped to channels.
    ASSERT_EQ(h.ctrlRegCount, 2);
    EXPECT_EQ(lid.listB[0].material->alphaSrc.index, animchan_FindByName("DOOR_03"));
    ASSERT_NE(r.nodeAnims, nullptr);
    EXPECT_EQ(r.nodeAnims[1].flags, NODE_ANIMATED | NODE_CHANNEL_ROT);
    EXPECT_EQ(r.nodeAnims[1].rot[2].index, animchan_FindByName("HELO_GEAR"));
    EXPECT_EQ(r.nodeAnims[2].flags, NODE_ANIMATED | NODE_SPIN);
    EXPECT_FLOAT_EQ(r.nodeAnims[2].spin[0], -2.0f);  // world z is graphics y, turned over
    // Materials: the frame-animated one's time at 0.6, its colour by lighting mode 0;
    // a texture id without a record has no texture.
    const ModelMaterial& wood = r.materials[0];
    EXPECT_EQ(wood.frameTime, 6);
    EXPECT_EQ(wood.colour, 0xC86432u);
    EXPECT_EQ(r.materials[2].texture, nullptr);
    EXPECT_EQ(wood.texture, &rec.textures[0]);
    // Index starts run on across levels.
    const RModel& r1 = *h.level[1];
    i32 end0 = 0;
    for (i32 g = 0; g < r.partCount; ++g) {
        const SubMesh& s = r.groups[g].subMeshes[0];
        for (i32 k = 0; k < s.countA + s.countB; ++k) end0 = s.listA ? s.listA[k].indexStart + s.listA[k].indexCount
                                                                      : s.listB[k].indexStart + s.listB[k].indexCount;
    }
    for (i32 m = 0; m < r.mirrorCount; ++m) end0 = r.mirrors[m].indexStart + r.mirrors[m].indexCount;
    EXPECT_EQ(r1.groups[0].subMeshes[0].listA[0].indexStart, end0);
    // Mirror and projector materials are references into the level.
    ASSERT_EQ(r.mirrorCount, 1);
    EXPECT_EQ(r.mirrors[0].material, &r.materials[3]);
    ASSERT_EQ(r.projectorCount, 1);
    EXPECT_EQ(r.projectors[0].material, &r.materials[0]);
    // The shader material marks its group; a tangent block came with it.
    EXPECT_EQ(rec.shaderMaterials, 1u);
    EXPECT_EQ(r.groups[0].hasShader, 1);
    EXPECT_EQ(r.groups[0].hasOrdinary, 1);
    EXPECT_EQ(r.groups[2].hasShader, 0);
    ASSERT_NE(h.vstream, nullptr);
    EXPECT_EQ(h.vstream->size, h.vertexCount * 24);
    EXPECT_EQ(rec.indexTotal, end0 + [&] {
        i32 n = 0;
        for (i32 g = 0; g < r1.partCount; ++g) {
            const SubMesh& s = r1.groups[g].subMeshes[0];
            for (i32 k = 0; k < s.countA; ++k) n += s.listA[k].indexCount;
            for (i32 k = 0; k < s.countB; ++k) n += s.listB[k].indexCount;
        }
        for (i32 m = 0; m < r1.mirrorCount; ++m) n += r1.mirrors[m].indexCount;
        return n;
    }());
    model_Destroy(&rec);
}

// The reader's own steps on edited records: kind 112 keeps its index, 113 is remapped;
// a shader primitive in list B marks nothing; the texture follows the lighting mode.
TEST_F(ModelTest, ChannelKindsShaderScanAndLightingMode) {
    compile(kEveryBlock);
    std::string text = dump("fixture.3DI");
    // The glass material's alpha source: kind 112 with CtrlReg index 1 kept as 1.
    std::regex glass("(material 0x0 0 0 0 0x000000 0 0 0 0 0 0 0 0 0 2 2 2 -1 0x00000000 0 0 0 2 1 100 0 2 0 "
                     "0 0 0 0 0 0 0 0 0 0 0 0 0 0x00000000 0x00000000) 113 0");
    std::string kept = std::regex_replace(text, glass, "$1 112 1");
    ASSERT_NE(kept, text);
    ModelRecord rec;
    ASSERT_EQ(readBytes(&rec, raw(kept)), 0) << log();
    const ModelMaterial* m = rec.header.level[0]->groups[1].subMeshes[0].listB[0].material;
    EXPECT_EQ(m->alphaSrc.kind, 112);
    EXPECT_EQ(m->alphaSrc.index, 1);
    model_Destroy(&rec);
    // Lighting mode 1 takes the second colour triple.
    model_SetLightingMode(1);
    ASSERT_EQ(readBytes(&rec, test_ReadFile(dir.file("fixture.3DI"))), 0);
    EXPECT_EQ(rec.header.level[0]->materials[0].colour, 0x140A05u);
    model_Destroy(&rec);
    model_SetLightingMode(0);
    // The shader flag on the translucent glass only: no group has shader primitives.
    std::string flags = std::regex_replace(text, std::regex("material 0x200 "), "material 0x0 ");
    flags = std::regex_replace(flags, std::regex("material 0x0 0 0 0 0x000000 (0 0 0 0 0 0 0 0 0 2 2 2)"),
                               "material 0x200 0 0 0 0x000000 $1");
    ASSERT_EQ(readBytes(&rec, raw(flags, "flags.3DI")), 0) << log();
    EXPECT_EQ(rec.shaderMaterials, 0u);
    for (i32 g = 0; g < rec.header.level[0]->partCount; ++g) EXPECT_EQ(rec.header.level[0]->groups[g].hasShader, 0);
    model_Destroy(&rec);
}

TEST_F(ModelTest, RenderPathsFollowTheDevice) {
    const std::string file = compile(kEveryBlock);
    struct Case {
        u32 tl, vs;
        i32 a, b;
    } cases[] = {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 2, 2}, {1, 0, 2, 1}};
    for (const Case& c : cases) {
        model_CapsHardwareTL = c.tl;
        model_CapsVertexShaders = c.vs;
        ModelRecord rec;
        ASSERT_EQ(readBytes(&rec, file), 0);
        EXPECT_EQ(rec.pathA, c.a) << c.tl << c.vs;
        EXPECT_EQ(rec.pathB, c.b) << c.tl << c.vs;
        model_Destroy(&rec);
    }
    // Without shader materials the shader passes have no buffers.
    ModelRecord rec;
    ASSERT_EQ(readBytes(&rec, compile("material m\n colour 1 2 3\nend\nlevel\n group g\n  material m\n  box 0 0 0 1 1 1\n end\nend\n", "plain.3DI")), 0);
    EXPECT_EQ(rec.pathB, 0);
    model_Destroy(&rec);
    model_CapsHardwareTL = model_CapsVertexShaders = 0;
}

TEST_F(ModelTest, TheHeaderChecksInTheirOrder) {
    const std::string good = compile(kEveryBlock);
    struct Case {
        const char* what;
        size_t at;
        u32 value;
        bool word;
        const char* message;  // null: loads
    } cases[] = {
        {"revision 0x102", 4, 0x102, true, nullptr},
        {"revision 0x103", 4, 0x103, true, "Error:  revision number newer than exe - update game"},
        {"a negative revision", 4, 0xFFFFFFFF, true, nullptr},
        {"version 3", 3, 3, false, "Error:  incorrect version number"},
        {"mesh type X", 2, 'X', false, "Error:  unknown mesh type"},
        {"magic GQ", 1, 'Q', false, "Error:  unknown mesh type"},
        {"five levels", 28, 5, true, "Error:  LOD count 5 (at most 4)"},
        {"a negative level count", 28, 0xFFFFFFFF, true, "Error:  LOD count -1 (at most 4)"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        if (c.word) put32(bytes, c.at, c.value);
        else bytes[c.at] = static_cast<char>(c.value);
        std::remove(dir.file("3di_log.txt").c_str());
        EXPECT_EQ(loads(bytes), c.message == nullptr) << c.what;
        if (c.message) {
            EXPECT_NE(log().find(c.message), std::string::npos) << c.what << "\n" << log();
        }
    }
    // The version is looked at before the revision.
    std::string both = good;
    both[3] = 1;
    put32(both, 4, 0x200);
    std::remove(dir.file("3di_log.txt").c_str());
    EXPECT_FALSE(loads(both));
    EXPECT_NE(log().find("incorrect version number"), std::string::npos);
    EXPECT_EQ(log().find("revision number"), std::string::npos);
    EXPECT_EQ(memBlocks(), blocks);
}

TEST_F(ModelTest, LevelCountsZeroToFour) {
    // A level count of 0 loads with four empty levels; 3 leaves the fourth empty.
    std::string text = "material m\n colour 1 2 3\nend\n";
    for (int i = 0; i < 3; ++i) text += "level\n group g\n  material m\n  box 0 0 0 1 1 1\n end\nend\n";
    std::string three = compile(text, "three.3DI");
    ModelRecord rec;
    ASSERT_EQ(readBytes(&rec, three), 0);
    EXPECT_NE(rec.header.level[2], nullptr);
    EXPECT_EQ(rec.header.level[3], nullptr);
    model_Destroy(&rec);
    std::string none = raw(replaceLine(dump("three.3DI"), "header ", "header M 2 258 0x0 0")
                               .substr(0, dump("three.3DI").find("\nlevel ") + 1),
                           "none.3DI");
    ASSERT_EQ(readBytes(&rec, none), 0) << log();
    for (RModel* l : rec.header.level) EXPECT_EQ(l, nullptr);
    model_Destroy(&rec);
}

// Every way a block's counts, offsets and indices can leave the file or its tables is
// refused with a line in the log, and the load gives back every block it took.
TEST_F(ModelTest, BadRecordsAreRefused) {
    compile(kEveryBlock);
    const std::string text = dump("fixture.3DI");
    // Edits of the dump's lines: the first line starting with the prefix becomes the
    // replacement.
    struct Case {
        const char* what;
        const char* prefix;
        const char* with;
        const char* message;
    } cases[] = {
        {"a primitive's material past the level's", "prim 0 ", "prim 9 0 0 3 : 0 1 2", "names material 9"},
        {"a primitive's vertices past the model's", "prim 0 ", "prim 0 0 100000 3 : 0 1 2", "leave the model's"},
        {"an index past the primitive's range", "prim 0 ", "prim 0 0 0 1 : 0 1 2", "leave the model's"},
        {"a strip of two indices", "prim 0 ", "prim 0 1 0 3 : 0 1", "leave the model's"},
        {"a group hanging from a group the level lacks", "group 1 0 ", "group 1 7 0 0 0 1 0", "hangs from node 7"},
        {"a node's parent past the groups", "node 0x0 ", "node 0x0 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
         "names parent 9"},
        {"a node's matrix past the table", "node 0x0 ", "node 0x0 0 0 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
         "names matrix 5"},
        {"a triangle's vertex outside its part", "ctri ", "ctri 0 1 999 0 0 0 0 0 0 0 0 0x0 0", "outside the part"},
        {"a part's vertices past the array", "cpart ", "cpart 0x0 99999 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -",
         "run past the collision arrays"},
        {"a part moved by node 60", "cpart ", "cpart 0x0 0 0 0 0 60 0 0 0 0 0 0 0 0 0 0 0 -", "moves with node 60"},
        {"a hull's planes past the planes", "chull ", "chull 1 0 0 0 0 0 0 0 99", "run past the"},
        {"a mirror's material past the level's", "mirror ", "mirror 1 0 0 0 0 0 1 9 0 0 3 : 0 1 2", "mirror names material 9"},
        {"a projector's material past the level's", "projector ",
         "projector 0 0 -1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 7", "projector names material 7"},
        {"a texture name with ..", "texref 1 ", "texref 1 ..\\crate.tga - 0x0 64 64", "leaves the game's folders"},
        {"a texture name from the root", "texref 1 ", "texref 1 /crate.tga - 0x0 64 64", "leaves the game's folders"},
        {"a texture name with a drive", "texref 2 ", "texref 2 c:glass.tga - 0x0 64 64", "leaves the game's folders"},
        {"frames past the materials", "material 0x10 ",
         "material 0x10 10 9 2 0xc86432 200 100 50 20 10 5 200 100 50 1 1 1 -1 0x00000000 0 0 0 2 1 255 0 0 0 0 0 0 0 0 0 0 0 0 "
         "0 0 0 0 0x00000000 0x00000000 0 0 0 0 0",
         "frames run past the materials"},
        {"a channel source naming a register past the table", "ctrlreg DOOR_03", "", "names a register past the"},
    };
    // The level's last material (the glass) made a first layer with nothing after it.
    std::string layered = text;
    const size_t glass = layered.find(" 2 1 100 0 2 0 ");
    ASSERT_NE(glass, std::string::npos);
    layered.replace(glass, 15, " 2 1 100 0 2 1 ");
    std::remove(dir.file("3di_log.txt").c_str());
    EXPECT_FALSE(loads(raw(layered)));
    EXPECT_NE(log().find("second layer is missing"), std::string::npos) << log();
    for (const Case& c : cases) {
        const std::string bytes = raw(replaceLine(text, c.prefix, c.with));
        ASSERT_FALSE(bytes.empty()) << c.what;
        std::remove(dir.file("3di_log.txt").c_str());
        EXPECT_FALSE(loads(bytes)) << c.what;
        EXPECT_NE(log().find(c.message), std::string::npos) << c.what << "\n" << log();
        EXPECT_EQ(memBlocks(), blocks) << c.what;
    }
}

TEST_F(ModelTest, SizesAndCountsThatLeaveTheFile) {
    const std::string good = compile(kEveryBlock);
    // Cut anywhere, the file is refused without reading past its end.
    for (size_t n = 0; n < good.size(); n += n < 600 ? 1 : 97) {
        EXPECT_FALSE(loads(good.substr(0, n))) << n;
        ASSERT_EQ(memBlocks(), blocks) << n;
    }
    // Counts in the header and the collision descriptor that ask for more than the file.
    const size_t cmodelAt = M3DI_HEADER_SIZE + 2 * M3DI_POINT_SIZE + 4 + 2 * M3DI_TEXREF_SIZE;
    struct Case {
        size_t at;
        u32 value;
    } cases[] = {{M3DI_H_POINT_COUNT, 0x10000000},        {M3DI_H_VERTEX_COUNT, 0x7FFFFFFF},
                 {M3DI_H_CTRLREG_COUNT, 0x40000000},      {M3DI_H_RMATRIX_COUNT, 0xFFFFFFFF},
                 {M3DI_HEADER_SIZE + 2 * M3DI_POINT_SIZE, 0x7FFFFFFF},
                 {cmodelAt + M3DI_C_DATA_SIZE, 0x7FFFFFF0}, {cmodelAt + M3DI_C_TRIANGLES, 0x40000000},
                 {cmodelAt + M3DI_C_HULLS, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        std::string bad = good;
        put32(bad, c.at, c.value);
        EXPECT_FALSE(loads(bad)) << c.at;
        EXPECT_EQ(memBlocks(), blocks) << c.at;
    }
}

TEST_F(ModelTest, LimitsOfTheNodeArrays) {
    // 50 groups load; 51 do not.
    for (int groups : {50, 51}) {
        std::string text = "material m\n colour 1 2 3\nend\nlevel\n";
        for (int g = 0; g < groups; ++g) text += " group g" + std::to_string(g) + "\n  material m\n  box 0 0 0 1 1 1\n end\n";
        text += "end\n";
        std::string src = dir.file("many.txt"), out;
        test_WriteFile(src, text);
        if (groups == 50) {
            ASSERT_EQ(test_RunDataTool("model compile \"" + src + "\" \"" + dir.file("many.3DI") + "\"", &out), 0) << out;
            EXPECT_TRUE(loads(test_ReadFile(dir.file("many.3DI"))));
        } else {
            // The tool refuses the source; the raw form makes the file anyway.
            EXPECT_NE(test_RunDataTool("model compile \"" + src + "\" \"" + dir.file("many.3DI") + "\"", &out), 0);
            // The 50 groups' file with one more group (no sub-mesh) put in front.
            std::vector<std::string> outLines = lines(dump("many.3DI"));
            for (size_t i = 0; i < outLines.size(); ++i)
                if (outLines[i].rfind("group ", 0) == 0) {
                    outLines.insert(outLines.begin() + static_cast<long>(i), "group 0 0 0 0 0 0 0");
                    break;
                }
            std::remove(dir.file("3di_log.txt").c_str());
            EXPECT_FALSE(loads(raw(join(outLines), "many51.3DI")));
            EXPECT_NE(log().find("has 51 mesh groups (at most 50)"), std::string::npos) << log();
        }
    }
    EXPECT_EQ(memBlocks(), blocks);
}

TEST_F(ModelTest, NamesFindOneModel) {
    compile(kEveryBlock, "crate.3DI");
    i32 loaded = -1;
    ModelHeader* m = model_FindOrLoad("crate", &loaded);
    ASSERT_NE(m, nullptr) << log();
    EXPECT_EQ(loaded, 1);
    EXPECT_STREQ(m->name, "crate.3DI");
    for (const char* name : {"crate.3di", "CRATE.3DI", "crate.x.y", "Crate"}) {
        EXPECT_EQ(model_FindOrLoad(name, &loaded), m) << name;
        EXPECT_EQ(loaded, 0) << name;
    }
    EXPECT_EQ(model_Count(), 1);
    // 31 characters with the extension fit; 32 do not.
    EXPECT_EQ(model_FindOrLoad(std::string(27, 'a').c_str(), &loaded), nullptr);  // fits, no such file
    EXPECT_NE(log().find("Error:  file does not exist"), std::string::npos);
    EXPECT_EQ(model_FindOrLoad(std::string(28, 'a').c_str(), &loaded), nullptr);
    EXPECT_NE(log().find("is longer than 31 characters"), std::string::npos);
    EXPECT_EQ(model_Count(), 1);
    EXPECT_EQ(model_FindPoint(m, "muzzle"), &m->points[1]);
    EXPECT_EQ(model_FindPoint(m, "NONE"), nullptr);
    EXPECT_EQ(model_RecordOf(m)->header.name, m->name);
    model_FreeAll();
    EXPECT_EQ(model_Count(), 0);
    EXPECT_EQ(memBlocks(), blocks);
}

// The settings the next load reads: the masks (kept by a failed load), the tint, and the
// texture size cap, which is on from the second load of a run unless lifted.
TEST_F(ModelTest, PerLoadSettings) {
    compile(kEveryBlock, "crate.3DI");
    model_SetLoadMaterialFlags(0x300000, 0xF);
    i32 loaded = 0;
    EXPECT_EQ(model_FindOrLoad("missing", &loaded), nullptr);
    ModelHeader* m = model_FindOrLoad("crate", &loaded);
    ASSERT_NE(m, nullptr);
    const ModelRecord* r = model_RecordOf(m);
    EXPECT_EQ(r->orMask, 0x300000u);
    EXPECT_EQ(r->andMask, ~0xFu);
    // The cap was lifted for this load (the fixture lifts it): the 512 stays; the load
    // turns it on for the next.
    EXPECT_EQ(r->textures[0].width, 512);
    EXPECT_EQ(model_TextureSizeCapped(), 1);
    compile(kEveryBlock, "crate2.3DI");
    model_SetVertexTint(0x808040);
    ModelHeader* m2 = model_FindOrLoad("crate2", &loaded);
    ASSERT_NE(m2, nullptr);
    const ModelRecord* r2 = model_RecordOf(m2);
    EXPECT_EQ(r2->orMask, 0u);
    EXPECT_EQ(r2->andMask, 0xFFFFFFFFu);
    EXPECT_EQ(r2->textures[0].width, 256);
    EXPECT_EQ(r2->textures[0].height, 64);
    // The tint multiplies the vertices' red, green and blue bytes, not their alpha.
    EXPECT_EQ(static_cast<const RVert*>(m2->vertices)[0].diffuse, 0xFF7F7F3Fu);
    EXPECT_EQ(static_cast<const RVert*>(m->vertices)[0].diffuse, 0xFFFFFFFFu);
    model_SetVertexTint(0);
    // Lifting the cap holds for one load.
    model_SetTextureSizeCap(1);
    compile(kEveryBlock, "crate3.3DI");
    EXPECT_EQ(model_RecordOf(model_FindOrLoad("crate3", &loaded))->textures[0].width, 512);
    struct Quality {
        i32 setting;
        u32 flags;
    } q[] = {{2, 0x20000}, {1, 0x10000}, {0, 0}, {7, 0}};
    for (const Quality& x : q) {
        model_SetTextureQuality(x.setting);
        EXPECT_EQ(model_TextureLoadFlags(), x.flags);
    }
}

TEST_F(ModelTest, TheLogAndTheFileLists) {
    model_Log("one\n");
    model_Log("<BREAK>");
    model_Log("<TIME>ignored\n");
    model_Log("two\n");
    const std::string l = log();
    // Opened once a run with its dated heading; a fresh folder gets the lines only.
    EXPECT_NE(l.find("one\r\n" + std::string(64, '-') + "\r\ntwo\r\n"), std::string::npos) << l;
    EXPECT_EQ(l.find("ignored"), std::string::npos);
    // A model without hulls is named in the final stats.
    compile("material m\n colour 1 2 3\nend\nlevel\n group g\n  material m\n  box 0 0 0 1 1 1\n end\nend\n", "nohull.3DI");
    i32 loaded;
    ASSERT_NE(model_FindOrLoad("nohull", &loaded), nullptr);
    model_LogFinalStats();
    EXPECT_NE(log().find("Final Stats for 3DI Objects\r\n'nohull.3DI' has no bounding data"), std::string::npos) << log();
    // File lists: the first free number; none when 01 to 99 exist.
    EXPECT_EQ(model_WriteFileList("island"), 1);
    EXPECT_NE(test_ReadFile(dir.file("3dilst01.txt")).find("// 3DI file list\r\n// Mission: island\r\n"), std::string::npos);
    EXPECT_EQ(model_WriteFileList(nullptr), 2);
    EXPECT_NE(test_ReadFile(dir.file("3dilst02.txt")).find("Null (no mission name given)"), std::string::npos);
    for (int n = 3; n <= 99; ++n) {
        char name[32];
        snprintf(name, sizeof name, "3dilst%02d.txt", n);
        test_WriteFile(dir.file(name), "x");
    }
    EXPECT_EQ(model_WriteFileList("full"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("3dilst100.txt")));
}

TEST_F(ModelTest, MissionHooksAndTheBuiltBox) {
    ModelHeader* box = model_BuildBox("crate", 0x10000, 0x10000, 0x10000, "TARGET", 0, 0, 0x10000);
    ASSERT_NE(box, nullptr);
    // The built box is a 3DI image read back: it writes back to itself.
    const std::string image = writeBack(*model_RecordOf(box));
    ModelRecord rec;
    ASSERT_EQ(readBytes(&rec, image), 0);
    EXPECT_EQ(writeBack(rec), image);
    model_Destroy(&rec);
    // Without a device no buffer is made: the box stays unplaced for the next build.
    model_CreateVertexBuffers();
    EXPECT_EQ(model_RecordOf(box)->placed, 0u);
    EXPECT_EQ(model_RecordOf(box)->binding.fixed.vertexBuffer, nullptr);
    model_DeviceRestored();
    model_CreateTexturesAndMaterials();
    EXPECT_NE(log().find("\r\nCreating Vertex Buffers\r\n"), std::string::npos);
    EXPECT_NE(log().find("\r\nCreating Textures and Materials\r\n"), std::string::npos);
    model_MissionEnd();
    EXPECT_EQ(model_Count(), 0);
    EXPECT_EQ(memBlocks(), blocks);
}

}  // namespace
