// The fixed-function pipeline as generated GLSL: program key to source, source to a linked
// program, programs cached by key.
#include <cstdio>
#include <string>

#include "platform/pl_glprog.h"

namespace {

// Mirrors PlUniforms.
const char* kUniformBlock = R"(layout(std140, binding = 0) uniform PlFixed {
    mat4 u_worldViewProj;
    vec4 u_viewport;
    vec4 u_pixelOffset;
};
)";

std::string num(float f) {
    char b[32];
    snprintf(b, sizeof b, "%.9g", double(f));
    std::string s = b;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string interp(const PlProgramKey& k) { return k.flatShade ? "flat " : ""; }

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

std::string pl_GlslVertexSource(const PlProgramKey& k) {
    std::string s = "#version 450 core\n";
    s += kUniformBlock;
    s += "layout(location = 0) in vec4 a_position;\n";
    if (k.hasDiffuse) s += "layout(location = 5) in vec4 a_diffuse;\n";
    // Only what the fragment stage reads is passed on: every varying costs per pixel.
    s += interp(k) + "out vec4 v_diffuse;\n";
    s += "void main() {\n";
    if (k.pretransformed) {
        // Screen pixels of the render target with reciprocal w, whatever the viewport origin.
        s += "    float w = (a_position.w > 0.0 && a_position.w < 1e30) ? 1.0 / a_position.w : 1.0;\n";
        s += "    vec2 ndc = (a_position.xy + " + num(PL_PIXEL_CENTRE_OFFSET) +
             " - u_viewport.xy) * vec2(2.0, -2.0) / u_viewport.zw + vec2(-1.0, 1.0);\n";
        s += "    gl_Position = vec4(ndc * w, a_position.z * w, w);\n";
    } else {
        s += "    vec4 p = u_worldViewProj * vec4(a_position.xyz, 1.0);\n";
        s += "    p.xy += u_pixelOffset.xy * p.w;\n";
        s += "    gl_Position = p;\n";
    }
    s += k.hasDiffuse ? "    v_diffuse = a_diffuse;\n" : "    v_diffuse = vec4(1.0);\n";
    s += "}\n";
    return s;
}

std::string pl_GlslFragmentSource(const PlProgramKey& k) {
    std::string s = "#version 450 core\n";
    s += kUniformBlock;
    s += interp(k) + "in vec4 v_diffuse;\n";
    s += "layout(location = 0) out vec4 o_colour;\n";
    s += "void main() {\n";
    s += "    o_colour = v_diffuse;\n";
    s += "}\n";
    return s;
}

GLuint pl_GlBuildProgram(const char* what, const std::string& vsSrc, const std::string& fsSrc) {
    GLuint vs = compile(GL_VERTEX_SHADER, vsSrc, what);
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fsSrc, what) : 0;
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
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

GLuint PlProgramCache::get(const PlProgramKey& key) {
    auto it = m_programs.find(key);
    if (it != m_programs.end()) return it->second;
    GLuint p = pl_GlBuildProgram("fixed-function", pl_GlslVertexSource(key), pl_GlslFragmentSource(key));
    m_programs.emplace(key, p);  // a failure is remembered too, so it is reported once
    return p;
}

void PlProgramCache::clear() {
    for (auto& e : m_programs)
        if (e.second) glDeleteProgram(e.second);
    m_programs.clear();
}
