// Framed boxes: the decorated panels behind in-game text windows. A frame of corner and
// edge pieces cut from one image (with a title-bar variant of the top edge), a pattern
// laid over the frame, a tiled background and an emblem centred in the panel. Each look
// is a named style; the game shell builds "stdbox" at mission start and frees all
// styles at mission end. Main thread only.
#pragma once
#include "ghw/ghw.h"
#include "platform/types.h"

constexpr u32 BOX_NAME_SIZE = 32;
constexpr u32 BOX_PIECES = 12;
constexpr u32 BOX_MAX_STYLES = 9;

// Pieces of the frame image, a grid of 4 x 4 cells of which three columns are used.
enum : u32 {
    BOX_TOP_LEFT = 0,
    BOX_TOP = 1,
    BOX_TOP_RIGHT = 2,
    BOX_LEFT = 3,
    BOX_RIGHT = 4,
    BOX_BOTTOM_LEFT = 5,
    BOX_BOTTOM = 6,
    BOX_BOTTOM_RIGHT = 7,
    BOX_TITLE_LEFT = 8,
    BOX_TITLE = 9,
    BOX_TITLE_RIGHT = 10,
    BOX_BACKGROUND = 11,
};

struct BoxPiece {
    i32 width, height;  // pixels
    f32 left, top, right, bottom;  // texture rectangle
};

struct BoxStyle {
    char name[BOX_NAME_SIZE];  // compared without regard to case
    GTexture* frameTexture;    // "BoxTexA%p"
    GTexture* patternTexture;  // "BoxTexB%p"
    GTexture* centreTexture;   // "BoxCtr%p": the frame image's centre cell
    GTexture* emblemTexture;   // "BoxMG%p"
    GMaterial* frameMaterial;  // frame on stage 0, pattern on stage 1; 0: not built
    GMaterial* centreMaterial;
    GMaterial* emblemMaterial;
    BoxPiece pieces[BOX_PIECES];
    f32 patternWidth, patternHeight;
    i32 margins[4];  // left, top, right, bottom inset of the background, unscaled
};

struct BoxTable {
    BoxStyle styles[BOX_MAX_STYLES];
    u32 count;
};
extern BoxTable box_Table;

// The next free style with the name copied in (at most 31 characters); 0 when the table
// is full.
BoxStyle* box_Add(const char* name);
BoxStyle* box_Find(const char* name);
// Reads the three Targa files through the file manager and builds the style. Without a
// readable frame (at least 4 x 4 pixels) or pattern nothing is built; without an emblem
// the style draws none.
void box_Build(BoxStyle* style, const char* frameFile, const char* patternFile, const char* emblemFile);
// rect: x0, y0, x1, y1 in screen pixels; title width in pixels (0: none, not scaled).
void box_Draw(const BoxStyle* style, const i32* rect, i32 titleWidth, f32 scale);
void box_FreeAll();

void box_SetPiece(BoxPiece* piece, i32 imageWidth, i32 imageHeight, i32 x, i32 y, i32 cellWidth, i32 cellHeight);
// One quad of the frame: texture rectangle on stage 0, the pattern at its own pixel size
// on stage 1. Rectangles are left, top, right, bottom.
void box_DrawPiece(const f32* texRect, const f32* screenRect, f32 patternWidth, f32 patternHeight, u32 colour);
// One background quad repeating every cell width x cell height screen pixels.
void box_DrawTiled(const f32* screenRect, f32 cellWidth, f32 cellHeight);
