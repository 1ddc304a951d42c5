// Particle drawing: once per view the visible particles are gathered, sorted far to near
// and drawn. Card particles become quads in the particle vertex and index buffers, one
// locked batch and one draw per run of one card material; 3DI particles are drawn one by
// one as models through one of four render functions ("ptl1", "ptl2", "ptl3", "ptlf").
#pragma once
#include "ghw/ghwring.h"
#include "platform/types.h"
#include "render/ptlpool.h"

constexpr u32 PTL_VERTEX_FVF = 0x1C2;
constexpr u32 PTL_VERTEX_STRIDE = 28;
constexpr u32 PTL_VERTICES = 1000;
constexpr u32 PTL_INDICES = 2000;
constexpr i32 PTL_DEPTH_NUDGE = 0x2666;

struct PtlVertex {
    f32 x, y, z;
    u32 diffuse;
    u32 specular;
    f32 u, v;
};
static_assert(sizeof(PtlVertex) == PTL_VERTEX_STRIDE, "the particle vertex is 28 bytes");

struct PtlDrawEntry {
    Particle* particle;
    i32 depth;  // 16.16, larger is farther
};

extern PtlDrawEntry ptl_DrawList[PTL_POOL_SIZE];
extern i32 ptl_DrawCount;
extern GDynamicVB ptl_VertexBuffer;
extern GDynamicIB ptl_IndexBuffer;
// What the last ptl_RenderAll drew: card draws, quads, model particles.
struct PtlDrawStats {
    i32 cardDraws;
    i32 quads;
    i32 models;
};
extern PtlDrawStats ptl_DrawStats;

void ptl_CreateBuffers();
void ptl_ReleaseBuffers();
void ptl_RequestFrame();
void ptl_GatherVisible();
void ptl_SortDrawList();
void ptl_RenderAll();

// The quad of a card particle (camera vectors right and up, graphics axes) and its two
// colours; for the tests and the benchmark.
void ptl_BuildQuad(const Particle* p, const f32* right, const f32* up, const f32* light, PtlVertex* out);

void ptl1(Particle* p);
void ptl2(Particle* p);
void ptl3(Particle* p);
void ptlf(Particle* p);
