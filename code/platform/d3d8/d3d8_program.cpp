// The fixed-function programs: the uniforms they share, compiling and linking, and the
// cache of linked programs by key. The sources come from d3d8_ffp_vertex.cpp and
// d3d8_ffp_pixel.cpp.
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/internal/pl_glprog.h"

namespace {

// The members of PlUniforms as GLSL sees them: offsets in vec4 units.
struct UniformName {
    const char* name;
    size_t offset;
    // A matrix takes four consecutive vec4s, one per column.
    bool matrix;
    u32 count;  // 0: not an array
};

// Dividing by 16, the bytes in a vec4, is exact only while each listed member starts on a 16-byte
// boundary of PlUniforms.
#define PL_U(member, matrix, count) {"u_" #member, offsetof(PlUniforms, member) / 16, matrix, count}
// Entries may stand in any order because each carries its own offset, but a member left out has no
// name in the shaders.
const UniformName kUniformNames[] = {
    PL_U(worldViewProj, true, 0),
    PL_U(viewport, false, 0),
    PL_U(pixelOffset, false, 0),
    PL_U(worldView, true, PL_FFP_BLEND),
    PL_U(normalMatrix, true, PL_FFP_BLEND),
    PL_U(projection, true, 0),
    PL_U(texture, true, PL_FFP_STAGES),
    PL_U(lightDiffuse, false, PL_FFP_LIGHTS),
    PL_U(lightSpecular, false, PL_FFP_LIGHTS),
    PL_U(lightAmbient, false, PL_FFP_LIGHTS),
    PL_U(lightPosition, false, PL_FFP_LIGHTS),
    PL_U(lightDirection, false, PL_FFP_LIGHTS),
    PL_U(lightAttenuation, false, PL_FFP_LIGHTS),
    PL_U(lightSpot, false, PL_FFP_LIGHTS),
    PL_U(materialDiffuse, false, 0),
    PL_U(materialAmbient, false, 0),
    PL_U(materialSpecular, false, 0),
    PL_U(materialEmissive, false, 0),
    PL_U(ambient, false, 0),
    PL_U(materialPower, false, 0),
    PL_U(fogColour, false, 0),
    PL_U(fogParams, false, 0),
    PL_U(textureFactor, false, 0),
    PL_U(alphaRef, false, 0),
    PL_U(clipPlanes, false, PL_FFP_CLIPPLANES),
    PL_U(bumpMatrix, false, PL_FFP_STAGES),
    PL_U(bumpLuminance, false, PL_FFP_STAGES),
};
#undef PL_U

// Declares a single vec4 array and one macro per table entry, so the shader names are views into
// that array and not uniforms of their own.
std::string uniformText() {
    std::string s = "layout(location = 0) uniform vec4 u_f[" + std::to_string(PL_UNIFORM_VEC4S) + "];\n";
    // Writes one element access, leaving out parts that are absent: offset 9 with a matrix index
    // and column 2 gives u_f[9 + 4 * (i) + 2].
    auto at = [](size_t o, const char* index, u32 column) {
        std::string e = "u_f[" + std::to_string(o);
        if (index) e += std::string(" + ") + index;
        if (column) e += " + " + std::to_string(column);
        return e + "]";
    };
    for (const UniformName& u : kUniformNames) {
        s += "#define ";
        s += u.name;
        // The brackets around i keep an argument such as n + 1 whole when it is multiplied by 4.
        const char* index = u.count ? (u.matrix ? "4 * (i)" : "(i)") : nullptr;
        if (u.count) s += "(i)";
        s += " ";
        if (u.matrix) {
            s += "mat4(";
            for (u32 c = 0; c < 4; c++) {
                if (c) s += ", ";
                s += at(u.offset, index, c);
            }
            s += ")";
        } else {
            s += at(u.offset, index, 0);
        }
        s += "\n";
    }
    return s;
}

}  // namespace

const std::string& pl_GlslUniforms() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::string text = uniformText();
    return text;
}

namespace {

// Returns a shader the caller must delete, or 0 after printing the log and the source.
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
    // Nine significant digits are enough to restore any finite float exactly.
    snprintf(b, sizeof b, "%.9g", double(f));
    std::string s = b;
    // A bare integer would be an int literal in GLSL, so 1 becomes 1.0, while 1e+10 already reads
    // as a float.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

GLuint pl_GlBuildProgram(const char* what, const std::string& vsSrc, const std::string& fsSrc) {
    GLuint vs = compile(GL_VERTEX_SHADER, vsSrc, what);
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fsSrc, what) : 0;
    if (!fs) {
        // OpenGL ignores deletion of shader 0, so this one call serves whichever stage failed.
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // The linked program no longer needs its shaders. Detaching lets the deletions take effect at
    // once, and doing it before the status check covers a failed link too.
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

PlProgramCache::Entry* PlProgramCache::get(const PlProgramKey& key) {
    auto it = m_map.find(key);
    if (it != m_map.end()) {
        // Splicing moves the node without invalidating its iterator, so the one held in m_map
        // stays correct.
        if (it->second != m_lru.begin()) m_lru.splice(m_lru.begin(), m_lru, it->second);
        return &*it->second;
    }
    // Room is made before inserting: with a limit of 4 the list is cut to 3, then grows back to 4.
    // This relies on m_limit being at least 1.
    evict(m_limit - 1);
    std::string vs, fs;
    GLuint p = 0;
    // If no sources can be produced, p stays 0 and the entry records the failure.
    if (pl_GlslProgramSources(key, &vs, &fs))
        p = pl_GlBuildProgram(key.vertexShader || key.pixelShader ? "shader" : "fixed-function", vs, fs);
    m_builds++;
    // A failure is remembered too, so it is reported once.
    m_lru.push_front({key, p, 0, 0});
    // The map holds iterators into the list, so both must change together.
    m_map.emplace(key, m_lru.begin());
    return &m_lru.front();
}

// A program still bound on the context stays alive until it is unbound (OpenGL defers the
// deletion), so evicting the program of the last draw is safe.
void PlProgramCache::evict(size_t keep) {
    while (m_lru.size() > keep) {
        Entry& e = m_lru.back();
        if (e.program) glDeleteProgram(e.program);
        // The key lives in the list node, so the map entry has to go before the node does.
        m_map.erase(e.key);
        m_lru.pop_back();
    }
}

void PlProgramCache::setLimit(size_t n) {
    // At least one entry must be allowed, because get() subtracts one from the limit and returns
    // the entry it has just added.
    m_limit = n < 1 ? 1 : n;
    evict(m_limit);
}

void PlProgramCache::clear() { evict(0); }

// Removes every program built with this shader in either stage, remembered failures included. The
// serial must not be 0, which would match keys that have no shader in one of the stages.
void PlProgramCache::dropShader(u32 serial) {
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        if (it->key.vertexShader != serial && it->key.pixelShader != serial) {
            ++it;
            continue;
        }
        if (it->program) glDeleteProgram(it->program);
        m_map.erase(it->key);
        // Erasing returns the next node, so the walk continues without touching the freed one.
        it = m_lru.erase(it);
    }
}
