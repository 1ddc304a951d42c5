// Test hooks of the fixed-function pipeline (d3d8_test.h): ValidateDevice's judgement and
// the program cache.
#include "platform/internal/pl_gl.h"

// The hook and its user pointer are kept as a raw pair, so whatever user points to must stay alive
// while the hook is set.
void pl_D3D8SetValidateHook(IDirect3DDevice8* dev, PlD3DValidateHook hook, void* user) {
    PlDevice8* d = pl_Device(dev);
    d->m_validateHook = hook;
    d->m_validateUser = user;
}

// Calls validateByCaps directly and does not look at m_validateHook, so an installed hook can use
// it as its fallback.
HRESULT pl_D3D8ValidateByCaps(IDirect3DDevice8* dev, DWORD* passes) {
    if (!passes) return D3DERR_INVALIDCALL;
    return pl_Device(dev)->validateByCaps(passes);
}

void pl_D3D8SetProgramCacheLimit(IDirect3DDevice8* dev, size_t limit) {
    pl_Device(dev)->setProgramCacheLimit(limit);
}

size_t pl_D3D8ProgramCacheLimit(IDirect3DDevice8* dev) { return pl_Device(dev)->m_programs.limit(); }

size_t pl_D3D8ProgramCacheSize(IDirect3DDevice8* dev) { return pl_Device(dev)->m_programs.size(); }

u64 pl_D3D8ProgramBuilds(IDirect3DDevice8* dev) { return pl_Device(dev)->m_programs.builds(); }
