// The 3DI reader on outside bytes, through the file layer: each input is a model file
// read by model_Read. A model the reader takes must hold only references inside its own
// blocks, must write back (m3di_WriteModel) to an image the reader takes again and that
// writes back the same, and every block the load took must come back when it is freed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"
#include "render/m3di_write.h"
#include "render/model.h"

// The start-up sizes the arenas once and moves the process into a scratch folder, so every run can
// use bare file names. A run notes the arena's block count, saves the input as in.3DI and loads
// it. A record that loads goes through checkModel, is written to memory, and is read from there
// into a second record whose own write-back must match. Both records are destroyed before the
// count is taken again, so that comparison covers refused inputs too.
const char fuzz_TargetName[] = "fuzz_model";

namespace {

std::string g_dir;

// True when one whole element of size bytes at p lies in an array of count elements; a null on
// either side fails. With base at 100, count 3 and size 8, the highest p that passes is 116, since
// 116 + 8 = 124. For a run of elements the callers pass its last one.
bool inArray(const void* p, const void* base, i64 count, size_t size) {
    return p && base && p >= base && static_cast<const u8*>(p) + size <= static_cast<const u8*>(base) + count * size;
}

// Indices count from base, so bounding base + highest and then each index by highest bounds them
// all: base 10 with highest 5 needs at least 16 vertices. The sum is made in 64 bits because two
// large i32 values could overflow. An empty range passes whatever its base.
void checkRange(i32 base, i32 highest, const u16* idx, u32 count, i32 vertices) {
    if (!count) return;
    fuzz_Check(base >= 0 && highest >= 0 && static_cast<i64>(base) + highest < vertices, "a range past the vertices");
    for (u32 i = 0; i < count; ++i) fuzz_Check(idx[i] <= highest, "an index past its range");
}

void checkModel(const ModelRecord& rec) {
    const ModelHeader& h = rec.header;
    fuzz_Check(h.lodCount >= 0 && h.lodCount <= MODEL_LEVELS, "a level count past four");
    const CModel& c = *h.cmodel;
    for (i32 i = 0; i < c.partCount; ++i) {
        const CModelPart& p = c.parts[i];
        fuzz_Check(p.node >= 0 && p.node < 50, "a part's node past the node arrays");
        // The count is tested first because an empty part has no last element: the pointer would
        // step to one before its start.
        if (p.vertexCount) fuzz_Check(inArray(p.vertices + p.vertexCount - 1, c.vertices, c.vertexCount, sizeof *p.vertices), "a part's vertices outside the array");
        if (p.triCount) fuzz_Check(inArray(p.tris + p.triCount - 1, c.tris, c.triCount, sizeof *p.tris), "a part's triangles outside the array");
        if (p.volumeCount) fuzz_Check(inArray(p.volumes + p.volumeCount - 1, c.volumes, c.volumeCount, sizeof *p.volumes), "a part's hulls outside the array");
        // Vertex and normal numbers are relative to the part, so they are held to the part's own
        // counts and not to the model's.
        for (i32 t = 0; t < p.triCount; ++t) {
            for (i16 v : p.tris[t].v) fuzz_Check(v >= 0 && v < p.vertexCount, "a triangle's vertex outside its part");
            fuzz_Check(p.tris[t].normal >= 0 && p.tris[t].normal < p.normalCount, "a triangle's normal outside its part");
        }
    }
    // Goes through the model's hull list and not through the parts, so a hull that no part claims
    // is checked as well.
    for (i32 i = 0; i < c.volumeCount; ++i)
        if (c.volumes[i].planeCount)
            fuzz_Check(inArray(c.volumes[i].planes + c.volumes[i].planeCount - 1, c.planes, c.planeCount, sizeof(CModelPlane)),
                       "a hull's planes outside the array");
    for (i32 l = 0; l < h.lodCount; ++l) {
        const RModel& r = *h.level[l];
        fuzz_Check(r.partCount >= 0 && r.partCount <= 50, "more groups than node matrices");
        // Walks both lists of a submesh as one: with countA 2, k = 1 is listA[1] and k = 3 is
        // listB[1]. Groups and the skin share it.
        auto prims = [&](const SubMesh& s) {
            for (i32 k = 0; k < s.countA + s.countB; ++k) {
                const MeshPrim& p = k < s.countA ? s.listA[k] : s.listB[k - s.countA];
                fuzz_Check(inArray(p.material, r.materials, r.materialCount, sizeof(ModelMaterial)), "a primitive's material outside its level");
                // Vertices are counted in the header for all levels, while materials belong to the
                // level being walked.
                checkRange(p.baseVertex, p.highest, p.indices, p.indexCount, h.vertexCount);
                if (r.flags & RMODEL_SKINNED)
                    for (i32 m : p.matrix) fuzz_Check(m >= 0 && m < 50, "a blend matrix past the node arrays");
            }
        };
        for (i32 g = 0; g < r.partCount; ++g)
            for (i32 s = 0; s < r.groups[g].subMeshCount; ++s) prims(r.groups[g].subMeshes[s]);
        if (r.skin)
            for (i32 s = 0; s < r.skin->subMeshCount; ++s) prims(r.skin->subMeshes[s]);
        for (i32 m = 0; m < r.mirrorCount; ++m) {
            fuzz_Check(inArray(r.mirrors[m].material, r.materials, r.materialCount, sizeof(ModelMaterial)), "a mirror's material outside its level");
            checkRange(r.mirrors[m].baseVertex, r.mirrors[m].highest, r.mirrors[m].indices, r.mirrors[m].indexCount, h.vertexCount);
        }
        for (i32 i = 0; i < r.materialCount; ++i) {
            // A layered material uses the entry after it, so the last one cannot be layered: with
            // 4 materials, index 3 fails.
            if (r.materials[i].layer) fuzz_Check(i + 1 < r.materialCount, "a second layer past the materials");
            if (r.materials[i].texture)
                fuzz_Check(inArray(r.materials[i].texture, rec.textures, rec.textureCount, sizeof(TextureRef)), "a texture outside the records");
        }
        if (r.nodeAnims)
            for (i32 g = 0; g < r.partCount; ++g)
                fuzz_Check(r.nodeAnims[g].parent < r.partCount && r.nodeAnims[g].source < r.partCount, "a node's parent or source past the groups");
    }
    // The block needs 24 bytes for each vertex, so 100 vertices need 2400; a larger block passes.
    if (h.vstream) fuzz_Check(h.vstream->size >= h.vertexCount * 24, "a tangent block short of the vertices");
    for (i32 i = 0; i < h.pointCount; ++i) fuzz_Check(memchr(h.points[i].name, 0, sizeof h.points[i].name), "a point name runs past its field");
}

// The first call has no buffer and only gives the size, the second fills a string of that size.
// Comparing two such strings compares every byte, zeros included.
std::string writeBack(const ModelRecord& rec) {
    std::string out(m3di_WriteModel(&rec, nullptr, 0), '\0');
    m3di_WriteModel(&rec, reinterpret_cast<u8*>(out.data()), static_cast<u32>(out.size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x8000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    // mkdtemp writes the final name into its argument, so both templates are writable arrays.
    char shm[] = "/dev/shm/fuzz_model.XXXXXX", tmp[] = "/tmp/fuzz_model.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    // Copied because dir points into a local array that is gone when the exit handler runs.
    g_dir = dir;
    fuzz_Check(chdir(dir) == 0, "cannot enter the scratch folder");
    atexit([] {
        unlink((g_dir + "/in.3DI").c_str());
        unlink((g_dir + "/3di_log.txt").c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats);
    FILE* f = fopen("in.3DI", "wb");
    fuzz_Check(f != nullptr, "cannot write the input");
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    unlink("3di_log.txt");
    ModelRecord rec;
    model_Construct(&rec, "in.3DI");
    // The write-back is compared with the first image and not with the input, so an input need not
    // be laid out as the writer would do it.
    if (model_Read(&rec, "in.3DI") == 0) {
        checkModel(rec);
        const std::string image = writeBack(rec);
        ModelRecord again;
        model_Construct(&again, "again.3DI");
        fuzz_Check(model_ReadImage(&again, image.data(), static_cast<u32>(image.size()), "again.3DI") == 0,
                   "a model written back is not read again");
        fuzz_Check(writeBack(again) == image, "a model written back twice differs");
        model_Destroy(&again);
    }
    // Also runs after a refused read, to release what the load had taken by then.
    model_Destroy(&rec);
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block of the load was not given back");
    return 0;
}
