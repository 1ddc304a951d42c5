// Flying pieces of broken models: a ring of 512 fragment records outside the object
// tables. Each shows a model, or one part of it, with its own matrix, moves by its own
// callback every tick and is drawn by its own callback every frame.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct ModelHeader;
struct Fragment;
struct FragVisible;

typedef void (*FragMoveFn)(Fragment* fragment);
typedef void (*FragDrawFn)(FragVisible* entry, i32 level);

constexpr u32 FRAG_POOL = 512;

struct Fragment {
    ModelHeader* model;  // null: a free slot
    i32 pos[3];          // 16.16
    u32 heading, pitch, roll;
    i32 vel[3];  // units per tick
    u32 spinYaw, spinPitch, spinRoll;
    FixMatrix matrix;  // its translation is the position frag_MovePart moves
    u32 spare[4];
    u8 part;  // model part shown alone, 0 = the whole model
    i8 bouncesLeft;
    i8 bouncesAtStart;
    u8 spare2;
    u32 style;        // bit 0: the debris callbacks' variant
    u32 hiddenParts;  // bit n hides model part n in the default draw
    u32 spare3;
    i32 radius;  // 16.16, for the cull
    // frag_MovePart's effects (0 = none): rest, trail, odd tick, bounce A, bounce B, splash.
    i32 effects[6];
    FragMoveFn move;  // null: it lies still
    FragDrawFn draw;  // null: frag_DrawDefault
};

constexpr i32 FRAG_FX_REST = 0;
constexpr i32 FRAG_FX_TRAIL = 1;
constexpr i32 FRAG_FX_ODD = 2;
constexpr i32 FRAG_FX_BOUNCE_A = 3;
constexpr i32 FRAG_FX_BOUNCE_B = 4;
constexpr i32 FRAG_FX_SPLASH = 5;

struct FragVisible {
    Fragment* fragment;
    i32 viewScale;  // the projected radius at cull time (16.16 pixels)
    i32 clip;       // frustum clip code
    i16 viewX, viewY;  // whole units
    i32 viewZ;         // 16.16
};

extern Fragment frag_Pool[FRAG_POOL];
extern u32 frag_Next;
extern FragVisible frag_Visible[FRAG_POOL];
extern u32 frag_VisibleCount;

void frag_ClearAll();
// The slot at the ring index, cleared; never fails (the oldest is overwritten).
Fragment* frag_Alloc();
void frag_UpdateAll();
void frag_CullVisible();
void frag_DrawVisible();
void frag_DrawDefault(FragVisible* entry, i32 level);
// A random spin angle between the two figures in degrees (32-bit turn units).
u32 frag_RandomAngle(f64 minimum, f64 maximum);
// A fragment of one model part flying off with velocity v x factor from the position.
Fragment* frag_Launch(ModelHeader* model, i32 part, const i32* velocity, const i32* position, i32 factor);
void frag_MovePart(Fragment* fragment);
void frag_DrawPart(FragVisible* entry, i32 level);
