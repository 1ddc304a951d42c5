// Stand-ins for the object kinds not built yet (see ghwkinds.h). No object of these kinds
// can exist, so every list is empty: nothing to destroy, release or restore, no handle
// live, and a creation makes no object (0, as a failed creation does).
#include "ghw/ghwkinds.h"

// --- textures ---

void GTexture_DestroyAll() {}

void GTexture_SetMaxSize(u32, u32) {}

void GTexture_ResetFrameStats() {}

int GTexture_IsLive(const GTexture*) { return 0; }

u32 Ghw_GetTextureMemory(u32) { return 0; }

GTexture* Ghw_CreateTextureFromFile(const char*, u32, u32) { return nullptr; }

GTexture* Ghw_CreateTextureFromPixels(const char*, const u32*, u32, u32, u32, u32) { return nullptr; }

GTexture* Ghw_NewTextureFromFileInMemory(const char*, const void*, u32, u32, u32) { return nullptr; }

GTexture* Ghw_CreateTextureFromPalettized(const char*, const u8*, const u32*, u32, u32, u32, u32) { return nullptr; }

int Ghw_UpdateTexture(GTexture*, const u32*) { return GHW_ERR_UNKNOWN_OBJECT; }

int Ghw_ReleaseTexture(GTexture*) { return GHW_ERR_UNKNOWN_OBJECT; }

// --- materials ---

void GMaterial_DestroyAll() {}

void GMaterial_SetMaxStages(u32) {}

int GMaterial_IsLive(const GMaterial*) { return 0; }

GMaterial* Ghw_NewMaterial(GTexture*, u32) { return nullptr; }

GMaterial* Ghw_NewMaterial2(GTexture*, GTexture*, u32, u32) { return nullptr; }

int Ghw_ApplyMaterial(GMaterial*, u32) { return GHW_ERR_UNKNOWN_OBJECT; }

int Ghw_DeleteMaterial(GMaterial*) { return GHW_ERR_UNKNOWN_OBJECT; }

// --- images, fonts, render targets, cube maps ---

void GFont_ResetHookLost() {}
void GFont_ResetHookRestored() {}
void GTarget_ReleaseAll() {}
void GTarget_RestoreAll() {}
void GEnvCube_ReleaseAll() {}
void GEnvCube_RestoreAll() {}
