// The menu library's drawing: the open windows layer by layer (background, sprites,
// buttons, texts, scroll bars), then the cursor; and the text measuring, wrapping and
// drawing the front-end screens use directly. Coordinates are menu units, converted to
// the screen and truncated. Called between the graphics layer's begin and end of scene.
#pragma once
#include "platform/types.h"
#include "shell/mnu.h"

struct MnuExtent {
    i32 width;
    i32 height;
};

void mnu_Draw();

void mnu_DrawImage(MnuImage* image, i32 x, i32 y);
// A frame at or above the frame count draws frame 0.
void mnu_DrawImageFrame(MnuImage* image, i32 x, i32 y, i32 frame);
void mnu_DrawSprite(MnuSprite* sprite, i32 xOffset, i32 yOffset);
void mnu_AnimateSprite(MnuSprite* sprite);
// Part of the input pass: the cursor's sprite copy, the pointer, its animation.
void mnu_UpdateCursor();
// The hit rectangle and the hot key of a button, once.
void mnu_LayoutButton(MnuButton* button);

void mnu_DrawString(const char* text, MnuFont* font, i32 x, i32 y, u32 colour, f32 scale);
MnuExtent mnu_MeasureText(const char* text, MnuFont* font, f32 scale);
MnuExtent mnu_MeasureTextByName(const char* text, const char* fontName, f32 scale);
// The text colour of a state (0 normal, 1 and 2 highlight, 3 disabled): opaque, halved in
// half-colour mode.
u32 mnu_TextColour(const MnuFont* font, u32 state);
// One line; alignment 1 moves x left by half the width, 2 by the whole width.
void mnu_DrawTextLine(const char* text, MnuFont* font, i32* x, i32 y, u32 state, u32 alignment, f32 scale);
// Wrapped text (alignments 3 to 5); width or height 0 is unbounded.
void mnu_DrawTextBox(const char* text, MnuFont* font, i32 x, i32 y, i32 width, i32 height, u32 state, u32 alignment,
                     f32 scale, u32 skipLines);
// The number of lines the text wraps into and how many of them fit in the height.
void mnu_WrapLines(const char* text, MnuFont* font, i32 width, i32 height, f32 scale, u32* total, u32* fitting);
void mnu_DrawStringByName(const char* stringName, const char* fontName, i32 x, i32 y, u32 state, u32 alignment,
                          f32 scale);

// The clip rectangle; it changes nothing.
void mnu_SetClip(i32 left, i32 top, i32 right, i32 bottom);
void mnu_ResetClip();

// Truncation toward zero, kept within +-2^30 (NaN gives 0).
i32 mnu_Truncate(f64 value);
// Menu units to the screen, truncated.
i32 mnu_ScreenX(i64 x);
i32 mnu_ScreenY(i64 y);
