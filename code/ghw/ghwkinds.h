// What the device, the frame and the drawing slots ask of the object kinds that live in
// their own modules: textures, materials, images, fonts, render targets and cube maps.
//
// Until a kind's module is built its definitions here stand in for it: its list is empty,
// so destroying all of its objects does nothing, no handle is ever on its list, and its
// creation slots make nothing (0). Each module takes its declarations over when it comes.
#pragma once
#include "ghw/ghw.h"
#include "ghw/gimage.h"  // images: GImage_DestroyAll
#include "platform/types.h"

// --- textures ---

void GTexture_DestroyAll();
void GTexture_SetMaxSize(u32 width, u32 height);
void GTexture_ResetFrameStats();
int GTexture_IsLive(const GTexture* texture);
u32 Ghw_GetTextureMemory(u32 which);
GTexture* Ghw_CreateTextureFromFile(const char* name, u32 ignored, u32 flags);
GTexture* Ghw_CreateTextureFromPixels(const char* name, const u32* pixels, u32 width, u32 height, u32 ignored,
                                      u32 flags);
GTexture* Ghw_NewTextureFromFileInMemory(const char* name, const void* data, u32 size, u32 ignored, u32 flags);
GTexture* Ghw_CreateTextureFromPalettized(const char* name, const u8* pixels, const u32* palette, u32 width,
                                          u32 height, u32 ignored, u32 flags);
int Ghw_UpdateTexture(GTexture* texture, const u32* pixels);
int Ghw_ReleaseTexture(GTexture* texture);

// --- materials ---

void GMaterial_DestroyAll();
void GMaterial_SetMaxStages(u32 count);
int GMaterial_IsLive(const GMaterial* material);
GMaterial* Ghw_NewMaterial(GTexture* texture, u32 flags);
GMaterial* Ghw_NewMaterial2(GTexture* texture0, GTexture* texture1, u32 flags0, u32 flags1);
int Ghw_ApplyMaterial(GMaterial* material, u32 extraFlags);
int Ghw_DeleteMaterial(GMaterial* material);

// --- images, fonts, render targets, cube maps ---

void GFont_ResetHookLost();
void GFont_ResetHookRestored();
void GTarget_ReleaseAll();
void GTarget_RestoreAll();
void GEnvCube_ReleaseAll();
void GEnvCube_RestoreAll();
