/*
 * Fills the six faces of cube-map textures on a Direct3D 8 device, either texel by texel on the
 * CPU or by having a callback draw the scene into one face per call. Both ways take their
 * directions from kFaces, so a computed texel and a rendered one at the same place look the same
 * way. Constructing an object just puts it in the registry and on the global list;
 * CreateDeviceObjects must succeed in making the cube texture before a fill or a render has any
 * effect. GEnvCube_ReleaseAll and GEnvCube_RestoreAll walk the same list to drop and remake the
 * device objects.
 */
#include "ghw/genvcube.h"

#include <cmath>
#include <new>

#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/gtarget.h"
#include "platform/d3dx8/d3dx8.h"

GEnvCube* GEnvCube_List = nullptr;

namespace {

struct FaceAxes {
    f32 d[3];
    f32 u[3];
};
constexpr FaceAxes kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
    {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
};

void cross(const f32* a, const f32* b, f32* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Clamps before the cast, since converting an out-of-range float to an integer is undefined. The
// fraction is dropped: 127.9 gives 127, and 300 gives 255.
u32 channel(f32 sum) {
    if (!(sum > 0.0f)) return 0;  // also NaN
    if (sum > 255.0f) return 255;
    return static_cast<u32>(sum);
}

}  // namespace

// Clearing m_nSize afterwards leaves the two forms distinguishable; the code here takes its
// dimensions from m_nFaceSize, which stays 256.
GEnvCube::GEnvCube(u32 colourBits) : GEnvCube(256, 0, colourBits) { m_nSize = 0; }

GEnvCube::GEnvCube(u32 faceSize, u32, u32 colourBits)
    : m_pCube(nullptr),
      m_pDepth(nullptr),
      m_nFaceSize(faceSize),
      m_nSize(faceSize),
      m_nColourBits(colourBits == 16 || colourBits == 32 ? colourBits : 0),
      m_nNextFace(0) {
    GRegistry_Add(&m_header, GHW_KIND_ENVCUBE);
    m_pNext = GEnvCube_List;
    GEnvCube_List = this;
}

GEnvCube::~GEnvCube() {
    ReleaseDeviceObjects();
    GRegistry_Unlink(&GEnvCube_List, this, &GEnvCube::m_pNext);
    GRegistry_Remove(&m_header);
}

// A depth failure leaves the cube texture in place, so the fills still work and RenderFace binds
// the face with a null depth surface.
int GEnvCube::CreateDeviceObjects() {
    ReleaseDeviceObjects();  // never two sets
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev) return GHW_FAIL;
    // The faces share the back buffer's format, which lets Fill copy its scratch surface across
    // without conversion.
    D3DFORMAT format = Ghw_Device.m_presentParams.BackBufferFormat;
    if (FAILED(dev->CreateCubeTexture(m_nFaceSize, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &m_pCube))) {
        m_pCube = nullptr;
        return GHW_FAIL;
    }
    const D3DFORMAT* formats = nullptr;
    u32 n = Ghw_DepthFormatsFor(format, &formats);
    // Formats are tried in list order and the first one the device accepts ends the loop.
    for (u32 i = 0; i < n && !m_pDepth; i++)
        if (FAILED(dev->CreateDepthStencilSurface(m_nFaceSize, m_nFaceSize, formats[i], D3DMULTISAMPLE_NONE, &m_pDepth)))
            m_pDepth = nullptr;
    return m_pDepth ? GHW_OK : GHW_ERR_DEPTH_SURFACE;
}

void GEnvCube::ReleaseDeviceObjects() {
    release(m_pDepth);
    release(m_pCube);
}

// With no cube texture this passes null, which unbinds whatever the stage held.
int GEnvCube::SetTexture(u32 stage) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev) return GHW_FAIL;
    return dev->SetTexture(stage, m_pCube);
}

void GEnvCube::TexelDirection(u32 face, u32 faceSize, u32 row, u32 column, f32* v) {
    const FaceAxes& a = kFaces[face % 6];
    f32 r[3];
    cross(a.d, a.u, r);
    // With a face size of 256, h is 128: row 0 gives t = 1, row 128 gives 0 and row 255 gives
    // -127/128, so the far edge stops just short of -1.
    const f32 h = static_cast<f32>(faceSize / 2);
    const f32 t = (h - static_cast<f32>(row)) / h;
    const f32 s = (h - static_cast<f32>(column)) / h;
    D3DXVECTOR3 in(a.d[0] + a.u[0] * t + r[0] * s, a.d[1] + a.u[1] * t + r[1] * s, a.d[2] + a.u[2] * t + r[2] * s);
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &in);
    v[0] = out.x;
    v[1] = out.y;
    v[2] = out.z;
}

u32 GEnvCube::NormalTexel(const f32* v) {
    u32 c[3];
    // Maps -1 to 1 onto a byte: -1 gives 0.5 and so 0, 0 gives 128, and 1 gives 255.5 and so 255.
    for (int k = 0; k < 3; k++) c[k] = channel(v[k] * 127.5f + 128.0f);
    return 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
}

u32 GEnvCube::LightTexel(const f32* v, const EnvLight* lights, u32 count) {
    f32 red = 0, green = 0, blue = 0;
    for (u32 i = 0; lights && i < count; i++) {
        const EnvLight& l = lights[i];
        // The light's direction points away from its source, so the dot product is negated to be
        // positive for texels that look towards the source.
        f32 d = -(v[0] * l.x + v[1] * l.y + v[2] * l.z);
        // Skipping these texels also keeps pow away from negative bases and from zero with a
        // negative exponent.
        if (!(d > 0.0f)) continue;
        f32 f = std::pow(d, static_cast<f32>(l.exponent)) * l.intensity;
        // Sums stay in floating point and are clamped once at the end. A light of colour 0xFF8040
        // and intensity 0.5 met head on adds 127.5, 64 and 32, stored as 127, 64 and 32.
        red += static_cast<f32>((l.colour >> 16) & 0xFF) * f;
        green += static_cast<f32>((l.colour >> 8) & 0xFF) * f;
        blue += static_cast<f32>(l.colour & 0xFF) * f;
    }
    return 0xFF000000u | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

// Works in three stages: texels are computed as 32-bit ARGB in memory, D3DX converts them to the
// back buffer format on a system-memory surface, and CopyRects moves that to the face in default
// memory. CopyRects does no format conversion, hence the middle stage.
void GEnvCube::Fill(bool light, const EnvLight* lights, u32 count) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    const u32 n = m_nFaceSize;
    if (!dev || !m_pCube || !n) return;
    IDirect3DTexture8* scratch = nullptr;
    if (FAILED(D3DXCreateTexture(dev, n, n, 1, 0, Ghw_Device.m_presentParams.BackBufferFormat, D3DPOOL_SYSTEMMEM,
                                 &scratch)))
        return;
    IDirect3DSurface8* surface = nullptr;
    u32* pixels = nullptr;
    if (SUCCEEDED(scratch->GetSurfaceLevel(0, &surface)))
        pixels = new (std::nothrow) u32[static_cast<size_t>(n) * n];
    for (u32 face = 0; pixels && face < 6; face++) {
        IDirect3DSurface8* target = nullptr;
        // A face that cannot be opened is skipped and the others are still filled.
        if (FAILED(m_pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &target))) continue;
        for (u32 j = 0; j < n; j++) {
            for (u32 i = 0; i < n; i++) {
                f32 v[3];
                TexelDirection(face, n, j, i, v);
                pixels[static_cast<size_t>(j) * n + i] = light ? LightTexel(v, lights, count) : NormalTexel(v);
            }
        }
        RECT src{0, 0, static_cast<LONG>(n), static_cast<LONG>(n)};
        if (SUCCEEDED(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, pixels, D3DFMT_A8R8G8B8, 4 * n, nullptr,
                                                &src, D3DX_FILTER_NONE, 0)))
            dev->CopyRects(surface, nullptr, 0, target, nullptr);
        release(target);
    }
    // Reached after a failed allocation or surface request too; pixels is then null, the loop has
    // not run, and these calls accept null.
    delete[] pixels;
    release(surface);
    release(scratch);
}

void GEnvCube::FillNormalizationMap() { Fill(false, nullptr, 0); }

void GEnvCube::FillLightMap(const EnvLight* lights, u32 count, u32) { Fill(true, lights, count); }

void GEnvCube::RenderFace(f32 eyeX, f32 eyeY, f32 eyeZ, GEnvCubeFaceCallback callback) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev || !m_pCube) return;
    D3DVIEWPORT8 savedViewport{};
    D3DMATRIX savedWorld{}, savedView{}, savedProjection{};
    // The two getters below add a reference to each surface, which the releases near the end give
    // back.
    IDirect3DSurface8* savedColour = nullptr;
    IDirect3DSurface8* savedDepth = nullptr;
    dev->GetViewport(&savedViewport);
    dev->GetTransform(D3DTS_WORLD, &savedWorld);
    dev->GetTransform(D3DTS_VIEW, &savedView);
    dev->GetTransform(D3DTS_PROJECTION, &savedProjection);
    if (FAILED(dev->GetRenderTarget(&savedColour))) savedColour = nullptr;
    if (FAILED(dev->GetDepthStencilSurface(&savedDepth))) savedDepth = nullptr;

    const u32 face = m_nNextFace % 6;
    // The turn passes on before the target is bound, so a face that fails is not retried until the
    // other five have had theirs.
    m_nNextFace = (m_nNextFace + 1) % 6;

    IDirect3DSurface8* surface = nullptr;
    bool onFace = SUCCEEDED(m_pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface)) &&
                  SUCCEEDED(dev->SetRenderTarget(surface, m_pDepth));
    // The device holds its own reference to a bound target, so this one can go at once.
    release(surface);
    if (onFace) {
        // The caller's depth range is carried over; setting a render target resets the viewport,
        // so this has to follow it.
        D3DVIEWPORT8 vp{0, 0, m_nFaceSize, m_nFaceSize, savedViewport.MinZ, savedViewport.MaxZ};
        dev->SetViewport(&vp);
        const FaceAxes& a = kFaces[face];
        D3DXVECTOR3 eye(eyeX, eyeY, eyeZ);
        D3DXVECTOR3 at(eyeX + a.d[0], eyeY + a.d[1], eyeZ + a.d[2]);
        D3DXVECTOR3 up(a.u[0], a.u[1], a.u[2]);
        D3DXMATRIX view, projection;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // The angle is a quarter turn in radians and the aspect is 1, so six such views meet edge
        // to edge and cover all directions.
        D3DXMatrixPerspectiveFovLH(&projection, 1.57079632679f, 1.0f, 0.5f, 1000.0f);
        D3DMATRIX world{};
        world._11 = world._22 = world._33 = world._44 = 1.0f;
        dev->SetTransform(D3DTS_WORLD, &world);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_PROJECTION, &projection);

        // The face renderer opens a scene of its own; one left open by the caller would
        // make its BeginScene fail and draw nothing.
        const bool sceneOpen = Ghw_Layer.inScene != 0;
        if (sceneOpen) Ghw.EndScene();
        // Clears inside the callback leave the stencil alone.
        const int stencilBits = Ghw_Device.m_stencilBits;
        Ghw_Device.m_stencilBits = 0;
        if (callback) callback(&view.m[0][0], face);
        Ghw_Device.m_stencilBits = stencilBits;
        // Begins a scene again just when the caller had one and the callback has not left its own
        // open.
        if (sceneOpen && !Ghw_Layer.inScene) Ghw.BeginScene();

        // Inside the branch because the target was not changed when binding failed.
        dev->SetRenderTarget(savedColour, savedDepth);
    }
    release(savedColour);
    release(savedDepth);
    dev->SetTransform(D3DTS_WORLD, &savedWorld);
    dev->SetTransform(D3DTS_VIEW, &savedView);
    dev->SetTransform(D3DTS_PROJECTION, &savedProjection);
    // Comes after the target is restored, since that call would overwrite the viewport.
    dev->SetViewport(&savedViewport);
}

void GEnvCube_ReleaseAll() {
    for (GEnvCube* c = GEnvCube_List; c; c = c->m_pNext) c->ReleaseDeviceObjects();
}

// Results are ignored, so one cube that fails does not stop the rest; its null texture makes later
// fills and renders return early.
void GEnvCube_RestoreAll() {
    for (GEnvCube* c = GEnvCube_List; c; c = c->m_pNext) c->CreateDeviceObjects();
}
