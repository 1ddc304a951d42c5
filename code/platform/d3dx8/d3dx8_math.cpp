// D3DX matrix and vector functions, with the documented formulas (row vectors,
// left-handed). Outputs may be the same records as inputs.
#include <cmath>

#include "platform/d3dx8/d3dx8.h"

namespace {

D3DXVECTOR3 sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// A zero vector stays zero rather than being divided by its length. The input is copied first, so
// pOut may be pV.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV) {
    const D3DXVECTOR3 v = *pV;
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len == 0.0f)
        *pOut = {0.0f, 0.0f, 0.0f};
    else
        *pOut = {v.x / len, v.y / len, v.z / len};
    return pOut;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    // Both inputs are copied because pOut may be either of them, and later elements still need the
    // old rows and columns.
    const D3DXMATRIX a = *pM1, b = *pM2;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            pOut->m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM) {
    // Without the copy, transposing in place would overwrite elements before they were read.
    const D3DXMATRIX a = *pM;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) pOut->m[i][j] = a.m[j][i];
    return pOut;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
    const D3DXVECTOR3 eye = *pEye;
    // An eye at (0, 0, -5) looking at the origin with up (0, 1, 0) gives z = (0, 0, 1) and x = (1,
    // 0, 0); the last row then moves the origin to depth 5. If up is parallel to the view
    // direction, x and y become zero.
    D3DXVECTOR3 z = sub(*pAt, eye), x, up = *pUp;
    D3DXVec3Normalize(&z, &z);
    x = cross(up, z);
    D3DXVec3Normalize(&x, &x);
    // Needs no normalizing, as z and x are perpendicular unit vectors.
    const D3DXVECTOR3 y = cross(z, x);
    const float m[4][4] = {{x.x, y.x, z.x, 0.0f},
                           {x.y, y.y, z.y, 0.0f},
                           {x.z, y.z, z.z, 0.0f},
                           {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0f}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) pOut->m[i][j] = m[i][j];
    return pOut;
}

// fovy is in radians; Aspect must not be zero, nor zn equal zf, as nothing is checked.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float Aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / Aspect;
    *pOut = D3DXMATRIX{};
    pOut->_11 = xScale;
    pOut->_22 = yScale;
    // Depth zn maps to 0 and zf to 1 after the division by w, which _34 sets to the view depth.
    // With zn = 1 and zf = 101, _33 is 1.01 and _43 is -1.01.
    pOut->_33 = zf / (zf - zn);
    pOut->_34 = 1.0f;
    pOut->_43 = -zn * zf / (zf - zn);
    return pOut;
}
