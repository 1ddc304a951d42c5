// Reading a 30000-vertex model against a plain read of the same file, and a texture key
// looked up among 1000 loaded textures against a hash map of the same keys; each pair
// in one run, with the ratio reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "ghw/ghw.h"
#include "ghw/gtexture.h"
#include "render/m3di_write.h"
#include "render/model.h"
#include "render/tex.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 173;  // vertices a row of the grid
// 173 full rows take 29929 vertices. The last 71 belong to an incomplete row, which no triangle
// uses, but they are still written and read.
constexpr int kVertices = 30000;

// Works inside a scratch folder. The destructor leaves that folder before removing it, and frees
// textures and models before the memory system shuts down.
struct Fixture {
    fs::path dir, was;
    std::string file;
    u32 size = 0;
    std::vector<std::string> keys;

    Fixture() {
        mem_SetArenaSizes(0x8000000, 0x200000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        dir = fs::temp_directory_path() / ("gunship-bench-model-" + std::to_string(getpid()));
        fs::create_directories(dir);
        was = fs::current_path();
        fs::current_path(dir);
        // Writes to a relative name, so it has to come after the change of directory.
        writeModel();
        // Fills the function table that the texture loop below calls through.
        Ghw_FillInterface(&Ghw);
        for (int i = 0; i < 1000; ++i) {
            char name[32];
            snprintf(name, sizeof name, "tex%04d.tga", i);
            const u32 px[4] = {0xFF000000u | static_cast<u32>(i), 0, 0, 0};
            // Textures are registered with ":1" on the end, while keys holds the bare names, the
            // form given to tex_LoadCached. Both halves of the lookup benchmark depend on that
            // difference.
            std::string key = std::string(name) + ":1";
            Ghw.CreateTextureFromPixels(key.c_str(), px, 2, 2, 0, 0);
            keys.push_back(name);
        }
    }
    ~Fixture() {
        GTexture_DestroyAll();
        model_FreeAll();
        fs::current_path(was);
        std::error_code ec;
        fs::remove_all(dir, ec);
        mem_Shutdown();
    }

    // A grid of kVertices vertices in primitives of at most 21000 triangles each.
    void writeModel() {
        std::vector<RVert> verts(kVertices);
        for (int i = 0; i < kVertices; ++i) {
            RVert& v = verts[i];
            v.pos[0] = static_cast<f32>(i % kSide);
            v.pos[2] = static_cast<f32>(i / kSide);
            // Heights repeat over 13 steps from 0 to 1.2, so the grid isn't flat.
            v.pos[1] = static_cast<f32>((i * 7) % 13) * 0.1f;
            v.normal[1] = 1.0f;
            v.diffuse = 0xFFFFFFFF;
            v.uv0[0] = v.pos[0] / kSide;
            v.uv0[1] = v.pos[2] / kSide;
        }
        std::vector<std::vector<u16>> lists;
        std::vector<MeshPrim> prims;
        // Rows of quads, one fewer than the 173 full rows of vertices. They are cut into
        // primitives of 60, 60 and 52 rows.
        const int rows = kVertices / kSide - 1;
        for (int row0 = 0; row0 < rows;) {
            // Rows of quads whose vertices stay within one primitive's 16-bit range.
            int n = std::min(rows - row0, 60);
            std::vector<u16> idx;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c + 1 < kSide; ++c) {
                    // The corners of one quad: a and b on the upper row, d and e below them,
                    // counted from the primitive's own first vertex.
                    const u16 a = static_cast<u16>(r * kSide + c), b = static_cast<u16>(a + 1),
                              d = static_cast<u16>(a + kSide), e = static_cast<u16>(d + 1);
                    // Two triangles that share the edge from b to d and are wound the same way.
                    for (u16 x : {a, d, b, b, d, e}) idx.push_back(x);
                }
            MeshPrim p{};
            // Primitives overlap by one row of vertices: the first uses rows 0 to 60 and the
            // second starts at row 60, vertex 10380, so the surface has no gap.
            p.baseVertex = row0 * kSide;
            // The highest index used, relative to the base: 61 * 173 - 1 = 10552 for a piece of 60
            // rows.
            p.highest = (n + 1) * kSide - 1;
            lists.push_back(idx);
            prims.push_back(p);
            row0 += n;
        }
        ModelMaterial mat{};
        mat.stage0 = 1;
        // The records hold plain pointers to the locals of this function, so all of these must
        // stay alive until m3di_WriteModel has run.
        for (size_t i = 0; i < prims.size(); ++i) {
            prims[i].material = &mat;
            prims[i].indices = lists[i].data();
            // This 16-bit count is what limits the rows: 60 * 172 * 6 = 61920 fits, but 64 rows
            // would give 66048 and wrap.
            prims[i].indexCount = static_cast<u16>(lists[i].size());
        }
        SubMesh sub{};
        sub.listA = prims.data();
        sub.countA = static_cast<i32>(prims.size());
        MeshGroup group{};
        group.subMeshes = &sub;
        group.subMeshCount = 1;
        RModel level{};
        level.partCount = 1;
        level.groups = &group;
        level.materialCount = 1;
        level.materials = &mat;
        CModel c{};
        ModelRecord rec{};
        ModelHeader& h = rec.header;
        h.meshType = M3DI_MESH_PLAIN;
        h.version = M3DI_VERSION;
        h.revision = M3DI_REVISION;
        h.lodCount = 1;
        h.cmodel = &c;
        h.vertexCount = kVertices;
        h.vertices = verts.data();
        h.level[0] = &level;
        // The first call, without a buffer, returns the size needed; the second fills a buffer of
        // that size.
        std::vector<u8> image(m3di_WriteModel(&rec, nullptr, 0));
        m3di_WriteModel(&rec, image.data(), static_cast<u32>(image.size()));
        file = "grid.3DI";
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // it is read.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        size = static_cast<u32>(image.size());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Times a whole cycle in seconds, from constructing the record to destroying it, so releasing the
// model counts too.
double loadOnce(Fixture& f) {
    auto t0 = std::chrono::steady_clock::now();
    ModelRecord rec;
    model_Construct(&rec, "grid.3DI");
    if (model_Read(&rec, f.file.c_str()) != 0) fprintf(stderr, "the grid does not load\n");
    benchmark::DoNotOptimize(rec.header.vertices);
    model_Destroy(&rec);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The caller brings a buffer of the file's size, so no allocation falls within the measured time.
double readOnce(Fixture& f, std::vector<u8>& buf) {
    auto t0 = std::chrono::steady_clock::now();
    i32 n = file_RawLoaderEx(f.file.c_str(), buf.data(), static_cast<u32>(buf.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ModelReadVsPlainRead(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<u8> buf(f.size);
    double load = 0, read = 0;
    for (auto _ : state) {
        // The two reads take turns, so changes in the machine's load fall on both sums and disturb
        // the ratio less.
        load += loadOnce(f);
        read += readOnce(f, buf);
    }
    state.counters["model_ms"] = load * 1000 / static_cast<double>(state.iterations());
    state.counters["read_ms"] = read * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = read > 0 ? load / read : 0;
    state.counters["vertices"] = kVertices;
}
BENCHMARK(BM_ModelReadVsPlainRead)->Unit(benchmark::kMillisecond);

void BM_TextureKeyVsHashMap(benchmark::State& state) {
    Fixture& f = fixture();
    std::unordered_map<std::string, GTexture*> map;
    // The map holds the pointers of the registered textures themselves, which lets the loop
    // compare the two results directly.
    for (const std::string& k : f.keys) map[k + ":1"] = Ghw_FindTexture((k + ":1").c_str());
    double cached = 0, hashed = 0;
    size_t i = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 1000, so all the keys come up before one repeats, in a
        // scattered order: 0, 919, 838 and so on.
        const std::string& k = f.keys[(i * 7919) % f.keys.size()];
        ++i;
        auto t0 = std::chrono::steady_clock::now();
        GTexture* a = tex_LoadCached(k.c_str(), 0, 0);
        auto t1 = std::chrono::steady_clock::now();
        // The joined key is built inside the measured span, so the hash side pays for making its
        // string as well as for the search.
        GTexture* b = map.find(k + ":1")->second;
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        // Compared after the last clock reading, so the check is in neither time.
        if (a != b) state.SkipWithError("the key found another texture");
        cached += std::chrono::duration<double>(t1 - t0).count();
        hashed += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["key_us"] = cached * 1e6 / static_cast<double>(state.iterations());
    state.counters["hash_us"] = hashed * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = hashed > 0 ? cached / hashed : 0;
}
BENCHMARK(BM_TextureKeyVsHashMap);

}  // namespace
