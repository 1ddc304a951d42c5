// Shader function tokens: decoding and checking vs.1.0/1.1 and ps.1.0/1.1 functions, and
// the serials translated programs are found by.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/d3d8/pl_glshader.h"

namespace {

// Bits rather than plain numbers, so that one table row can serve both shader kinds: K_VS | K_PS
// is 3 and matches either in findOp.
enum : u8 { K_VS = 1, K_PS = 2 };
enum : u8 { F_TEXOP = 1 };  // a ps texture addressing instruction

// The dst flag and srcs together tell the decoder how many parameter tokens follow the instruction
// token: mad has a destination and three sources, so four tokens.
struct OpInfo {
    u16 op;
    u8 kinds;
    bool dst;
    u8 srcs;
    u8 flags;
};

// A row with no sources can still be followed by data or depend on its register: def is followed
// by four raw floats that pl_ShaderDecode reads apart, and tex takes its coordinates from the
// stage its destination number names. A wrong count here would make the decoder take parameters
// for instructions.
const OpInfo kOps[] = {
    {D3DSIO_NOP, K_VS | K_PS, false, 0, 0},
    {D3DSIO_MOV, K_VS | K_PS, true, 1, 0},
    {D3DSIO_ADD, K_VS | K_PS, true, 2, 0},
    {D3DSIO_SUB, K_VS | K_PS, true, 2, 0},
    {D3DSIO_MAD, K_VS | K_PS, true, 3, 0},
    {D3DSIO_MUL, K_VS | K_PS, true, 2, 0},
    {D3DSIO_RCP, K_VS, true, 1, 0},
    {D3DSIO_RSQ, K_VS, true, 1, 0},
    {D3DSIO_DP3, K_VS | K_PS, true, 2, 0},
    {D3DSIO_DP4, K_VS, true, 2, 0},
    {D3DSIO_MIN, K_VS, true, 2, 0},
    {D3DSIO_MAX, K_VS, true, 2, 0},
    {D3DSIO_SLT, K_VS, true, 2, 0},
    {D3DSIO_SGE, K_VS, true, 2, 0},
    {D3DSIO_EXP, K_VS, true, 1, 0},
    {D3DSIO_LOG, K_VS, true, 1, 0},
    {D3DSIO_LIT, K_VS, true, 1, 0},
    {D3DSIO_DST, K_VS, true, 2, 0},
    {D3DSIO_LRP, K_PS, true, 3, 0},
    {D3DSIO_FRC, K_VS, true, 1, 0},
    {D3DSIO_M4x4, K_VS, true, 2, 0},
    {D3DSIO_M4x3, K_VS, true, 2, 0},
    {D3DSIO_M3x4, K_VS, true, 2, 0},
    {D3DSIO_M3x3, K_VS, true, 2, 0},
    {D3DSIO_M3x2, K_VS, true, 2, 0},
    {D3DSIO_EXPP, K_VS, true, 1, 0},
    {D3DSIO_LOGP, K_VS, true, 1, 0},
    {D3DSIO_CND, K_PS, true, 3, 0},
    {D3DSIO_DEF, K_PS, true, 0, 0},
    {D3DSIO_TEXCOORD, K_PS, true, 0, F_TEXOP},
    {D3DSIO_TEXKILL, K_PS, true, 0, F_TEXOP},
    {D3DSIO_TEX, K_PS, true, 0, F_TEXOP},
    {D3DSIO_TEXBEM, K_PS, true, 1, F_TEXOP},
    {D3DSIO_TEXBEML, K_PS, true, 1, F_TEXOP},
    {D3DSIO_TEXREG2AR, K_PS, true, 1, F_TEXOP},
    {D3DSIO_TEXREG2GB, K_PS, true, 1, F_TEXOP},
    {D3DSIO_TEXM3x2PAD, K_PS, true, 1, F_TEXOP},
    {D3DSIO_TEXM3x2TEX, K_PS, true, 1, F_TEXOP},
    {D3DSIO_TEXM3x3PAD, K_PS, true, 1, F_TEXOP},
    {D3DSIO_TEXM3x3TEX, K_PS, true, 1, F_TEXOP},
    {D3DSIO_TEXM3x3SPEC, K_PS, true, 2, F_TEXOP},
    {D3DSIO_TEXM3x3VSPEC, K_PS, true, 1, F_TEXOP},
};

// Gives null both for an unknown opcode and for one the other shader kind owns, such as lrp in a
// vertex shader, so the caller needs a single test.
const OpInfo* findOp(u32 op, u8 kind) {
    for (const OpInfo& o : kOps)
        if (o.op == op && (o.kinds & kind)) return &o;
    return nullptr;
}

// A cursor over the tokens: pos is the next unread one and stays at or below n. The fail method
// hands back false so that a check can report and return in one statement; error may be null when
// the caller wants no text.
struct Decoder {
    const DWORD* t;
    size_t n;
    size_t pos = 0;
    std::string* error;
    bool fail(const char* what) {
        if (error) *error = what;
        return false;
    }
};

// Direct3D gives the address register and the texture registers the same type number, so
// destinations need a check of their own for each shader kind. The address register takes only mov
// to its x component, which is mask 1; the raster outputs are position, fog and point size.
bool vsDstOk(const PlShaderDst& d, u16 op) {
    switch (d.type) {
        case D3DSPR_TEMP: return d.num < PL_VS_TEMPS;
        case D3DSPR_ADDR: return d.num == 0 && op == D3DSIO_MOV && d.mask == 1;
        case D3DSPR_RASTOUT: return d.num <= D3DSRO_POINT_SIZE;
        case D3DSPR_ATTROUT: return d.num < 2;
        case D3DSPR_TEXCRDOUT: return d.num < PL_VS_TEXCOORDS;
        default: return false;
    }
}

// Outputs and the address register fall to the default and cannot be read. With relative
// addressing only the fixed part of the index is checked here, since the address register's value
// is known only when the shader runs.
bool vsSrcOk(const PlShaderSrc& s) {
    if (s.relative && s.type != D3DSPR_CONST) return false;
    if (s.mod != 0 && s.mod != (D3DSPSM_NEG >> D3DSP_SRCMOD_SHIFT)) return false;
    switch (s.type) {
        case D3DSPR_TEMP: return s.num < PL_VS_TEMPS;
        case D3DSPR_INPUT: return s.num < PL_VS_INPUTS;
        case D3DSPR_CONST: return s.num < PL_VS_CONSTS;
        default: return false;
    }
}

// Takes the source modifiers up to the complement one by comparing numbers, which relies on
// Direct3D numbering them in that order. The stricter rules for texture instructions are applied
// later, in pl_ShaderDecode.
bool psSrcOk(const PlShaderSrc& s) {
    if (s.relative || s.mod > (D3DSPSM_COMP >> D3DSP_SRCMOD_SHIFT)) return false;
    // ps.1.x selects no components but the alpha or blue replicate.
    if (s.swizzle != 0xE4 && s.swizzle != 0xFF && s.swizzle != 0xAA) return false;
    switch (s.type) {
        case D3DSPR_TEMP: return s.num < PL_PS_TEMPS;
        case D3DSPR_INPUT: return s.num < PL_PS_INPUTS;
        case D3DSPR_CONST: return s.num < PL_PS_CONSTS;
        case D3DSPR_TEXTURE: return s.num < PL_PS_TEXTURES;
        default: return false;
    }
}

}  // namespace

// Decodes in one pass: an instruction is split into fields, checked against the state left by
// those before it, and only then appended. On failure out keeps what was decoded so far but no
// tokens, so it must not be given to pl_ShaderAcquire. failedInstr stays -1 when the fault lies in
// the version token or there is no function.
bool pl_ShaderDecode(const DWORD* tokens, size_t maxTokens, PlShaderCode* out, std::string* error,
                     int* failedInstr) {
    *out = PlShaderCode{};
    if (failedInstr) *failedInstr = -1;
    // Later reads are checked against this capped length, so a caller that does not know the
    // function's size can pass the maximum and rely on the end token to stop.
    Decoder d{tokens, std::min(maxTokens, size_t(PL_SHADER_MAX_TOKENS)), 0, error};
    if (!tokens || d.n == 0) return d.fail("no function");
    const DWORD version = tokens[0];
    // The high word tells the kind and the low word the version: 0xFFFF0101 is ps.1.1 and
    // 0xFFFE0101 is vs.1.1.
    const bool pixel = (version >> 16) == 0xFFFF;
    if (!pixel && (version >> 16) != 0xFFFE) return d.fail("not a shader version token");
    const u32 major = (version >> 8) & 0xFF, minor = version & 0xFF;
    if (major != 1 || minor > 1) return d.fail("unsupported shader version");
    out->pixel = pixel;
    out->major = u8(major);
    out->minor = u8(minor);
    const u8 kind = pixel ? K_PS : K_VS;
    d.pos = 1;
    // The state carried from one instruction to the next. Once arithmetic is set no texture
    // instruction may follow, and once seenNonDef is set no def may.
    bool ended = false, arithmetic = false, seenNonDef = false;
    u32 arithmeticSlots = 0, vsSlots = 0;
    u8 posMask = 0;        // components of oPos written
    bool r0Written = false;
    // One bit per texture register, used both to refuse a second write and to refuse reading a
    // register that has no value yet.
    u8 texWritten = 0;
    // The texture matrix sequences: the register the next instruction must write, and the
    // instruction it must be.
    u32 padNext = 0, padRow = 0;
    u16 padOp = 0;
    PlShaderSrc padSrc{};
    // While an instruction is being read it is not in the list yet, so the size of the list is its
    // index. Defs count in that index, comments do not.
    auto fail = [&](const char* what) {
        if (failedInstr) *failedInstr = int(out->instrs.size());
        return d.fail(what);
    };
    while (d.pos < d.n) {
        const DWORD t = tokens[d.pos++];
        // The whole token is compared, before any field is taken from it. Vertex and pixel
        // functions end with the same token.
        if (t == D3DVS_END()) {
            ended = true;
            break;
        }
        const u32 op = t & D3DSI_OPCODE_MASK;
        // Comments have to be taken out before the reserved bits are tested, because their length
        // lies in bits that the test refuses. The length counts the words after the token: 2 words
        // with pos at 5 move it to 7.
        if (op == D3DSIO_COMMENT) {
            const u32 size = (t & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
            if (t & 0x80000000u) return fail("bad comment token");
            if (size > d.n - d.pos) return fail("comment runs past the end");
            d.pos += size;
            continue;
        }
        // Parameter tokens have the top bit set, so one left over where an instruction should
        // start is refused here and not decoded as an opcode.
        if (t & ~DWORD(D3DSI_OPCODE_MASK | D3DSI_COISSUE)) return fail("reserved bits set in an instruction token");
        const OpInfo* info = findOp(op, kind);
        if (!info) return fail("instruction not available in this shader version");
        PlShaderInstr in{};
        in.op = u16(op);
        in.coissue = (t & D3DSI_COISSUE) != 0;
        in.hasDst = info->dst;
        in.srcCount = info->srcs;
        // The arithmetic flag shows that the texture part is over, and the test for an empty list
        // keeps the later look at the previous instruction valid.
        if (in.coissue && (!pixel || (info->flags & F_TEXOP) || op == D3DSIO_DEF || op == D3DSIO_NOP ||
                           out->instrs.empty() || !arithmetic))
            return fail("co-issue without an arithmetic instruction before it");
        if (info->dst) {
            if (d.pos >= d.n) return fail("function ends inside an instruction");
            const DWORD p = tokens[d.pos++];
            // Bit 13 asks for relative addressing, which a destination may not use, so it is among
            // the bits refused here. The test for sources leaves that bit open.
            if (!(p & 0x80000000u) || (p & 0x0000E000u)) return fail("bad destination parameter token");
            PlShaderDst& ds = in.dst;
            ds.type = u8((p & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT);
            ds.num = u16(p & D3DSP_REGNUM_MASK);
            ds.mask = u8((p & D3DSP_WRITEMASK_ALL) >> 16);
            const u32 mod = (p & D3DSP_DSTMOD_MASK) >> D3DSP_DSTMOD_SHIFT;
            const u32 shift = (p & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT;
            if (mod > 1) return fail("unknown result modifier");
            ds.sat = mod == 1;
            // The field is a four-bit signed number: 1 doubles the result, 2 multiplies it by
            // four, and 0xF is -1, which halves it.
            if (shift == 0 || shift == 1 || shift == 2)
                ds.shift = i8(shift);
            else if (shift == 0xF)
                ds.shift = -1;
            else
                return fail("unknown result shift");
            if (ds.mask == 0) return fail("empty write mask");
            if (!pixel && (ds.sat || ds.shift)) return fail("result modifiers are for pixel shaders");
            // Pixel shader destinations wait until further down, because the register type allowed
            // depends on whether the instruction is a texture or an arithmetic one.
            if (!pixel && !vsDstOk(ds, in.op)) return fail("bad destination register");
        }
        for (u32 i = 0; i < info->srcs; i++) {
            if (d.pos >= d.n) return fail("function ends inside an instruction");
            const DWORD p = tokens[d.pos++];
            if (!(p & 0x80000000u) || (p & 0x0000C000u)) return fail("bad source parameter token");
            PlShaderSrc& s = in.src[i];
            s.type = u8((p & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT);
            s.num = u16(p & D3DSP_REGNUM_MASK);
            s.swizzle = u8((p & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT);
            s.mod = u8((p & D3DSP_SRCMOD_MASK) >> D3DSP_SRCMOD_SHIFT);
            s.relative = (p & D3DVS_ADDRESSMODE_MASK) != 0;
            // The checks need the whole parameter, not just the register: a modifier or swizzle
            // that one shader kind allows may be refused in the other.
            if (!(pixel ? psSrcOk(s) : vsSrcOk(s))) return fail("bad source register");
        }
        // Handled before seenNonDef is set, so that several defs can follow one another, and left
        // with continue so that a def takes no arithmetic slot.
        if (op == D3DSIO_DEF) {
            if (d.n - d.pos < 4) return fail("function ends inside a def");
            // The four values are copied as raw bits without a test of the top bit, which in a
            // float is the sign and not the mark of a parameter token.
            std::memcpy(in.def, &tokens[d.pos], 16);
            d.pos += 4;
            if (in.dst.type != D3DSPR_CONST || in.dst.num >= PL_PS_CONSTS || in.dst.mask != 0xF || in.dst.sat ||
                in.dst.shift)
                return fail("def defines a constant register");
            if (seenNonDef) return fail("def after other instructions");
            out->instrs.push_back(in);
            continue;
        }
        seenNonDef = true;
        if (pixel && info->dst) {
            // Texture instructions write texture registers, each once, before any arithmetic.
            const PlShaderDst& ds = in.dst;
            if (info->flags & F_TEXOP) {
                if (arithmetic) return fail("texture instruction after arithmetic");
                if (ds.type != D3DSPR_TEXTURE || ds.num >= PL_PS_TEXTURES || ds.mask != 0xF || ds.sat || ds.shift)
                    return fail("texture instructions write a whole texture register");
                if (texWritten & (1u << ds.num)) return fail("texture register written twice");
                // The source must be a lower-numbered register, and the test of texWritten below
                // also wants it written. For texm3x2pad t1, t0 that means t0 was loaded first.
                if (in.srcCount && (in.src[0].type != D3DSPR_TEXTURE || in.src[0].num >= ds.num))
                    return fail("texture instructions read an earlier texture register");
                if (in.srcCount && in.src[0].swizzle != 0xE4) return fail("no swizzle on texture instruction sources");
                if (in.srcCount && in.src[0].mod && in.src[0].mod != (D3DSPSM_SIGN >> D3DSP_SRCMOD_SHIFT))
                    return fail("texture instruction sources take only _bx2");
                if (op == D3DSIO_TEXM3x3SPEC && in.src[1].type != D3DSPR_CONST)
                    return fail("texm3x3spec takes the eye vector from a constant");
                if (in.srcCount && !(texWritten & (1u << in.src[0].num)))
                    return fail("texture register read before it is written");
                const bool isPad = op == D3DSIO_TEXM3x2PAD || op == D3DSIO_TEXM3x3PAD;
                const bool isEnd2 = op == D3DSIO_TEXM3x2TEX;
                const bool isEnd3 = op == D3DSIO_TEXM3x3TEX || op == D3DSIO_TEXM3x3SPEC || op == D3DSIO_TEXM3x3VSPEC;
                // padOp is zero outside a sequence. For a 3x3 matrix, texm3x3pad t1, t0 sets
                // padRow to 1 and padNext to 2; the second pad on t2 makes them 2 and 3;
                // texm3x3tex t3, t0 then matches padNext and clears padOp.
                if (padOp) {
                    // Inside a sequence: the next row of the same matrix, on the next register.
                    if (ds.num != padNext || in.src[0].num != padSrc.num || in.src[0].mod != padSrc.mod)
                        return fail("texture matrix rows out of sequence");
                    if (padOp == D3DSIO_TEXM3x2PAD) {
                        if (!isEnd2) return fail("texture matrix rows out of sequence");
                        padOp = 0;
                    } else if (padRow == 1) {
                        if (op != D3DSIO_TEXM3x3PAD) return fail("texture matrix rows out of sequence");
                        padRow = 2;
                        padNext++;
                    } else {
                        if (!isEnd3) return fail("texture matrix rows out of sequence");
                        padOp = 0;
                    }
                } else if (isPad) {
                    // The source register and its modifier are kept because the rows that follow
                    // must use the same vector, or they would not form one matrix product.
                    padOp = in.op;
                    padRow = 1;
                    padNext = ds.num + 1u;
                    padSrc = in.src[0];
                } else if (isEnd2 || isEnd3) {
                    return fail("texture matrix without its first rows");
                }
                texWritten = u8(texWritten | (1u << ds.num));
                if (op != D3DSIO_TEXKILL) out->coordMask = u8(out->coordMask | (1u << ds.num));
                // Pads, texcoord and texkill use coordinates without sampling, so they stay out of
                // sampleMask. The sequence tex t0, texm3x2pad t1, texm3x2tex t2 gives coordMask 7
                // and sampleMask 5. The program key looks up a bound texture only for the sampled
                // stages.
                if (op == D3DSIO_TEX || op == D3DSIO_TEXBEM || op == D3DSIO_TEXBEML || op == D3DSIO_TEXREG2AR ||
                    op == D3DSIO_TEXREG2GB || op == D3DSIO_TEXM3x2TEX || isEnd3)
                    out->sampleMask = u8(out->sampleMask | (1u << ds.num));
                if (op == D3DSIO_TEXKILL) out->coordMask = u8(out->coordMask | (1u << ds.num));
            } else {
                if (padOp) return fail("texture matrix sequence not finished");
                arithmetic = true;
                // A co-issued instruction shares the slot of the one before it, so eight pairs,
                // sixteen instructions, still fit in the limit of eight.
                if (!in.coissue) arithmeticSlots++;
                if (arithmeticSlots > 8) return fail("too many arithmetic instructions for ps.1.1");
                if (!((ds.type == D3DSPR_TEMP && ds.num < PL_PS_TEMPS) ||
                      (ds.type == D3DSPR_TEXTURE && ds.num < PL_PS_TEXTURES)))
                    return fail("bad destination register");
                // Colour, alpha or both: the two halves of the pixel pipe.
                if (ds.mask != 0xF && ds.mask != 0x7 && ds.mask != 0x8) return fail("write mask is not .rgba, .rgb or .a");
                // Swizzle 0xFF is the alpha replicate, so a plain r0 without it is refused as
                // well.
                if (op == D3DSIO_CND && !(in.src[0].type == D3DSPR_TEMP && in.src[0].num == 0 && in.src[0].swizzle == 0xFF))
                    return fail("cnd takes its condition from r0.a");
            }
        } else if (pixel && op == D3DSIO_NOP) {
            if (padOp) return fail("texture matrix sequence not finished");
        }
        if (in.coissue) {
            // A co-issued pair writes colour and alpha apart.
            const PlShaderInstr& prev = out->instrs.back();
            // A third instruction cannot join a pair, hence the test of prev.coissue. Masks 0x7
            // and 0x8 share no bit and pass; 0xF with 0x8 overlaps and fails.
            if (!prev.hasDst || prev.coissue || (prev.dst.mask & in.dst.mask))
                return fail("co-issued instructions write the same components");
        }
        for (u32 i = 0; i < in.srcCount; i++) {
            const PlShaderSrc& s = in.src[i];
            // Notes what the shader takes from outside. In a pixel shader input 0 is the diffuse
            // colour and input 1 the specular one; the program key uses the latter to have the
            // vertex half pass that colour on.
            if (!pixel && s.type == D3DSPR_INPUT) out->inputMask |= 1u << s.num;
            if (pixel && s.type == D3DSPR_INPUT) (s.num ? out->readsSpecular : out->readsDiffuse) = true;
        }
        // Any write to r0 is enough here, even alpha alone. The position below is stricter: its
        // masks are gathered over several instructions, so writing xy (0x3) and later zw (0xC)
        // adds up to the full 0xF.
        if (pixel && in.hasDst && in.dst.type == D3DSPR_TEMP && in.dst.num == 0) r0Written = true;
        if (!pixel && in.hasDst && in.dst.type == D3DSPR_RASTOUT && in.dst.num == D3DSRO_POSITION)
            posMask = u8(posMask | in.dst.mask);
        if (!pixel && in.hasDst && in.dst.type == D3DSPR_RASTOUT) {
            if (in.dst.num == D3DSRO_FOG) out->writesFog = true;
            if (in.dst.num == D3DSRO_POINT_SIZE) out->writesPointSize = true;
        }
        if (!pixel) {
            // The matrix macros take a slot per row.
            switch (op) {
                case D3DSIO_M4x4:
                case D3DSIO_M3x4: vsSlots += 4; break;
                case D3DSIO_M4x3:
                case D3DSIO_M3x3: vsSlots += 3; break;
                case D3DSIO_M3x2: vsSlots += 2; break;
                default: vsSlots++; break;
            }
            if (vsSlots > PL_VS_MAX_SLOTS) return fail("too many instructions for vs.1.1");
        }
        out->instrs.push_back(in);
        if (out->instrs.size() > PL_SHADER_MAX_TOKENS / 2) return fail("too many instructions");
    }
    // The loop also stops when the tokens run out, and only an end token sets this flag. A matrix
    // sequence can likewise be open still, as the checks in the loop see it only when another
    // instruction follows.
    if (!ended) return fail("no end token");
    if (padOp) return fail("texture matrix sequence not finished");
    if (!pixel && posMask != 0xF) return fail("oPos is not written");
    if (pixel && !r0Written) return fail("r0 is not written");
    // Copies from the version token through the end token, comments included. This is the key the
    // registry compares, so two functions that differ only in a comment get different serials.
    out->tokens.assign(tokens, tokens + d.pos);
    return true;
}

// ---------------------------------------------------------------------------------------
// Stream declarations

u32 pl_ShaderDeclElementBytes(u8 type) {
    switch (type) {
        case D3DVSDT_FLOAT1: return 4;
        case D3DVSDT_FLOAT2: return 8;
        case D3DVSDT_FLOAT3: return 12;
        case D3DVSDT_FLOAT4: return 16;
        case D3DVSDT_D3DCOLOR: return 4;
        case D3DVSDT_UBYTE4: return 4;
        case D3DVSDT_SHORT2: return 4;
        case D3DVSDT_SHORT4: return 8;
        // Zero is not the size of any type above, so pl_ShaderDeclDecode takes it as a refusal.
        // Returning a guess would shift the offsets of the elements after it in the stream.
        default: return 0;
    }
}

// Walks the tokens once, placing each element at the running offset of the stream selected last.
// Returns true only at a valid end token with at least one element; on false, out may be partly
// filled and must not be used.
bool pl_ShaderDeclDecode(const DWORD* tokens, size_t maxTokens, u32 maxRegs, PlShaderDecl* out) {
    *out = PlShaderDecl{};
    if (!tokens) return false;
    const size_t n = std::min(maxTokens, size_t(PL_SHADER_MAX_DECL_TOKENS));
    // Stays -1 until a stream token comes, so data before the first stream is refused and
    // streamBytes is not indexed with a negative number.
    int stream = -1;
    u32 offset = 0;
    u32 regsPlaced = 0;
    // Keeps the furthest byte reached in the stream. The callers check the end against 0xFFFF
    // first, so the cast to 16 bits loses nothing.
    auto extend = [&](u32 end) {
        u16& b = out->streamBytes[stream];
        b = u16(std::max<u32>(b, end));
    };
    for (size_t i = 0; i < n; i++) {
        const DWORD t = tokens[i];
        const DWORD type = (t & D3DVSD_TOKENTYPEMASK) >> D3DVSD_TOKENTYPESHIFT;
        switch (type) {
            case D3DVSD_TOKEN_END:
                // The type field is just the top bits, so the whole token is compared to refuse
                // one with the end type but other bits in the rest.
                if (t != D3DVSD_END()) return false;
                out->tokens.assign(tokens, tokens + i + 1);
                return !out->elements.empty();
            case D3DVSD_TOKEN_NOP:
                if (t != D3DVSD_NOP()) return false;
                break;
            case D3DVSD_TOKEN_STREAM:
                // Tessellator streams make patches, which this device does not draw.
                if (t & ~DWORD(D3DVSD_TOKENTYPEMASK | D3DVSD_STREAMNUMBERMASK)) return false;
                stream = int(t & D3DVSD_STREAMNUMBERMASK);
                // Returning to a stream carries on where it stopped. After a FLOAT3 and a D3DCOLOR
                // in stream 0 the offset is 16; a visit to stream 1 and back starts the next
                // element at 16, not at 0.
                offset = out->streamBytes[stream];
                break;
            case D3DVSD_TOKEN_STREAMDATA: {
                if (stream < 0) return false;
                // This bit turns the token into a gap counted in 4-byte words: a skip of 2 at
                // offset 16 moves to 24. The gap counts toward the stream's bytes even if no
                // element follows.
                if (t & D3DVSD_DATALOADTYPEMASK) {
                    if (t & ~DWORD(D3DVSD_TOKENTYPEMASK | D3DVSD_DATALOADTYPEMASK | D3DVSD_SKIPCOUNTMASK)) return false;
                    offset += 4 * ((t & D3DVSD_SKIPCOUNTMASK) >> D3DVSD_SKIPCOUNTSHIFT);
                    if (offset > 0xFFFF) return false;
                    extend(offset);
                    break;
                }
                if (t & ~DWORD(D3DVSD_TOKENTYPEMASK | D3DVSD_DATATYPEMASK | D3DVSD_VERTEXREGMASK)) return false;
                const u32 reg = t & D3DVSD_VERTEXREGMASK;
                const u8 dtype = u8((t & D3DVSD_DATATYPEMASK) >> D3DVSD_DATATYPESHIFT);
                const u32 bytes = pl_ShaderDeclElementBytes(dtype);
                // The bound of 32 keeps the shift into regsPlaced defined whatever maxRegs the
                // caller gives. A register placed twice is refused, since it could be fed from
                // only one element.
                if (reg >= maxRegs || reg >= 32 || bytes == 0 || (regsPlaced & (1u << reg))) return false;
                if (offset + bytes > 0xFFFF) return false;
                regsPlaced |= 1u << reg;
                out->elements.push_back({u8(stream), u8(reg), dtype, u16(offset)});
                offset += bytes;
                extend(offset);
                break;
            }
            case D3DVSD_TOKEN_CONSTMEM: {
                if (t & ~DWORD(D3DVSD_TOKENTYPEMASK | D3DVSD_CONSTCOUNTMASK | D3DVSD_CONSTADDRESSMASK)) return false;
                const u32 count = (t & D3DVSD_CONSTCOUNTMASK) >> D3DVSD_CONSTCOUNTSHIFT;
                const u32 addr = t & D3DVSD_CONSTADDRESSMASK;
                // The data fills tokens i + 1 to i + 4 * count, and the last must lie below n.
                // With n - i at 5, one constant fits (4 < 5) but two do not (8).
                if (addr + count > PL_VS_CONSTS || 4 * count >= n - i) return false;
                for (u32 c = 0; c < count; c++) {
                    PlShaderDecl::Const k{addr + c, {}};
                    std::memcpy(k.v, &tokens[i + 1 + 4 * c], 16);
                    out->constants.push_back(k);
                }
                // Steps over the data only; the loop's own increment then moves past the token
                // itself.
                i += 4 * count;
                break;
            }
            case D3DVSD_TOKEN_EXT: {
                // Extension data is skipped, as the runtime does.
                const u32 count = (t & D3DVSD_EXTCOUNTMASK) >> D3DVSD_EXTCOUNTSHIFT;
                if (count >= n - i) return false;
                i += count;
                break;
            }
            default:
                return false;  // tessellator data or a token type that does not exist
        }
    }
    return false;  // no end token within the bound
}

// ---------------------------------------------------------------------------------------
// Serials

namespace {

// Maps both ways between a function's tokens and its serial, under one lock. The two maps must
// change together: a serial in one has its counterpart in the other. Identical functions share an
// entry, and holders counts the acquires not yet released.
struct Registry {
    std::mutex lock;
    struct Entry {
        std::shared_ptr<const PlShaderCode> code;
        u32 holders;
    };
    std::unordered_map<u32, Entry> bySerial;
    std::map<std::vector<DWORD>, u32> byTokens;
    // Starts at 1 because callers use serial 0 for no shader function.
    u32 next = 1;
};

Registry& registry() {
    static Registry* r = new Registry();  // outlives every device, whatever the exit order
    return *r;
}

}  // namespace

// Pairs with pl_ShaderRelease: an acquire that finds the same tokens returns the existing serial
// and adds a holder, so shaders made twice from one function can share their translated programs.
u32 pl_ShaderAcquire(const PlShaderCode& code) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byTokens.find(code.tokens);
    if (it != r.byTokens.end()) {
        r.bySerial[it->second].holders++;
        return it->second;
    }
    const u32 serial = r.next++;
    // The code is copied into shared, constant storage, so the caller's object can go and readers
    // need no lock once they have the pointer.
    r.bySerial[serial] = {std::make_shared<const PlShaderCode>(code), 1};
    r.byTokens[code.tokens] = serial;
    return serial;
}

// True only when the last holder has gone, which is the caller's sign to drop programs built from
// this serial. An unknown serial and one still held both give false.
bool pl_ShaderRelease(u32 serial) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.bySerial.find(serial);
    if (it == r.bySerial.end()) return false;
    if (--it->second.holders > 0) return false;
    // The token map goes first because its key is read through the entry; erasing the entry before
    // it could free the code the key lives in. As next only counts up, the same function acquired
    // later gets a new serial.
    r.byTokens.erase(it->second.code->tokens);
    r.bySerial.erase(it);
    return true;
}

// The shared pointer is copied under the lock, so the code stays valid for the caller even if
// another thread releases the serial right after. Null means that the serial is not registered.
std::shared_ptr<const PlShaderCode> pl_ShaderFind(u32 serial) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.bySerial.find(serial);
    return it == r.bySerial.end() ? nullptr : it->second.code;
}
