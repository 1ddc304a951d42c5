// Fixed-point units, sine tables, roots, distances, angles and the random generators.
#include "core/fx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// FNV-1a over the little-endian bytes of the words: pins whole tables.
u32 hashWords(const i32* v, int n) {
    u32 h = 0x811C9DC5u;
    for (int i = 0; i < n; ++i) {
        u32 w = static_cast<u32>(v[i]);
        for (int b = 0; b < 4; ++b) {
            h ^= (w >> (8 * b)) & 0xFF;
            h *= 0x01000193u;
        }
    }
    return h;
}

class FxTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx_BuildSinTable();
        fx_SeedRandom(0);
        fx_SeedRandom2(0);
    }
};

TEST_F(FxTest, SineTableMatchesTruncatedSines) {
    // Hash of trunc(sin(i * 2pi / 1024) * 2^22) for all 1281 entries, computed at 60 digits.
    EXPECT_EQ(hashWords(SineTable, FX_SINE_ENTRIES), 0x6F31A949u);
    struct { int i; i32 v; } cases[] = {
        {0, 0},     {1, 25735},      {85, 2089718}, {128, 2965820}, {256, 4194304}, {257, 4194225},
        {512, 0},   {768, -4194304}, {1023, -25735}, {1024, 0},     {1280, 4194304},
    };
    for (auto c : cases) EXPECT_EQ(SineTable[c.i], c.v) << c.i;
    EXPECT_EQ(CosineTable, SineTable + 256);
    // Building again gives the same table.
    fx_BuildSinTable();
    EXPECT_EQ(hashWords(SineTable, FX_SINE_ENTRIES), 0x6F31A949u);
}

TEST_F(FxTest, FineTableEntries) {
    EXPECT_EQ(hashWords(FineSineTable, FX_FINE_SINE_ENTRIES), 0xBC3058A9u);
    struct { int i; i32 v; } cases[] = {
        {0, 0},           {1, 26352928},  {64, 1518500250}, {128, 0x7FFFFFFF}, {256, 0},
        {384, -2147483646}, {511, -26352928}, {512, 0},      {640, 0x7FFFFFFF},
    };
    for (auto c : cases) EXPECT_EQ(FineSineTable[c.i], c.v) << c.i;
}

TEST_F(FxTest, SinCosInterpolates) {
    struct { u32 a; i32 s, c; } cases[] = {
        {0x00000000u, 0, 4194304},
        {0x40000000u, 4194304, 0},
        {0x80000000u, 0, -4194304},
        {0xC0000000u, -4194304, 0},
        {0x10000000u, 1605090, 3875031},
        {0x00200000u, 12867, 4194264},     // half a step: the shift rounds down
        {0x80200000u, -12868, -4194265},   // and toward minus infinity for falling entries
        {0xFFFFFFFFu, -1, 4194303},        // between entries 1023 and 1024
    };
    for (auto c : cases) {
        i32 s = 99, k = 99;
        fx_SinCos(c.a, &s, &k);
        EXPECT_EQ(s, c.s) << std::hex << c.a;
        EXPECT_EQ(k, c.c) << std::hex << c.a;
    }
}

TEST_F(FxTest, SinCosNearestPicksTheEntry) {
    struct { u32 a; int entry; } cases[] = {
        {0x00000000u, 0},  {0x001FFFFFu, 0},   {0x00200000u, 1},  {0x401FFFFFu, 256},
        {0x40200000u, 257}, {0xFFF00000u, 0}, {0xFFDFFFFFu, 1023},
    };
    for (auto c : cases) {
        i32 s, k;
        fx_SinCosNearest(c.a, &s, &k);
        EXPECT_EQ(s, SineTable[c.entry]) << std::hex << c.a;
        EXPECT_EQ(k, SineTable[c.entry + 256]) << std::hex << c.a;
    }
}

TEST_F(FxTest, SinCosFine) {
    struct { u32 a; i32 s, c; } cases[] = {
        {0x00000000u, 0, 0x7FFFFFFF},
        {0x40000000u, 0x7FFFFFFF, 0},
        {0x80000000u, 0, -2147483646},
        {0xC0000000u, -2147483646, 0},
        {0x00800000u, 26352928, FineSineTable[129]},
        {0x00400000u, 13176464, 2147483647 - ((2147483647 - FineSineTable[129]) >> 1)},  // half a step
    };
    for (auto c : cases) {
        i32 s, k;
        fx_SinCosFine(c.a, &s, &k);
        EXPECT_EQ(s, c.s) << std::hex << c.a;
        EXPECT_EQ(k, c.c) << std::hex << c.a;
    }
    // Across a whole turn: within the chord error of 512 steps (about 40400 at 2^31).
    for (u32 a = 0x01234567u; a < 0xFF000000u; a += 0x00F0F0F1u) {
        i32 s, k;
        fx_SinCosFine(a, &s, &k);
        double t = a * (2.0 * 3.14159265358979323846 / 4294967296.0);
        EXPECT_NEAR(s, std::sin(t) * 2147483648.0, 41000.0) << std::hex << a;
        EXPECT_NEAR(k, std::cos(t) * 2147483648.0, 41000.0) << std::hex << a;
    }
}

TEST_F(FxTest, SqrtRoundsUpFromRootMinusOne) {
    struct { i32 n, r; } cases[] = {
        {0, 0},   {1, 1},   {2, 2},       {3, 2},        {4, 2},          {5, 3},
        {8, 3},   {9, 3},   {12, 4},      {16, 4},       {65536, 256},    {0x7FFFFFFF, 46341},
        {-1, -1}, {-5, -5}, {INT32_MIN, INT32_MIN},
    };
    for (auto c : cases) EXPECT_EQ(fx_Sqrt(c.n), c.r) << c.n;
    // Against a plain reference: floor root r, then r + 1 once n - r^2 reaches r - 1.
    auto reference = [](i64 n) {
        i64 r = static_cast<i64>(std::sqrt(static_cast<double>(n)));
        while (r * r > n) --r;
        while ((r + 1) * (r + 1) <= n) ++r;
        return n - r * r < r - 1 ? r : r + 1;
    };
    for (i64 n = 2; n < 70000; ++n) ASSERT_EQ(fx_Sqrt(static_cast<i32>(n)), reference(n)) << n;
    for (i64 n = 70000; n < INT32_MAX; n += 7777777) ASSERT_EQ(fx_Sqrt(static_cast<i32>(n)), reference(n)) << n;
}

TEST_F(FxTest, Hypot) {
    struct { i32 a, b, r; } cases[] = {
        {3 * 65536, 4 * 65536, 5 * 65536},
        {-3 * 65536, 4 * 65536, 5 * 65536},
        {4 * 65536, -3 * 65536, 5 * 65536},
        {0, 0, 0},
        {65536, 0, 65536},
        {0, -65536, 65536},
        {65536, 65536, 92672},  // sqrt(2) through the coarse root: 1.41406
        {INT32_MIN, 0, INT32_MAX},  // 2^31 does not fit: saturated
    };
    for (auto c : cases) EXPECT_EQ(fx_Hypot(c.a, c.b), c.r) << c.a << ", " << c.b;
    EXPECT_NEAR(fx_Hypot(5 * 65536, 12 * 65536), 13 * 65536, 13 * 65536 / 256);
}

TEST_F(FxTest, ApproxDist3) {
    struct { i32 p, q, r, d; } cases[] = {
        {100, 0, 0, 100},
        {0, 0, 100, 100},
        {0, 100, 0, 100},
        {100, 100, 100, 159},
        {16, 64, 32, 79},
        {32, 16, 64, 79},
        {-4, 0, 0, -1},  // negative components sort as signed values
        // Past about 2980 units 11 x middle needs more than 32 bits.
        {200000000, 200000000, 0, 268750000},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    };
    for (auto c : cases) EXPECT_EQ(fx_ApproxDist3(c.p, c.q, c.r), c.d) << c.p << " " << c.q << " " << c.r;
}

TEST_F(FxTest, Normalize3) {
    struct { i32 x, y, z, f, nx, ny, nz; } cases[] = {
        {3, 4, 0, 13107, 39321, 52428, 0},
        {0, 0, 0, 65536, 0, 0, 0},
        {1, 0, 0, 65536, 65536, 0, 0},
        {0, 2, 0, 21845, 0, 43690, 0},  // the length is ORed with 1
        {0, -3, 4, 13107, 0, -39321, 52428},
    };
    for (auto c : cases) {
        i32 x = c.x, y = c.y, z = c.z;
        EXPECT_EQ(fx_Normalize3(&x, &y, &z), c.f);
        EXPECT_EQ(x, c.nx);
        EXPECT_EQ(y, c.ny);
        EXPECT_EQ(z, c.nz);
    }
}

TEST_F(FxTest, AngleOfVector) {
    struct { i32 x, y; u32 a; } cases[] = {
        {1, 0, 0u},
        {-1, 0, 0x80000000u},
        {0, 5000, 0x40000000u},
        {0, -5000, 0xC0000000u},
        {0, 1, 0x40000000u},
        {0, -1, 0xC0000000u},
        {0, 0, 0u},
        {65536, 65536, 0x20000000u},
        {-65536, 65536, 0x60000000u},
        {-65536, -65536, 0xA0000000u},
        {65536, -65536, 0xE0000000u},
        {1, 8192, 0x40000000u},     // y dominates by more than 4096 times
        {8192, -1, 0u},             // x dominates
        {-8192, 1, 0x80000000u},
        {INT32_MIN, 0, 0x80000000u},
        {0, INT32_MIN, 0xC0000000u},
    };
    for (auto c : cases) EXPECT_EQ(fx_AngleOfVector(c.x, c.y), c.a) << c.x << ", " << c.y;
    // Thirty degrees: atan truncated toward zero.
    u32 a = fx_AngleOfVector(113512, 65536);
    EXPECT_NEAR(static_cast<double>(a), 4294967296.0 / 12.0, 1000.0);
    // Just short of y dominance: the arctangent path.
    EXPECT_EQ(fx_AngleOfVector(2, 8192),
              static_cast<u32>(static_cast<i32>(std::atan(4096.0) * 683565275.5764316)));
}

TEST_F(FxTest, RandomSequences) {
    const i32 fromZero[] = {1, 32785, 33041, 45341, 45725};
    for (i32 v : fromZero) EXPECT_EQ(fx_Random(), v);

    // The seed of every mission start.
    const i32 mission[] = {2312, 38148, 23242, 64142, 56805};
    fx_SeedRandom(0x10101010);
    fx_SeedRandom2(0x10101010);
    for (i32 v : mission) EXPECT_EQ(fx_Random2(), v);
    // The second generator did not move the main one.
    for (i32 v : mission) EXPECT_EQ(fx_Random(), v);

    fx_SeedRandom(0);
    fx_SeedRandom2(0);
    EXPECT_EQ(fx_Random(), 1);
    EXPECT_EQ(fx_Random(), 32785);
    EXPECT_EQ(fx_Random2(), 1);
    EXPECT_EQ(fx_Random(), 33041);
}

TEST_F(FxTest, RandomBiased) {
    const i32 fromZero[] = {-3, 32767, 32765, 27943, 27644};
    for (i32 v : fromZero) EXPECT_EQ(fx_RandomBiased(), v);

    // Every state: the same step as fx_Random, shaped by v = low 16 bits - 32768.
    for (u32 seed = 0; seed < 0x4000000u; seed += 4099) {
        fx_SeedRandom(seed);
        i32 v = fx_Random() - 32768;
        fx_SeedRandom(seed);
        i32 b = fx_RandomBiased();
        if (v >= 0)
            ASSERT_EQ(b, 32767 - v * v / 32768) << seed;
        else if (v == -1)
            ASSERT_EQ(b, 32767) << seed;
        else
            ASSERT_TRUE(b >= -32768 && b <= -2) << seed << " " << b;
    }
}

}  // namespace

// The project's own double sine: within a few units of the last place of the exact value
// over the wave phases the boats use, odd and periodic, and the same bits every run.
TEST(FxSineD, MatchesTheExactValuesAndIsPeriodic) {
    struct Case {
        f64 x, sine;
    } cases[] = {
        {0.0, 0.0},
        {0.5, 0.479425538604203},
        {1.0, 0.8414709848078965},
        {3.141592653589793, 1.2246467991473532e-16},
        {-2.0, -0.9092974268256817},
        {100.0, -0.5063656411097588},
        {12345.678, -0.7040813137533816},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(fx_SinD(c.x), c.sine, 4e-15 * (1.0 + (c.x < 0 ? -c.x : c.x))) << c.x;
        EXPECT_EQ(fx_SinD(-c.x), -fx_SinD(c.x)) << c.x;
    }
    EXPECT_NEAR(fx_CosD(0.0), 1.0, 1e-16);
    EXPECT_NEAR(fx_CosD(2.0), -0.4161468365471424, 1e-15);
    EXPECT_NEAR(fx_SinD(1.0 + 2 * 3.141592653589793), fx_SinD(1.0), 1e-14);
    // Beyond what a phase can reach it gives 0, not a long loop or a wild value.
    EXPECT_EQ(fx_SinD(1e300), 0.0);
    EXPECT_EQ(fx_SinD(__builtin_nan("")), 0.0);
}
