// The models' device objects: their vertices and indices packed into shared vertex and
// index buffers (by vertex layout and memory pool), the model vertex shaders, and every
// model material turned into one or two graphics-layer materials with textures, a stage
// program and, where the card has them, pixel shaders. Buffers and vertex shaders are
// made again after a lost device is restored; materials survive the loss.
#pragma once
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

struct ModelRecord;
struct ModelMaterial;
struct TextureRef;
class GTexture;

// The vertex layouts, and their lists (one per layout and pool).
enum : i32 {
    MODEL_LAYOUT_SEGMENTED = 0,  // 44 bytes, FVF 0x252
    MODEL_LAYOUT_SEGTANGENT = 1, // 68 bytes: tangent and binormal added, shader declaration
    MODEL_LAYOUT_SKINNED = 2,    // 48 bytes, FVF 0x256
};
constexpr u32 MODEL_FVF_SEGMENTED = 0x252;
constexpr u32 MODEL_FVF_SKINNED = 0x256;
constexpr i32 MODEL_POOL_SYSTEM = 1;
constexpr i32 MODEL_POOL_VIDEO = 2;
constexpr i32 MODEL_BUFFER_TABLE = 64;
constexpr i32 MODEL_BATCH_VERTICES = 32767;  // a batch stays below this many vertices

struct ModelBufferTables {
    IDirect3DVertexBuffer8* vertex[MODEL_BUFFER_TABLE];
    i32 vertexCount;
    IDirect3DIndexBuffer8* index[MODEL_BUFFER_TABLE];
    i32 indexCount;
};
extern ModelBufferTables model_Buffers;

// The model vertex shaders and the tangent layout's declaration (0 = not made).
struct ModelShaders {
    DWORD bumpSpecular, bump, bumpLayer, plain, gradient, reflect, aniso;
    DWORD segTangentDecl;
};
extern ModelShaders model_Shaders;

// Empties both buffer tables (the objects in them are not released).
void model_ResetBufferTables();
void model_BuildAllBuffers();
void model_SortIntoBufferLists();
void model_BuildSegmentedBuffers(i32 list, i32 pool);
void model_BuildSegTangentBuffers(i32 list, i32 pool);
void model_BuildSkinnedBuffers(i32 list, i32 pool);
i32 model_WriteIndices(const ModelRecord* model, u16* destination);
void model_SetBinding(ModelRecord* model, IDirect3DVertexBuffer8* vb, i32 firstVertex, IDirect3DIndexBuffer8* ib,
                      i32 firstIndex, i32 stride, u32 format, i32 pool);
void model_ReleaseBuffers();

void model_CreateVertexShaders();
void model_DeleteVertexShaders();

void model_CreateMaterials(ModelRecord* model);
void model_ReleaseMaterials(ModelRecord* model);
void model_SetupMaterial(ModelRecord* model, ModelMaterial* material);
u32 model_MaterialFlags(const ModelRecord* model, const ModelMaterial* material);
void model_LoadTextureRef(TextureRef* texture, i32 variant, i32 normalMap);
GTexture* model_MakeCheckerTexture(i32 width, i32 height, i32 variant);

// The shader texts, by name ("VS_Bump", "PS_Aniso" ...), for tests; null for others.
const char* model_ShaderText(const char* name);
// Replaces a shader text until the next call with null (tests of the assembler's
// failure).
void model_OverrideShaderText(const char* name, const char* text);
