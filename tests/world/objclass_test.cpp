// Class tags: the binding pass over item definitions, the lookups in both directions,
// and the vehicle rows that come before the world's own.
#include "render/render_hooks.h"
#include "tests/world/world_fixture.h"
#include "units/organic.h"
#include "units/troop.h"
#include "world/decor.h"
#include "world/objclass_ground.h"
#include "world/objclass_move.h"

namespace {

void vehicleThink(dcb*, i32) {}
void vehicleInit(dcb*) {}
void vehicleMove(dcb*) {}

TEST_F(WorldTest, BindingFollowsTheTagsWithTheNullRowAsFallback) {
    ASSERT_EQ(loadItems("begin none\nend\n"
                        "begin tree\n ai_function TREE\n move_function SpAr\n render_function tree\n input_function troop\nend\n"
                        "begin odd\n ai_function wyvern\n move_function wyvern\nend\n"),
              0);
    main_BindItemBehaviours();
    // Tags match without case; an empty or unknown tag binds the null row.
    const ObjThinkFn thinks[3] = {objclass_NullThink, tree_Think, objclass_NullThink};
    const ObjMoveFn moves[3] = {objclass_NullClassFn, spar_Move, objclass_NullClassFn};
    for (i32 i = 0; i < 3; ++i) {
        const ItemDef& d = *itemdef_Get(i);
        EXPECT_EQ(d.think, thinks[i]) << i;
        EXPECT_EQ(d.init, nullptr) << i;
        EXPECT_EQ(d.move, moves[i]) << i;
        // The soldiers' "troop" input is bound; every other name binds the null row.
        EXPECT_EQ(d.inputCommand, i == 1 ? troop_Command : input_NullCommand) << i;
        EXPECT_EQ(d.inputTick, i == 1 ? troop_UpdateControls : input_NullCommand) << i;
    }
    // The soldiers' movement rows are bound.
    EXPECT_EQ(objclass_FindMoveFn("ORG1"), org1);
    EXPECT_EQ(objclass_FindMoveFn("org2"), org2);
    EXPECT_STREQ(objclass_TagOfMoveFn(org2), "org2");
    // A render tag gets the draw handlers of its code; none without a tag.
    EXPECT_EQ(itemdef_Get(1)->draw, objtype_DrawTree);
    EXPECT_EQ(itemdef_Get(1)->drawHook, objtype_NoHook);
    EXPECT_EQ(itemdef_Get(0)->draw, nullptr);
    EXPECT_EQ(objclass_RenderCode("tree"), 0x74726565u);

    ObjThinkFn f = vehicleThink;
    ObjInitFn init = vehicleInit;
    objclass_FindByTag(nullptr, &f, &init);
    EXPECT_EQ(f, objclass_NullThink);
    EXPECT_EQ(init, nullptr);

    // The null think function parks the think timer for good.
    dcb o{};
    itemdef_Get(0)->think(&o, 0);
    EXPECT_EQ(o.thinkTimer, OBJCLASS_PARKED);
}

// A tag in both a vehicle table and the world's binds the vehicle row; the reverse
// lookups answer the vehicle row's tag.
TEST_F(WorldTest, VehicleRowsComeFirst) {
    snprintf(vehicle_ThinkTable[0].tag, sizeof vehicle_ThinkTable[0].tag, "cveh");
    vehicle_ThinkTable[0].think = objclass_NullThink;
    snprintf(vehicle_ThinkTable[1].tag, sizeof vehicle_ThinkTable[1].tag, "TREE");
    vehicle_ThinkTable[1].think = vehicleThink;
    vehicle_ThinkTable[1].init = vehicleInit;
    vehicle_ThinkCount = 2;
    snprintf(vehicle_MoveTable[0].tag, sizeof vehicle_MoveTable[0].tag, "towr");
    vehicle_MoveTable[0].move = vehicleMove;
    vehicle_MoveCount = 1;
    ASSERT_EQ(loadItems("begin t\n ai_function tree\n move_function towr\nend\n"
                        "begin b\n ai_function bld2\n move_function door\nend\n"),
              0);
    main_BindItemBehaviours();
    EXPECT_EQ(itemdef_Get(0)->think, vehicleThink);
    EXPECT_EQ(itemdef_Get(0)->init, vehicleInit);
    EXPECT_EQ(itemdef_Get(0)->move, vehicleMove);
    EXPECT_EQ(itemdef_Get(1)->think, bld2_Think);
    EXPECT_EQ(itemdef_Get(1)->move, door_Move);
    EXPECT_STREQ(objclass_TagOfHandler(vehicleThink), "TREE");
    EXPECT_STREQ(objclass_TagOfMoveFn(vehicleMove), "towr");
    // The null function's first row is the vehicle table's own.
    EXPECT_STREQ(objclass_TagOfHandler(objclass_NullThink), "cveh");
    vehicle_ThinkCount = 0;
    vehicle_MoveCount = 0;
    EXPECT_STREQ(objclass_TagOfHandler(objclass_NullThink), "null");
    EXPECT_STREQ(objclass_TagOfHandler(vehicleThink), "null");
    EXPECT_STREQ(objclass_TagOfMoveFn(vehicleMove), "null");
    EXPECT_EQ(objclass_FindMoveFn("towr"), towr_Move);
}

}  // namespace
