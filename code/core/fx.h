// Fixed-point units shared by the whole game, sine tables, square roots, distance
// estimates and the two 16-bit random generators that drive game behaviour.
//
// Units: positions, lengths and speeds are i32 16.16 (1.0 = 65536); angles are u32
// fractions of a turn (0x40000000 = a quarter turn, arithmetic wraps); sines, cosines
// and fixed rotation entries use 1.0 = 2^22; the fine sines use 1.0 = 2^31 (saturated).
//
// Everything here is integer arithmetic with fixed rounding, so every machine computes
// the same simulation; only fx_AngleOfVector and the table build use floating point.
#pragma once
#include "platform/types.h"

constexpr i32 FX_ONE = 0x10000;       // 1.0 in 16.16
constexpr i32 FX_TRIG_ONE = 0x400000; // 1.0 of sines and rotation entries

constexpr u32 FX_QUARTER_TURN = 0x40000000u;
constexpr u32 FX_HALF_TURN = 0x80000000u;

constexpr int FX_SINE_ENTRIES = 1281;     // 1024 steps a turn, a further quarter and one
constexpr int FX_FINE_SINE_ENTRIES = 641; // 512 steps a turn, a further quarter and one

// Sine table at 2^22, 1024 steps a turn; the cosine table is the same memory a quarter
// turn later. Filled by fx_BuildSinTable; fx.cpp also fills it while the program's
// statics are set up, so nothing reads zeros before the game init builds it.
extern i32 SineTable[FX_SINE_ENTRIES];
extern const i32* const CosineTable;

// Fine sine table at 2^31, 512 steps a turn; its cosine view starts 128 entries later.
extern const i32 FineSineTable[FX_FINE_SINE_ENTRIES];

void fx_BuildSinTable();

// Interpolated between the two table entries around the angle.
void fx_SinCos(u32 angle, i32* sine, i32* cosine);
// Nearest table entry; angles in the last half step of a turn use entry 0.
void fx_SinCosNearest(u32 angle, i32* sine, i32* cosine);
// Interpolated in the fine table, 1.0 = 2^31.
void fx_SinCosFine(u32 angle, i32* sine, i32* cosine);

// Rounded integer square root; values below 2 (every negative value) come back as they are.
i32 fx_Sqrt(i32 n);
// sqrt(a^2 + b^2) in the unit of a and b.
i32 fx_Hypot(i32 a, i32 b);
// Largest + 11/32 middle + 1/4 smallest of three non-negative components.
i32 fx_ApproxDist3(i32 p, i32 q, i32 r);
// Scales a small integer vector in place by 0x10000 / its length; returns that factor.
i32 fx_Normalize3(i32* x, i32* y, i32* z);
// Turn angle of (x, y), counted from +x toward +y.
u32 fx_AngleOfVector(i32 x, i32 y);

// Sine and cosine in double precision from the project's own polynomials (radians),
// so every machine computes the same bits whatever its C library does.
f64 fx_SinD(f64 x);
f64 fx_CosD(f64 x);

void fx_SeedRandom(u32 seed);
void fx_SeedRandom2(u32 seed);
// Next value 0..65535 of the main (fx_Random) or the second (fx_Random2) generator.
i32 fx_Random();
i32 fx_Random2();
// Next value -32768..32767 of the main generator, denser toward both ends.
i32 fx_RandomBiased();
// The generator that stands for the runtime library's standard one wherever the game
// drew from that: 0..32767, seeded from game state (fx_SeedStdRandom), never the clock.
void fx_SeedStdRandom(u32 seed);
i32 fx_StdRandom();
