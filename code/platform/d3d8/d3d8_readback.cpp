/*
 * Checks that a colour surface has a format with a byte size and a GL transfer format, then has
 * its device read the pixels and gives the pitch of packed rows.
 */
#include "platform/d3d8/d3d8_readback.h"

#include "platform/internal/pl_gl.h"

HRESULT pl_D3D8ReadSurfaceBits(IDirect3DSurface8* surface, std::vector<u8>* bits, UINT* pitch) {
    PlSurface8* s = static_cast<PlSurface8*>(surface);
    if (!s || !bits || !s->m_format || s->isDepth() || !s->m_format->bytesPerPixel || !s->m_format->glFormat)
        return D3DERR_INVALIDCALL;
    HRESULT hr = s->m_dev->readSurface(s, s->m_format->glFormat, s->m_format->glType, s->m_format->bytesPerPixel, bits);
    if (hr != D3D_OK) return hr;
    if (pitch) *pitch = s->m_desc.Width * s->m_format->bytesPerPixel;
    return D3D_OK;
}
