// GTarget: a texture the game draws into and then uses as an ordinary texture: a
// one-level render-target texture with an optional depth surface of its own. Select sends
// all drawing into it (saving the target, depth surface and viewport in force) and
// Deselect returns to them. The texture lives in the device's default memory, so the
// device reset releases every target's device objects before it and makes them again,
// with undefined contents, after it.
//
// A target is selected at most once at a time: selecting it again before Deselect is
// refused, and Deselect of a target that is not selected does nothing. Different targets
// nest when they are deselected in the reverse order.
//
// Registry objects of kind 5 on a list of their own, newest first. Main thread only,
// inside a scene.
#pragma once
#include "ghw/ghwreg.h"
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

class GTarget {
public:
    GhwObjectHeader m_header;
    IDirect3DTexture8* m_pTex;    // 0 when not created
    IDirect3DSurface8* m_pDepth;  // 0 without depth
    D3DVIEWPORT8 m_savedViewport;
    IDirect3DSurface8* m_pSavedColour;
    IDirect3DSurface8* m_pSavedDepth;
    u32 m_width, m_height;
    u32 m_bDepth;
    u32 m_bSelected;
    GTarget* m_pNext;

    // Stores the size, clears the device objects and joins the list; no device objects yet.
    GTarget(u32 width, u32 height, u32 hasDepth);
    // Releases the device objects and leaves the list.
    ~GTarget();
    GTarget(const GTarget&) = delete;
    GTarget& operator=(const GTarget&) = delete;

    // 0; GHW_ERR_TARGET_TEXTURE when the texture cannot be made; GHW_ERR_DEPTH_SURFACE
    // when no depth format works (the texture stays).
    int CreateDeviceObjects();
    void ReleaseDeviceObjects();
    // 0; -1 without a texture or when already selected (both logged); GHW_ERR_TARGET_SET
    // or GHW_ERR_TARGET_VIEWPORT (logged; drawing stays on the previous target).
    int Select(u32 clearColour, f32 clearDepth);
    // 0; -1 without a texture or when not selected; GHW_ERR_TARGET_RESTORE.
    int Deselect();
    int SetTexture(u32 stage);
};

// The target list, newest first.
extern GTarget* GTarget_List;

// A new target with its device objects made (even when that failed: Select reports it);
// 0 when memory runs out.
GTarget* GTarget_Create(u32 width, u32 height, u32 hasDepth);
GTarget* GTarget_CreateWithDepth(u32 width, u32 height);
// 0; -1 for a null target.
int GTarget_Delete(GTarget* target);
int GTarget_Select(GTarget* target, u32 clearColour, f32 clearDepth);
int GTarget_Deselect(GTarget* target);
int GTarget_SetTexture(GTarget* target, u32 stage);
// Around the device reset: every target's device objects released, then made again.
void GTarget_ReleaseAll();
void GTarget_RestoreAll();
void GTarget_DestroyAll();

// The depth formats tried for a target or cube of a colour format, in order; the count.
u32 Ghw_DepthFormatsFor(D3DFORMAT colour, const D3DFORMAT** formats);
