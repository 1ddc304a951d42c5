// Shader texts shaped as the renderer writes them: CR LF lines, the model vertex shaders
// built from fragments (header, position, tangent basis, light, pack, hemisphere, fog,
// texture moves), the per-material pixel shaders and the dynamic-light pixel shader.
#pragma once

namespace shadertext {

// The compiler joins neighbouring string literals, so each text below is one string with CR LF
// after every instruction. The macro is undefined at the end so that it does not leak into
// including files.
#define CRLF "\r\n"

inline constexpr const char* kHeader = CRLF "vs.1.1" CRLF;
// r0 is copied to oPos here because output registers cannot be read back and kTangentBasis
// overwrites r0.xyz. This fragment must therefore come before that one.
inline constexpr const char* kPosition =
    "dp4 r0.x, v0, c0" CRLF "dp4 r0.y, v0, c1" CRLF "dp4 r0.z, v0, c2" CRLF "dp4 r0.w, v0, c3" CRLF "mov oPos, r0" CRLF;
inline constexpr const char* kTangentBasis =
    "dp3 r0.x, -v3, c4" CRLF "dp3 r0.y, -v3, c5" CRLF "dp3 r0.z, -v3, c6" CRLF
    "dp3 r1.x, v9, c4" CRLF "dp3 r1.y, v9, c5" CRLF "dp3 r1.z, v9, c6" CRLF
    "dp3 r2.x, v10, c4" CRLF "dp3 r2.y, v10, c5" CRLF "dp3 r2.z, v10, c6" CRLF;
// Needs r0, r1 and r2 from kTangentBasis. dp3 ignores w, which leaves c16.w free as a scale after
// normalising: r3 = (0, 3, 4) gives 25, then 0.2, then (0, 0.6, 0.8).
inline constexpr const char* kLightInTangentSpace =
    "dp3 r3.x, c16, r1" CRLF "dp3 r3.y, c16, r2" CRLF "dp3 r3.z, c16, r0" CRLF
    "dp3 r3.w, r3, r3" CRLF "rsq r3.w, r3.w" CRLF "mul r3.xyz, r3, r3.w" CRLF "mul r3.xyz, r3, c16.w" CRLF;
// Colour outputs are clamped to 0..1, so the signed vector in r3 is scaled and biased first.
// kPsBump expands v0 again with _bx2, which is 2 * (x - 0.5).
inline constexpr const char* kPackW = "mad oD0.xyz, r3, c10.w, c10.y" CRLF "mov oD0.w, c10.z" CRLF;
// Blends from c11 to c12 by r4.x: 0 gives c11 and 1 gives c12.
inline constexpr const char* kHemisphere12 =
    "dp3 r4.x, v3, c5" CRLF "mad r4.x, r4.x, c10.y, c10.y" CRLF "mov r5, c12" CRLF "add r5, r5, -c11" CRLF
    "mad oD1, r5, r4.x, c11" CRLF;
// Fog is c20.z minus the distance past c20.x times c20.w. kFogY differs in taking its slope from
// c20.y.
inline constexpr const char* kFogW =
    "dp4 r6.x, v0, c2" CRLF "add r6.x, r6.x, -c20.x" CRLF "mad oFog.x, r6.x, -c20.w, c20.z" CRLF;
inline constexpr const char* kFogY =
    "dp4 r6.x, v0, c2" CRLF "add r6.x, r6.x, -c20.x" CRLF "mad oFog.x, r6.x, -c20.y, c20.z" CRLF;
inline constexpr const char* kTex00 = "mov oT0, v7" CRLF "mov oT1, v7" CRLF;
inline constexpr const char* kPlainColours = "mov oD0, c13" CRLF "mov oD1, c10.x" CRLF "mov oT0, v7" CRLF "mov oT1, v8" CRLF;

// The whole anisotropic text: position, binormal to world, eye vector, half vector, and
// the coordinates of the lookup.
inline constexpr const char* kAniso =
    "vs.1.1" CRLF
    "; anisotropic highlight" CRLF
    "m4x4 oPos, v0, c0" CRLF
    "m3x3 r1.xyz, v10, c4" CRLF
    "m4x3 r2.xyz, v0, c4" CRLF
    "add r5.xyz, c17, -r2" CRLF
    "dp3 r5.w, r5, r5" CRLF
    "rsq r5.w, r5.w" CRLF
    "mul r5.xyz, r5, r5.w" CRLF
    "add r6.xyz, r5, c16" CRLF
    "dp3 r6.w, r6, r6" CRLF
    "rsq r6.w, r6.w" CRLF
    "mul r6.xyz, r6, r6.w" CRLF
    "dp3 r7.x, c16, r1" CRLF
    "dp3 r7.y, r6, r1" CRLF
    "mad oT0.xy, r7, c10.y, c10.y" CRLF
    "mov oD0, c13" CRLF;

// With a dot product of 0.5, c4 = 0.6, v1 = 0.2 and t1 = 0.5, the sum is 0.5 and the doubled
// product is 0.5.
inline constexpr const char* kPsBump =
    "ps.1.1" CRLF "tex t0" CRLF "tex t1" CRLF "dp3_sat r0, t0_bx2, v0_bx2" CRLF "mad r0, r0, c4, v1" CRLF
    "mul_x2 r0, r0, t1" CRLF;
// The doubling sits on the last multiply alone, so adding the second layer does not double twice.
inline constexpr const char* kPsBumpLayer =
    "ps.1.1" CRLF "tex t0" CRLF "tex t1" CRLF "tex t2" CRLF "dp3_sat r0, t0_bx2, v0_bx2" CRLF "mad r0, r0, c4, v1" CRLF
    "mul r0, r0, t1" CRLF "mul_x2 r0, r0, t2" CRLF;
// The pad row and the tex row each give one dot product, and the pair addresses the texture of
// stage 2. With c0 all zero the add passes t2 on unchanged.
inline constexpr const char* kPsGradient =
    "ps.1.1" CRLF "def c0, 0.0, 0.0, 0.0, 0.0" CRLF "tex t0" CRLF "texm3x2pad t1, t0_bx2" CRLF "texm3x2tex t2, t0_bx2" CRLF
    "tex t3" CRLF "add r0, t2, c0" CRLF "mul r0, r0, t3" CRLF "mad r0, t2.a, t2.a, r0" CRLF;
// The two pad rows must come directly before texm3x3vspec, which completes the matrix and looks up
// the reflected vector. c0 then scales a full 1.0 down to 0.30.
inline constexpr const char* kPsReflectDim =
    "ps.1.1" CRLF "def c0, 0.30, 0.30, 0.30, 0.30" CRLF "tex t0" CRLF "texm3x3pad t1, t0_bx2" CRLF
    "texm3x3pad t2, t0_bx2" CRLF "texm3x3vspec t3, t0_bx2" CRLF "mul r0, t3, c0" CRLF;
inline constexpr const char* kPsReflect =
    "ps.1.1" CRLF "tex t0" CRLF "texm3x3pad t1, t0_bx2" CRLF "texm3x3pad t2, t0_bx2" CRLF "texm3x3vspec t3, t0_bx2" CRLF
    "mov r0, t3" CRLF;
inline constexpr const char* kPsAlphaOnly = "ps.1.1" CRLF "tex t0" CRLF "mov r0, t0.a" CRLF;
inline constexpr const char* kPsAniso = "ps.1.1" CRLF "tex t0" CRLF "add r0, t0, t0.a" CRLF;

// The dynamic light's terrain pass, exactly as the light module writes it.
inline constexpr const char* kPsDynamicLight =
    CRLF " ps.1.1" CRLF CRLF "  tex t0" CRLF "  tex t1" CRLF "  tex t2" CRLF "  tex t3" CRLF CRLF
    "  mov      r0, t0" CRLF "  dp3_sat  r0, r0_bx2, t1_bx2" CRLF "  mov      r1, t2" CRLF "  sub_sat  r1, r1, t3" CRLF
    "  mul      r0, r0, r1" CRLF "  mul      r0, r0, c0" CRLF;

#undef CRLF

}  // namespace shadertext
