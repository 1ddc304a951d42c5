/*
 * Sets up the device for a 3-D pass: viewport, view, projection, default material, projected
 * texture and fog. The camera functions store the view and its inverse in r3d before they look for
 * a device, so that shared state is filled even while there is none. r3d_SetProjectedTexture reads
 * the inverse view, so the camera of the pass has to be set first. A new far clip takes effect at
 * the next perspective set-up, and new fog records wait for the next draw.
 */
#include "render/r3dcam.h"

#include <cmath>
#include <cstring>

#include "ghw/ghw.h"
#include "platform/d3dx8/d3dx8.h"
#include "render/r3dprep.h"
#include "render/r3dstate.h"

D3DVIEWPORT8 r3d_Viewport = {0, 0, 640, 480, 0.0f, R3D_MAX_Z};

namespace {

FloatMatrix g_lookAlong;

// Null until the graphics layer is initialised; callers test it and then skip only the device
// calls.
IDirect3DDevice8* device() { return Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr; }

void normalise(const f32* in, f32* out) {
    D3DXVECTOR3 v(in[0], in[1], in[2]), r;
    D3DXVec3Normalize(&r, &v);
    out[0] = r.x, out[1] = r.y, out[2] = r.z;
}

void defaultMaterialAndStates(IDirect3DDevice8* dev, const f32* ambient) {
    D3DMATERIAL8 m;
    memset(&m, 0, sizeof m);
    m.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m.Ambient = {ambient[0], ambient[1], ambient[2], 0.1f};
    dev->SetMaterial(&m);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1);
    // White global ambient lets the material's ambient through unscaled, so r.g.b of the ambient
    // argument decides the result.
    dev->SetRenderState(D3DRS_AMBIENT, 0x00FFFFFF);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void setupCamera(const f32* view, f32 fov, f32 wf, f32 hf) {
    memcpy(&r3d.view, view, sizeof r3d.view);
    r3d.camera = *fmat_Inverse(&r3d.view);
    const f32 w = static_cast<f32>(r3d_Viewport.Width) * wf, h = static_cast<f32>(r3d_Viewport.Height) * hf;
    const f32 aspect = h > 0 ? w / h : 1.0f;
    // The given angle is horizontal, but the projection takes a vertical one, so the half-angle's
    // tangent is scaled by h / w. For 90 degrees at 640 x 480: tan 45 = 1, times 0.75, and 2 *
    // atan(0.75) is about 73.7 degrees.
    const f32 vfov = 2.0f * std::atan(std::tan(fov * 3.14159265358979f / 180.0f / 2.0f) * (w > 0 ? h / w : 1.0f));
    D3DXMatrixPerspectiveFovLH(reinterpret_cast<D3DXMATRIX*>(&r3d.projection), vfov, aspect, R3D_NEAR_PLANE,
                               r3d.farClip);
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    dev->SetTransform(D3DTS_VIEW, r3d_D3D(&r3d.view));
    dev->SetTransform(D3DTS_PROJECTION, r3d_D3D(&r3d.projection));
    defaultMaterialAndStates(dev, r3d_SceneAmbient());
}

// The orthographic projection of the texture cameras: depth 0.2 .. 5000.2 to 0 .. 1.
void orthoProjection(IDirect3DDevice8* dev, f32 size) {
    FloatMatrix p;
    memset(&p, 0, sizeof p);
    // Here size is half the width of the view: x = size maps to 1 and x = -size to -1.
    p.m[0][0] = p.m[1][1] = 1.0f / size;
    p.m[2][2] = 0.0002f;
    p.m[3][2] = -0.00004f;
    p.m[3][3] = 1.0f;
    dev->SetTransform(D3DTS_PROJECTION, r3d_D3D(&p));
    const f32 ambient[3] = {0.1f, 0.1f, 0.1f};
    defaultMaterialAndStates(dev, ambient);
}

}  // namespace

void r3d_SetViewport(i32 x, i32 y, i32 width, i32 height) {
    // The fields are unsigned, so a negative origin would wrap to a huge value; it becomes 0, and
    // an empty size becomes 1.
    r3d_Viewport = {static_cast<DWORD>(x < 0 ? 0 : x), static_cast<DWORD>(y < 0 ? 0 : y),
                    static_cast<DWORD>(width < 1 ? 1 : width), static_cast<DWORD>(height < 1 ? 1 : height), 0.0f,
                    R3D_MAX_Z};
    if (IDirect3DDevice8* dev = device()) dev->SetViewport(&r3d_Viewport);
}

void r3d_SetupCamera(const f32* view, f32 fov) { setupCamera(view, fov, 1.0f, 1.0f); }

void r3d_SetupCameraScaled(const f32* view, f32 fov, f32 wf, f32 hf) { setupCamera(view, fov, wf, hf); }

f32 r3d_SetFarClip(f32 farClip) {
    const f32 old = r3d.farClip;
    // The minimum of 1 keeps the far plane beyond the near plane at 0.2. The projection itself is
    // not rebuilt here.
    r3d.farClip = farClip < 1.0f ? 1.0f : farClip;
    return old;
}

void r3d_SetWorldTransform(const FloatMatrix* m) {
    if (IDirect3DDevice8* dev = device()) dev->SetTransform(D3DTS_WORLD, r3d_D3D(m));
}

void r3d_LightingOff() {
    if (IDirect3DDevice8* dev = device()) dev->SetRenderState(D3DRS_LIGHTING, FALSE);
}

const FloatMatrix* r3d_LookAlongMatrix(const f32* d) {
    f32 v[3], u[3], w[3];
    normalise(d, v);
    // A vector at right angles to the direction with no y part; the cross product below then gives
    // the third axis. Direction (0, 0, 1) gives u = (1, 0, 0) and w = (0, 1, 0), so the matrix is
    // the identity.
    const f32 u0[3] = {v[2], 0.0f, -v[0]};
    normalise(u0, u);
    const f32 w0[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
    normalise(w0, w);
    FloatMatrix& m = g_lookAlong;
    for (i32 i = 0; i < 3; ++i) {
        m.m[i][0] = u[i];
        m.m[i][1] = w[i];
        m.m[i][2] = v[i];
        m.m[i][3] = 0.0f;
    }
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    // The next call overwrites this buffer, so the users in this module copy the matrix at once.
    return &m;
}

void r3d_SetProjectedTexture(const f32* d, f32 size, const f32* c) {
    // A point size away from the centre along an axis moves by 0.5, which after the shift below
    // spans texture coordinates 0 to 1.
    const f32 s = 0.5f / size;
    FloatMatrix r = *r3d_LookAlongMatrix(d);
    for (i32 i = 0; i < 3; ++i)
        for (i32 j = 0; j < 3; ++j) r.m[i][j] *= s;
    // The translation that brings the centre c to the origin, worked out in the already scaled
    // axes.
    for (i32 k = 0; k < 3; ++k) r.m[3][k] = -(c[0] * r.m[0][k] + c[1] * r.m[1][k] + c[2] * r.m[2][k]);
    // Stage 0 generates its coordinates from the camera-space position, so the matrix first goes
    // back to world space and then into the texture.
    FloatMatrix p = *fmat_MultiplyFull(&r3d.camera, &r);
    // Texture v runs downwards. The flip comes before the 0.5 shift so that the centre stays at
    // 0.5.
    for (i32 i = 0; i < 4; ++i) p.m[i][1] = -p.m[i][1];
    p.m[3][0] += 0.5f;
    p.m[3][1] += 0.5f;
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    dev->SetTransform(D3DTS_TEXTURE0, r3d_D3D(&p));
}

void r3d_SetupOrthoAlong(const f32* d, f32 size) {
    FloatMatrix v = *r3d_LookAlongMatrix(d);
    r3d.view = v;
    r3d.camera = *fmat_Inverse(&v);
    // Only the device's copy is pushed back by 2 * size, which puts the origin in front of the
    // near limit; r3d keeps the plain rotation.
    v.m[3][2] = 2.0f * size;
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    dev->SetTransform(D3DTS_VIEW, r3d_D3D(&v));
    orthoProjection(dev, size);
}

void r3d_SetupGroundProjection(const f32* d, f32 size) {
    f32 n[3];
    normalise(d, n);
    FloatMatrix v;
    memset(&v, 0, sizeof v);
    // A shear, not a rotation: a point maps to (z + y * n[2], -x - y * n[0], y * n[1]). Points
    // with y = 0 therefore land in the same place for every direction, and others slide in
    // proportion to y.
    v.m[0][1] = -1.0f;
    v.m[1][0] = n[2], v.m[1][1] = -n[0], v.m[1][2] = n[1];
    v.m[2][0] = 1.0f;
    v.m[3][3] = 1.0f;
    r3d.view = v;
    r3d.camera = *fmat_Inverse(&v);
    // With this offset the plane y = 0 falls at projected depth 0.0002 * 0.2 - 0.00004 = 0.
    v.m[3][2] = 0.2f;
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    dev->SetTransform(D3DTS_VIEW, r3d_D3D(&v));
    orthoProjection(dev, size);
}

void r3d_SetFog(f32 start, f32 end, i32 linear) {
    R3dFogRecord* f = r3d.fog;
    if (start == end) {
        for (i32 i = 0; i < 2; ++i) f[i] = {D3DFOG_NONE, D3DFOG_LINEAR, 0, 1000.0f, 1001.0f, 0.0f};
    } else if (linear) {
        f[0] = {D3DFOG_NONE, D3DFOG_LINEAR, 1, start, end, 0.0f};
        f[1] = {D3DFOG_NONE, D3DFOG_LINEAR, 1, start, end * 3.0f, 0.0f};
    } else {
        // exp(-density * end) is 1/64 when density is ln 64 / end; for end = 100 that is about
        // 0.0416. The second record reaches the same value at three times the distance. Start is
        // not used by exponential fog.
        const f32 d1 = std::log(64.0f) / end, d2 = std::log(64.0f) / (3.0f * end);
        const bool table = r3d.caps.words[GHWCAPS_FOG_TABLE] != 0;
        for (i32 i = 0; i < 2; ++i) {
            // Table fog where the device has it, otherwise vertex fog; exactly one of the two
            // modes is on.
            f[i].tableMode = table ? D3DFOG_EXP : D3DFOG_NONE;
            f[i].vertexMode = table ? D3DFOG_NONE : D3DFOG_EXP;
            f[i].rangeFog = 0;
            f[i].density = i ? d2 : d1;
        }
    }
    r3d.fogCurrent = -1;  // applied afresh by the next draw
}

void r3d_SetFogColor(u32 colour) {
    r3d.fogColour = colour;
    if (Ghw_Layer.initialised) Ghw.SetFogColor(colour);
}
