// The fixed-function programs: the shared uniform block, compiling and linking, and the
// cache of linked programs by key. The sources come from d3d8_ffp_vertex.cpp and
// d3d8_ffp_pixel.cpp.
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/pl_glprog.h"

// Mirrors PlUniforms.
const char* const pl_GlslUniformBlock = R"(layout(std140, binding = 0) uniform PlFixed {
    mat4 u_worldViewProj;
    vec4 u_viewport;
    vec4 u_pixelOffset;
    mat4 u_worldView[4];
    mat4 u_normalMatrix[4];
    mat4 u_projection;
    mat4 u_texture[8];
    vec4 u_lightDiffuse[8];
    vec4 u_lightSpecular[8];
    vec4 u_lightAmbient[8];
    vec4 u_lightPosition[8];
    vec4 u_lightDirection[8];
    vec4 u_lightAttenuation[8];
    vec4 u_lightSpot[8];
    vec4 u_materialDiffuse;
    vec4 u_materialAmbient;
    vec4 u_materialSpecular;
    vec4 u_materialEmissive;
    vec4 u_ambient;
    vec4 u_materialPower;
    vec4 u_fogColour;
    vec4 u_fogParams;
    vec4 u_textureFactor;
    vec4 u_alphaRef;
    vec4 u_clipPlanes[6];
    vec4 u_bumpMatrix[8];
    vec4 u_bumpLuminance[8];
};
)";

// std140 puts mat4 and vec4 members, and arrays of them, at multiples of 16 with no gaps, so a
// plain struct can match the block byte for byte. worldView follows one 64-byte matrix and two
// 16-byte vectors: 64 + 16 + 16 = 96.
static_assert(offsetof(PlUniforms, worldView) == 96, "PlUniforms mirrors PlFixed");
static_assert(offsetof(PlUniforms, lightDiffuse) == 96 + 64 * (4 + 4 + 1 + 8), "PlUniforms mirrors PlFixed");
static_assert(offsetof(PlUniforms, materialDiffuse) == offsetof(PlUniforms, lightDiffuse) + 7 * 8 * 16,
              "PlUniforms mirrors PlFixed");
// Ten single vectors and three arrays of 6, 8 and 8 close the block: 2080 + 160 + 352 = 2592
// bytes. A member added on one side alone trips one of these checks, but two members of equal size
// swapped do not.
static_assert(sizeof(PlUniforms) == offsetof(PlUniforms, materialDiffuse) + 10 * 16 + (6 + 8 + 8) * 16,
              "PlUniforms mirrors PlFixed");

namespace {

// Returns 0 on failure, after printing the log and the source under the label in what; the failed
// shader object is deleted here, so the caller has nothing to release.
GLuint compile(GLenum stage, const std::string& src, const char* what) {
    GLuint s = glCreateShader(stage);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        fprintf(stderr, "d3d8: %s %s shader does not compile:\n%s\n%s\n", what,
                stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log, src.c_str());
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

std::string pl_GlslFloat(float f) {
    char b[32];
    // Nine significant digits bring any finite float back exactly. A result without point or
    // exponent would read as an integer in GLSL, so 1 becomes "1.0", while 1e+10 stays as it is.
    snprintf(b, sizeof b, "%.9g", double(f));
    std::string s = b;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

GLuint pl_GlBuildProgram(const char* what, const std::string& vsSrc, const std::string& fsSrc) {
    GLuint vs = compile(GL_VERTEX_SHADER, vsSrc, what);
    // The fragment shader is not tried once the vertex shader has failed. fs is then 0 as well, so
    // one test covers both failures, and glDeleteShader ignores a vs of 0.
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fsSrc, what) : 0;
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // The linked program keeps its own executable, so the shader objects can go whether or not the
    // link succeeded.
    glDetachShader(p, vs);
    glDetachShader(p, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        fprintf(stderr, "d3d8: %s program does not link:\n%s\n", what, log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// Cache

GLuint PlProgramCache::get(const PlProgramKey& key) {
    auto it = m_map.find(key);
    if (it != m_map.end()) {
        // The front of the list is the most recently used entry. splice relinks the node without
        // copying it, so the iterators held in m_map stay valid.
        if (it->second != m_lru.begin()) m_lru.splice(m_lru.begin(), m_lru, it->second);
        return it->second->program;
    }
    // Makes room before the insertion, so the cache never holds more than m_limit entries. This
    // needs m_limit to be at least 1, since 0 - 1 would wrap to a huge count; setLimit keeps to
    // that.
    evict(m_limit - 1);
    GLuint p = pl_GlBuildProgram("fixed-function", pl_GlslVertexSource(key), pl_GlslFragmentSource(key));
    m_builds++;
    // A failure is remembered too, so it is reported once.
    m_lru.push_front({key, p});
    m_map.emplace(key, m_lru.begin());
    return p;
}

// A program still bound on the context stays alive until it is unbound (OpenGL defers the
// deletion), so evicting the program of the last draw is safe.
void PlProgramCache::evict(size_t keep) {
    while (m_lru.size() > keep) {
        Entry& e = m_lru.back();
        if (e.program) glDeleteProgram(e.program);
        // The key is read from the list entry, so the map entry has to go before pop_back destroys
        // it.
        m_map.erase(e.key);
        m_lru.pop_back();
    }
}

void PlProgramCache::setLimit(size_t n) {
    m_limit = n < 1 ? 1 : n;
    evict(m_limit);
}

void PlProgramCache::clear() { evict(0); }
