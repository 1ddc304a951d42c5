// Screen text over GFont.
#include "ghw/font.h"

#include <cstring>

namespace {

f32 font_LayerDepth = 0.5f;

}  // namespace

void font_ClearSlot(FontSlot* slot) {
    if (slot) std::memset(slot, 0, sizeof *slot);
}

void font_SetLayerDepth(f32 depth) { font_LayerDepth = depth; }

f32 font_GetLayerDepth() { return font_LayerDepth; }

void font_SetClip(i32, i32, i32, i32) {}
