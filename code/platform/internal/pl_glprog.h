// Inside the platform layer only: the fixed-function pipeline of the Direct3D-8-shaped
// device as generated GLSL. The device reduces its state to a program key; each distinct
// key is turned into GLSL source once and the linked program is cached.
#pragma once
#include <epoxy/gl.h>

#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "platform/d3d8/pl_glsltext.h"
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

constexpr u32 PL_FFP_STAGES = 8;       // texture stages the generator handles
constexpr u32 PL_FFP_LIGHTS = 8;       // lights lit at once
constexpr u32 PL_FFP_BLEND = 4;        // vertex blend matrices
constexpr u32 PL_FFP_CLIPPLANES = 6;

// What a program needs of one texture stage. Values are Direct3D 8 numbers; fields a stage
// does not use are zero, so that equal pipelines give equal keys.
struct PlStageKey {
    u8 colorOp;        // D3DTOP_*; 0 for stages after the cascade ended
    u8 colorArg[3];    // D3DTA_* with modifiers: arguments 0, 1, 2
    u8 alphaOp;
    u8 alphaArg[3];
    u8 resultTemp;     // the result goes to TEMP instead of CURRENT
    u8 texTarget;      // PL_TEX_*: what the stage samples (0: reads no texture)
    u8 coordIndex;     // vertex texture coordinate set
    u8 coordGen;       // D3DTSS_TCI_* >> 16
    u8 coordCount;     // D3DTTFF_COUNTn of the texture transform (0: none)
    u8 projected;      // D3DTTFF_PROJECTED
};

enum : u8 { PL_TEX_NONE = 0, PL_TEX_2D = 1, PL_TEX_CUBE = 2 };

// Fog sources in the key.
enum : u8 {
    PL_FOG_OFF = 0,
    PL_FOG_VERTEX = 1,    // computed per vertex with fogFormula, from camera-space depth or range
    PL_FOG_SPECULAR = 2,  // the vertex's specular alpha is the fog factor
    PL_FOG_TABLE = 3,     // computed per pixel with fogFormula, from z or w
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

    // Vertex processing (zero for pre-transformed vertices, but for the clip planes).
    u8 blendMatrices;   // world matrices blended (0 or 1: no blending; 2 to 4)
    u8 lighting;
    u8 lightType[PL_FFP_LIGHTS];  // D3DLIGHTTYPE of slot i of the uniform lights; 0 ends the list
    u8 localViewer;     // only where specular lighting or reflection vectors read it
    u8 normalize;       // only where normals are read
    u8 diffuseSource;   // D3DMCS_*, already falling back to the material where the vertex
    u8 ambientSource;   // lacks the colour or COLORVERTEX is off
    u8 specularSource;
    u8 emissiveSource;
    u8 specularLight;   // specular lighting is computed (SPECULARENABLE)
    u8 clipPlanes;      // bit i: user clip plane i (pre-transformed vertices pass them all)
    // Pixel processing.
    PlStageKey stages[PL_FFP_STAGES];
    u8 specularAdd;     // SPECULARENABLE: the specular colour is added after the stages
    u8 fogSource;       // PL_FOG_*
    u8 fogFormula;      // D3DFOG_EXP, EXP2 or LINEAR for vertex and table fog
    u8 fogRange;        // vertex fog from the distance to the eye instead of depth
    u8 fogW;            // table fog from w (eye depth) instead of z
    u8 alphaFunc;       // D3DCMP_* of the alpha test; 0 when the test is off
    // Shader programs (pl_glshader.h): the serials of the functions that replace the
    // fixed-function halves (0: none), and per stage what a pixel shader samples (PL_TEX_*,
    // with the projected coordinate count << 4). With a vertex shader the vertex fields
    // above are zero and a fog source other than the table means the shader's oFog; with a
    // pixel shader the stages only tell which coordinates the vertex half passes on.
    u32 vertexShader;
    u32 pixelShader;
    u8 psStage[8];

    bool operator==(const PlProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(PlProgramKey) == 16 + 18 + 14 * PL_FFP_STAGES + 6 + 16, "PlProgramKey has no padding");

struct PlProgramKeyHash {
    size_t operator()(const PlProgramKey& k) const {
        const u8* p = reinterpret_cast<const u8*>(&k);
        u64 h = 1469598103934665603ull;
        for (size_t i = 0; i < sizeof k; i++) h = (h ^ p[i]) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

// The uniforms every generated program reads, as one array of vec4 in the default uniform
// block (u_f, location 0), uploaded into each program when the state behind them changed
// since its last draw. Per-draw changes (a world matrix per object) stay cheap that way,
// where rewriting a buffer the card still reads would wait for it. GLSL names the members
// through macros (u_worldView(i) and so on). Only vec4 and mat4 members; new fields go at
// the end.
//
// Matrices are stored as Direct3D stores them (row vectors, translation in the fourth row);
// GLSL builds each from four consecutive vec4 as columns, the transpose, so it multiplies
// M * v.
struct PlUniforms {
    float worldViewProj[16];
    float viewport[4];     // X, Y, width, height of the viewport in target pixels
    float pixelOffset[4];  // clip-space shift per unit of w that puts pixel centres on integers

    float worldView[PL_FFP_BLEND][16];   // world matrices 0 to 3 times the view
    float normalMatrix[PL_FFP_BLEND][16];  // inverse transpose of each (upper 3 x 3 used)
    float projection[16];
    float texture[PL_FFP_STAGES][16];    // texture transforms
    // Lights in camera space, in the slots of the key's light list.
    float lightDiffuse[PL_FFP_LIGHTS][4];
    float lightSpecular[PL_FFP_LIGHTS][4];
    float lightAmbient[PL_FFP_LIGHTS][4];
    float lightPosition[PL_FFP_LIGHTS][4];     // w: range
    float lightDirection[PL_FFP_LIGHTS][4];    // unit vector toward the light (directional) or
                                               // along the beam (spot)
    float lightAttenuation[PL_FFP_LIGHTS][4];  // constant, linear, quadratic
    float lightSpot[PL_FFP_LIGHTS][4];         // cos(theta / 2), cos(phi / 2), falloff
    float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4];
    float ambient[4];      // D3DRS_AMBIENT
    float materialPower[4];  // x: specular power
    float fogColour[4];
    float fogParams[4];    // start, end, density, 1 / (end - start) (0 when end = start)
    float textureFactor[4];
    float alphaRef[4];     // x: the reference, 0 to 255
    float clipPlanes[PL_FFP_CLIPPLANES][4];  // camera space
    float bumpMatrix[PL_FFP_STAGES][4];      // 00, 01, 10, 11
    float bumpLuminance[PL_FFP_STAGES][4];   // scale, offset
};
static_assert(sizeof(PlUniforms) % 16 == 0, "PlUniforms is an array of vec4");
constexpr u32 PL_UNIFORM_VEC4S = sizeof(PlUniforms) / 16;

// The declaration of u_f and the macros naming its parts, for both program stages.
const std::string& pl_GlslUniforms();

// Screen-space offset, in pixels, between Direct3D's pixel grid (centres on integers) and
// OpenGL's (centres on halves). A little under one half so that edges lying exactly on pixel
// centres fall to the top and left sides, as Direct3D's fill rule has it, whatever rule
// the OpenGL rasteriser applies to ties.
constexpr float PL_PIXEL_CENTRE_OFFSET = 63.0f / 128.0f;

std::string pl_GlslVertexSource(const PlProgramKey& key);
// Whether the pixel program reads the interpolated specular colour.
bool pl_FfpReadsSpecular(const PlProgramKey& key);
// The arguments a texture operation reads: bit i for argument i (0 to 2).
u32 pl_FfpOpArgs(u32 op);
// Whether a stage of the cascade reads its texture (previous: the stage before, or null).
bool pl_FfpStageSamples(const PlStageKey& stage, const PlStageKey* previous);
std::string pl_GlslFragmentSource(const PlProgramKey& key);
// Both sources of a key's program, shader halves included (d3d8_shader_device.cpp); false
// when a shader function it names is gone.
bool pl_GlslProgramSources(const PlProgramKey& key, std::string* vs, std::string* fs);

// Linked programs by key, the least recently used one deleted when the cache is full.
class PlProgramCache {
public:
    static constexpr size_t kDefaultLimit = 512;
    struct Entry {
        PlProgramKey key;
        GLuint program;     // 0 when it did not compile
        u64 uniformVersion;  // the version of the uniforms it holds (0: none yet)
        u64 shaderVersion;   // the same for the shader constants
        // Elements of the shader constant arrays the program has (the compiler may drop
        // the unused end); -1 until looked up.
        int vcActive = -1, pcActive = -1;
    };
    // The entry for a key, with the program built on first use (failures logged). The entry
    // stays valid until the cache drops it: when a later get() or setLimit() evicts it.
    Entry* get(const PlProgramKey& key);
    size_t size() const { return m_map.size(); }
    size_t limit() const { return m_limit; }
    // Programs beyond the new limit are deleted at once; the context must be current.
    void setLimit(size_t n);
    u64 builds() const { return m_builds; }
    // Deletes every program; the OpenGL context must be current.
    void clear();
    // Deletes the programs built on a shader function's serial.
    void dropShader(u32 serial);

private:
    void evict(size_t keep);
    std::list<Entry> m_lru;  // most recently used first
    std::unordered_map<PlProgramKey, std::list<Entry>::iterator, PlProgramKeyHash> m_map;
    size_t m_limit = kDefaultLimit;
    u64 m_builds = 0;
};

// Compiles and links a program from two sources; 0 on failure, with the log on stderr.
GLuint pl_GlBuildProgram(const char* what, const std::string& vs, const std::string& fs);
