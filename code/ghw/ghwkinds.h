// What the device, the frame and the drawing slots ask of the object kinds that live in
// their own modules: textures, materials and images (fonts, render targets and cube maps:
// gfont.h, gtarget.h, genvcube.h).
#pragma once
#include "ghw/ghw.h"
#include "ghw/gimage.h"
#include "ghw/gmaterial.h"
#include "ghw/gtexture.h"
#include "platform/types.h"
