// The ground queries over the demo island against plain lookups over the same data, in
// one run: the smooth height at 1M seeded points against a plain bilinear blend of the
// same samples, and the line of sight on 10k segments against a plain march over the
// same cell minima. Each reports its time a query and the ratio to the plain form.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"

namespace fs = std::filesystem;

namespace {

// The demo island built by the content tool, its ground built as a mission builds it.
struct Island {
    // Stays false on every early return of the constructor; both benchmarks test it before
    // touching the ground data.
    bool ok = false;
    Island() {
        // The process id keeps two runs at the same time out of each other's directory.
        fs::path dir = fs::temp_directory_path() / ("gunship-bench-terrain-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string cmd = std::string("\"") + GUNSHIP_DATA_TOOL + "\" terrain build \"" + GUNSHIP_DEMO_TERRAIN +
                          "\" \"" + dir.string() + "\" > /dev/null";
        if (system(cmd.c_str()) != 0) return;
        std::ifstream f(dir / "demo_dep.raw", std::ios::binary);
        // The whole file is in memory before the directory is removed. A file that did not open
        // gives an empty vector, which the size test below turns away.
        std::vector<u8> depth((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (depth.size() != POLYTRN_DEPTH_BYTES) return;
        mem_SetArenaSizes(0x2000000, 0x100000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        // Only the four middle entries of the sector map are set; the rest stay zero from the
        // initializer.
        PolytrnConfig c{};
        c.scale = 128;
        c.originX = c.originY = -2;
        c.sectorMap[1][1] = 1;
        c.sectorMap[1][2] = 3;
        c.sectorMap[2][1] = 2;
        c.sectorMap[2][2] = 4;
        polytrn_UseConfig(&c);
        ok = polytrn_BuildGroundFromBytes(depth.data()) == 0;
    }
};

// The island is built at the first call, outside the timed loops, and only once: a failed build is
// remembered through ok and not tried again.
Island& island() {
    static Island i;
    return i;
}

u32 g_seed = 12345;
// Needs hi above lo, since equal bounds would divide by zero, and a difference that fits in an
// i32. The low eight bits are dropped because they repeat soonest in a generator of this kind.
i32 next(i32 lo, i32 hi) {
    g_seed = g_seed * 1664525u + 1013904223u;
    return lo + static_cast<i32>((g_seed >> 8) % static_cast<u32>(hi - lo));
}

// The island's field sample under a point (x -1024 .. 1024, y -1024 .. 1024 units).
inline i32 fieldRow(i32 y) { return static_cast<i32>((0x4000000LL - y) >> 17); }
// 0x4000000 is 1024 units in 16.16 and the shift by 17 makes one sample of two units: x = -448
// gives (-448 + 1024) / 2 = 288. Rows run against y, so y = -128 gives (1024 + 128) / 2 = 576. The
// far edge gives 1024, which callers must mask.
inline i32 fieldColumn(i32 x) { return static_cast<i32>((x + 0x4000000LL) >> 17); }

// A plain bilinear blend of the same samples (16.16 result).
i32 plainSmooth(const u16* f, i32 x, i32 y) {
    i64 fx = x + 0x4000000LL, fy = 0x4000000LL - y;
    // The masks wrap the 1024 x 1024 field, so the neighbour of the last row or column is the
    // first.
    i32 c = static_cast<i32>(fx >> 17) & 1023, r = static_cast<i32>(fy >> 17) & 1023;
    i64 tx = fx & 0x1FFFF, ty = fy & 0x1FFFF;
    i64 h00 = f[r * 1024 + c], h01 = f[r * 1024 + ((c + 1) & 1023)];
    i64 h10 = f[((r + 1) & 1023) * 1024 + c], h11 = f[((r + 1) & 1023) * 1024 + ((c + 1) & 1023)];
    i64 top = h00 * (0x20000 - tx) + h01 * tx, bottom = h10 * (0x20000 - tx) + h11 * tx;
    // Each pair of weights adds up to 0x20000, so the two blends scale a sample by 2^34 and the
    // shift leaves it times 256. Four equal samples of 512 give 131072, which is 2 units in 16.16.
    return static_cast<i32>((top * (0x20000 - ty) + bottom * ty) >> 26);
}

// A plain march of 4-unit steps over the 256 level's minima.
i32 plainSight(const u8* grid, const i32* a, const i32* b) {
    i64 dx = static_cast<i64>(b[0]) - a[0], dy = static_cast<i64>(b[1]) - a[1], dz = static_cast<i64>(b[2]) - a[2];
    i64 longer = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    // The longer horizontal axis sets the count: 10 units give 0xA0000 / 0x40000 + 1 = 3 points,
    // at 0, 1/3 and 2/3 of the way. The count is at least 1, so a vertical or zero-length segment
    // tests its start and the divisions below never meet zero.
    i64 n = longer / 0x40000 + 1;
    for (i64 i = 0; i < n; i++) {
        i64 x = a[0] + dx * i / n, y = a[1] + dy * i / n, z = a[2] + dz * i / n;
        // Four field samples, 8 units, make one cell of this level: column 288 falls in cell 72.
        i32 r = (fieldRow(static_cast<i32>(y)) >> 2) & 255, c = (fieldColumn(static_cast<i32>(x)) >> 2) & 255;
        // Cells are two bytes apart and only the first is read, in half units: 20 becomes 655360,
        // or 10 units. A point level with the cell's value counts as blocked.
        if (static_cast<i64>(grid[(r * 256 + c) * 2]) * 32768 >= z) return 0;
    }
    return 1;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_GetHeightSmooth(benchmark::State& state) {
    if (!island().ok) {
        state.SkipWithError("the demo island could not be built");
        return;
    }
    constexpr int kPoints = 1000000;
    std::vector<i32> px(kPoints), py(kPoints);
    // The library may enter the function several times; setting the seed again gives each entry
    // the same points.
    g_seed = 12345;
    for (int i = 0; i < kPoints; i++) {
        px[static_cast<size_t>(i)] = next(-0x3FF0000, 0x3FF0000);
        py[static_cast<size_t>(i)] = next(-0x3FF0000, 0x3FF0000);
    }
    const u16* field = polytrn_Ground.field;
    double game = 0, plain = 0;
    i64 sum = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // One form adds to the sum and the other subtracts from it, which keeps both results in
        // use. The difference is not checked.
        for (int i = 0; i < kPoints; i++) sum += polytrn_GetHeightSmooth(px[static_cast<size_t>(i)], py[static_cast<size_t>(i)]);
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPoints; i++) sum -= plainSmooth(field, px[static_cast<size_t>(i)], py[static_cast<size_t>(i)]);
        auto t2 = std::chrono::steady_clock::now();
        game += seconds(t1 - t0);
        plain += seconds(t2 - t1);
    }
    benchmark::DoNotOptimize(sum);
    // The figures come from the two clocks, not from the library's own time, which covers both
    // forms together. For example, 0.1 s over 5 iterations is 0.1 / 5000000, or 20 ns a query.
    const double runs = static_cast<double>(state.iterations()) * kPoints;
    state.counters["game_ns"] = game / runs * 1e9;
    state.counters["plain_ns"] = plain / runs * 1e9;
    state.counters["ratio"] = plain > 0 ? game / plain : 0;
}
BENCHMARK(BM_GetHeightSmooth)->Unit(benchmark::kMillisecond);

void BM_LineOfSight(benchmark::State& state) {
    if (!island().ok) {
        state.SkipWithError("the demo island could not be built");
        return;
    }
    constexpr int kSegments = 10000;
    std::vector<i32> seg(static_cast<size_t>(kSegments) * 6);
    g_seed = 777;
    for (int i = 0; i < kSegments; i++) {
        i32* s = &seg[static_cast<size_t>(i) * 6];
        s[0] = next(-0x3800000, 0x3800000);
        s[1] = next(-0x3800000, 0x3800000);
        s[3] = s[0] + next(-0x1000000, 0x1000000);
        s[4] = s[1] + next(-0x1000000, 0x1000000);
        // The heights need both ground positions, so they are filled last. Each end stands from 2
        // to just under 64 units over the ground beneath it. The start is s[0 .. 2] and the end
        // s[3 .. 5], hence the s + 3 passed below.
        s[2] = polytrn_GetHeightSmooth(s[0], s[1]) + next(0x20000, 0x400000);
        s[5] = polytrn_GetHeightSmooth(s[3], s[4]) + next(0x20000, 0x400000);
    }
    const u8* grid = polytrn_PyramidLevel(256);
    double game = 0, plain = 0;
    i64 clear = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kSegments; i++) {
            const i32* s = &seg[static_cast<size_t>(i) * 6];
            clear += polytrn_LineOfSight(s, s + 3, nullptr);
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kSegments; i++) {
            const i32* s = &seg[static_cast<size_t>(i) * 6];
            clear -= plainSight(grid, s, s + 3);
        }
        auto t2 = std::chrono::steady_clock::now();
        game += seconds(t1 - t0);
        plain += seconds(t2 - t1);
    }
    benchmark::DoNotOptimize(clear);
    const double runs = static_cast<double>(state.iterations()) * kSegments;
    state.counters["game_ns"] = game / runs * 1e9;
    state.counters["plain_ns"] = plain / runs * 1e9;
    state.counters["ratio"] = plain > 0 ? game / plain : 0;
}
BENCHMARK(BM_LineOfSight)->Unit(benchmark::kMillisecond);

}  // namespace
