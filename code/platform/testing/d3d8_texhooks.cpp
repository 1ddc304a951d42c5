// Test hook: a texture sampled by OpenGL itself, to see what the card holds and how a
// texture coordinate or cube direction finds its texel.
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/internal/pl_gltex.h"

namespace {

// Must equal the length of u_coords in kSampleVs, since a larger n would run past that uniform
// array.
constexpr UINT kMaxSamples = 256;

// Draws without vertex attributes: gl_VertexID picks the coordinate and places point i on the
// centre of pixel i in a row of u_count pixels. With 4 samples, point 1 lands at 1.5 / 4 * 2 - 1 =
// -0.25, which is x = 1.5 in the target. The flat output hands the coordinate on without
// interpolation.
const char* kSampleVs = R"(#version 450 core
uniform vec4 u_coords[256];
uniform float u_count;
flat out vec4 v_coord;
void main() {
    v_coord = u_coords[gl_VertexID];
    gl_Position = vec4((float(gl_VertexID) + 0.5) / u_count * 2.0 - 1.0, 0.0, 0.0, 1.0);
    gl_PointSize = 1.0;
}
)";

const char* kSampleFs2d = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_tex;
uniform float u_level;
flat in vec4 v_coord;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = textureLod(u_tex, v_coord.xy, u_level); }
)";

const char* kSampleFsCube = R"(#version 450 core
layout(binding = 0) uniform samplerCube u_tex;
uniform float u_level;
flat in vec4 v_coord;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = textureLod(u_tex, v_coord.xyz, u_level); }
)";

}  // namespace

// Draws one point per coordinate into a temporary n by 1 RGBA8 target, then reads that row back,
// so out[i] is the texel found for coordinate i.
HRESULT pl_D3D8SampleTexture(IDirect3DBaseTexture8* texture, UINT level, const float* coords, UINT n,
                             std::vector<u32>* out) {
    PlGlTexInfo info;
    // The order matters: pl_GlTexInfo has to fill info before level can be compared with
    // info.levels.
    if (!out || !coords || n == 0 || n > kMaxSamples || !pl_GlTexInfo(texture, &info) || level >= info.levels)
        return D3DERR_INVALIDCALL;
    PlDevice8* dev = pl_TexCore(texture)->gl->dev;
    if (!dev->makeCurrent()) return D3DERR_DEVICELOST;
    const bool cube = info.target == GL_TEXTURE_CUBE_MAP;
    GLuint program = pl_GlBuildProgram("sample", kSampleVs, cube ? kSampleFsCube : kSampleFs2d);
    if (!program) return D3DERR_NOTAVAILABLE;
    // Each coordinate is widened to the vec4 the uniform array expects, with unused components
    // left at zero: a pair (u, v) becomes (u, v, 0, 0).
    std::vector<float> c(size_t(n) * 4, 0.0f);
    const UINT dims = cube ? 3 : 2;
    for (UINT i = 0; i < n; i++)
        for (UINT k = 0; k < dims; k++) c[i * 4 + k] = coords[i * dims + k];
    glProgramUniform4fv(program, glGetUniformLocation(program, "u_coords"), GLsizei(n), c.data());
    glProgramUniform1f(program, glGetUniformLocation(program, "u_count"), float(n));
    glProgramUniform1f(program, glGetUniformLocation(program, "u_level"), float(level));

    GLuint target = 0, fbo = 0, vao = 0, sampler = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, GLsizei(n), 1);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
    glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
    glCreateVertexArrays(1, &vao);
    glCreateSamplers(1, &sampler);
    // A mipmapped nearest filter is needed for textureLod to reach levels above 0; a whole-number
    // u_level then selects exactly that level. A sampler object overrides the texture's own filter
    // and wrap settings without altering them.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(sampler, wrap, GL_CLAMP_TO_EDGE);

    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, GLsizei(n), 1);
    // Any of these states, left over from the device's drawing, could discard or change a point.
    // They are not put back here; the invalidateGl call at the end makes the device set its own
    // again.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindTextureUnit(0, info.name);
    glBindSampler(0, sampler);
    glDrawArrays(GL_POINTS, 0, GLsizei(n));
    glDisable(GL_PROGRAM_POINT_SIZE);

    out->assign(n, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Asking for BGRA bytes makes each little-endian word read as 0xAARRGGBB.
    glGetTextureImage(target, 0, GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(n * 4), out->data());

    glBindTextureUnit(0, 0);
    glBindSampler(0, 0);
    glDeleteSamplers(1, &sampler);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
    dev->invalidateGl();
    return D3D_OK;
}
