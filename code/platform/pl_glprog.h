// Inside the platform layer only: the fixed-function pipeline of the Direct3D-8-shaped
// device as generated GLSL. The device reduces its state to a program key; each distinct
// key is turned into GLSL source once and the linked program is cached.
#pragma once
#include <epoxy/gl.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/types.h"

// Vertex input registers as Direct3D 8 numbers them; an FVF maps onto the same numbers,
// and each register is the OpenGL attribute location of the same number.
enum : u32 {
    PL_REG_POSITION = 0,
    PL_REG_BLENDWEIGHT = 1,
    PL_REG_BLENDINDICES = 2,
    PL_REG_NORMAL = 3,
    PL_REG_PSIZE = 4,
    PL_REG_DIFFUSE = 5,
    PL_REG_SPECULAR = 6,
    PL_REG_TEXCOORD0 = 7,
    PL_REG_POSITION2 = 15,
    PL_REG_NORMAL2 = 16,
    PL_REG_COUNT = 17,
};

// Everything a generated program depends on. Plain bytes without padding, compared and
// hashed as memory; new fixed-function fields go at the end.
struct PlProgramKey {
    // Vertex input (from the vertex layout).
    u8 pretransformed;  // D3DFVF_XYZRHW: screen pixels with reciprocal w
    u8 hasNormal;
    u8 hasDiffuse;
    u8 hasSpecular;
    u8 hasPSize;
    u8 blendWeights;    // float weights in the blend-weight register (0 to 4)
    u8 hasBlendIndices;
    u8 texSize[8];      // components of texture coordinate register i (0: absent)
    // Rasterisation.
    u8 flatShade;       // D3DSHADE_FLAT: colours from the first vertex

    bool operator==(const PlProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

struct PlProgramKeyHash {
    size_t operator()(const PlProgramKey& k) const {
        const u8* p = reinterpret_cast<const u8*>(&k);
        u64 h = 1469598103934665603ull;
        for (size_t i = 0; i < sizeof k; i++) h = (h ^ p[i]) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

// The uniform block every generated program shares (std140, binding 0), updated by the
// device when the state behind it changes. New fields go at the end.
struct PlUniforms {
    // World x view x projection as Direct3D stores it (row vectors, translation in the
    // fourth row); GLSL reads the same memory as its transpose, so it multiplies M * v.
    float worldViewProj[16];
    float viewport[4];     // X, Y, width, height of the viewport in target pixels
    float pixelOffset[4];  // clip-space shift per unit of w that puts pixel centres on integers
};
static_assert(sizeof(PlUniforms) == 96, "std140 layout of PlFixed");

// Screen-space offset, in pixels, between Direct3D's pixel grid (centres on integers) and
// OpenGL's (centres on halves). A little under one half so that edges lying exactly on pixel
// centres fall to the top and left sides, as Direct3D's fill rule has it, whatever rule
// the OpenGL rasteriser applies to ties.
constexpr float PL_PIXEL_CENTRE_OFFSET = 63.0f / 128.0f;

std::string pl_GlslVertexSource(const PlProgramKey& key);
std::string pl_GlslFragmentSource(const PlProgramKey& key);

class PlProgramCache {
public:
    // The linked program for a key, built on first use; 0 when it does not compile (logged).
    GLuint get(const PlProgramKey& key);
    size_t size() const { return m_programs.size(); }
    // Deletes every program; the OpenGL context must be current.
    void clear();

private:
    std::unordered_map<PlProgramKey, GLuint, PlProgramKeyHash> m_programs;
};

// Compiles and links a program from two sources; 0 on failure, with the log on stderr.
GLuint pl_GlBuildProgram(const char* what, const std::string& vs, const std::string& fs);
