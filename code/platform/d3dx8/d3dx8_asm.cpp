// D3DXAssembleShader: vs.1.0/1.1 and ps.1.0/1.1 source text into function tokens, one
// statement a line, comments after ';' or '//' and between '/*' and '*/'. What the text
// assembles to is then checked by the same decoder CreateVertexShader and
// CreatePixelShader use, so a function that assembles is one the device takes.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx8/d3dx8.h"
#include "platform/internal/pl_gl.h"
#include "platform/d3d8/pl_glshader.h"

namespace {

// Owns a copy of the bytes, so the assembler's vectors may go away while the caller still holds
// the buffer. An empty buffer gives a null pointer and size 0.
class PlD3DXBuffer final : public ID3DXBuffer {
public:
    explicit PlD3DXBuffer(std::vector<u8> bytes) : m_bytes(std::move(bytes)) { PlD3DRefs::init(this, nullptr, 1); }
    void* GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(m_bytes.size()); }

private:
    std::vector<u8> m_bytes;
};

ID3DXBuffer* makeBuffer(const void* data, size_t size) {
    std::vector<u8> b(size);
    if (size) std::memcpy(b.data(), data, size);
    return new PlD3DXBuffer(std::move(b));
}

// One row for each instruction: its opcode, the shader kinds that have it, whether it takes a
// destination, and how many sources follow. The operand count a statement must have is dst plus
// srcs, so mad wants 4 and nop wants 0.
struct Mnemonic {
    const char* name;
    u16 op;
    bool vs, ps;
    bool dst;
    u8 srcs;
};

// Names are lower case and hold no underscore, because statement lowers the word and cuts it at
// the first '_' before the lookup. The texture instructions with 0 sources, such as tex t0, name
// their register as the destination.
const Mnemonic kMnemonics[] = {
    {"nop", D3DSIO_NOP, true, true, false, 0},
    {"mov", D3DSIO_MOV, true, true, true, 1},
    {"add", D3DSIO_ADD, true, true, true, 2},
    {"sub", D3DSIO_SUB, true, true, true, 2},
    {"mad", D3DSIO_MAD, true, true, true, 3},
    {"mul", D3DSIO_MUL, true, true, true, 2},
    {"rcp", D3DSIO_RCP, true, false, true, 1},
    {"rsq", D3DSIO_RSQ, true, false, true, 1},
    {"dp3", D3DSIO_DP3, true, true, true, 2},
    {"dp4", D3DSIO_DP4, true, false, true, 2},
    {"min", D3DSIO_MIN, true, false, true, 2},
    {"max", D3DSIO_MAX, true, false, true, 2},
    {"slt", D3DSIO_SLT, true, false, true, 2},
    {"sge", D3DSIO_SGE, true, false, true, 2},
    {"exp", D3DSIO_EXP, true, false, true, 1},
    {"log", D3DSIO_LOG, true, false, true, 1},
    {"lit", D3DSIO_LIT, true, false, true, 1},
    {"dst", D3DSIO_DST, true, false, true, 2},
    {"lrp", D3DSIO_LRP, false, true, true, 3},
    {"frc", D3DSIO_FRC, true, false, true, 1},
    {"m4x4", D3DSIO_M4x4, true, false, true, 2},
    {"m4x3", D3DSIO_M4x3, true, false, true, 2},
    {"m3x4", D3DSIO_M3x4, true, false, true, 2},
    {"m3x3", D3DSIO_M3x3, true, false, true, 2},
    {"m3x2", D3DSIO_M3x2, true, false, true, 2},
    {"expp", D3DSIO_EXPP, true, false, true, 1},
    {"logp", D3DSIO_LOGP, true, false, true, 1},
    {"cnd", D3DSIO_CND, false, true, true, 3},
    {"texcoord", D3DSIO_TEXCOORD, false, true, true, 0},
    {"texkill", D3DSIO_TEXKILL, false, true, true, 0},
    {"tex", D3DSIO_TEX, false, true, true, 0},
    {"texbem", D3DSIO_TEXBEM, false, true, true, 1},
    {"texbeml", D3DSIO_TEXBEML, false, true, true, 1},
    {"texreg2ar", D3DSIO_TEXREG2AR, false, true, true, 1},
    {"texreg2gb", D3DSIO_TEXREG2GB, false, true, true, 1},
    {"texm3x2pad", D3DSIO_TEXM3x2PAD, false, true, true, 1},
    {"texm3x2tex", D3DSIO_TEXM3x2TEX, false, true, true, 1},
    {"texm3x3pad", D3DSIO_TEXM3x3PAD, false, true, true, 1},
    {"texm3x3tex", D3DSIO_TEXM3x3TEX, false, true, true, 1},
    {"texm3x3spec", D3DSIO_TEXM3x3SPEC, false, true, true, 2},
    {"texm3x3vspec", D3DSIO_TEXM3x3VSPEC, false, true, true, 1},
};

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// compare clamps to the end of s, so a string shorter than the prefix simply does not match.
bool startsWith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// A register number: decimal digits only, below limit.
bool number(const std::string& s, u32 limit, u32* out) {
    // Four digits at most keep the sum far from overflow. Signs and blanks fail the digit test,
    // and out is written only on success.
    if (s.empty() || s.size() > 4) return false;
    u32 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + u32(c - '0');
    }
    if (v >= limit) return false;
    *out = v;
    return true;
}

// Both xyzw and rgba letters are taken, and may be mixed. 4 means the letter is no component,
// which callers test for.
u32 componentIndex(char c) {
    switch (c) {
        case 'x': case 'r': return 0;
        case 'y': case 'g': return 1;
        case 'z': case 'b': return 2;
        case 'w': case 'a': return 3;
        default: return 4;
    }
}

// Turns one text into tokens, in one pass from run through statement to dest and source. run
// resets only the line number, so each text needs a new Assembler. After a failure tokens may hold
// half an instruction and must not be used.
class Assembler {
public:
    bool run(const char* text, size_t len);
    std::vector<DWORD> tokens, constants;
    std::string errors;
    // Indexed by instruction, not by token. statement adds an entry for each instruction and each
    // pixel shader def, but none for the version or a vertex shader def, which leaves no token in
    // the function.
    std::vector<u32> instrLines;  // the line of each instruction the decoder counts

private:
    bool error(const char* fmt, const std::string& arg = std::string());
    bool statement(std::string s);
    bool reg(const std::string& name, bool dest, u32* type, u32* num, bool* relative);
    bool dest(const std::string& op, DWORD* token);
    bool source(const std::string& op, DWORD* token);
    bool floatValue(const std::string& s, float* out);

    u32 m_line = 0;
    bool m_pixel = false, m_haveVersion = false;
};

// Records the message with the current line and returns false, so callers can fail in one
// statement. fmt may hold one %s at most; arg is cut to 64 characters so that a long operand
// cannot crowd out the message.
bool Assembler::error(const char* fmt, const std::string& arg) {
    char msg[256];
    snprintf(msg, sizeof msg, fmt, arg.substr(0, 64).c_str());
    char line[320];
    snprintf(line, sizeof line, "(%u): error: %s\n", m_line, msg);
    errors += line;
    return false;
}

// Splits a lower-case register name into type and number, and reports failure without a message,
// since dest and source word their own. The limits come from the shader kind, so run must have
// seen the version statement first.
bool Assembler::reg(const std::string& n, bool isDest, u32* type, u32* num, bool* relative) {
    *relative = false;
    // isDest plays no part for pixel shaders: v and c registers pass here as destinations too, and
    // whether they may be written is left to the decoder.
    if (m_pixel) {
        if (n.size() < 2) return false;
        const std::string digits = n.substr(1);
        switch (n[0]) {
            case 'r': *type = D3DSPR_TEMP; return number(digits, PL_PS_TEMPS, num);
            case 'v': *type = D3DSPR_INPUT; return number(digits, PL_PS_INPUTS, num);
            case 'c': *type = D3DSPR_CONST; return number(digits, PL_PS_CONSTS, num);
            case 't': *type = D3DSPR_TEXTURE; return number(digits, PL_PS_TEXTURES, num);
            default: return false;
        }
    }
    // Vertex shader outputs and a0 are known only as destinations, and the inputs v and constants
    // c only as sources; r registers are the ones found in both lists.
    if (isDest) {
        if (n == "opos") return *type = D3DSPR_RASTOUT, *num = D3DSRO_POSITION, true;
        if (n == "ofog") return *type = D3DSPR_RASTOUT, *num = D3DSRO_FOG, true;
        if (n == "opts") return *type = D3DSPR_RASTOUT, *num = D3DSRO_POINT_SIZE, true;
        if (n == "a0") return *type = D3DSPR_ADDR, *num = 0, true;
        if (startsWith(n, "od")) return *type = D3DSPR_ATTROUT, number(n.substr(2), 2, num);
        if (startsWith(n, "ot")) return *type = D3DSPR_TEXCRDOUT, number(n.substr(2), PL_VS_TEXCOORDS, num);
        if (n[0] == 'r') return *type = D3DSPR_TEMP, number(n.substr(1), PL_VS_TEMPS, num);
        return false;
    }
    if (n.size() < 2) return false;
    if (n[0] == 'r') return *type = D3DSPR_TEMP, number(n.substr(1), PL_VS_TEMPS, num);
    if (n[0] == 'v') return *type = D3DSPR_INPUT, number(n.substr(1), PL_VS_INPUTS, num);
    if (n[0] != 'c') return false;
    *type = D3DSPR_CONST;
    if (n[1] != '[') return number(n.substr(1), PL_VS_CONSTS, num);
    // c[n], c[a0.x], c[a0.x + n], c[n + a0.x]
    if (n.back() != ']') return false;
    const std::string inner = n.substr(2, n.size() - 3);
    *num = 0;
    bool sawA0 = false, sawNum = false;
    size_t start = 0;
    // The parts between plus signs may be one a0.x and one number, in either order. c[a0.x+4]
    // gives num 4 with relative set, c[4] gives num 4 without it. The <= matters: in c[a0.x+] it
    // lets the empty part after the plus be looked at and refused, and c[] fails the same way.
    while (start <= inner.size()) {
        size_t plus = inner.find('+', start);
        const std::string part = inner.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (part == "a0.x") {
            if (sawA0) return false;
            sawA0 = true;
        } else {
            if (sawNum || !number(part, PL_VS_CONSTS, num)) return false;
            sawNum = true;
        }
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    *relative = sawA0;
    return sawA0 || sawNum;
}

// Builds a destination token from a register and an optional write mask. Result modifiers are not
// known here; statement adds them to the token afterwards.
bool Assembler::dest(const std::string& op, DWORD* token) {
    std::string name = op, mask;
    const size_t dot = op.find('.');
    if (dot != std::string::npos && op.compare(0, 2, "c[") != 0) {
        name = op.substr(0, dot);
        mask = op.substr(dot + 1);
    }
    u32 type = 0, num = 0;
    bool relative = false;
    if (!reg(name, true, &type, &num, &relative) || relative) return error("bad destination register '%s'", op);
    u32 bits = 0xF;
    if (dot != std::string::npos) {
        bits = 0;
        int prev = -1;
        if (mask.empty() || mask.size() > 4) return error("bad write mask '%s'", op);
        for (char c : mask) {
            const u32 i = componentIndex(c);
            // Components must rise strictly, which rules out both repeats and a changed order: .xz
            // gives bits 1 | 4 = 5, while .zx and .xx are errors. Without a mask all four bits
            // stay set.
            if (i > 3 || int(i) <= prev) return error("bad write mask '%s'", op);
            prev = int(i);
            bits |= 1u << i;
        }
    }
    *token = 0x80000000u | ((type << D3DSP_REGTYPE_SHIFT) & D3DSP_REGTYPE_MASK) | num | (bits << 16);
    return true;
}

// Reads a source operand in three steps: the prefix, the register name, then the suffixes. The
// order of the prefixes is fixed, a minus before 1-, though having both is refused further down.
bool Assembler::source(const std::string& text, DWORD* token) {
    std::string s = text;
    bool neg = false, comp = false, bias = false, bx2 = false;
    if (startsWith(s, "-")) {
        neg = true;
        s = s.substr(1);
    }
    if (startsWith(s, "1-")) {
        comp = true;
        s = s.substr(2);
    }
    // The register, then its modifier suffix and swizzle in either order.
    size_t end = 0;
    // An indexed constant holds a dot inside its brackets, so its name runs to the ']'; otherwise
    // the dot of c[a0.x] would be taken for the start of a swizzle.
    if (startsWith(s, "c[")) {
        end = s.find(']');
        if (end == std::string::npos) return error("bad source register '%s'", text);
        end++;
    } else {
        while (end < s.size() && std::isalnum(static_cast<unsigned char>(s[end]))) end++;
    }
    const std::string name = s.substr(0, end);
    std::string rest = s.substr(end), swz;
    // Each pass removes one suffix, so r0_bias.x and r0.x_bias come out alike. A suffix given
    // twice finds its flag already set and ends in the error branch.
    while (!rest.empty()) {
        if (startsWith(rest, "_bias") && !bias) {
            bias = true;
            rest = rest.substr(5);
        } else if (startsWith(rest, "_bx2") && !bx2) {
            bx2 = true;
            rest = rest.substr(4);
        } else if (rest[0] == '.' && swz.empty()) {
            size_t k = 1;
            while (k < rest.size() && componentIndex(rest[k]) < 4) k++;
            swz = rest.substr(1, k - 1);
            if (swz.empty() || swz.size() > 4) return error("bad swizzle '%s'", text);
            rest = rest.substr(k);
        } else {
            return error("bad source operand '%s'", text);
        }
    }
    u32 type = 0, num = 0;
    bool relative = false;
    if (!reg(name, false, &type, &num, &relative)) return error("bad source register '%s'", text);
    // The token holds one modifier value, not separate flags, so each allowed combination has a
    // value of its own and the others must be refused: -r0_bx2 becomes SIGNNEG, while 1-r0_bx2 has
    // nothing to map to.
    u32 mod;
    if (comp) {
        if (neg || bias || bx2) return error("1- does not combine with other modifiers: '%s'", text);
        mod = D3DSPSM_COMP;
    } else if (bias && bx2) {
        return error("_bias and _bx2 together: '%s'", text);
    } else if (bias) {
        mod = neg ? D3DSPSM_BIASNEG : D3DSPSM_BIAS;
    } else if (bx2) {
        mod = neg ? D3DSPSM_SIGNNEG : D3DSPSM_SIGN;
    } else {
        mod = neg ? D3DSPSM_NEG : D3DSPSM_NONE;
    }
    if (!m_pixel && mod != D3DSPSM_NONE && mod != D3DSPSM_NEG) return error("vertex shaders only negate: '%s'", text);
    // A shorter swizzle repeats its last component.
    u32 sw = 0xE4;
    if (!swz.empty()) {
        sw = 0;
        for (u32 i = 0; i < 4; i++) sw |= componentIndex(swz[std::min<size_t>(i, swz.size() - 1)]) << (2 * i);
    }
    *token = 0x80000000u | ((type << D3DSP_REGTYPE_SHIFT) & D3DSP_REGTYPE_MASK) | num | (sw << D3DVS_SWIZZLE_SHIFT) | mod |
             (relative ? D3DVS_ADDRMODE_RELATIVE : 0u);
    return true;
}

// Takes a decimal number with an optional f at the end, so 1.5f is 1.5. The caller has lowered the
// text, which is why only a small f and e are looked for.
bool Assembler::floatValue(const std::string& s, float* out) {
    std::string t = s;
    if (!t.empty() && (t.back() == 'f')) t.pop_back();
    if (t.empty() || t.size() > 40) return false;
    // strtof alone would also accept hexadecimal, "inf" and "nan"; the character test keeps these
    // out. Values too large for a float come back infinite and fail the finite test below.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e')) return false;
    char* endp = nullptr;
    const float v = std::strtof(t.c_str(), &endp);
    if (!endp || *endp != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Assembles one statement, which run hands over non-empty, trimmed and free of comments. The
// version is dealt with first, since the registers, mnemonics and modifiers allowed all depend on
// m_pixel.
bool Assembler::statement(std::string s) {
    bool coissue = false;
    // A leading plus marks an instruction paired with the one before it. It only sets a bit in the
    // opcode token; whether the pair is legal is not looked at here.
    if (s[0] == '+') {
        coissue = true;
        s = s.substr(1);
        while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s = s.substr(1);
    }
    size_t sp = 0;
    while (sp < s.size() && s[sp] != ' ' && s[sp] != '\t') sp++;
    const std::string word = lower(s.substr(0, sp));
    // Operands: everything after the mnemonic, without blanks, split at commas.
    std::string rest;
    for (size_t i = sp; i < s.size(); i++)
        if (s[i] != ' ' && s[i] != '\t') rest += char(std::tolower(static_cast<unsigned char>(s[i])));
    std::vector<std::string> ops;
    if (!rest.empty()) {
        size_t start = 0;
        // Empty operands are kept, so a doubled or trailing comma shows up as a wrong count or a
        // bad register instead of being skipped.
        for (;;) {
            size_t c = rest.find(',', start);
            ops.push_back(rest.substr(start, c == std::string::npos ? std::string::npos : c - start));
            if (c == std::string::npos) break;
            start = c + 1;
        }
    }

    if (!m_haveVersion) {
        const bool vs = word == "vs.1.0" || word == "vs.1.1", ps = word == "ps.1.0" || word == "ps.1.1";
        if (coissue || !(vs || ps) || !ops.empty()) return error("the text must start with vs.1.1 or ps.1.1, not '%s'", word);
        m_pixel = ps;
        m_haveVersion = true;
        // Character 5 is the minor version: the '1' of vs.1.1 or the '0' of vs.1.0. This must be
        // the first token of the function.
        tokens.push_back(ps ? D3DPS_VERSION(1, u32(word[5] - '0')) : D3DVS_VERSION(1, u32(word[5] - '0')));
        return true;
    }
    if (startsWith(word, "vs.") || startsWith(word, "ps.")) return error("a second version statement '%s'", word);

    if (word == "def") {
        if (coissue) return error("def cannot be co-issued");
        if (ops.size() != 5) return error("def takes a register and four values");
        u32 num = 0;
        if (ops[0].size() < 2 || ops[0][0] != 'c' || !number(ops[0].substr(1), m_pixel ? PL_PS_CONSTS : PL_VS_CONSTS, &num))
            return error("def defines a constant register, not '%s'", ops[0]);
        float v[4];
        for (u32 i = 0; i < 4; i++)
            if (!floatValue(ops[i + 1], &v[i])) return error("bad value '%s'", ops[i + 1]);
        DWORD bits[4];
        // The values go into the token stream as the raw bits of the floats, not converted to
        // integers.
        std::memcpy(bits, v, 16);
        if (m_pixel) {
            // Counted as an instruction because its tokens stay in the function. Leaving this out
            // would shift the line reported for every decoder error after a def.
            instrLines.push_back(m_line);
            tokens.push_back(D3DSIO_DEF);
            tokens.push_back(0x80000000u | (D3DSPR_CONST << D3DSP_REGTYPE_SHIFT) | D3DSP_WRITEMASK_ALL | num);
            tokens.insert(tokens.end(), bits, bits + 4);
        } else {
            // Vertex shader constants travel with the declaration.
            constants.push_back(D3DVSD_CONST(num, 1));
            constants.insert(constants.end(), bits, bits + 4);
        }
        return true;
    }

    // mnemonic[_modifier...]
    std::string base = word, mods;
    const size_t us = word.find('_');
    if (us != std::string::npos) {
        base = word.substr(0, us);
        mods = word.substr(us);
    }
    const Mnemonic* mn = nullptr;
    for (const Mnemonic& m : kMnemonics)
        if (base == m.name && (m_pixel ? m.ps : m.vs)) mn = &m;
    if (!mn) return error("unknown instruction '%s'", word);
    bool sat = false;
    u32 shift = 0;
    while (!mods.empty()) {
        if (startsWith(mods, "_sat") && !sat) {
            sat = true;
            mods = mods.substr(4);
        } else if (!shift && (startsWith(mods, "_x2") || startsWith(mods, "_x4") || startsWith(mods, "_d2"))) {
            // The shift is a signed 4-bit power of two: _x2 is 1, _x4 is 2, and _d2 is -1, stored
            // as 0xF. As 0 stands for no shift, a second one falls through to the error, while
            // _sat may come before or after.
            shift = mods[1] == 'd' ? 0xF : mods[2] == '2' ? 1 : 2;
            mods = mods.substr(3);
        } else {
            return error("unknown instruction modifier in '%s'", word);
        }
    }
    if (!m_pixel && (sat || shift)) return error("instruction modifiers are for pixel shaders: '%s'", word);
    const u32 want = (mn->dst ? 1u : 0u) + mn->srcs;
    if (ops.size() != want) return error("wrong number of operands for '%s'", base);
    // The line is noted together with the opcode token, one entry for one instruction, so that the
    // decoder's index finds it.
    instrLines.push_back(m_line);
    tokens.push_back(mn->op | (coissue ? D3DSI_COISSUE : 0u));
    size_t i = 0;
    if (mn->dst) {
        DWORD t;
        if (!dest(ops[i++], &t)) return false;
        t |= (sat ? D3DSPDM_SATURATE : 0u) | (shift << D3DSP_DSTSHIFT_SHIFT);
        tokens.push_back(t);
    }
    for (; i < ops.size(); i++) {
        DWORD t;
        if (!source(ops[i], &t)) return false;
        tokens.push_back(t);
    }
    return true;
}

// Stops at the first error, so errors gets one message from here. Lines count from 1 and include
// blank and comment lines, so the number matches the source text.
bool Assembler::run(const char* text, size_t len) {
    bool ok = true;
    bool inBlock = false;
    size_t pos = 0;
    m_line = 0;
    while (pos < len && ok) {
        m_line++;
        size_t end = pos;
        while (end < len && text[end] != '\n') end++;
        std::string line(text + pos, end - pos);
        // Steps over the newline. On a last line without one this goes to len + 1, which still
        // ends the loop.
        pos = end + 1;
        // Comments: a block may run over lines.
        std::string code;
        for (size_t i = 0; i < line.size(); i++) {
            if (inBlock) {
                if (line.compare(i, 2, "*/") == 0) {
                    inBlock = false;
                    i++;
                }
                continue;
            }
            if (line[i] == ';' || line.compare(i, 2, "//") == 0) break;
            if (line.compare(i, 2, "/*") == 0) {
                inBlock = true;
                i++;
                // A comment counts as a blank, so the words on either side of it do not run
                // together.
                code += ' ';
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c == '\r' || c == '\t' || c == '\f' || c == '\v') {
                code += ' ';
            } else if (c < 0x20 || c >= 0x7F) {
                // Reached only for code: characters inside comments are passed over before this
                // test, so comments may hold other encodings.
                ok = error("stray character in the text");
                break;
            } else {
                code += char(c);
            }
        }
        if (!ok) break;
        size_t a = 0, b = code.size();
        while (a < b && code[a] == ' ') a++;
        while (b > a && code[b - 1] == ' ') b--;
        if (a == b) continue;
        ok = statement(code.substr(a, b - a));
    }
    if (ok && inBlock) ok = error("comment not closed");
    if (ok && !m_haveVersion) ok = error("no vs.1.1 or ps.1.1 statement");
    if (!ok) return false;
    // Vertex and pixel shaders end with the same token value, so one macro serves both.
    tokens.push_back(D3DPS_END());
    return true;
}

}  // namespace

// Runs the assembler, then the decoder, and hands out buffers only when both agree. The outputs
// are cleared first, so a failed call leaves no stale pointer behind; a null source is allowed
// with length 0 and then fails for want of a version.
HRESULT D3DXAssembleShader(const void* pSrcData, UINT SrcDataLen, DWORD Flags, LPD3DXBUFFER* ppConstants,
                           LPD3DXBUFFER* ppCompiledShader, LPD3DXBUFFER* ppCompilationErrors) {
    if (ppConstants) *ppConstants = nullptr;
    if (ppCompiledShader) *ppCompiledShader = nullptr;
    if (ppCompilationErrors) *ppCompilationErrors = nullptr;
    if (!pSrcData && SrcDataLen) return D3DERR_INVALIDCALL;
    if (Flags & ~DWORD(D3DXASM_DEBUG | D3DXASM_SKIPVALIDATION)) return D3DERR_INVALIDCALL;
    Assembler as;
    bool ok = as.run(static_cast<const char*>(pSrcData), SrcDataLen);
    // Skipping validation leaves out the decoder but not the assembler's own checks of syntax,
    // register ranges and operand counts. The debug flag is accepted and changes nothing here.
    if (ok && !(Flags & D3DXASM_SKIPVALIDATION)) {
        PlShaderCode code;
        std::string why;
        int at = -1;
        if (!pl_ShaderDecode(as.tokens.data(), as.tokens.size(), &code, &why, &at)) {
            const u32 line = at >= 0 && size_t(at) < as.instrLines.size() ? as.instrLines[size_t(at)] : 0;
            char msg[320];
            snprintf(msg, sizeof msg, "(%u): error: %s\n", line, why.c_str());
            as.errors += msg;
            ok = false;
        }
    }
    if (!ok) {
        // The extra byte is the terminating zero, so the buffer can be read as a C string; its
        // size counts that byte too.
        if (ppCompilationErrors) *ppCompilationErrors = makeBuffer(as.errors.c_str(), as.errors.size() + 1);
        return D3DXERR_INVALIDDATA;
    }
    if (ppCompiledShader) *ppCompiledShader = makeBuffer(as.tokens.data(), as.tokens.size() * sizeof(DWORD));
    // Without def constants in a vertex shader this output stays null even on success, so callers
    // must test it before use. For pixel shaders it is always null.
    if (ppConstants && !as.constants.empty())
        *ppConstants = makeBuffer(as.constants.data(), as.constants.size() * sizeof(DWORD));
    return D3D_OK;
}
