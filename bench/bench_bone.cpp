// Animation controllers: 256 of them, over a 64-bone walk and run made by the content
// tool, stepped and skinned each pass (half of them cross-fading), against a plain loop
// in the same run that slerps the same keys and multiplies the same matrices. The
// "ratio" counter is the controllers' time over the plain loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/quat.h"
#include "render/bone.h"
#include "render/bonefile.h"
#include "units/animmap.h"

namespace {

constexpr int kControllers = 256;
constexpr int kBones = 64;
constexpr int kFrames = 32;

// A 64-bone chain looping over 32 frames, each bone swinging about its own axis.
std::string source(float amplitude) {
    std::string s = "rate 30\nframes 32\nflags loop\nmotion_every 8\n";
    for (int b = 0; b < kBones; ++b) {
        char line[160];
        if (b) snprintf(line, sizeof line, "bone B%02d parent B%02d skin %d\n  offset 0 0.1 0\n", b, b - 1, b);
        else snprintf(line, sizeof line, "bone B00 skin 0\n  offset 0 0.1 0\n");
        s += line;
        for (int k = 0; k < 5; ++k) {
            const float a = amplitude * std::sin(0.7f * float(b) + 1.5707963f * float(k)) * 0.5f;
            const int axis = b % 3;
            snprintf(line, sizeof line, "  key %d %.7f %.7f %.7f %.7f\n", k < 4 ? 8 : 0, axis == 0 ? std::sin(a) : 0.0,
                     axis == 1 ? std::sin(a) : 0.0, axis == 2 ? std::sin(a) : 0.0, std::cos(a));
            s += line;
        }
    }
    for (int m = 0; m < 5; ++m) s += "motion 0 0 0.5 0 0\n";
    return s;
}

// NAME.bad built by the content tool into the working folder; false on failure.
bool build(const char* name, float amplitude) {
    const std::string src = std::string(name) + ".txt", out = std::string(name) + ".bad";
    std::ofstream(src) << source(amplitude);
    const std::string cmd = std::string("'") + GUNSHIP_DATA_TOOL + "' bad build '" + src + "' '" + out + "'";
    return std::system(cmd.c_str()) == 0;
}

struct Scene {
    bool ready = false;
    BonesFile* walk = nullptr;
    BonesFile* run = nullptr;
    AnimController* controllers[kControllers] = {};
    f32 positions[kControllers] = {};

    Scene() {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / "bench_bone";
        std::error_code ec;
        fs::create_directories(dir, ec);
        fs::current_path(dir, ec);
        mem_SetArenaSizes(0x4000000, 0x100000, 0x100000);
        if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) return;
        file_Init();
        if (!build("walk", 0.6f) || !build("run", 1.2f)) return;
        animmap_Start();
        if (!animmap_Root) return;
        for (int i = 0; i < kControllers; ++i) {
            // The game's road: a weapon-style controller, the walk in slot 0 and the run
            // in slot 1, each file loaded once and shared by all.
            AnimController* c = animmap_NewController();
            if (!c || !animmap_LoadSlot(c, "walk", 0) || !animmap_LoadSlot(c, "run", 1)) return;
            walk = animmap_GetSlot(c, 0)->bones;
            run = animmap_GetSlot(c, 1)->bones;
            // Spread over the cycle; every second one blends to the run.
            for (int k = 0; k < i % kFrames; ++k) bone_Advance(&c->player);
            if (i & 1) bone_BlendToAnimation(&c->player, run, 1000000, BONE_OWN_FLAGS);
            controllers[i] = c;
        }
        ready = true;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

FloatMatrix g_out[ANIMMAP_SKIN_MATRICES];

void controllersPass(Scene& s) {
    for (AnimController* c : s.controllers) {
        animmap_StepController(c);
        animmap_BuildSkinMatrices(c, g_out, nullptr);
    }
    benchmark::DoNotOptimize(g_out);
}

// The same work written out: per bone the key pair found by the position, the slerp
// (and the blend's slerp), the 3x3 matrix, rest transposed times it, the axis swap.
void plainPass(Scene& s) {
    for (int i = 0; i < kControllers; ++i) {
        s.positions[i] += 1.0f / 32.0f * 30.0f / 60.0f;
        if (s.positions[i] >= 1.0f) s.positions[i] -= 1.0f;
        const f32 target = s.positions[i] * kFrames;
        const int key = int(target) / 8;
        const f32 t = (target - float(key * 8)) / 8.0f;
        for (int b = 0; b < kBones; ++b) {
            const BoneChannel& cw = s.walk->channels[b];
            Quat q;
            quat_Slerp(&cw.keys[key], &cw.keys[key + 1], t, &q);
            if (i & 1) {
                const BoneChannel& cr = s.run->channels[b];
                Quat r, m;
                quat_Slerp(&cr.keys[key], &cr.keys[key + 1], t, &r);
                quat_Slerp(&q, &r, 0.5f, &m);
                q = m;
            }
            FloatMatrix3 rot, restT, m3;
            quat_ToMatrix3(&q, &rot);
            fmat3_Transpose(&s.walk->bones[b].rest, &restT);
            fmat3_Multiply(&restT, &rot, &m3);
            FloatMatrix& o = g_out[b];
            o.m[0][0] = m3.m[0];
            o.m[0][1] = -m3.m[3];
            o.m[0][2] = -m3.m[6];
            o.m[1][0] = -m3.m[1];
            o.m[1][1] = m3.m[4];
            o.m[1][2] = m3.m[7];
            o.m[2][0] = -m3.m[2];
            o.m[2][1] = m3.m[5];
            o.m[2][2] = m3.m[8];
        }
    }
    benchmark::DoNotOptimize(g_out);
}

void BM_ControllersStepAndSkin(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no bones files (is gunship-data built?)");
        return;
    }
    for (auto _ : state) controllersPass(s);
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(BM_ControllersStepAndSkin)->Unit(benchmark::kMicrosecond);

void BM_PlainSlerpAndMultiply(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no bones files (is gunship-data built?)");
        return;
    }
    for (auto _ : state) plainPass(s);
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(BM_PlainSlerpAndMultiply)->Unit(benchmark::kMicrosecond);

// Both in one run, alternating, so the ratio compares like with like.
void BM_ControllerOverPlainRatio(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no bones files (is gunship-data built?)");
        return;
    }
    using clock = std::chrono::steady_clock;
    double controllers = 0, plain = 0;
    for (auto _ : state) {
        const auto a = clock::now();
        controllersPass(s);
        const auto b = clock::now();
        plainPass(s);
        const auto c = clock::now();
        controllers += std::chrono::duration<double>(b - a).count();
        plain += std::chrono::duration<double>(c - b).count();
    }
    const double n = double(state.iterations());
    state.counters["controllers_us"] = controllers / n * 1e6;
    state.counters["plain_us"] = plain / n * 1e6;
    state.counters["ratio"] = plain > 0 ? controllers / plain : 0;
}
BENCHMARK(BM_ControllerOverPlainRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
