// Writing a model record as a 3DI file image (the content tool, the test box builder).
#pragma once
#include "render/m3di.h"
#include "render/model.h"

// The image of the record: its size, written to out when out holds that many bytes
// (0 for no record or an image past 2 GB). Slots are written 0; index starts and block
// sizes are computed; fields the reader rewrites are written as stored (fileIndex,
// fileFrameTime, fileColour, the CtrlReg's fileValue); a primitive's material index is
// its material's place in the level when it has one.
u32 m3di_WriteModel(const ModelRecord* record, u8* out, u32 capacity);

// An 8-byte value source, its index byte as stored.
void m3di_PutValueSource(u8* p, const ValueSource& v);
ValueSource m3di_GetValueSource(const u8* p);
