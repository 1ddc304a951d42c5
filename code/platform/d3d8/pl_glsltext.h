// Pieces of GLSL text shared by the fixed-function generators and the shader translator.
// No OpenGL here, so the translator's text side builds and runs without a context.
#pragma once

#include <string>

#include "platform/types.h"

// A float as a GLSL literal.
std::string pl_GlslFloat(float f);
inline std::string pl_GlslUint(u32 v) { return std::to_string(v); }
// Joins pieces of GLSL (literals and strings alike, without temporaries in between).
template <class... A>
std::string pl_GlslCat(const A&... parts) {
    std::string r;
    (r.append(parts), ...);
    return r;
}
// Fog on `current`, then the alpha test: the end of every pixel program.
void pl_GlslFogAndAlphaTest(std::string* s, u32 fogSource, u32 fogFormula, bool fogW, u32 alphaFunc);
