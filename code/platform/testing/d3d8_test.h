// Hooks into the Direct3D-8-shaped device for tests and benchmarks only: pixel read-back,
// a call trace, simulated device loss, and a plain-OpenGL baseline to measure the layer
// against. The game never calls these.
#pragma once
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

// One recorded call: the method name and its arguments widened to 64 bits (pointers as
// addresses, floats as their bit patterns, see pl_D3D8TraceFloat).
struct PlD3DTraceCall {
    const char* name;
    u32 argc;
    u64 args[8];
};

// Starts recording (clearing what was recorded) or stops it.
void pl_D3D8Trace(IDirect3DDevice8* dev, bool on);
const std::vector<PlD3DTraceCall>& pl_D3D8TraceCalls(IDirect3DDevice8* dev);
// "Name(a, b, c)" with every argument in hexadecimal, for failure messages.
std::string pl_D3D8TraceText(const PlD3DTraceCall& call);
u64 pl_D3D8TraceFloat(float f);

// Pixels of a colour surface as 0xAARRGGBB words (the BGRA bytes of the target), rows top
// first; multisampled surfaces are resolved first. Alpha reads 0xFF on X formats.
HRESULT pl_D3D8ReadPixels(IDirect3DSurface8* surface, std::vector<u32>* out);
// Depth values 0..1 and stencil values of a depth-stencil surface, rows top first.
HRESULT pl_D3D8ReadDepth(IDirect3DSurface8* surface, std::vector<float>* out);
HRESULT pl_D3D8ReadStencil(IDirect3DSurface8* surface, std::vector<u8>* out);

// Samples a texture of the device with OpenGL's own lookup, nearest texel of one level,
// clamped: `coords` holds n (u, v) pairs for a texture, n (x, y, z) directions for a cube
// texture. Results as 0xAARRGGBB words; what the card holds, swizzles applied.
HRESULT pl_D3D8SampleTexture(IDirect3DBaseTexture8* texture, UINT level, const float* coords, UINT n,
                             std::vector<u32>* out);

// Makes textures created from now on keep S3TC levels decoded on the card, as on a driver
// without S3TC; false goes back to what the driver offers.
void pl_D3D8TestDecodeBlocks(bool decode);

// Loses the device as a minimised full-screen window would. While held, the device stays
// lost (D3DERR_DEVICELOST); after pl_D3D8EndLoss it can be reset (D3DERR_DEVICENOTRESET).
void pl_D3D8SimulateLoss(IDirect3DDevice8* dev, bool hold);
void pl_D3D8EndLoss(IDirect3DDevice8* dev);

// Sends the window the focus and minimise notifications SDL sends when the user switches
// away from it or back.
void pl_D3D8TestFocus(HWND wnd, bool focused);
void pl_D3D8TestMinimise(HWND wnd, bool minimised);

// Keeps a copy of what each Present put into the window, readable as 0xAARRGGBB words,
// rows top first, window-sized.
void pl_D3D8CapturePresents(IDirect3DDevice8* dev, bool on);
HRESULT pl_D3D8ReadPresented(IDirect3DDevice8* dev, std::vector<u32>* out, int* width, int* height);

// Waits until the card has finished every command sent so far.
void pl_D3D8Finish(IDirect3DDevice8* dev);

// The same small dynamic batches as a benchmark draws through the device, drawn with plain
// OpenGL on the device's context into its current render target: pre-transformed vertices
// (D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20 bytes), triangle lists, one buffer used as a ring.
struct PlGlBaseline;
PlGlBaseline* pl_GlBaselineCreate(IDirect3DDevice8* dev, u32 ringVertices);
void pl_GlBaselineBegin(PlGlBaseline* b);
void pl_GlBaselineDraw(PlGlBaseline* b, const void* vertices, u32 vertexCount);
// Hands the context back to the device (its cached OpenGL state is renewed).
void pl_GlBaselineEnd(PlGlBaseline* b);
void pl_GlBaselineDestroy(PlGlBaseline* b);

// ValidateDevice's judgement, which a test may replace to play a card that refuses some
// set-ups: the hook sees the device (its states through the Get calls) and returns what
// ValidateDevice returns, filling the pass count. Null puts the caps judgement back.
typedef HRESULT (*PlD3DValidateHook)(void* user, IDirect3DDevice8* dev, DWORD* passes);
void pl_D3D8SetValidateHook(IDirect3DDevice8* dev, PlD3DValidateHook hook, void* user);
// The judgement by the reported caps, for hooks that refuse only a few things.
HRESULT pl_D3D8ValidateByCaps(IDirect3DDevice8* dev, DWORD* passes);

// The fixed-function program cache: its bound, the programs it holds, and how many it has
// built since the device was made.
void pl_D3D8SetProgramCacheLimit(IDirect3DDevice8* dev, size_t limit);
size_t pl_D3D8ProgramCacheLimit(IDirect3DDevice8* dev);
size_t pl_D3D8ProgramCacheSize(IDirect3DDevice8* dev);
u64 pl_D3D8ProgramBuilds(IDirect3DDevice8* dev);
