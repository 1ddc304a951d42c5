// The resource packer's /ENCODE: a file added to a 10 MB and to a 200 MB archive. Adding
// appends the data and a new table and rewrites the header, so the archive's size should
// hardly matter; both runs include the packer's two flushes to the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/pff.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 kLoose = 256 * 1024;

void writeBytes(const fs::path& p, size_t size, char fill) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    std::string chunk(1 << 20, fill);
    for (size_t done = 0; done < size; done += chunk.size())
        f.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
}

// An archive of `megabytes` MB in 1 MB entries.
void makeArchive(const fs::path& dir, const fs::path& archive, int megabytes) {
    fs::path part = dir / "part.bin";
    writeBytes(part, 1 << 20, 'p');
    for (int i = 0; i < megabytes; ++i) {
        fs::path named = dir / ("P" + std::to_string(i) + ".BIN");
        fs::copy_file(part, named, fs::copy_options::overwrite_existing);
        const char* why = "";
        if (pff_AddFile(archive.c_str(), named.c_str(), named.c_str(), 1700000000, &why) != 0) return;
        fs::remove(named);
    }
}

void BM_EncodeInto(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    fs::path dir = fs::temp_directory_path() / ("gunship-bench-pack-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path archive = dir / "ravero.pff";
    makeArchive(dir, archive, megabytes);
    fs::path loose = dir / "SKY.TGA";
    writeBytes(loose, kLoose, 's');
    u32 time = 1700000001;
    for (auto _ : state) {
        const char* why = "";
        if (pff_AddFile(archive.c_str(), loose.c_str(), loose.c_str(), time++, &why) != 0) {
            state.SkipWithError(why);
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLoose);
    state.counters["MB_at_end"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_EncodeInto)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
