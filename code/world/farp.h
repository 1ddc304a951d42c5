// Rearm points: decorations of item type 4356. The player's helicopter at one is
// repaired and rearmed; the rearm screen, while open, takes every game command until
// the player leaves. Also the box kill a destroyed building does.
#pragma once
#include "core/def.h"
#include "platform/types.h"

struct dcb;
class GImage;

constexpr i32 FARP_TYPE_ID = 4356;
constexpr i32 FARP_PIECES = 9;
constexpr i32 FARP_ICONS = 7;
constexpr i32 FARP_PIECE_NAME = 12;
// The reach of a rearm point beyond its bounding radius (87.5 units).
constexpr i32 FARP_REACH = 0x578000;
constexpr i32 FARP_NO_POINT = 0x7FFFFFFF;

struct FarpPiece {
    char name[FARP_PIECE_NAME];
    GImage* image;
    i32 size[2];
};

struct FarpLayout {
    i32 originX, originY;  // virtual-canvas pixels
    FarpPiece pieces[FARP_PIECES];
    i32 icons[FARP_ICONS][2];
};

extern FarpLayout farp_Layout;
extern u32 farp_Open;
// The definition index of the rearm type, 0 when the items have none.
extern i32 farp_TypeIndex;
// The section "FARP" texts: six bay and nine EFAMS hardpoint labels, then the four
// store names.
constexpr i32 FARP_TEXTS = 19;
extern const char* farp_Texts[FARP_TEXTS];

void farp_Init();
// Reads the layout: 0, or the loader's failure (1 missing, 2 no memory). Bad lines keep
// the defaults and go to the error log.
i32 farp_LoadLayout(const char* name);
i32 farp_LoadLayoutBuffer(char* data, u32 length, const char* name, u32 seed);
i32 farp_ParseLine(DefTokens* tokens, i32 line);
void farp_EnableItemType();
void farp_LoadIcons();
void farp_Shutdown();

i32 farp_IsRearmPoint(const dcb* object);
// The rearm point nearest to the point's x and y: its position into the point and 1,
// or 0 when there is none.
i32 farp_FindNearest(i32* point);
// For the local player: the distance to the nearest rearm point over its reach
// (16.16; below 1.0 in range); FARP_NO_POINT for anything else.
i32 farp_PlayerRangeRatio(const dcb* object);
void farp_BeginRearm(dcb* object);
i32 farp_OpenRearm(dcb* object);
void farp_CheckOpen(dcb* object);
void farp_EndRearm(dcb* object);
// 1 when the rearm screen takes the command.
i32 farp_FilterCommand(i32 command);
void farp_Draw();
i32 farp_StoreNameIndex(i32 kind);

// Every object in use inside the box (bounds included) gets 0 hit points; soldiers
// only when their fifth class word is 0, decorations unless they are buildings.
void server_ZeroHitPointsInBox(i32 minX, i32 minY, i32 minZ, i32 maxX, i32 maxY, i32 maxZ);

// The dispatcher's first filter: the rearm screen.
i32 objbehav_FilterGameCommand(i32 command);
