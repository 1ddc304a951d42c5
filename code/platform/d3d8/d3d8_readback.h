// A colour surface read back into memory as an image surface filled by CopyRects and
// locked read-only would show it: the pixels in the surface's own Direct3D memory layout
// (R5G6B5 and the other 16-bit formats as 16-bit words, the 32-bit formats as 0xAARRGGBB
// words), rows top first, pitch = width x bytes per pixel. Multisampled surfaces are
// resolved first.
#pragma once
#include <vector>

#include "platform/d3d8/d3d8.h"

HRESULT pl_D3D8ReadSurfaceBits(IDirect3DSurface8* surface, std::vector<u8>* bits, UINT* pitch);
