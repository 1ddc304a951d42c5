// Inside the platform layer only: what the pipeline needs to sample a Direct3D-8-shaped
// texture. The texture objects themselves live in d3d8_texture.cpp.
//
// Conventions the sampler can rely on:
// - Rows are stored top first, so texture coordinate v = 0 is the top row for textures
//   filled from memory and for render-target textures alike; nothing is flipped.
// - Cube faces are the OpenGL faces of the same number (D3DCUBEMAP_FACE_POSITIVE_X is
//   GL_TEXTURE_CUBE_MAP_POSITIVE_X and so on); the texel layout of each face already
//   matches, so a direction samples the same texel in both APIs.
// - Formats without alpha (X8R8G8B8, X1R5G5B5, X4R4G4B4, R5G6B5, L8) read alpha 1, A8 reads
//   black with its alpha, L8 and A8L8 spread luminance over red, green and blue: the
//   texture's swizzle does it, the program need not know the format.
// - The OpenGL texture has exactly `levels` levels (immutable storage), so any mip filter
//   keeps it complete.
#pragma once
#include <epoxy/gl.h>

#include "platform/d3d8/d3d8.h"

struct PlGlTexInfo {
    GLuint name = 0;
    GLenum target = 0;  // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
    u32 levels = 0;
    u32 width = 0, height = 0;  // of level 0 (a cube: the edge length twice)
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

// The OpenGL texture behind a texture of this layer. False, with an empty record, for
// null and for textures that cannot be sampled (the system-memory pool): bind nothing.
bool pl_GlTexInfo(IDirect3DBaseTexture8* texture, PlGlTexInfo* out);
