// Textures, cube textures and their level surfaces.
#include "platform/pl_gl.h"
#include "platform/pl_gltex.h"

bool pl_GlTexInfo(IDirect3DBaseTexture8* texture, PlGlTexInfo* out) {
    // The texture objects follow; until then no texture can reach here.
    (void)texture;
    *out = PlGlTexInfo{};
    return false;
}
