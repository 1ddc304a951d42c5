// Archive lookups against opening the same files loose, and whole-entry loads against
// reading them loose from disk.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "platform/files/files.h"

namespace fs = std::filesystem;

namespace {

// Times finding and loading named files inside one packed archive against opening and loading the
// same bytes loose. A single fixture, built on first use, writes 400 files both as loose files and
// as archive entries, and the five benchmarks share it and its name list. Each steps 37 names
// ahead, a number with no common factor with 400, so every file comes up once before one repeats.
// Loaded blocks are freed inside the loop, so a long run does not pile them up.
constexpr int kFiles = 400;

struct Fixture {
    fs::path dir;
    std::vector<std::string> names;
    PffArchive* archive = nullptr;

    Fixture() {
        dir = fs::temp_directory_path() / ("gunship-bench-pff-" + std::to_string(getpid()));
        fs::create_directories(dir);
        mem_SetArenaSizes(0x2000000, 0x100000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        std::vector<std::string> data;
        for (int i = 0; i < kFiles; ++i) {
            char name[20];
            snprintf(name, sizeof name, "FILE%04d.DAT", i);
            names.push_back(name);
            // Sizes grow by 16 bytes a file: file 0 has 4096 and file 399 has 4096 + 399 * 16 =
            // 10480.
            data.push_back(std::string(4096 + i * 16, static_cast<char>('a' + i % 26)));
            std::ofstream((dir / name).string(), std::ios::binary) << data.back();
        }
        std::vector<PffSource> src;
        // PffSource holds raw pointers into names and data, so this waits until both vectors have
        // stopped growing: a later push_back could move the strings. data has to live until
        // pff_WriteArchive returns.
        for (int i = 0; i < kFiles; ++i)
            src.push_back(PffSource{names[i].c_str(), data[i].data(), static_cast<u32>(data[i].size()), 0});
        std::string path = (dir / "bench.pff").string();
        pff_WriteArchive(path.c_str(), src.data(), kFiles, 36, nullptr);
        archive = pff_Open(path.c_str());
    }
    ~Fixture() {
        pff_Close(archive);
        mem_Shutdown();
        std::error_code ec;
        // The error_code form keeps a failed delete from throwing out of a destructor.
        fs::remove_all(dir, ec);
    }
    std::string loose(int i) const { return (dir / names[i]).string(); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ArchiveLookup(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pff_FindEntry(f.names[i].c_str(), f.archive));
        i = (i + 37) % kFiles;
    }
}
BENCHMARK(BM_ArchiveLookup);

// What the archive lookup saves: opening the same file loose (and closing it again), as
// the file manager does for a file on disk.
void BM_DiskOpen(benchmark::State& state) {
    Fixture& f = fixture();
    // Paths are joined before the loop, so string building stays out of the timing.
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) paths.push_back(f.loose(i));
    int i = 0;
    for (auto _ : state) {
        HFILE h = _lopen(paths[i].c_str(), OF_READ);
        if (h == HFILE_ERROR) {
            state.SkipWithError("cannot open a loose file");
            return;
        }
        _lclose(h);
        i = (i + 37) % kFiles;
    }
}
BENCHMARK(BM_DiskOpen);

void BM_ArchiveLoad(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        void* p = pff_LoadEntry(f.names[i].c_str(), f.archive);
        benchmark::DoNotOptimize(p);
        // Freeing is timed here and in the disk loads alike, so it weighs on both sides.
        mem_FreeMem(p);
        i = (i + 37) % kFiles;
    }
}
BENCHMARK(BM_ArchiveLoad);

void BM_DiskLoad(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) paths.push_back(f.loose(i));
    int i = 0;
    for (auto _ : state) {
        void* p = file_LoadFile(paths[i].c_str());
        benchmark::DoNotOptimize(p);
        mem_FreeMem(p);
        i = (i + 37) % kFiles;
    }
}
BENCHMARK(BM_DiskLoad);

// The same names asked in game form: backslashes and another case, so the platform
// layer has to search the folder.
void BM_DiskLoadMixedCase(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        std::string p = f.dir.string() + "\\" + f.names[i];
        // Starts at the folder's length, so only the separator and the name are lowered
        // (FILE0037.DAT becomes file0037.dat) and the folder keeps its case.
        for (size_t k = f.dir.string().size(); k < p.size(); ++k) p[k] = static_cast<char>(tolower(p[k]));
        paths.push_back(p);
    }
    int i = 0;
    for (auto _ : state) {
        void* p = file_LoadFile(paths[i].c_str());
        benchmark::DoNotOptimize(p);
        mem_FreeMem(p);
        i = (i + 37) % kFiles;
    }
}
BENCHMARK(BM_DiskLoadMixedCase);

}  // namespace
