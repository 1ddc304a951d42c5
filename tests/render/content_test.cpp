// The demo models as the content tool builds them: each reads back through the game's
// reader, dumps, and compiles from its dump to the same bytes; and each has what the
// code that draws, aims and hits it relies on.
#include <algorithm>
#include <cstdlib>

#include "render/animchan.h"
#include "tests/render/render_fixture.h"

namespace {

namespace fs = std::filesystem;

class ContentTest : public RenderTest {
protected:
    const fs::path models = fs::path(GUNSHIP_SOURCE_DIR) / "content" / "models";

    // Compiled from content/models/NAME.txt and loaded by the game's manager.
    ModelHeader* demo(const std::string& name) {
        std::string out;
        EXPECT_EQ(test_RunDataTool("model compile \"" + (models / (name + ".txt")).string() + "\" \"" +
                                       dir.file(name + ".3DI") + "\"",
                                   &out),
                  0)
            << out;
        i32 loaded = 0;
        ModelHeader* m = model_FindOrLoad(name.c_str(), &loaded);
        EXPECT_NE(m, nullptr) << log();
        return m;
    }
    static const ModelPoint* point(ModelHeader* m, i32 index) {
        return m && index < m->pointCount ? &m->points[index] : nullptr;
    }
};

TEST_F(ContentTest, EveryModelReadsDumpsAndCompilesAgain) {
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(models))
        if (e.path().extension() == ".txt" && e.path().filename() != "README.txt") sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    ASSERT_GE(sources.size(), 12u);
    for (const fs::path& src : sources) {
        const std::string name = src.stem().string(), file = dir.file(name + ".3DI"), rawFile = dir.file(name + ".raw");
        std::string out;
        ASSERT_EQ(test_RunDataTool("model compile \"" + src.string() + "\" \"" + file + "\"", &out), 0) << out;
        ASSERT_EQ(test_RunDataTool("model dump \"" + file + "\" \"" + rawFile + "\"", &out), 0) << out;
        ASSERT_EQ(test_RunDataTool("model compile \"" + rawFile + "\" \"" + dir.file(name + ".again") + "\"", &out), 0)
            << out;
        const std::string bytes = test_ReadFile(file);
        EXPECT_EQ(test_ReadFile(dir.file(name + ".again")), bytes) << name;
        ModelRecord rec;
        model_Construct(&rec, (name + ".3DI").c_str());
        ASSERT_EQ(model_Read(&rec, (name + ".3DI").c_str()), 0) << name << "\n" << log();
        EXPECT_EQ(writeBack(rec), bytes) << name;
        EXPECT_GT(rec.header.boundingRadius, 0) << name;
        // The vertex colour is light a surface gives off itself, which the game adds to
        // the lit colour: no demo surface glows but the sky's lights (the sun, its glare,
        // the stars and the light-point glow), so none other is other than black.
        const bool light = name == "fsun" || name == "fglare" || name == "fstar" || name == "upl";
        const u8* v = static_cast<const u8*>(rec.header.vertices);
        const u32 stride = rec.vertexKind == 1 ? 48 : 44, at = rec.vertexKind == 1 ? 28 : 24;
        i32 glowing = 0;
        for (i32 i = 0; v && i < rec.header.vertexCount; ++i) glowing += (m3di_U32(v + i * stride + at) & 0xFFFFFF) != 0;
        if (light) {
            EXPECT_GT(glowing, 0) << name;
        } else {
            EXPECT_EQ(glowing, 0) << name;
        }
        model_Destroy(&rec);
    }
    EXPECT_EQ(memBlocks(), blocks);
}

// The Kestrin's nodes are the draw hook's slots and its points the stations' attach
// points, by number.
TEST_F(ContentTest, TheKestrinHasItsSlotsAndStations) {
    ModelHeader* k = demo("kestrin");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->lodCount, 4);
    for (i32 l = 0; l < 4; ++l) {
        ASSERT_NE(k->level[l], nullptr);
        EXPECT_EQ(k->level[l]->partCount, 20) << l;
        EXPECT_EQ(k->drawType[l], 0x6B73746Eu) << l;  // 'kstn'
    }
    for (i32 l = 1; l < 4; ++l) EXPECT_LT(k->switchSize[l], k->switchSize[l - 1]);
    struct Named {
        i32 index;
        const char* name;
    } points[] = {{2, "EYE_GUNNER"}, {3, "EYE_PILOT"}, {24, "BAY_R1"}, {26, "BAY_R3"}, {27, "BAY_L1"}, {29, "BAY_L3"},
                  {30, "EFAM_L1"}, {33, "EFAM_L4"}, {34, "EFAM_R2"}, {35, "EFAM_R1"}, {36, "EFAM_R4"}, {37, "EFAM_R3"},
                  {38, "GUN"}};
    for (const Named& n : points) {
        ASSERT_NE(point(k, n.index), nullptr) << n.name;
        EXPECT_STREQ(point(k, n.index)->name, n.name);
    }
    EXPECT_NE(model_FindPoint(k, "TARGET"), nullptr);
    // The stations' groups: the bays are 10 and 11, the wings 12 and 13, the gun 18/19.
    const CModel& c = *k->cmodel;
    EXPECT_STREQ(c.parts[10].name, "bayl");
    EXPECT_STREQ(c.parts[11].name, "bayr");
    EXPECT_STREQ(c.parts[12].name, "wingl");
    EXPECT_STREQ(c.parts[13].name, "wingr");
    EXPECT_EQ(point(k, 27)->part, 10);
    EXPECT_EQ(point(k, 24)->part, 11);
    // Rotors, gear and doors turn by the helicopter's channels.
    const RModel& r = *k->level[0];
    ASSERT_NE(r.nodeAnims, nullptr);
    auto drivenBy = [&](i32 group, const char* channel) {
        for (const ValueSource& v : r.nodeAnims[group].rot)
            if (v.kind > 112 && v.index == animchan_FindByName(channel)) return true;
        return false;
    };
    EXPECT_TRUE(drivenBy(14, "HELO_ROTOR"));
    EXPECT_TRUE(drivenBy(16, "HELO_ROTOR"));
    EXPECT_TRUE(drivenBy(6, "HELO_GEAR"));
    EXPECT_TRUE(drivenBy(3, "HELO_REAR_GEAR"));
    EXPECT_TRUE(drivenBy(5, "HELO_GEARDOORS"));
    EXPECT_TRUE(drivenBy(10, "HELO_BAYDOORS"));
    EXPECT_TRUE(drivenBy(18, "HELO_GUNYAW"));
    EXPECT_TRUE(drivenBy(19, "HELO_GUNPITCH"));
    EXPECT_TRUE(r.nodeAnims[15].flags & NODE_SPIN);
    // The wheels hang below the origin: the ground clearance.
    EXPECT_LT(k->lowestPoint, -0x10000);
    // The blurred discs are translucent and never hit.
    EXPECT_EQ(r.groups[15].subMeshes[0].countA, 0);
    EXPECT_GT(r.groups[15].subMeshes[0].countB, 0);
    EXPECT_EQ(c.parts[15].triCount, 0);
}

// What the Kestrin's draw asks of its other models: the cockpit's slots and eyes, the
// wreck's parts, the stores' rounds, the rearm pad's slab.
TEST_F(ContentTest, TheKestrinsCockpitWreckAndStoresFitItsDraw) {
    ModelHeader* k = demo("kestrin");
    ModelHeader* cockpit = demo("kstcock");
    ASSERT_NE(k, nullptr);
    ASSERT_NE(cockpit, nullptr);
    // From the seat: slot 0 the cockpit, 1 the slow blades, 2 the blurred disc.
    ASSERT_GE(cockpit->level[0]->partCount, 3);
    const RModel& seat = *cockpit->level[0];
    ASSERT_NE(seat.nodeAnims, nullptr);
    bool blades = false;
    for (const ValueSource& v : seat.nodeAnims[1].rot) blades = blades || (v.kind > 112 && v.index == animchan_FindByName("HELO_ROTOR"));
    EXPECT_TRUE(blades);
    EXPECT_TRUE(seat.nodeAnims[2].flags & NODE_SPIN);
    EXPECT_GT(seat.groups[2].subMeshes[0].countB, 0);  // the disc is translucent
    // The pilot's eye is the airframe's (point 3 of both); the sight's is ahead of it
    // inside the canopy.
    ASSERT_NE(point(cockpit, 3), nullptr);
    ASSERT_NE(point(cockpit, 2), nullptr);
    EXPECT_EQ(point(cockpit, 3)->x, point(k, 3)->x);
    EXPECT_EQ(point(cockpit, 3)->z, point(k, 3)->z);
    EXPECT_GT(point(cockpit, 2)->x, point(cockpit, 3)->x);
    // The wreck: a hulk that stays and several parts that fly, each about its own pivot.
    ModelHeader* wreck = demo("kestrinxa");
    ASSERT_NE(wreck, nullptr);
    ASSERT_GE(wreck->cmodel->partCount, 4);
    EXPECT_EQ(wreck->drawType[0], 0x6B73746Eu);  // 'kstn': a destroyed craft draws as a wreck
    for (i32 p = 1; p < wreck->cmodel->partCount; ++p) {
        const i32* pv = wreck->cmodel->parts[p].pivot;
        EXPECT_GT(std::abs(pv[0]) + std::abs(pv[1]) + std::abs(pv[2]), 0x8000) << p;
    }
    EXPECT_LT(wreck->cmodel->parts[0].box[4], 0);  // the wreck's clearance
    // A loaded launcher shows part 0 and one part per round of a full station.
    struct Store {
        const char* name;
        i32 parts;
    } stores[] = {{"rktpod", 1 + 4}, {"stnglnch", 1 + 2}, {"hellfire", 1}, {"hydra", 1}, {"stinger", 1}};
    for (const Store& st : stores) {
        ModelHeader* m = demo(st.name);
        ASSERT_NE(m, nullptr) << st.name;
        EXPECT_EQ(m->level[0]->partCount, st.parts) << st.name;
        // Small enough to hang under a stub wing's station.
        EXPECT_LT(m->boundingRadius, 0x10000) << st.name;
    }
    // The rearm pad: a slab whose top a craft lands on, a little above its origin.
    ModelHeader* pad = demo("farp");
    ASSERT_NE(pad, nullptr);
    ASSERT_GT(pad->cmodel->parts[0].volumeCount, 0);
    EXPECT_GT(pad->boundingRadius, 8 * 0x10000);
}

TEST_F(ContentTest, TheHouseHasItsPanesAndDoor) {
    ModelHeader* h = demo("eurhr2");
    ASSERT_NE(h, nullptr);
    const CModel& c = *h->cmodel;
    int panes = 0;
    for (i32 i = 0; i < h->pointCount; ++i) {
        if (strcmp(h->points[i].name, "GLASS")) continue;
        ++panes;
        // Each pane point moves with a breakable part of glass, see-through.
        const CModelPart& p = c.parts[h->points[i].part];
        EXPECT_TRUE(p.flags & CPART_BREAKABLE);
        ASSERT_GT(p.triCount, 0);
        EXPECT_EQ(p.tris[0].material, 15);
        EXPECT_TRUE(p.tris[0].flags & CTRI_SEE_THROUGH);
    }
    EXPECT_GE(panes, 8);
    const RModel& r = *h->level[0];
    ASSERT_NE(r.nodeAnims, nullptr);
    EXPECT_EQ(r.nodeAnims[1].rot[0].index, animchan_FindByName("DOOR_00"));
    EXPECT_GT(c.volumeCount, 1);
}

TEST_F(ContentTest, SoldiersRifleAndTheRest) {
    // Both soldiers have the fifteen body parts in the hit and death order; the
    // skinned one blends its primitives between a bone and its parent.
    for (const char* name : {"soldier", "soldskin"}) {
        ModelHeader* s = demo(name);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->cmodel->partCount, 15) << name;
        EXPECT_STREQ(s->cmodel->parts[2].name, "head");
        EXPECT_STREQ(s->cmodel->parts[7].name, "rhand");
        EXPECT_EQ(s->cmodel->parts[2].material, 19);  // flesh
        EXPECT_GT(s->halfHeight, 0x18000);
    }
    ModelHeader* skin = model_FindByName("soldskin.3DI");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->meshType, M3DI_MESH_SKINNED);
    const SkinBlock* sb = skin->level[0]->skin;
    ASSERT_NE(sb, nullptr);
    bool blends = false;
    for (i32 k = 0; k < sb->subMeshes[0].countA; ++k)
        blends = blends || sb->subMeshes[0].listA[k].matrix[0] != sb->subMeshes[0].listA[k].matrix[1];
    EXPECT_TRUE(blends);
    // The organic soldier picks its uniform by model variable 1.
    ModelHeader* org = model_FindByName("soldier.3DI");
    EXPECT_TRUE(org->level[0]->materials[0].flags & MAT_FRAME_ANIM);
    EXPECT_EQ(org->level[0]->materials[0].frameVar, 1);
    struct Needs {
        const char* model;
        const char* point;
    } needs[] = {{"m16", "MUZZLE"}, {"tank", "MUZZLE"}, {"boat", "FX00"}, {"boat", "FX03"}, {"mgnest", "PIVOT"},
                 {"medkit", "TARGET"}, {"punji", "TARGET"}, {"palm", "TARGET"}, {"jtree", "TARGET"}};
    for (const Needs& n : needs) {
        ModelHeader* m = model_FindByName((std::string(n.model) + ".3DI").c_str());
        if (!m) m = demo(n.model);
        ASSERT_NE(m, nullptr) << n.model;
        EXPECT_NE(model_FindPoint(m, n.point), nullptr) << n.model << " " << n.point;
    }
    // The nest's gun turns about its first point.
    EXPECT_STREQ(model_FindByName("mgnest.3DI")->points[0].name, "PIVOT");
    // Trees sway node 1, the crown.
    for (const char* t : {"palm.3DI", "jtree.3DI"}) {
        ModelHeader* m = model_FindByName(t);
        EXPECT_EQ(m->level[0]->partCount, 2) << t;
        EXPECT_EQ(m->drawType[0], 0x74726565u) << t;  // 'tree'
    }
}

// The glare and the light-point glow take their strength from the sky's intensity
// channel, which the sky writes before each of their draws; the sun and the stars keep
// their own brightness (nothing writes the channel before them).
TEST_F(ContentTest, TheGlareAndTheGlowReadTheIntensityChannel) {
    const i32 intensity = animchan_FindByName("UPL_INTENSITY");
    ASSERT_EQ(intensity, 29);
    const struct {
        const char* model;
        bool reads;
    } cases[] = {{"fglare", true}, {"upl", true}, {"fsun", false}, {"fstar", false}, {"grass1", false}};
    for (const auto& c : cases) {
        ModelHeader* m = demo(c.model);
        ASSERT_NE(m, nullptr) << c.model;
        const RModel* l = m->level[0];
        ASSERT_GT(l->materialCount, 0) << c.model;
        const ValueSource& a = l->materials[0].alphaSrc;
        EXPECT_EQ(a.kind == 113 && a.index == intensity, c.reads) << c.model;
        if (!c.reads) continue;
        // Silent at 0, the material's full alpha at 0x10000.
        EXPECT_EQ(a.minimum, 0) << c.model;
        EXPECT_EQ(a.maximum, 255) << c.model;
    }
}

}  // namespace
