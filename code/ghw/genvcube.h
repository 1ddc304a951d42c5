// GEnvCube: a cube-map texture filled by rendering the scene into its faces from a point
// (one face per RenderFace, the six in turn), by the normalisation cube whose texels
// encode their own direction, or by lighting every texel from directional lights. Its
// texture lives in the device's default memory: the device reset releases it before and
// makes it again after, with undefined contents until it is filled or rendered again.
//
// Faces as Direct3D numbers them: 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z; each has a direction
// D and an up vector U, and R = D x U. The texel in row j, column i of a face of n texels
// (h = n / 2) looks along normalise(D + U (h - j) / h + R (h - i) / h).
//
// Registry objects of kind 4 on a list of their own, newest first. Main thread only.
#pragma once
#include "ghw/ghwreg.h"
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

// The light of FillLightMap, 24 bytes.
struct EnvLight {
    f32 x, y, z;    // the direction the light travels
    u32 colour;     // ARGB, blue in the low byte
    f32 intensity;
    i32 exponent;
};
static_assert(sizeof(EnvLight) == 24);

// Draws the scene for one face: the view matrix in force (16 floats) and the face. It is
// called outside any scene and opens its own.
typedef void (*GEnvCubeFaceCallback)(const f32* view, u32 face);

class GEnvCube {
public:
    GhwObjectHeader m_header;
    IDirect3DCubeTexture8* m_pCube;  // 0 when not created
    IDirect3DSurface8* m_pDepth;
    u32 m_nFaceSize;
    u32 m_nSize;        // the face size again (second form only)
    u32 m_nColourBits;  // 16 or 32 when given so, else 0; recorded only
    u32 m_nNextFace;
    GEnvCube* m_pNext;

    // Face size 256. Neither form makes device objects; the creator calls
    // CreateDeviceObjects.
    explicit GEnvCube(u32 colourBits);
    GEnvCube(u32 faceSize, u32 unused, u32 colourBits);
    ~GEnvCube();
    GEnvCube(const GEnvCube&) = delete;
    GEnvCube& operator=(const GEnvCube&) = delete;

    // 0; -1 when the cube texture cannot be made; GHW_ERR_DEPTH_SURFACE when no depth
    // format works.
    int CreateDeviceObjects();
    void ReleaseDeviceObjects();
    int SetTexture(u32 stage);
    void FillNormalizationMap();
    void FillLightMap(const EnvLight* lights, u32 count, u32 unused);
    // Renders the next face: the face's level-0 surface with the cube's depth surface
    // becomes the target, with a face-sized viewport and the face's view, a 90-degree
    // projection and the identity world; the callback draws; then the target, depth
    // surface, viewport and transforms in force before are restored. A scene open when it
    // is called is ended first and begun again afterwards, so the callback's own scene
    // can open.
    void RenderFace(f32 eyeX, f32 eyeY, f32 eyeZ, GEnvCubeFaceCallback callback);

    // The direction of a texel of a face (rows and columns counted from the top left).
    static void TexelDirection(u32 face, u32 faceSize, u32 row, u32 column, f32* v);
    // A normalisation texel: alpha 0xFF, red, green, blue from trunc(q x 127.5 + 128).
    static u32 NormalTexel(const f32* v);
    // A light texel: the lights' colours summed by max(0, -(v . direction))^exponent x
    // intensity, each channel held to 0 to 255; alpha 0xFF.
    static u32 LightTexel(const f32* v, const EnvLight* lights, u32 count);

private:
    void Fill(bool light, const EnvLight* lights, u32 count);
};

extern GEnvCube* GEnvCube_List;

void GEnvCube_ReleaseAll();
void GEnvCube_RestoreAll();
