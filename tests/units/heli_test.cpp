// The break-up: pieces per wreck part, their bounce, the wreck's fall and the death
// effects, over a hand-made wreck model on flat ground at height 0.
#include <cstring>

#include "core/fx.h"

#include "units/heli.h"
#include "world/frag.h"
#include "units/kstn.h"
#include "world/frag.h"
#include "units_fixture.h"

namespace {

class HeliTest : public UnitsTest {
public:
    void SetUp() override {
        UnitsTest::SetUp();
        frag_ClearAll();
    }
    dcb* wreckOf(i32 parts) {
        memset(partRecords, 0, sizeof partRecords);
        cmodel = CModel{};
        cmodel.partCount = parts;
        cmodel.parts = partRecords;
        for (i32 i = 0; i < parts; ++i) partRecords[i].pivot[0] = i * FX_ONE;
        partRecords[0].box[4] = -FX_ONE;
        model = ModelHeader{};
        model.cmodel = &cmodel;
        dcb* o = &dcb_Organics[0];
        *o = dcb{};
        o->typeIndex = 1;
        o->hp = 0;
        o->huskModel = &model;
        o->place = Placement{0, 0, 50 * FX_ONE, 0, 0, 0};
        fxmat_FromPlacement(&o->matrix, &o->place);
        dcb_OrganicCount = 1;
        return o;
    }
    static u32 pieces() { return heli_CountPieces(); }
    CModelPart partRecords[8];
    CModel cmodel;
    ModelHeader model;
};

TEST_F(HeliTest, APieceForEveryWreckPartButTheFirst) {
    struct Case {
        i32 parts;
        u32 pieces;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {6, 5}};
    for (const Case& c : cases) {
        frag_ClearAll();
        dcb* o = wreckOf(c.parts);
        heli_BreakUp(o, 1);
        EXPECT_EQ(pieces(), c.pieces) << c.parts;
        EXPECT_TRUE(o->flags & DCB_DESTROYED);
        EXPECT_TRUE(o->flags & DCB_HUSK);
        EXPECT_EQ(o->move, heli_WreckFall) << c.parts;  // even a one-part wreck falls
        for (const Fragment& p : frag_Pool)
            if (p.model) {
                EXPECT_EQ(p.hiddenParts, ~(1u << p.part));
                // The part turns about its pivot, which sits at the piece's position.
                EXPECT_EQ(p.matrix.m[3], p.pos[0] - p.part * FX_ONE) << p.part;
            }
    }
    // No wreck model: nothing.
    dcb* o = wreckOf(3);
    o->huskModel = nullptr;
    heli_BreakUp(o, 1);
    EXPECT_FALSE(o->flags & DCB_DESTROYED);
}

TEST_F(HeliTest, APieceBouncesUpAtAnEighthOfItsFall) {
    wreckOf(2);
    Fragment p{};
    p.model = &model;
    p.part = 1;
    p.bouncesLeft = 1;
    p.pos[2] = 2000;
    p.vel[2] = -8000;
    EXPECT_EQ(heli_PieceTick(&p), 1);
    EXPECT_EQ(p.vel[2], -((-8000 - HELI_GRAVITY) >> 3));
    EXPECT_EQ(p.pos[2], 1024);
    EXPECT_EQ(p.bouncesLeft, 0);
    p.vel[2] = -8000;
    EXPECT_EQ(heli_PieceTick(&p), 0);  // no bounces left: it ends
    EXPECT_EQ(p.model, nullptr);
}

// The pieces fly in the world's fragment ring: its tick moves them, their drawn matrix
// follows them down, and they end on the ground.
TEST_F(HeliTest, ThePiecesFlyInTheFragmentRingAndEndOnTheGround) {
    dcb* o = wreckOf(4);
    heli_BreakUp(o, 1);
    ASSERT_EQ(pieces(), 3u);
    i32 ticks = 0;
    for (; pieces() && ticks < 3000; ++ticks) {
        frag_UpdateAll();
        ++gameloop_GameTick;
        for (const Fragment& p : frag_Pool)
            if (p.model) {
                // The part's pivot, carried by the drawn matrix, stays at the piece.
                i32 pivot[3];
                fxmat_RotateVector(&p.matrix, partRecords[p.part].pivot, pivot);
                EXPECT_EQ(p.matrix.m[3] + pivot[0], p.pos[0]);
                EXPECT_EQ(p.matrix.m[11] + pivot[2], p.pos[2]);
            }
    }
    EXPECT_EQ(pieces(), 0u);
    EXPECT_GT(ticks, 100);  // thrown from 50 units up, then two bounces
    EXPECT_EQ(hookrec_Count("scorch"), 3u);
}

TEST_F(HeliTest, TheWreckFallsAndSettles) {
    dcb* o = wreckOf(1);
    heli_BreakUp(o, 1);
    int ticks = 0;
    while (o->move && ticks < 2000) o->move(o), ++ticks;
    EXPECT_EQ(o->move, nullptr);
    EXPECT_EQ(o->place.z, FX_ONE);  // the wreck's clearance above the ground
    EXPECT_EQ(hookrec_Count("EXPLO_HELO_WATER"), 1u);
}

TEST_F(HeliTest, TheDestroyedPlayerCraftBreaksUpOnce) {
    dcb* o = wreckOf(3);
    o->hp = 256;
    player_State.object = o;
    kstn_Init(o);
    kstn_CraftOf(o)->rotorSpeed = KSTN_ROTOR_FULL;
    o->hp = 0;
    kstn_UpdateRotorAndDoors(o);
    EXPECT_TRUE(o->flags & DCB_DESTROYED);
    EXPECT_EQ(kstn_CraftOf(o)->rotorSpeed, 0);  // stopped in the tick it explodes
    EXPECT_EQ(pieces(), 2u);
    kstn_Explode(o);
    EXPECT_EQ(pieces(), 2u);
    EXPECT_EQ(hookrec_Count("Effect_AirExp"), 1u);
}

}  // namespace
