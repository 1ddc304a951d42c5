// Object-type draw dispatch: the two tag tables (unit types first, then the object types),
// the lookup by tag, and the draw and transform handlers of the object types. A draw
// handler turns an object's state into node matrices, animation channels and model
// variables and draws one level; a transform handler gives the object's fixed matrices,
// one per collision node. The matrix arrays are shared: a caller uses the result before
// the next handler runs. Main thread only.
#pragma once
#include "core/fmat.h"
#include "core/fxmat.h"
#include "platform/types.h"
#include "render/model.h"
#include "render/r3dnode.h"

struct dcb;

struct ObjTypeHandlers {
    u32 tag;  // first character in the top byte
    ObjDrawFn draw;
    ObjHookFn hook;
    ObjTransformFn transform;
};

constexpr u32 objtype_Tag(const char (&s)[5]) {
    return static_cast<u32>(static_cast<u8>(s[0])) << 24 | static_cast<u32>(static_cast<u8>(s[1])) << 16 |
           static_cast<u32>(static_cast<u8>(s[2])) << 8 | static_cast<u8>(s[3]);
}

constexpr i32 OBJTYPE_UNIT_ROWS = 4;
constexpr i32 OBJTYPE_ROWS = 11;
extern const ObjTypeHandlers objtype_UnitTable[OBJTYPE_UNIT_ROWS];
extern const ObjTypeHandlers objtype_Table[OBJTYPE_ROWS];

// Shared arrays: the node matrices of a draw (element 15 = 0 hides a node), the
// transforms (word 15 of an entry: 1 = hidden), the organic chain.
constexpr i32 OBJTYPE_NODE_MATRICES = 50;
constexpr i32 OBJTYPE_TRANSFORMS = 50;
constexpr i32 OBJTYPE_ORGANIC_NODES = 24;
constexpr i32 OBJTYPE_BONE_NODES = 32;
// How far, in world units, rotor wash on its axis pushes a tree's crown from its trunk.
constexpr float OBJTYPE_CROWN_LEAN = 0.5f;
// Room for every node the model draw reads (r3dnode.h); handlers fill at most 50.
extern FloatMatrix objtype_NodeMatrices[R3D_NODE_MATRICES];
extern FixMatrix objtype_Transforms[OBJTYPE_TRANSFORMS];
extern FloatMatrix objtype_OrganicNodes[OBJTYPE_ORGANIC_NODES];
extern i32 objtype_OrganicWeaponCounter;  // 0, 1, 2
extern i32 objtype_FlashCounter;          // 1, 2, 3
extern FixMatrix objtype_FixedMatrixA;
extern FixMatrix objtype_FixedMatrixB;

void objtype_GetDrawHandlers(u32 tag, ObjDrawFn* draw, ObjHookFn* hook);
ObjTransformFn objtype_GetTransformHandler(u32 tag);
void objtype_InitFixedMatrixA();
void objtype_InitFixedMatrixB();

void objtype_NoHook(dcb* object);
void objtype_EmptyHook(dcb* object);
i32 objtype_DrawNothing(RModel* level, u32 clip, dcb* object, i32 levelIndex);
FixMatrix* objtype_TransformNone(CModel* model, dcb* object, u32 unused);

i32 objtype_DrawGeneric(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawBuilding(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawMountedWeapon(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawOrganic(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawTrap(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawPowerup(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawDoor(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawTree(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawBoned(RModel* level, u32 clip, dcb* object, i32 levelIndex);
i32 objtype_DrawVehicle(RModel* level, u32 clip, dcb* object, i32 levelIndex);

FixMatrix* objtype_TransformGeneric(CModel* model, dcb* object, u32 unused);
FixMatrix* objtype_TransformBuilding(CModel* model, dcb* object, u32 unused);
FixMatrix* objtype_TransformMountedWeapon(CModel* model, dcb* object, u32 unused);
FixMatrix* objtype_TransformOrganic(CModel* model, dcb* object, u32 unused);
FixMatrix* objtype_TransformTrap(CModel* model, dcb* object, u32 unused);
FixMatrix* objtype_TransformDoor(CModel* model, dcb* object, u32 unused);
FixMatrix* objtype_TransformTree(CModel* model, dcb* object, u32 unused);
FixMatrix* objtype_TransformBoned(CModel* model, dcb* object, u32 unused);
FixMatrix* objtype_TransformVehicle(CModel* model, dcb* object, u32 unused);

// Bends node n of a posed array about its pivot by a pitch and a yaw (turns).
void objtype_BendNode(FloatMatrix* nodes, u32 pitch, u32 yaw, const RModel* level, i32 n);
