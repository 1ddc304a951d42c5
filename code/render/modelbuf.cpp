/*
 * Packs the vertices and indices of loaded models into shared Direct3D 8 buffers and makes the
 * shaders and materials they are drawn with. Unplaced records are sorted by vertex layout and
 * memory pool into six lists, each list is cut into batches that share one vertex and one index
 * buffer, and every packed record gets a binding saying where its data begins.
 * model_CreateVertexShaders has to come before both jobs: tangent-layout bindings copy its
 * declaration handle, and material set-up falls back to plain drawing when the shaders are absent.
 * Materials choose between the fixed-function and shader routes from the capability words and from
 * the same layout test the buffers use, so the two agree. Buffers, shader handles and the list of
 * pixel shaders are shared state, released by the functions here.
 */
#include "render/modelbuf.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ghw/ghw.h"
#include "ghw/gmaterial.h"
#include "ghw/gstage.h"
#include "ghw/gtexture.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/win/timer.h"
#include "render/model.h"
#include "render/tex.h"

ModelBufferTables model_Buffers;
ModelShaders model_Shaders;

namespace {

IDirect3DDevice8* device() { return Ghw_GetDevice(); }

// --- the shader texts (CR LF lines) ---

#define L(x) x "\r\n"
#define HEADER L("vs.1.1")
// Writes oPos before anything else because r0 is only borrowed: BASIS, which follows in most
// texts, overwrites it with the normal.
#define POSITION L("dp4 r0.x, v0, c0") L("dp4 r0.y, v0, c1") L("dp4 r0.z, v0, c2") L("dp4 r0.w, v0, c3") L("mov oPos, r0")
// Leaves the negated normal in r0, the tangent (v9) in r1 and the binormal (v10) in r2, each
// turned by the rows c4 to c6. LIGHT, HALF and the reflection outputs read these registers, so
// BASIS must precede them.
#define BASIS                                                                                                      \
    L("dp3 r0.x, -v3, c4") L("dp3 r0.y, -v3, c5") L("dp3 r0.z, -v3, c6") L("dp3 r1.x, v9, c4") L("dp3 r1.y, v9, c5") \
    L("dp3 r1.z, v9, c6") L("dp3 r2.x, v10, c4") L("dp3 r2.y, v10, c5") L("dp3 r2.z, v10, c6")
#define LIGHT                                                                                                     \
    L("dp3 r3.x, c16, r1") L("dp3 r3.y, c16, r2") L("dp3 r3.z, c16, r0") L("dp3 r3.w, r3, r3") L("rsq r3.w, r3.w") \
    L("mul r3.xyz, r3, r3.w") L("mul r3.xyz, r3, c16.w")
// Colour registers are clamped to 0..1, so the signed light vector is scaled and offset before it
// goes out in oD0; the pixel shaders expand it again with v0_bx2. This variant takes its scale
// from c10.w, PACK_Y from c10.y.
#define PACK_W L("mad oD0.xyz, r3, c10.w, c10.y") L("mov oD0.w, c10.z")
#define PACK_Y L("mad oD0.xyz, r3, c10.y, c10.y") L("mov oD0.w, c10.z")
// Blends two colours by how far the normal points along c5: r4.x is the weight and the result is
// lo + weight x (hi - lo), so weight 0 gives lo and weight 1 gives hi.
#define HEMI(hi, lo)                                                                                  \
    L("dp3 r4.x, v3, c5") L("mad r4.x, r4.x, c10.y, c10.y") L("mov r5, " hi) L("add r5, r5, -" lo) \
    L("mad oD1, r4.x, r5, " lo)
// Transforms the position by c4 to c6 and leaves the unit vector from it to c17 in r5; HALF and
// the reflection and anisotropic texts depend on that register.
#define EYE                                                                                                         \
    L("dp4 r4.x, v0, c4") L("dp4 r4.y, v0, c5") L("dp4 r4.z, v0, c6") L("add r5.xyz, c17, -r4") L("dp3 r5.w, r5, r5") \
    L("rsq r5.w, r5.w") L("mul r5.xyz, r5, r5.w")
// Adds the eye vector of EYE to c16, normalises the sum, moves it into tangent space through r7
// and leaves the unit half vector in r6. It needs both BASIS and EYE to have run.
#define HALF                                                                                                   \
    L("add r6.xyz, r5, c16") L("dp3 r6.w, r6, r6") L("rsq r6.w, r6.w") L("mul r6.xyz, r6, r6.w")               \
        L("dp3 r7.x, r6, r1") L("dp3 r7.y, r6, r2") L("dp3 r7.z, r6, r0") L("dp3 r7.w, r7, r7") L("rsq r7.w, r7.w") \
            L("mul r6.xyz, r7, r7.w")
// Linear fog from the clip-space z: fog = c20.z - (z - c20.x) x c20.k. With c20.x = 100, c20.z = 1
// and a slope of 0.01, z = 150 gives 0.5.
#define FOG(k) L("dp4 r8.x, v0, c2") L("add r8.x, r8.x, -c20.x") L("mad oFog.x, r8.x, -c20." k ", c20.z")

const char kBumpSpecular[] = HEADER POSITION BASIS LIGHT PACK_W HEMI("c12", "c11") FOG("w") L("mov oT0, v7")
    L("mov oT1, v7");
const char kBump[] = HEADER POSITION BASIS LIGHT PACK_Y HEMI("c9", "c8") FOG("y") L("mov oT0, v7") L("mov oT1, v7");
const char kBumpLayer[] = HEADER POSITION BASIS LIGHT PACK_Y HEMI("c9", "c8") FOG("y") L("mov oT0, v7")
    L("mov oT1, v7") L("mov oT2, v8");
const char kPlain[] = HEADER POSITION FOG("y") L("mov oD0, c13") L("mov oD1, c10.x") L("mov oT0, v7") L("mov oT1, v8");
// Passes the tangent-space light in oT1 and the half vector in oT2, so the pixel shader can dot
// each with the normal map and use the two results as a texture coordinate.
const char kGradient[] = HEADER POSITION BASIS EYE HALF LIGHT L("mov oT0, v7") L("mov oT1, r3") L("mov oT2, r6")
    L("mov oT3, v8");
// oT1 to oT3 carry the three rows that take a normal-map vector out of tangent space, with the eye
// vector spread over their w components, which is where texm3x3vspec reads it.
const char kReflect[] = HEADER POSITION BASIS EYE L("mov oT1.x, r1.x") L("mov oT1.y, r2.x") L("mov oT1.z, r0.x")
    L("mov oT1.w, r5.x") L("mov oT2.x, r1.y") L("mov oT2.y, r2.y") L("mov oT2.z, r0.y") L("mov oT2.w, r5.y")
    L("mov oT3.x, r1.z") L("mov oT3.y, r2.z") L("mov oT3.z, r0.z") L("mov oT3.w, r5.z") L("mov oFog.x, c10.z")
    L("mov oT0, v7");
// Works per vertex without a normal map: the texture coordinate is the binormal's dot products
// with the light and with the half vector, scaled and offset by c10.y. Only v10 of the basis is
// needed.
const char kAniso[] = HEADER POSITION L("dp3 r2.x, v10, c4") L("dp3 r2.y, v10, c5") L("dp3 r2.z, v10, c6") EYE
    L("add r6.xyz, r5, c16") L("dp3 r6.w, r6, r6") L("rsq r6.w, r6.w") L("mul r6.xyz, r6, r6.w")
    L("dp3 r7.x, c16, r2") L("dp3 r7.y, r6, r2") L("mad oT0.xy, r7, c10.y, c10.y");

#define PS L("ps.1.1")
const char kPsBump[] = PS L("tex t0") L("tex t1") L("dp3_sat r0, t0_bx2, v0_bx2") L("mad r0, r0, c4, v1")
    L("mul_x2 r0, r0, t1");
const char kPsBumpLayer[] = PS L("tex t0") L("tex t1") L("tex t2") L("dp3_sat r0, t0_bx2, v0_bx2")
    L("mad r0, r0, c4, v1") L("mul r0, r0, t1") L("mul_x2 r0, r0, t2");
// t2 is sampled at (N.L, N.H). Its colour multiplies the base texture in t3, and its squared alpha
// is added on top as the highlight: an alpha of 0.5 adds 0.25.
const char kPsGradient[] = PS L("def c0, 0, 0, 0, 0") L("tex t0") L("texm3x2pad t1, t0_bx2") L("texm3x2tex t2, t0_bx2")
    L("tex t3") L("add r0, t2, c0") L("mul r1, t2.a, t2.a") L("mad r0, r0, t3, r1");
// The same reflection lookup as PS_Reflect, scaled to 0.3 because kind 4 adds it over the finished
// bump pass; a white sample adds 0.3 to each channel.
const char kPsReflectDim[] = PS L("def c0, 0.3, 0.3, 0.3, 0.3") L("tex t0") L("texm3x3pad t1, t0_bx2")
    L("texm3x3pad t2, t0_bx2") L("texm3x3vspec t3, t0_bx2") L("mul r0, t3, c0");
const char kPsReflect[] = PS L("tex t0") L("texm3x3pad t1, t0_bx2") L("texm3x3pad t2, t0_bx2")
    L("texm3x3vspec t3, t0_bx2") L("mov r0, t3");
// Outputs the alpha of the first texture as grey. Kind 5 multiplies the frame buffer by it, so the
// normal map's alpha masks the reflection drawn just before.
const char kPsAlphaOnly[] = PS L("tex t0") L("mov r0, t0.a");
const char kPsAniso[] = PS L("tex t0") L("add r0, t0, t0.a");

struct ShaderText {
    const char* name;
    const char* text;
    // Used instead of text while not null. The pointer is borrowed, so the string has to stay
    // alive as long as it is set.
    const char* override;
};
// The names are the lookup keys of assemble and of the override function; they must match the
// strings used by the vertex shader table and the material set-up exactly, since the comparison is
// by case.
ShaderText g_texts[] = {
    {"VS_BumpSpecular", kBumpSpecular, nullptr}, {"VS_Bump", kBump, nullptr},
    {"VS_BumpLayer", kBumpLayer, nullptr},       {"VS_Plain", kPlain, nullptr},
    {"VS_Gradient", kGradient, nullptr},         {"VS_Reflect", kReflect, nullptr},
    {"VS_Aniso", kAniso, nullptr},               {"PS_Bump", kPsBump, nullptr},
    {"PS_BumpLayer", kPsBumpLayer, nullptr},     {"PS_Gradient", kPsGradient, nullptr},
    {"PS_ReflectDim", kPsReflectDim, nullptr},   {"PS_Reflect", kPsReflect, nullptr},
    {"PS_AlphaOnly", kPsAlphaOnly, nullptr},     {"PS_Aniso", kPsAniso, nullptr},
};

// A linear search is enough for a table this small, and an override hides the built-in text until
// it is cleared. An unknown name gives null.
const char* textOf(const char* name) {
    for (const ShaderText& t : g_texts)
        if (!strcmp(t.name, name)) return t.override ? t.override : t.text;
    return nullptr;
}

// The last text that failed, for the materials' log lines.
char g_failed[240];

// Assembles a text; the buffer, or null after a log line with the assembler's message.
ID3DXBuffer* assemble(const char* name) {
    // The name has to be one of the table's, since strlen needs a real string here. On success the
    // caller owns the returned buffer and must release it.
    const char* text = textOf(name);
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text, static_cast<UINT>(strlen(text)), 0, nullptr, &code, &errors);
    if (FAILED(hr) || !code) {
        std::string msg = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                               errors->GetBufferSize())
                                 : std::string("no message");
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == '\0')) msg.pop_back();
        // The precision of 180 leaves room for the shader name and the fixed words in g_failed, so
        // the message is cut and not the name. The text is kept because model_SetupMaterial
        // repeats it for materials that have to be drawn plain.
        snprintf(g_failed, sizeof g_failed, "%s does not assemble: %.180s", name, msg.c_str());
        model_Logf("Error: shader %s\n", g_failed);
        if (errors) errors->Release();
        if (code) code->Release();
        return nullptr;
    }
    // The assembler may hand back a message buffer with warnings even when it succeeds, so it is
    // released on this path too.
    if (errors) errors->Release();
    return code;
}

// One 68-byte vertex: position, normal, colour and two texture coordinates (12 + 12 + 4 + 8 + 8 =
// 44 bytes, the same as RVert), then tangent and binormal (24 bytes). Registers 0, 3, 5, 7 and 8
// are the fixed-function numbers, so the declaration also works without a shader program; the
// shader texts read 9 and 10 as the tangent basis.
const DWORD kSegTangentDecl[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),
    D3DVSD_REG(3, D3DVSDT_FLOAT3),
    D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(7, D3DVSDT_FLOAT2),
    D3DVSD_REG(8, D3DVSDT_FLOAT2),
    D3DVSD_REG(9, D3DVSDT_FLOAT3),
    D3DVSD_REG(10, D3DVSDT_FLOAT3),
    D3DVSD_END(),
};

// --- buffer lists ---

std::vector<ModelRecord*> g_lists[6];  // layout + 3 x (pool - 1)
// Set when the buffer tables run out, so the other lists of the same build stop at once instead of
// logging the error again. Emptying the tables clears it.
bool g_tableFull = false;

// Video lists take 0 to 2 and system lists 3 to 5: the skinned layout (2) in system memory gives 2
// + 3 = 5, the entry logged as Sys Skinned.
i32 listIndex(i32 layout, i32 pool) { return layout + 3 * (pool == MODEL_POOL_SYSTEM ? 1 : 0); }

// Tangents count only when the stream covers every vertex at 24 bytes each: 1000 vertices need
// 24000 bytes. The size is tested for a negative value before the cast, which would turn it into a
// huge one, and the product is formed in 64 bits so it cannot overflow.
bool hasTangentStream(const ModelRecord* r) {
    const VStream* v = r->header.vstream;
    return v && v->payload && v->size >= 0 &&
           static_cast<u64>(v->size) >= static_cast<u64>(r->header.vertexCount) * 24u;
}

// Depends on the hardware transform capability as well as on the model, so that word must not
// change between building buffers and making materials: hasTangentLayout asks this same function.
i32 layoutOf(const ModelRecord* r) {
    if (r->vertexKind == 1) return MODEL_LAYOUT_SKINNED;
    return hasTangentStream(r) && model_CapsHardwareTL ? MODEL_LAYOUT_SEGTANGENT : MODEL_LAYOUT_SEGMENTED;
}

const char* kLayoutNames[3] = {"Segmented", "SegTangent", "Skinned"};
// Indexed by layout like the names: the tangent layout's 68 is the 44-byte vertex plus 24 bytes of
// tangent and binormal.
const i32 kStrides[3] = {44, 68, 48};

// Takes records from the list in order and fills one buffer pair per batch. A failure ends this
// list only and leaves the records from that batch onward as they were; earlier batches keep their
// buffers.
void buildList(i32 layout, i32 pool) {
    std::vector<ModelRecord*>& list = g_lists[listIndex(layout, pool)];
    IDirect3DDevice8* dev = device();
    size_t at = 0;
    while (at < list.size()) {
        if (g_tableFull) return;
        // The batch.
        i32 vertices = 0, indices = 0;
        size_t end = at;
        while (end < list.size()) {
            ModelRecord* r = list[end];
            // An oversized model cannot share or fill a buffer. At the head of a batch it is
            // dropped and marked placed so later sorts pass over it; further along it closes the
            // current batch and is met again as the head of the next.
            if (r->header.vertexCount >= MODEL_BATCH_VERTICES) {
                if (end == at) {
                    model_Logf("Error: '%s' has %i vertices, more than a vertex buffer holds: not drawn\n",
                               r->header.name, r->header.vertexCount);
                    r->placed = 1;
                    ++at;
                    ++end;
                    continue;
                }
                break;
            }
            // Keeps the batch total strictly below the limit. If the limit were 65535, 40000
            // vertices followed by 30000 would make two batches.
            if (vertices + r->header.vertexCount >= MODEL_BATCH_VERTICES) break;
            vertices += r->header.vertexCount;
            indices += r->indexTotal;
            ++end;
        }
        // Happens when the rest of the list held nothing but dropped models; there is no batch to
        // create.
        if (end == at) continue;
        model_Logf("Creating VB - %s: %ld models\n", kLayoutNames[layout], static_cast<long>(end - at));
        if (!dev) return;
        // Checked before creating either buffer, because each one must have a table slot: the
        // tables are how model_ReleaseBuffers finds them.
        if (model_Buffers.vertexCount >= MODEL_BUFFER_TABLE || model_Buffers.indexCount >= MODEL_BUFFER_TABLE) {
            model_Log("Error: the model buffer tables are full; the remaining models get no buffers\n");
            g_tableFull = true;
            return;
        }
        const i32 stride = kStrides[layout];
        // Must agree with the software flag model_SetBinding stores for the same pool, since
        // buffers used with software vertex processing need this usage bit.
        const DWORD usage = D3DUSAGE_WRITEONLY | (pool == MODEL_POOL_SYSTEM ? D3DUSAGE_SOFTWAREPROCESSING : 0);
        const D3DPOOL d3dpool = pool == MODEL_POOL_SYSTEM ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT;
        // The tangent layout has no fixed vertex format; 0 creates a buffer whose layout comes
        // from the declaration.
        const DWORD fvf = layout == MODEL_LAYOUT_SEGMENTED ? MODEL_FVF_SEGMENTED
                          : layout == MODEL_LAYOUT_SKINNED ? MODEL_FVF_SKINNED
                                                           : 0;
        IDirect3DVertexBuffer8* vb = nullptr;
        IDirect3DIndexBuffer8* ib = nullptr;
        // At least one element is requested, because Direct3D refuses a buffer of zero bytes.
        const UINT vbytes = static_cast<UINT>(vertices > 0 ? vertices : 1) * stride;
        const UINT ibytes = static_cast<UINT>(indices > 0 ? indices : 1) * 2;
        // A failed batch leaves its models unplaced: the next build or restore tries again.
        if (FAILED(dev->CreateVertexBuffer(vbytes, usage, fvf, d3dpool, &vb)) || !vb) {
            model_Logf("Error: no %s vertex buffer of %u bytes\n", kLayoutNames[layout], vbytes);
            return;
        }
        // Entered in the table before the index buffer is tried, so the vertex buffer is still
        // released with the others if the next step fails.
        model_Buffers.vertex[model_Buffers.vertexCount++] = vb;
        if (FAILED(dev->CreateIndexBuffer(ibytes, usage, D3DFMT_INDEX16, d3dpool, &ib)) || !ib) {
            model_Logf("Error: no index buffer of %u bytes\n", ibytes);
            return;
        }
        model_Buffers.index[model_Buffers.indexCount++] = ib;
        BYTE* vp = nullptr;
        BYTE* ip = nullptr;
        if (FAILED(vb->Lock(0, 0, &vp, 0)) || FAILED(ib->Lock(0, 0, &ip, 0)) || !vp || !ip) {
            if (vp) vb->Unlock();
            model_Log("Error: a model buffer does not lock\n");
            return;
        }
        i32 vpos = 0, ipos = 0;
        for (size_t k = at; k < end; ++k) {
            ModelRecord* r = list[k];
            const i32 n = r->header.vertexCount;
            BYTE* dst = vp + static_cast<size_t>(vpos) * stride;
            if (layout == MODEL_LAYOUT_SEGTANGENT) {
                const u8* src = static_cast<const u8*>(r->header.vertices);
                const u8* tan = r->header.vstream->payload;
                // The file keeps tangents in a separate stream, while the declaration reads
                // everything from stream 0, so each vertex is woven from 44 bytes of one array and
                // 24 of the other.
                for (i32 v = 0; v < n; ++v) {
                    memcpy(dst + v * 68, src + v * 44, 44);
                    memcpy(dst + v * 68 + 44, tan + v * 24, 24);
                }
            } else if (n > 0 && r->header.vertices) {
                memcpy(dst, r->header.vertices, static_cast<size_t>(n) * stride);
            }
            // Indices are copied unchanged and stay relative to their own model; the vpos and ipos
            // stored in the binding are what shift them within the shared buffers.
            const i32 written = model_WriteIndices(r, reinterpret_cast<u16*>(ip) + ipos);
            const u32 format = layout == MODEL_LAYOUT_SEGTANGENT ? model_Shaders.segTangentDecl : fvf;
            model_SetBinding(r, vb, vpos, ib, ipos, stride, format, pool);
            r->placed = 1;
            vpos += n;
            // Moves on by the model's whole index space even when some primitives were skipped,
            // since each keeps its place at indexStart. With indexTotal 300 and 280 written, the
            // next model begins 300 further on.
            ipos += written > r->indexTotal ? written : r->indexTotal;
        }
        ib->Unlock();
        vb->Unlock();
        at = end;
    }
}

void writePrims(const MeshPrim* list, i32 count, u16* dst, i32 total, i32* written) {
    for (i32 k = 0; k < count; ++k) {
        const MeshPrim& p = list[k];
        // A primitive is copied only if its whole range lies in the model's index space, so it
        // cannot run into the next model's indices. Skipped ranges keep whatever the buffer held.
        if (!p.indices || p.indexStart < 0 || p.indexStart + p.indexCount > total) continue;
        memcpy(dst + p.indexStart, p.indices, p.indexCount * sizeof(u16));
        *written += p.indexCount;
    }
}

}  // namespace

// Forgets the buffers without releasing them, so it is for a state in which the tables own none;
// model_ReleaseBuffers is the one that lets go of live buffers.
void model_ResetBufferTables() {
    memset(&model_Buffers, 0, sizeof model_Buffers);
    g_tableFull = false;
}

// A model whose fixed-function and shader paths use different pools goes into two lists and gets
// two copies of its data; with equal paths it is listed once. For example, pathA 1 and pathB 2
// give one system entry and one video entry. Path 0 adds nothing.
void model_SortIntoBufferLists() {
    for (auto& l : g_lists) l.clear();
    for (ModelRecord* r = model_First(); r; r = r->next) {
        if (r->placed) continue;
        const i32 layout = layoutOf(r);
        if (r->pathB) g_lists[listIndex(layout, r->pathB)].push_back(r);
        if (r->pathA != r->pathB && r->pathA) g_lists[listIndex(layout, r->pathA)].push_back(r);
    }
    model_Logf("Model Count - Vid Segmented: %ld\n", static_cast<long>(g_lists[0].size()));
    model_Logf("Model Count - Vid SegTangent: %ld\n", static_cast<long>(g_lists[1].size()));
    model_Logf("Model Count - Vid Skinned:   %ld\n", static_cast<long>(g_lists[2].size()));
    model_Logf("Model Count - Sys Segmented: %ld\n", static_cast<long>(g_lists[3].size()));
    model_Logf("Model Count - Sys SegTangent: %ld\n", static_cast<long>(g_lists[4].size()));
    model_Logf("Model Count - Sys Skinned:   %ld\n\n", static_cast<long>(g_lists[5].size()));
}

void model_BuildSegmentedBuffers(i32, i32 pool) { buildList(MODEL_LAYOUT_SEGMENTED, pool); }
void model_BuildSegTangentBuffers(i32, i32 pool) { buildList(MODEL_LAYOUT_SEGTANGENT, pool); }
void model_BuildSkinnedBuffers(i32, i32 pool) { buildList(MODEL_LAYOUT_SKINNED, pool); }

void model_BuildAllBuffers() {
    model_SortIntoBufferLists();
    for (i32 pool : {MODEL_POOL_VIDEO, MODEL_POOL_SYSTEM}) {
        model_BuildSegmentedBuffers(listIndex(0, pool), pool);
        model_BuildSegTangentBuffers(listIndex(1, pool), pool);
        model_BuildSkinnedBuffers(listIndex(2, pool), pool);
    }
    // The lists hold bare record pointers, so they are emptied before any model can be freed.
    for (auto& l : g_lists) l.clear();
}

// Visits the primitives of every level and places each at its own indexStart, so the order of the
// walk does not matter. The result counts copied indices, not the extent they cover. dst must have
// room for indexTotal entries.
i32 model_WriteIndices(const ModelRecord* model, u16* dst) {
    const ModelHeader& h = model->header;
    const i32 total = model->indexTotal;
    i32 written = 0;
    for (i32 l = 0; l < h.lodCount && l < MODEL_LEVELS; ++l) {
        const RModel* r = h.level[l];
        if (!r) continue;
        // A skinned level draws from its skin block, so its mesh groups and mirrors are not
        // visited.
        if (r->flags & RMODEL_SKINNED) {
            if (r->skin && r->skin->subMeshes && r->skin->subMeshCount > 0) {
                const SubMesh& s = r->skin->subMeshes[0];
                writePrims(s.listA, s.countA, dst, total, &written);
                writePrims(s.listB, s.countB, dst, total, &written);
            }
            continue;
        }
        for (i32 g = 0; g < r->partCount; ++g) {
            const MeshGroup& grp = r->groups[g];
            if (!grp.subMeshes || grp.subMeshCount <= 0) continue;
            writePrims(grp.subMeshes[0].listA, grp.subMeshes[0].countA, dst, total, &written);
            writePrims(grp.subMeshes[0].listB, grp.subMeshes[0].countB, dst, total, &written);
        }
        for (i32 m = 0; m < r->mirrorCount; ++m) {
            const MirrorMesh& mm = r->mirrors[m];
            if (!mm.indices || mm.indexStart < 0 || mm.indexStart + mm.indexCount > total) continue;
            memcpy(dst + mm.indexStart, mm.indices, mm.indexCount * sizeof(u16));
            written += mm.indexCount;
        }
    }
    return written;
}

void model_SetBinding(ModelRecord* model, IDirect3DVertexBuffer8* vb, i32 firstVertex, IDirect3DIndexBuffer8* ib,
                      i32 firstIndex, i32 stride, u32 format, i32 pool) {
    RenderBinding& b = model->binding;
    const RenderBinding::Half h = {vb, ib, firstVertex, firstIndex, stride, pool == MODEL_POOL_SYSTEM ? 1 : 0};
    // Each half is filled only by the pool its path names. With pathA 1 and pathB 2 the record is
    // bound twice, once for each half; with equal paths a single call fills both. The format word
    // is common to the halves, as the layout does not depend on the pool.
    if (model->pathA == pool) b.fixed = h;
    if (model->pathB == pool) b.shader = h;
    b.format = format;
}

// Clears every binding so that no record keeps a pointer to a released buffer. The placed marks
// are left alone, and the sort skips marked records, so they have to be reset before these models
// can be packed again.
void model_ReleaseBuffers() {
    for (i32 i = model_Buffers.vertexCount - 1; i >= 0; --i) {
        if (model_Buffers.vertex[i]) model_Buffers.vertex[i]->Release();
        model_Buffers.vertex[i] = nullptr;
    }
    for (i32 i = model_Buffers.indexCount - 1; i >= 0; --i) {
        if (model_Buffers.index[i]) model_Buffers.index[i]->Release();
        model_Buffers.index[i] = nullptr;
    }
    model_Buffers.vertexCount = model_Buffers.indexCount = 0;
    g_tableFull = false;
    for (ModelRecord* r = model_First(); r; r = r->next) memset(&r->binding, 0, sizeof r->binding);
}

// --- vertex shaders ---

void model_CreateVertexShaders() {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    // Without hardware vertex shaders the programs run in software. On a mixed-mode device the
    // render state has to match the usage flag at the moment of creation, hence the switch before
    // each group and the return to 0 at the end.
    const bool software = !model_CapsHardwareTL || !model_CapsVertexShaders;
    dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, software ? 1 : 0);
    const DWORD usage = software ? D3DUSAGE_SOFTWAREPROCESSING : 0;
    static const char* const names[7] = {"VS_BumpSpecular", "VS_Bump", "VS_BumpLayer", "VS_Plain",
                                         "VS_Gradient",     "VS_Reflect", "VS_Aniso"};
    DWORD* handles[7] = {&model_Shaders.bumpSpecular, &model_Shaders.bump,    &model_Shaders.bumpLayer,
                         &model_Shaders.plain,        &model_Shaders.gradient, &model_Shaders.reflect,
                         &model_Shaders.aniso};
    ID3DXBuffer* code[7] = {};
    g_failed[0] = 0;
    bool ok = true;
    // Stops at the first text that fails, and then none of the seven handles is assigned: the set
    // is assembled as a whole or not at all. g_failed keeps the reason.
    for (i32 i = 0; i < 7 && ok; ++i) ok = (code[i] = assemble(names[i])) != nullptr;
    if (ok) {
        for (i32 i = 0; i < 7; ++i) {
            DWORD h = 0;
            if (FAILED(dev->CreateVertexShader(kSegTangentDecl, static_cast<const DWORD*>(code[i]->GetBufferPointer()),
                                               &h, usage)))
                model_Logf("Error: shader %s is not created\n", names[i]);
            *handles[i] = h;
        }
    }
    // The declaration is made with no program, so it feeds the fixed-function pipeline and needs
    // hardware transform only, not vertex shader support. It is created even when the texts failed
    // to assemble, because tangent-layout buffers still use it as their format.
    const bool declSoftware = !model_CapsHardwareTL;
    dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, declSoftware ? 1 : 0);
    DWORD decl = 0;
    dev->CreateVertexShader(kSegTangentDecl, nullptr, &decl, declSoftware ? D3DUSAGE_SOFTWAREPROCESSING : 0);
    model_Shaders.segTangentDecl = decl;
    dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, 0);
    for (ID3DXBuffer* b : code)
        if (b) b->Release();
}

// Handles are zeroed even without a device, so vertexShadersMade reports false and nothing uses a
// stale handle afterwards.
void model_DeleteVertexShaders() {
    IDirect3DDevice8* dev = device();
    DWORD* all[8] = {&model_Shaders.bumpSpecular, &model_Shaders.bump,     &model_Shaders.bumpLayer,
                     &model_Shaders.plain,        &model_Shaders.gradient, &model_Shaders.reflect,
                     &model_Shaders.aniso,        &model_Shaders.segTangentDecl};
    for (DWORD* h : all) {
        if (*h && dev) dev->DeleteVertexShader(*h);
        *h = 0;
    }
}

const char* model_ShaderText(const char* name) { return textOf(name); }

// A null name clears every override, and a null text restores the built-in one for that name.
// Shaders already created are not affected; the change shows the next time the text is assembled.
void model_OverrideShaderText(const char* name, const char* text) {
    for (ShaderText& t : g_texts)
        if (!name || !strcmp(t.name, name)) t.override = name ? text : nullptr;
}

// --- materials ---

namespace {

// Ties each pixel shader to the model it was made for, so model_ReleaseMaterials can delete
// exactly that model's handles.
struct PixelShaderOf {
    const ModelRecord* model;
    DWORD handle;
};
std::vector<PixelShaderOf> g_pixelShaders;

// Every call assembles and creates a new shader, even for a text used before, so ten bump
// materials own ten handles. A failure gives 0 and records nothing.
DWORD makePixelShader(const ModelRecord* model, const char* name) {
    IDirect3DDevice8* dev = device();
    if (!dev) return 0;
    ID3DXBuffer* code = assemble(name);
    if (!code) return 0;
    DWORD h = 0;
    if (FAILED(dev->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &h))) h = 0;
    code->Release();
    if (h) g_pixelShaders.push_back({model, h});
    return h;
}

// The default blend, one and zero with blending off, replaces the target; callers that draw over
// an earlier pass give their own factors.
GStageProgram emptyProgram(u32 src = D3DBLEND_ONE, u32 dest = D3DBLEND_ZERO, u32 on = 0) {
    GStageProgram p;
    memset(&p, 0, sizeof p);
    p.words[GSP_SRCBLEND] = src;
    p.words[GSP_DESTBLEND] = dest;
    p.words[GSP_BLEND] = on;
    return p;
}

// Bump lighting without a pixel shader. Stage 0 dots the normal map with the light vector packed
// in the diffuse colour, and stage 1 adds the hemisphere light from the specular colour. The
// second texture contributes only its alpha here; its colour comes in the following pass.
GStageProgram bumpProgram() {
    GStageProgram p = emptyProgram();
    p.words[GSP_COUNT] = 2;
    p.stage(0, GSS_COLOROP) = D3DTOP_DOTPRODUCT3;
    p.stage(0, GSS_COLORARG1) = D3DTA_TEXTURE;
    p.stage(0, GSS_COLORARG2) = D3DTA_DIFFUSE;
    p.stage(0, GSS_ALPHAOP) = D3DTOP_DOTPRODUCT3;
    p.stage(0, GSS_ALPHAARG1) = D3DTA_TEXTURE;
    p.stage(0, GSS_ALPHAARG2) = D3DTA_DIFFUSE;
    p.stage(1, GSS_COLOROP) = D3DTOP_ADD;
    p.stage(1, GSS_COLORARG1) = D3DTA_SPECULAR;
    p.stage(1, GSS_COLORARG2) = D3DTA_CURRENT;
    p.stage(1, GSS_ALPHAOP) = D3DTOP_MODULATE;
    p.stage(1, GSS_ALPHAARG1) = D3DTA_TEXTURE;
    p.stage(1, GSS_ALPHAARG2) = D3DTA_DIFFUSE;
    return p;
}

bool hasTangentLayout(const ModelRecord* r) { return layoutOf(r) == MODEL_LAYOUT_SEGTANGENT; }

// Two handles stand for the set, because the texts are assembled together or not at all.
bool vertexShadersMade() { return model_Shaders.bumpSpecular && model_Shaders.plain; }

}  // namespace

// Builds the material word from the stage, blend and flag fields. For stage0 2, stage1 0 and blend
// 3 the parts are 0x600, 0x20 and 0xB, giving 0x62B before the named bits; that blend also turns
// depth writing off and gets no fog.
u32 model_MaterialFlags(const ModelRecord* model, const ModelMaterial* m) {
    u32 w = 0;
    if (m->stage0 == 1) w |= 0x200;
    else if (m->stage0 == 2) w |= 0x600;
    if (m->stage1 == 0 || m->stage1 == 1) w |= 0x20;
    else if (m->stage1 == 2) w |= 0x50;
    switch (m->blend) {
        case 2: w |= 0x1; break;
        case 3: w |= 0xB; break;
        case 4: w |= 0x2; break;
        case 5: w |= 0x8; break;
        default: break;
    }
    if (m->blend > 1) w |= GMAT_NO_DEPTH_WRITE;
    if (m->blend <= 2) w |= GMAT_FOG;
    if (m->flags & (MAT_ALPHA_TEST_GT | MAT_ALPHA_TEST_LE)) w |= GMAT_ALPHA_TEST;
    if (m->flags & MAT_CLAMP0) w |= GMAT_CLAMP0;
    // The clamp of the second layer is stored in the following record, which may be read only when
    // layer is set.
    if (m->layer && (m[1].flags & MAT_CLAMP0)) w |= GMAT_CLAMP1;
    if (m->flags & MAT_NO_CULL) w |= GMAT_NO_CULL;
    // The clear mask is applied before the or mask, so a bit named in both ends up set.
    return (w & model->andMask) | model->orMask;
}

// Gives a missing texture a visible pattern of 4 x 4 texel squares: texel (4, 0) is light, (4, 4)
// dark again. Sizes outside 1 to 4096 give null. The name carries variant and size, such as
// S0W64H32, so different boards do not share one.
GTexture* model_MakeCheckerTexture(i32 width, i32 height, i32 variant) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || !Ghw.CreateTextureFromPixels) return nullptr;
    std::vector<u32> px(static_cast<size_t>(width) * height);
    for (i32 y = 0; y < height; ++y)
        for (i32 x = 0; x < width; ++x)
            px[static_cast<size_t>(y) * width + x] = ((x >> 2) & 1) != ((y >> 2) & 1) ? 0xFF505050u : 0xFF303030u;
    char name[48];
    snprintf(name, sizeof name, "S%ldW%ldH%ld", static_cast<long>(variant), static_cast<long>(width),
             static_cast<long>(height));
    return Ghw.CreateTextureFromPixels(name, px.data(), static_cast<u32>(width), static_cast<u32>(height), 0, 0);
}

// Fills one slot of the reference and returns early if it is already filled, so materials sharing
// a reference load it once. A normal map request counts only for variant 0 and touches only
// normalMap.
void model_LoadTextureRef(TextureRef* t, i32 variant, i32 normalMap) {
    if (!t) return;
    const DWORD start = timeGetTime();
    u32 flags = model_TextureLoadFlags();
    // A reference without a first name is treated as standing alone under its second; this test
    // comes first and therefore overrides the folder flag.
    const bool alone = (t->flags & M3DI_TEX_SECOND_ALONE) || !t->name[0];
    const bool folder = !alone && (t->flags & M3DI_TEX_IN_FOLDER);
    if (alone) flags |= 0x200000;
    else if (folder) flags |= 0x100000;
    // Limits the stored size, which the checkerboard uses if loading fails; a 512 x 128 reference
    // becomes 256 x 128.
    if (model_TextureSizeCapped()) {
        if (t->width > 256) t->width = 256;
        if (t->height > 256) t->height = 256;
    }
    if (normalMap && variant == 0) {
        if (!t->normalMap) t->normalMap = tex_LoadBumpAlpha(t->name, t->name2, 0, flags, 0.015625f);
        return;
    }
    const i32 v = variant ? 1 : 0;
    if (t->texture[v]) return;
    char text[48];
    if (alone) {
        t->texture[v] = tex_LoadCached(t->name2, v, flags);
        snprintf(text, sizeof text, "'%s'", t->name2);
    } else if (folder) {
        t->texture[v] = tex_LoadWithAlphaImage(t->name, t->name2, v, flags);
        snprintf(text, sizeof text, "'%s' + '%s'", t->name, t->name2);
    } else {
        t->texture[v] = tex_LoadCached(t->name, v, flags);
        snprintf(text, sizeof text, "'%s'", t->name);
    }
    if (!t->texture[v]) {
        model_Logf("Error: Could not load texture %s   (%ld)\n", text, static_cast<long>(timeGetTime() - start));
        t->texture[v] = model_MakeCheckerTexture(t->width, t->height, v);
    }
}

// Lowers the material to what the card and the model's data allow, loads its textures, then builds
// its passes. The lowered kind and MAT_SHADER bit are written back, so drawing sees them and a
// later call starts from them. The old material pointers are overwritten without release, so
// model_ReleaseMaterials must come before a second call.
void model_SetupMaterial(ModelRecord* model, ModelMaterial* m) {
    // The kind the card can draw.
    i32 kind = m->shaderKind;
    bool bump = (m->flags & MAT_SHADER) != 0;
    if (!model_CapsHardwareTL) {
        bump = false;
        kind = 0;
    } else if (model_CapsPixelShaders) {
        // With pixel shaders, kind 1 is drawn as kind 2. Without them, kind 5 becomes a plain
        // material with an extra pass, and every other non-zero kind becomes 1, the fixed-function
        // bump. Kinds 2 to 6 below are therefore reached only with pixel shaders.
        if (kind == 1) kind = 2;
    } else {
        if (kind == 5) {
            kind = 0;
            m->envColour = 0xFFC0C0C0u;
            m->pass = m->extra = 1;
            bump = false;
        } else if (kind) {
            kind = 1;
        }
    }
    // Shader passes read tangents, which only the tangent layout has, through the model
    // vertex shaders.
    if ((kind || bump) && (!hasTangentLayout(model) || !vertexShadersMade())) {
        model_Logf("'%s': shader material drawn plain (%s%s%s)\n", model->header.name,
                   !hasTangentLayout(model) ? "no tangents" : "no vertex shaders",
                   hasTangentLayout(model) && g_failed[0] ? ": " : "", hasTangentLayout(model) ? g_failed : "");
        kind = 0;
        bump = false;
    }
    m->shaderKind = static_cast<u8>(kind);
    if (!bump) m->flags &= ~MAT_SHADER;
    m->second = m->pass0 = m->pass1 = nullptr;
    m->shader0 = m->shader1 = 0;
    m->passByte0 = m->passByte1 = 0;
    const u32 word = model_MaterialFlags(model, m);

    TextureRef* tex = nullptr;
    TextureRef* layerTex = nullptr;
    ModelMaterial* layerMat = m->layer ? m + 1 : nullptr;
    // Only a stage value of 2 loads textures. Otherwise the texture pointers stay null, and the
    // material takes the plain route at the end even if it has a shader kind.
    if (m->stage0 == 2 || m->stage1 == 2) {
        tex = m->texture;
        if (layerMat) layerTex = layerMat->texture;
        model_LoadTextureRef(tex, 0, 0);
        if (bump) model_LoadTextureRef(tex, 0, 1);
        if (layerTex) model_LoadTextureRef(layerTex, 1, 0);
    }
    GTexture* base = tex ? tex->texture[0] : nullptr;
    GTexture* normal = tex ? tex->normalMap : nullptr;
    GTexture* layer = layerTex ? layerTex->texture[1] : nullptr;
    const u32 layerWord = layerMat ? model_MaterialFlags(model, layerMat) : 0;
    auto plain = [&](u32 w) {
        return layerMat ? Ghw.CreateMaterial2(base, layer, w, layerWord) : Ghw.CreateMaterial(base, w);
    };
    if (tex && (kind || bump)) {
        if (IDirect3DDevice8* dev = device()) dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
        // Clears the low three bits and sets the fourth, the same low bits as blend 5 gives: 0x62B
        // becomes 0x628. The colour pass can then be laid over the lighting of the first pass.
        const u32 blend8 = (word & ~7u) | 8;
        if ((kind == 0 && bump) || kind == 1) {
            GStageProgram p = bumpProgram();
            m->pass0 = Ghw_CreateMaterialStages2(normal, layer ? layer : base, &p, word & 0x420000);
            m->shader0 = model_Shaders.bumpSpecular;
            m->pass1 = plain(blend8);
            m->second = plain(blend8);
            m->shader1 = model_Shaders.plain;
        } else if (kind == 2 || kind == 4) {
            GStageProgram p = emptyProgram();
            // With a second layer the program needs three textures, so the vertex and pixel
            // shaders are exchanged together: VS_BumpLayer supplies the extra coordinate that
            // PS_BumpLayer samples with.
            if (layer) {
                m->pass0 = Ghw_CreateMaterialStages4PS(normal, base, layer, nullptr, &p,
                                                       makePixelShader(model, "PS_BumpLayer"), word & 0x420000);
                m->shader0 = model_Shaders.bumpLayer;
            } else {
                m->pass0 = Ghw_CreateMaterialStages2PS(normal, base, &p, makePixelShader(model, "PS_Bump"),
                                                       word & 0x420000);
                m->shader0 = model_Shaders.bump;
            }
            if (kind == 4) {
                // Source and target are both taken at full weight, so the dimmed reflection is
                // added to the bump pass. The word's low bits are changed to 2 to match: 0x62B
                // becomes 0x622.
                GStageProgram q = emptyProgram(D3DBLEND_ONE, D3DBLEND_ONE, 1);
                m->pass1 = Ghw_CreateMaterialStages4PS(normal, nullptr, nullptr, nullptr, &q,
                                                       makePixelShader(model, "PS_ReflectDim"), (word & ~0xDu) | 2);
                m->shader1 = model_Shaders.reflect;
                m->passByte1 = 3;
            }
        } else if (kind == 3) {
            GTexture* gradient = tex_LoadCached("IllumMap_GrayGradient.tga", 2, 1);
            GStageProgram p = emptyProgram();
            // The texture order is fixed by the pixel shader: stage 0 the normal map, stage 2 the
            // gradient, stage 3 the surface. Stage 1 only takes part in the coordinate calculation
            // and has no texture. A second layer takes the place of the base texture.
            m->pass0 = Ghw_CreateMaterialStages4PS(normal, nullptr, gradient, layer ? layer : base, &p,
                                                   makePixelShader(model, "PS_Gradient"), 0);
            m->shader0 = model_Shaders.gradient;
        } else if (kind == 5) {
            GStageProgram p = emptyProgram();
            m->pass0 = Ghw_CreateMaterialStages4PS(normal, nullptr, nullptr, nullptr, &p,
                                                   makePixelShader(model, "PS_Reflect"), word);
            m->shader0 = model_Shaders.reflect;
            // Multiplies the target by the source: 0.8 already drawn and an alpha of 0.5 leave
            // 0.4. It must follow the reflection pass, which it masks.
            GStageProgram q = emptyProgram(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 1);
            m->pass1 = Ghw_CreateMaterialStages4PS(normal, nullptr, nullptr, nullptr, &q,
                                                   makePixelShader(model, "PS_AlphaOnly"), word);
            m->shader1 = model_Shaders.reflect;
            m->passByte0 = 3;
            m->passByte1 = 0;
        } else if (kind == 6) {
            GTexture* aniso = tex_LoadCached("IllumMap_Aniso.tga", 2, 1);
            GStageProgram p = emptyProgram();
            m->pass0 = Ghw_CreateMaterialStages2PS(aniso, nullptr, &p, makePixelShader(model, "PS_Aniso"), 0);
            m->shader0 = model_Shaders.aniso;
        }
        return;
    }
    m->pass0 = plain(word);
    if (m->pass) m->passByte1 = m->pass;
    // A plain material also gets a second version with the low bits of blend 5, otherwise keeping
    // the word: 0x620 becomes 0x628.
    m->second = plain((word & ~7u) | 8);
}

void model_CreateMaterials(ModelRecord* model) {
    if (!model || !Ghw.CreateMaterial) return;
    ModelHeader& h = model->header;
    for (i32 l = 0; l < h.lodCount && l < MODEL_LEVELS; ++l) {
        RModel* r = h.level[l];
        if (!r) continue;
        for (i32 i = 0; i < r->materialCount; ++i) {
            ModelMaterial* m = &r->materials[i];
            model_SetupMaterial(model, m);
            // Tested after the set-up, which can turn pass and extra on when it lowers kind 5. The
            // texture belongs to the shared reference, so the first material that needs it makes
            // it for the others.
            if (m->pass && m->extra && m->texture && !m->texture->extra)
                m->texture->extra = tex_LoadAlphaAsColour(m->texture->name, m->texture->name2, 0, 0);
            // The following record was already used as this one's second layer, so it gets no
            // material of its own.
            if (m->layer && i + 1 < r->materialCount) ++i;
        }
        for (i32 i = 0; i < r->projectorCount; ++i) {
            ProjectorRecord& p = r->projectors[i];
            if (!p.material || !p.material->texture) continue;
            // The second name is preferred for a projector, with the first used only when the
            // second is empty. Both projector materials share this one texture.
            p.texture = tex_LoadCached(p.material->texture->name2[0] ? p.material->texture->name2
                                                                    : p.material->texture->name,
                                       0, 0x40001);
            p.material0 = Ghw.CreateMaterial(p.texture, 0x406);
            p.material1 = Ghw.CreateMaterial(p.texture, 0x632);
        }
    }
}

void model_ReleaseMaterials(ModelRecord* model) {
    if (!model) return;
    ModelHeader& h = model->header;
    // Takes the pointer by reference and nulls it, so null entries and repeated releases do
    // nothing.
    auto release = [](GMaterial*& g) {
        if (g && Ghw.ReleaseMaterial) Ghw.ReleaseMaterial(g);
        g = nullptr;
    };
    for (i32 l = 0; l < h.lodCount && l < MODEL_LEVELS; ++l) {
        RModel* r = h.level[l];
        if (!r) continue;
        for (i32 i = 0; i < r->projectorCount; ++i) {
            ProjectorRecord& p = r->projectors[i];
            release(p.material0);
            release(p.material1);
            if (p.texture && Ghw.ReleaseTexture) Ghw.ReleaseTexture(p.texture);
            p.texture = nullptr;
        }
        for (i32 i = 0; i < r->materialCount; ++i) {
            ModelMaterial& m = r->materials[i];
            release(m.pass0);
            release(m.pass1);
            release(m.second);
            // Other materials may share the reference; the null left behind makes them skip it, so
            // the extra texture is released once. The ordinary textures and the normal map stay in
            // the reference, where the next set-up finds them.
            if (m.pass && m.extra && m.texture && m.texture->extra) {
                if (Ghw.ReleaseTexture) Ghw.ReleaseTexture(m.texture->extra);
                m.texture->extra = nullptr;
            }
        }
    }
    // Pixel shaders go last, after the materials created with them.
    IDirect3DDevice8* dev = device();
    for (size_t i = 0; i < g_pixelShaders.size();) {
        if (g_pixelShaders[i].model == model) {
            if (dev) dev->DeletePixelShader(g_pixelShaders[i].handle);
            // The next entry moves into this position, so the index advances only when nothing was
            // removed.
            g_pixelShaders.erase(g_pixelShaders.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}
