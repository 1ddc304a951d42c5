/*
 * Sets the Direct3D 8 device state for model draws: lights, material colours, texture transforms,
 * environment passes and shader constants. r3d_ApplyLightSet loads lights 0 to 3 and keeps derived
 * colours in r3d_Lights, which r3d_MaterialLight and r3d_SetShaderLightConstants read, so a light
 * set has to be applied first. r3d_ApplyMaterial handles one material and pass: it picks the
 * animation frame, filters by flags, applies the engine material, then sets alpha test, texture
 * animation, lighting and fog. Animated values follow r3d_DrawTime, the wave tables and the
 * animation channels.
 */
#include "render/r3dprep.h"

#include <cmath>
#include <cstring>

#include "core/util.h"
#include "ghw/genvcube.h"
#include "ghw/gmaterial.h"
#include "platform/d3dx8/d3dx8.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/r3dnode.h"
#include "render/r3dstate.h"

R3dLights r3d_Lights;

namespace {

ModelMaterial* g_rangeFirst = nullptr;
i32 g_rangeCount = 0;
MaterialLight g_light;

IDirect3DDevice8* device() { return Ghw_GetDevice(); }

void normalise(const f32* in, f32* out) {
    D3DXVECTOR3 v(in[0], in[1], in[2]), o;
    D3DXVec3Normalize(&o, &v);
    out[0] = o.x;
    out[1] = o.y;
    out[2] = o.z;
}

void directional(IDirect3DDevice8* dev, u32 index, const f32* dir, const f32* colour) {
    D3DLIGHT8 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {colour[0], colour[1], colour[2], 0};
    f32 d[3];
    normalise(dir, d);
    l.Direction = {d[0], d[1], d[2]};
    l.Range = 100000.0f;
    l.Attenuation0 = 1.0f;
    dev->SetLight(index, &l);
    dev->LightEnable(index, TRUE);
}

// The time base of material animation: draw time x 256 / 1000 in 32 bits.
u32 animTime() { return static_cast<u32>(r3d_DrawTime * 256u) / 1000u; }

bool tableKind(i32 k) {
    switch (k) {
        case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 10: case 15: return true;
        default: return false;
    }
}

// A waveform value scaled into [minimum, minimum + range] (kinds 1..10, 15 by the low
// nibble); false for the kinds that give none.
bool waveValue(u32 kind, u8 index, u16 speed, i32 minimum, i32 range, i32* out) {
    const u32 t = animTime();
    const u32 ts = t * speed;
    const u32 phase = (((ts & 0xFFFF) >> 8) + index) & 255;
    // A table entry of 128 with range 100 and minimum 50 gives (128 x 100 >> 8) + 50 = 100. Kind 7
    // shifts by 16 because its blend of two entries carries 8 more bits.
    const i32 k = kind & 15;
    if (k == 7) {
        const u8* n = r3d.wave[7];
        const i32 frac = static_cast<i32>(ts & 255);
        const i32 v = (n[(phase + 1) & 255] - n[phase]) * frac + n[phase] * 256;
        *out = static_cast<i32>((static_cast<i64>(v) * range) >> 16) + minimum;
        return true;
    }
    i32 tab;
    if (k == 6) tab = util_Rand() & 255;
    else if (tableKind(k)) tab = r3d.wave[k][phase];
    else return false;
    *out = ((tab * range) >> 8) + minimum;
    return true;
}

// A colour channel lerped by w in 1/256 (or by the 16-bit w >> 16 when wide).
u32 lerpColour(u32 a, u32 b, i64 w, i32 shift) {
    u32 out = 0;
    // The top byte of the result stays 0. With shift 8, going from 0 to 255 at w = 128 gives 32640
    // >> 8 = 127. The clamp holds the channel when w exceeds the full weight.
    for (i32 s = 16; s >= 0; s -= 8) {
        const i64 ca = (a >> s) & 255, cb = (b >> s) & 255;
        i64 c = ca + ((w * (cb - ca)) >> shift);
        if (c < 0) c = 0;
        if (c > 255) c = 255;
        out |= static_cast<u32>(c) << s;
    }
    return out;
}

void colourOf(u32 c, D3DCOLORVALUE* v, f32 a) {
    *v = {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, a};
}

}  // namespace

// This is the mean of the upper and lower colours that r3d_ApplyLightSet stored, not the ambient
// field its caller passed in.
const f32* r3d_SceneAmbient() { return r3d_Lights.set.ambient; }

void r3d_SetLights(const LightSet* set) {
    if (IDirect3DDevice8* dev = device()) r3d_ApplyLightSet(dev, set);
}

void r3d_ApplyLightSet(IDirect3DDevice8* dev, const LightSet* set) {
    R3dLights& L = r3d_Lights;
    L.set = *set;
    if (set->sunOn) {
        const f32 dir[3] = {0.15f, -1.0f, 1.2f};
        directional(dev, 0, dir, set->sun);
        memcpy(L.sun, set->sun, sizeof L.sun);
    } else {
        dev->LightEnable(0, FALSE);
    }
    if (set->secondOn) {
        const f32 dir[3] = {-0.15f, -1.0f, -1.2f};
        directional(dev, 1, dir, set->second);
    } else {
        dev->LightEnable(1, FALSE);
    }
    // Upper 0.8 and lower 0.4 give an ambient of 0.6. At full hemisphere the two lights below then
    // add 0.2 and -0.2, which brings faces looking up back to 0.8 and faces looking down to 0.4.
    for (i32 c = 0; c < 3; ++c) L.set.ambient[c] = (set->upper[c] + set->lower[c]) * 0.5f;
    if (set->hemisphere > 0) {
        const f32 h = set->hemisphere < 1 ? set->hemisphere : 1;
        f32 up[3], down[3];
        for (i32 c = 0; c < 3; ++c) {
            up[c] = (set->upper[c] - L.set.ambient[c]) * h;
            down[c] = (set->lower[c] - L.set.ambient[c]) * h;
        }
        const f32 dUp[3] = {0, -1, 0}, dDown[3] = {0, 1, 0};
        directional(dev, 2, dUp, up);
        directional(dev, 3, dDown, down);
        for (i32 c = 0; c < 3; ++c) {
            L.hUp[c] = L.set.ambient[c] + up[c];
            L.hDown[c] = L.set.ambient[c] + down[c];
        }
    } else {
        dev->LightEnable(2, FALSE);
        dev->LightEnable(3, FALSE);
        memcpy(L.hUp, L.set.ambient, sizeof L.hUp);
        memcpy(L.hDown, L.set.ambient, sizeof L.hDown);
    }
}

void r3d_LightsOff() {
    if (IDirect3DDevice8* dev = device())
        for (u32 i = 0; i < 4; ++i) dev->LightEnable(i, FALSE);
}

// colour is 0xRRGGBB. This bypasses r3d_Lights, so the shader constants do not see the change, and
// the next r3d_ApplyLightSet overwrites or disables indices 0 to 3.
void r3d_SetDirectionalLight(u32 index, const f32* direction, u32 colour) {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    const f32 c[3] = {((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f};
    directional(dev, index, direction, c);
}

// The pointer is kept and the records are not copied. It bounds r3d_SelectFrame, so it has to be
// set again when materials of another level are drawn.
void r3d_SetMaterialRange(ModelMaterial* first, i32 count) {
    g_rangeFirst = first;
    g_rangeCount = count;
}

ModelMaterial* r3d_SelectFrame(ModelMaterial* m) {
    if (!m || !r3d_Current()->frameSelect || !(m->flags & MAT_FRAME_ANIM)) return m;
    if (m->frameVar < 0 || m->frameVar >= R3D_MODEL_VARIABLES || m->frameCount <= 0) return m;
    const i32 var = r3d.modelVar[m->frameVar];
    if (var < 0) return m;
    // The variable wraps around the frame count: value 6 with 4 frames picks the material 2
    // records further on.
    const i32 step = var % m->frameCount;
    // Frames lie after the material within its level.
    if (g_rangeFirst && (m < g_rangeFirst || m + step >= g_rangeFirst + g_rangeCount)) return m;
    return m + step;
}

// One exclude bit is enough to drop a material, while all require bits must be present; a require
// of 0 demands nothing.
i32 r3d_MaterialFiltered(const ModelMaterial* m) {
    const DrawState* d = r3d_Current();
    return (m->flags & d->exclude) != 0 || (m->flags & d->require) != d->require;
}

// Returns 1 when this pass has nothing to draw and 0 once the state is set. The second-pass test
// looks at the material handed in; everything after it uses the chosen frame.
i32 r3d_ApplyMaterial(ModelMaterial* m, i32 pass) {
    if (!m) return 1;
    if (pass > 0 && !m->pass1 && !m->passByte1) return 1;
    m = r3d_SelectFrame(m);
    if (r3d_MaterialFiltered(m)) return 1;
    const DrawState* d = r3d_Current();
    IDirect3DDevice8* dev = device();
    if (d->projected) {
        // Blends other than 1 and 2 take no projected light. The model's own texture replaces the
        // clip material's, and the override is switched off right after so that it does not reach
        // the next material.
        GMaterial* clip = m->blend == 1 ? r3d.clip[0] : m->blend == 2 ? r3d.clip[1] : nullptr;
        if (!clip) return 1;
        if (m->texture && m->texture->texture[0])
            Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE0, reinterpret_cast<uintptr_t>(m->texture->texture[0]));
        Ghw.ApplyMaterial(clip, (m->flags & MAT_NO_CULL) ? u32(GMAT_NO_CULL) : 0u);
        Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE0, GMAT_OVERRIDE_OFF);
    } else {
        GMaterial* g = d->ownMaterial ? (pass > 0 ? m->pass1 : m->pass0) : d->altMaterial ? m->second : d->fixed;
        if (g && Ghw.ApplyMaterial) Ghw.ApplyMaterial(g, 0);
    }
    if (d->alphaRef && Ghw.SetAlphaRef) {
        // The sign tells the two comparisons apart: a reference of 128 is passed as 128 for GT and
        // as -128 for LE.
        if (m->flags & MAT_ALPHA_TEST_GT) Ghw.SetAlphaRef(m->alphaRef);
        else if (m->flags & MAT_ALPHA_TEST_LE) Ghw.SetAlphaRef(-static_cast<i32>(m->alphaRef));
    }
    if (d->texAnim && dev) {
        r3d_SetTexAnimTransform(dev, 0, &m->texU, &m->texV);
        // The layer's sources live in the next record, so a material with layer set must be
        // followed by one.
        if (m->layer) r3d_SetTexAnimTransform(dev, 1, &m[1].texU, &m[1].texV);
    }
    if (d->materialLight && dev) r3d_SetMaterialLight(dev, r3d_MaterialLight(m));
    if (d->projected && dev) {
        // This has to follow the texture animation, which may have given stage 1 other
        // coordinates. texMatrix turns the camera space position into texture coordinates, and
        // 0x80 replaces the alpha reference set above.
        dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
        dev->SetTransform(D3DTS_TEXTURE1, r3d_D3D(d->texMatrix));
        if (Ghw.SetAlphaRef) Ghw.SetAlphaRef(0x80);
    }
    i32 fog = (m->flags & MAT_NO_DEPTH_WRITE) ? 2 : 1;
    // With both shaders pass 0 gets 3 and pass 1 gets 4; with shader0 alone pass 0 already gets 4,
    // so 4 falls to the last shaded pass.
    if (pass == 0 && m->shader0) fog = m->shader1 ? 3 : 4;
    else if (pass == 1 && m->shader1) fog = 4;
    r3d_SetWantedFogMode(fog);
    r3d_ApplyFogMode();
    return 0;
}

void r3d_SetMaterialLight(IDirect3DDevice8* dev, const MaterialLight* l) {
    dev->SetMaterial(&l->material);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, l->emissiveSource);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, l->ambientSource);
    dev->SetRenderState(D3DRS_AMBIENT, l->ambient);
}

const MaterialLight* r3d_MaterialLight(const ModelMaterial* m) {
    // The result lives in one static record and is overwritten by the next call.
    MaterialLight& r = g_light;
    memset(&r, 0, sizeof r);
    r.emissiveSource = r.ambientSource = D3DMCS_MATERIAL;
    // Direct3D multiplies this by the material's ambient, so white lets mat.Ambient carry the
    // scene ambient unchanged.
    r.ambient = 0xFFFFFF;
    D3DMATERIAL8& mat = r.material;
    f32 alpha = m->stage1 == 1 ? m->alpha / 255.0f : 1.0f;

    const ValueSource& as = m->alphaSrc;
    if (as.kind & 0xF0) {
        const i32 range = as.maximum - as.minimum;
        if (as.kind == M3DI_VS_CONSTANT) {
            alpha = alpha * as.minimum / 255.0f;
        } else if (as.kind == 113) {
            // A channel at 32768 with minimum 0 and maximum 255 gives 32768 x 255 >> 16 = 127,
            // which scales alpha by 127 / 255.
            const i64 v = (static_cast<i64>(animchan_Values[as.index]) * range >> 16) + as.minimum;
            alpha = alpha * static_cast<f32>(v) / 255.0f;
        } else {
            i32 v;
            if (waveValue(as.kind, as.index, as.speed, as.minimum, range, &v) && (as.kind & 0xF0) == 0x30)
                alpha = alpha * v / 255.0f;
        }
    }

    const ColourSource& cs = m->colourSrc;
    bool sourced = false;
    if (cs.kind & 0xF0) {
        const u32 q = cs.kind;
        if (q == M3DI_VS_CONSTANT) {
            colourOf(cs.colourA, &mat.Emissive, 0);
            sourced = true;
        } else if (q == 113 || q == 114) {
            const u32 w = static_cast<u32>(animchan_Values[cs.index]);
            const u32 c = lerpColour(cs.colourA, cs.colourB, w, 16);
            if (q == 113) {
                colourOf(c, &mat.Emissive, 0);
            } else {
                // Kind 114, like the 0x40 group below, feeds the ambient term instead and leaves
                // emission to the vertex colours.
                colourOf(c, &mat.Ambient, 0);
                r.emissiveSource = D3DMCS_COLOR1;
            }
            sourced = true;
        } else {
            const u32 t = animTime(), ts = t * cs.speed;
            const u32 phase = (((ts & 0xFFFF) >> 8) + cs.index) & 255;
            const i32 k = q & 15;
            u32 c = cs.colourA;
            if (k == 7) {
                const u8* n = r3d.wave[7];
                const i64 w = (n[(phase + 1) & 255] - n[phase]) * static_cast<i64>(ts & 255) + n[phase] * 256;
                c = lerpColour(cs.colourA, cs.colourB, w, 16);
            } else if (k == 6) {
                c = lerpColour(cs.colourA, cs.colourB, util_Rand() & 255, 8);
            } else if (tableKind(k)) {
                c = lerpColour(cs.colourA, cs.colourB, r3d.wave[k][phase], 8);
            }
            if ((q & 0xF0) == 0x30) {
                colourOf(c, &mat.Emissive, 0);
                sourced = true;
            } else if ((q & 0xF0) == 0x40) {
                colourOf(c, &mat.Ambient, 0);
                r.emissiveSource = D3DMCS_COLOR1;
                sourced = true;
            }
        }
    }
    if (!sourced) {
        r.ambientSource = D3DMCS_MATERIAL;
        // With noVertexEmission the source is the material's emissive colour, still 0 from the
        // memset, so nothing is emitted.
        r.emissiveSource = r3d_Lights.set.noVertexEmission ? u32(D3DMCS_MATERIAL) : u32(D3DMCS_COLOR1);
    }
    // Set before the flag test so that a MAT_NO_DIFFUSE material, whose diffuse colour stays
    // black, keeps its alpha.
    mat.Diffuse.a = alpha;
    if (!(m->flags & MAT_NO_DIFFUSE)) {
        if (m->stage0 == 1) colourOf(m->colour, &mat.Diffuse, alpha);
        else mat.Diffuse = {1, 1, 1, alpha};
        const f32* a = r3d_SceneAmbient();
        mat.Ambient.r += a[0];
        mat.Ambient.g += a[1];
        mat.Ambient.b += a[2];
    }
    // The tint has to follow the additions, since it scales the scene ambient and a sourced
    // ambient colour together.
    if (m->stage0 == 1) {
        mat.Ambient.r *= ((m->colour >> 16) & 255) / 255.0f;
        mat.Ambient.g *= ((m->colour >> 8) & 255) / 255.0f;
        mat.Ambient.b *= (m->colour & 255) / 255.0f;
    }
    return &r;
}

namespace {

// One source's coordinate: scale, shear and offset elements of the matrix.
void texSource(const ValueSource* s, f32* m, i32 scaleAt, i32 shearAt, i32 offsetAt, bool isU) {
    // Direct3D extends a 2D coordinate to (u, v, 1), so elements 8 and 9 are offsets: u' = u x
    // m[0] + v x m[4] + m[8]. The matrix arrives zeroed, and elements not written here stay 0.
    const u32 kind = s->kind;
    if (kind < 16) {
        m[scaleAt] = 1;
        return;
    }
    const u32 t = animTime();
    const u32 sv = (t * s->speed) & 0xFFFF;
    const i32 hi = kind & 0xF0;
    if (kind == 16 || kind == 17) {
        m[scaleAt] = 1;
        m[offsetAt] = (kind == 16 ? 1.0f : -1.0f) * static_cast<f32>(sv) / 65536.0f;
        return;
    }
    if (hi == 0x10) return;
    if (kind == 32 || kind == 33) {
        const f32 a = static_cast<f32>(sv) * 2.0f * 3.14159265358979f / 65536.0f;
        const f32 c = std::cos(a), sn = std::sin(a);
        if (isU) {
            m[0] = c;
            m[4] = kind == 32 ? sn : -sn;
            // This offset keeps the texture's centre fixed: for u = v = 0.5, 0.5 x (m[0] + m[4])
            // plus the offset is 0.5 again.
            m[8] = 0.5f - 0.5f * (m[0] + m[4]);
        } else {
            m[1] = kind == 32 ? -sn : sn;
            m[5] = c;
            m[9] = 0.5f - 0.5f * (m[1] + m[5]);
        }
        return;
    }
    if (hi == 0x20) return;
    // The value w of the waveform or channel kinds.
    const bool channel = kind >= 113 && kind <= 116;
    if (!channel && (hi < 0x30 || hi > 0x60)) return;
    f32 w;
    if (channel) {
        w = static_cast<f32>(animchan_Values[s->index]) / 65536.0f;
    } else {
        const i32 k = kind & 15;
        const u32 phase = ((sv >> 8) + s->index) & 255;
        f32 unit;
        if (k == 6) {
            unit = static_cast<f32>(util_Rand() & 0x7FFF) / 32768.0f;
        } else if (k == 7 || k == 10) {
            const u8* n = r3d.wave[k];
            const i32 v = (n[(phase + 1) & 255] - n[phase]) * static_cast<i32>(sv & 255) + n[phase] * 256;
            unit = static_cast<f32>(v) / 65280.0f;
        } else if (tableKind(k)) {
            unit = r3d.wave[k][phase] / 255.0f;
        } else {
            return;
        }
        // 256 source units are 1.0: minimum 64, maximum 192 and unit 0.5 give 0.25 + 0.25 = 0.5.
        // Channels skip this and count 65536 as 1.0.
        w = s->minimum / 256.0f + unit * static_cast<f32>(s->maximum - s->minimum) / 256.0f;
    }
    // The scale stays 0 here, so all vertices share the coordinate w; the next group sets the
    // scale to 1 and so shifts the vertex's own coordinate by w.
    if (hi == 0x30 || kind == 113) {
        m[offsetAt] = w;
    } else if (hi == 0x40 || kind == 114) {
        m[offsetAt] = w;
        m[scaleAt] = 1;
    } else if (hi == 0x50 || kind == 115) {
        m[shearAt] = w;
        m[scaleAt] = 1;
    } else if (hi == 0x60 || kind == 116) {
        m[scaleAt] = w;
    }
}

}  // namespace

// out must hold 16 floats. The two sources write separate columns, so u and v can be animated in
// unlike ways.
void r3d_TexAnimMatrix(const ValueSource* u, const ValueSource* v, f32* out) {
    memset(out, 0, 16 * sizeof(f32));
    out[10] = out[15] = 1;
    texSource(u, out, 0, 4, 8, true);
    texSource(v, out, 5, 1, 9, false);
}

void r3d_SetTexAnimTransform(IDirect3DDevice8* dev, u32 stage, const ValueSource* u, const ValueSource* v) {
    if (u->kind == 0 && v->kind == 0) {
        r3d_ResetTextureStage(dev, stage);
        return;
    }
    f32 m[16];
    r3d_TexAnimMatrix(u, v, m);
    dev->SetTransform(stage == 0 ? D3DTS_TEXTURE0 : D3DTS_TEXTURE1, r3d_D3D(m));
    dev->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    dev->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
}

void r3d_SetEnvironmentPass(IDirect3DDevice8* dev, ModelMaterial* m, i32 kind, GMaterial* g) {
    u32 cubeStage = 0;
    GMaterial* apply = nullptr;
    if (kind == 1 || kind == 2) {
        // Halves the three channels at once; the mask removes the bit that slides in from the
        // channel above: 0xFF8040 becomes 0x7F4020.
        dev->SetRenderState(D3DRS_AMBIENT, (m->envColour >> 1) & 0x7F7F7F);
        if (m->texture && m->texture->extra) {
            Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE1, reinterpret_cast<uintptr_t>(m->texture->extra));
            apply = r3d.envB[kind - 1];
        } else {
            apply = r3d.envA[kind - 1];
        }
    } else if (kind == 3) {
        dev->SetTextureStageState(3, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetTextureStageState(3, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
        dev->SetTextureStageState(3, D3DTSS_ADDRESSW, D3DTADDRESS_CLAMP);
        apply = g;
        cubeStage = 3;
    } else {
        return;
    }
    dev->SetTextureStageState(cubeStage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    dev->SetTextureStageState(cubeStage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    if (r3d.caps.words[GHWCAPS_CARD18]) {
        // The camera's rotation turns the reflection vector from camera to world space. The
        // translation is cleared because a direction must not be moved.
        FloatMatrix rot = r3d.camera;
        rot.m[3][0] = rot.m[3][1] = rot.m[3][2] = 0;
        rot.m[3][3] = 1;
        dev->SetTransform(cubeStage == 0 ? D3DTS_TEXTURE0 : D3DTS_TEXTURE1, r3d_D3D(&rot));
    }
    if (apply && Ghw.ApplyMaterial) Ghw.ApplyMaterial(apply, (m->flags & MAT_NO_CULL) ? u32(GMAT_NO_CULL) : 0u);
    Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE1, GMAT_OVERRIDE_OFF);
    if (r3d.cube) r3d.cube->SetTexture(cubeStage);
    D3DMATERIAL8 mat{};
    // Black diffuse and zero emission leave D3DRS_AMBIENT times white, so for kinds 1 and 2 the
    // halved environment colour decides the brightness.
    mat.Diffuse = {0, 0, 0, 1};
    mat.Ambient = {1, 1, 1, 0};
    dev->SetMaterial(&mat);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
}

// Copies values from r3d_Lights, the camera and fog[0], so it has to run again after one of them
// changes.
void r3d_SetShaderLightConstants() {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    const R3dLights& L = r3d_Lights;
    const f32 c8[4] = {L.hDown[0], L.hDown[1], L.hDown[2], 0};
    const f32 c9[4] = {L.hUp[0], L.hUp[1], L.hUp[2], 0};
    const f32 c10[4] = {0, 0.5f, 1.0f, 0.25f};
    const f32 zero[8] = {};
    // The plain pass's colour: mid grey, which the base texture's modulate-2x stage turns
    // into the texture itself (a zero colour would draw every bumped material black).
    const f32 c13[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    f32 c16[4];
    // The same direction as light 0 in r3d_ApplyLightSet; the two must be changed together.
    const f32 dir[3] = {0.15f, -1.0f, 1.2f};
    normalise(dir, c16);
    c16[3] = 0.8f;
    const f32 c17[4] = {r3d.camera.m[3][0], r3d.camera.m[3][1], r3d.camera.m[3][2], 1.0f};
    const R3dFogRecord& f = r3d.fog[0];
    const f32 span = f.end - f.start;
    // An empty fog range gives 0 instead of a division by zero; start 100 and end 300 give 0.005.
    const f32 inv = span != 0 ? 1.0f / span : 0.0f;
    const f32 c20[4] = {f.start, inv, 1.0f, 1.25f * inv};
    dev->SetVertexShaderConstant(8, c8, 1);
    dev->SetVertexShaderConstant(9, c9, 1);
    dev->SetVertexShaderConstant(10, c10, 1);
    dev->SetVertexShaderConstant(11, zero, 2);
    dev->SetVertexShaderConstant(13, c13, 1);
    dev->SetVertexShaderConstant(16, c16, 1);
    dev->SetVertexShaderConstant(17, c17, 1);
    dev->SetVertexShaderConstant(20, c20, 1);
    const f32 p4[4] = {L.sun[0], L.sun[1], L.sun[2], 0};
    dev->SetPixelShaderConstant(4, p4, 1);
}

u32 r3d_PackColor(f32 r, f32 g, f32 b) {
    auto ch = [](f32 v) {
        // Truncates, then clamps: 0.5 gives 127.5 and so 127, and the colour (1, 0.5, 0) packs to
        // 0xFF7F00.
        i32 c = static_cast<i32>(v * 255);
        return static_cast<u32>(c < 0 ? 0 : c > 255 ? 255 : c);
    };
    return ch(r) << 16 | ch(g) << 8 | ch(b);
}
