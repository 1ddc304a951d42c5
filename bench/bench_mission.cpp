// A mission with every table full (1200 items, 1200 buildings with state blocks, 512
// markers, 256 soldiers, 128 paths of 32 waypoints, 64 groups, 1024 events of four
// triggers and four actions, 128 boxes) loaded from disk, against a plain read of the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "world/itemdef.h"
#include "world/mission.h"

namespace fs = std::filesystem;

namespace {

// Stores v low byte first, so 4130 (0x1022) becomes 22 10 00 00. It doesn't grow the vector: the
// caller must have resized it to at least at + 4 bytes.
void put32(std::vector<u8>& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}

// The bytes of the full mission, laid out as the mission file is.
std::vector<u8> fullMission() {
    // The order of the kinds matters: the counts at offsets 164 to 176 and the record sections
    // after the header both follow it.
    const u32 counts[4] = {DCB_ITEMS, DCB_DECORATIONS, DCB_MARKERS, DCB_ORGANICS};
    // Fixture defines these types under the same numbers plus 100000, so a type changed here has
    // to change there too.
    const u32 types[4] = {4130, 4400, 6005, 5300};
    std::vector<u8> b(MISSION_HEADER_SIZE);
    memcpy(b.data(), "BMS\x10", 4);
    for (u32 k = 0; k < 4; ++k) put32(b, 164 + 4 * k, counts[k]);
    for (u32 k = 0; k < 4; ++k) {
        for (u32 i = 0; i < counts[k]; ++i) {
            size_t at = b.size();
            // resize fills with zeros, so the fields that aren't written below are zero.
            b.resize(at + MISSION_RECORD_SIZE);
            // Markers alternate: even ones are 6005, odd ones 6013.
            put32(b, at, types[k] == 6005 && i % 2 ? 6013 : types[k]);
            put32(b, at + 8, i);
            // Spreads the records out: record 10 gets 40 << 16 here and 70 << 16 in the next
            // field. With 1200 records at most, neither shift leaves 32 bits.
            put32(b, at + 16, i << 18);
            put32(b, at + 20, (i * 7) << 16);
            b[at + 72] = static_cast<u8>(i % 64);
            b[at + 74] = static_cast<u8>(i % 4);
        }
    }
    for (u32 p = 0; p < MISSION_PATHS; ++p) {
        size_t at = b.size();
        b.resize(at + MISSION_PATH_RECORD);
        put32(b, at + 4, MISSION_PATH_POINTS);
        // Path p takes the 32 markers from p onwards, so path 127 ends at marker 158. The
        // remainder keeps the index inside the marker table if the sizes change.
        for (u32 w = 0; w < MISSION_PATH_POINTS; ++w) put32(b, at + 8 + 4 * w, (p + w) % DCB_MARKERS);
    }
    // These records stay zero but must take up their room, since the events come right after them.
    b.resize(b.size() + MISSION_GROUPS * MISSION_GROUP_RECORD + MISSION_UNUSED_RECORDS * MISSION_UNUSED_RECORD);
    const u32 events = 1024, per = 4;
    size_t at = b.size();
    // Twelve bytes of counts, then 1024 events of 24 bytes, 4096 triggers and 4096 actions of 32
    // bytes each: 286732 bytes in all.
    b.resize(at + 12 + events * 24 + 2 * events * per * 32);
    put32(b, at, events);
    put32(b, at + 4, events * per);
    put32(b, at + 8, events * per);
    for (u32 e = 0; e < events; ++e) {
        size_t r = at + 12 + e * 24;
        // Each event owns four consecutive triggers and actions: event 3 starts at index 12 in
        // both arrays, and the two bytes below give the lengths.
        put32(b, r + 4, e * per);
        put32(b, r + 8, e * per);
        b[r + 21] = per;
        b[r + 22] = per;
    }
    // t is where the triggers start and a where the actions start, directly behind them.
    size_t t = at + 12 + events * 24, a = t + events * per * 32;
    for (u32 i = 0; i < events * per; ++i) {
        put32(b, t + i * 32 + 4, 1);
        put32(b, t + i * 32 + 8, i % 2 ? 10 : 4);  // box and destroyed conditions
        put32(b, t + i * 32 + 12, i % 64);
        put32(b, t + i * 32 + 16, i % 4);
        put32(b, a + i * 32 + 4, i % 2 ? 12 : 5);  // area attributes and mission flags
        put32(b, a + i * 32 + 12, i % 4);
    }
    at = b.size();
    b.resize(at + 4 + MISSION_BOXES * MISSION_BOX_RECORD);
    put32(b, at, MISSION_BOXES);
    return b;
}

// Prepares memory, item definitions and the mission file once. The arena sizes are set before
// mem_Init, and the destructor takes things down in the opposite direction: world, definitions,
// then memory.
struct Fixture {
    fs::path dir, file;
    size_t size = 0;
    Fixture() {
        // The process id keeps two runs at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("gunship-bench-mission-" + std::to_string(getpid()));
        fs::create_directories(dir);
        mem_SetArenaSizes(0x2000000, 0x100000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        itemdef_InitTable();
        std::string items =
            "begin dummy\n id 100000\nend\n"
            "begin crate\n id 104130\n type object\nend\n"
            "begin tower\n id 104400\n type building\n attrib: aidata\nend\n"
            "begin waypoint\n id 106005\n type marker\nend\n"
            "begin corner\n id 106013\n type marker\nend\n"
            "begin soldier\n id 105300\n type person\n attrib: aidata\nend\n";
        itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size()), "items.def", 0);
        std::vector<u8> bytes = fullMission();
        size = bytes.size();
        file = dir / "full.bms";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a benchmark opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    ~Fixture() {
        mission_ClearWorld();
        itemdef_FreeTable();
        mem_Shutdown();
        // With an error code remove_all reports a failure instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    // Built on the first call, shared by both benchmarks and destroyed at program exit.
    static Fixture f;
    return f;
}

void BM_MissionLoadFullTables(benchmark::State& state) {
    Fixture& f = fixture();
    std::string path = f.file.string();
    for (auto _ : state) {
        // Each pass loads over the world left by the pass before, so replacing that world is timed
        // as well.
        i32 ok = mission_Load(path.c_str(), 1);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the full mission did not load");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
    // Read after the last load. Full tables give 1200 + 1200 + 512 + 256 = 3168, so a lower figure
    // shows that records were dropped.
    state.counters["objects"] = dcb_ItemCount + dcb_DecorationCount + dcb_MarkerCount + dcb_OrganicCount;
}
BENCHMARK(BM_MissionLoadFullTables)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfTheSameBytes(benchmark::State& state) {
    Fixture& f = fixture();
    std::string path = f.file.string();
    for (auto _ : state) {
        void* block = file_LoadFile(path.c_str());
        benchmark::DoNotOptimize(block);
        // Freed in each iteration, as the blocks would otherwise pile up in the arena.
        if (block) mem_FreeMem(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}
BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
