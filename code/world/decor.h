// The living and decorative classes that fill the landscape: the searchlight, birds,
// piranhas, penguins, mines, cacti, palms, oaks and woods, lamp posts, generic
// destructible objects, buildings that crush what is inside them, virtual targets and
// ground debris.
#pragma once
#include "platform/types.h"

struct dcb;

// The best organic for the searchlight (its score written), or null.
dcb* decor_SearchlightScan(dcb* light, i32* score);
// Whole units << 16 to the nearest live organic of another team; 0x7fffffff when none.
i32 decor_NearestEnemyDistance(dcb* object);
dcb* decor_GroupLeader(dcb* object);
i32 decor_FormationRank(dcb* object);
void decor_ModelPointWorld(dcb* object, i32* out, i32 part);
void decor_TurnToward(dcb* object, u32 heading);
void decor_ApproachSpeed(dcb* object, i32 speed);
void decor_MoveAlongHeading(dcb* object);
void decor_DropGroupObjects(i32 x0, i32 y0, i32 x1, i32 y1, i32 base, i32 group);
void decor_DepthControl(dcb* object, i32 floor, i32 band, i32 strong);
void decor_DebrisHit(dcb* fragmentObject, dcb* object, i32 damage);
// The move of an object falling until it rests on the ground.
void decor_DropToGround(dcb* object);
// The five splinter item types (definition indexes; 0 when missing) the bursts choose from.
void decor_FindSplinterTypes();

void slgt_Think(dcb* o, i32 event);
void slgt_Move(dcb* o);
void spar_Think(dcb* o, i32 event);
void spar_Move(dcb* o);
void sgul_Think(dcb* o, i32 event);
void sgul_Move(dcb* o);
void btre_Think(dcb* o, i32 event);
void prnh_Think(dcb* o, i32 event);
void prnh_Move(dcb* o);
void vult_Think(dcb* o, i32 event);
void vult_Move(dcb* o);
void mine_Think(dcb* o, i32 event);
void gnrc_Think(dcb* o, i32 event);
void cact_Think(dcb* o, i32 event);
void lamp_Think(dcb* o, i32 event);
void lamp_Move(dcb* o);
void palm_Think(dcb* o, i32 event);
void oakt_Think(dcb* o, i32 event);
void wdsm_Think(dcb* o, i32 event);
void wdmd_Think(dcb* o, i32 event);
void wdlg_Think(dcb* o, i32 event);
void bldg_Think(dcb* o, i32 event);
void peng_Think(dcb* o, i32 event);
void peng_Move(dcb* o);
void vtrg_Think(dcb* o, i32 event);
void gdeb_Move(dcb* o);
void psec_Move(dcb* o);
