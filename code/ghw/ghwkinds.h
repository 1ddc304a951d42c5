// What the device, the frame and the drawing slots ask of the object kinds that live in
// their own modules: textures, materials, images, fonts, render targets and cube maps.
//
// Until a kind's module is built its definitions here stand in for it: its list is empty,
// so destroying all of its objects does nothing, no handle is ever on its list, and its
// creation slots make nothing (0). Each module takes its declarations over when it comes.
#pragma once
#include "ghw/ghw.h"
#include "ghw/gmaterial.h"
#include "ghw/gtexture.h"
#include "platform/types.h"

// --- images (fonts, render targets and cube maps: gfont.h, gtarget.h, genvcube.h) ---

void GImage_DestroyAll();
