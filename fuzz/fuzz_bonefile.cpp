// Bones files on outside bytes: each input is read as a bones file; one that is taken is
// played on a bone player (alone, blended into itself, over the skeleton of another
// file), posed, its motion and events read and its hierarchy walked. Every block taken
// from the arena must come back.
#include <cmath>

#include "fuzz_units_support.h"
#include "render/bone.h"
#include "render/bonefile.h"

const char fuzz_TargetName[] = "fuzz_bonefile";

namespace {
BonesFile* g_small = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_StartUnits("fuzz_bonefile");
    fuzz_Check(bone_AllocBones(64, 60) == 0, "no bone work area");
    const std::string small = fuzz_SmallBonesFile();
    g_small = bonefile_ReadBuffer(small.data(), static_cast<u32>(small.size()), "small.bad");
    fuzz_Check(g_small != nullptr, "the built-in bones file is refused");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats);
    BonesFile* f = bonefile_ReadBuffer(data, static_cast<u32>(size), "fuzz.bad");
    if (f) {
        fuzz_Check(f->frameCount >= 1, "a file without frames was taken");
        for (u32 i = 0; i < f->boneCount; ++i) {
            const BoneRecord& b = f->bones[i];
            fuzz_Check(memchr(b.name, 0, sizeof b.name) != nullptr, "a bone name runs past its field");
            fuzz_Check(b.parent < static_cast<i32>(f->boneCount) && b.related < static_cast<i32>(f->boneCount),
                       "a bone names a record outside the file");
            fuzz_Check(i || b.parent == -1, "bone 0 has a parent");
        }
        static FloatMatrix out[64];
        BonePlayer p;
        bone_ResetPlayer(&p);
        bone_SetAnimation(&p, 1, f, BONE_OWN_FLAGS);
        for (int t = 0; t < 40; ++t) {
            if (t == 10) bone_BlendToAnimation(&p, f, 5, BONE_OWN_FLAGS | (t & 1));
            if (t == 20) bone_SetOverrideSkeleton(&p, g_small);
            if (t == 25) bone_BlendToAnimation(&p, g_small, 3, 0);
            if (t == 30) bone_SetOverrideSkeleton(&p, f);
            bone_Advance(&p);
            BoneMotion m;
            bone_GetFrameMotion(&p, &m);
            const i32 n = bone_GetBoneMatrices(&p, out, 64);
            fuzz_Check(n >= 0 && n <= 64, "more matrices than room");
            bone_HierarchyPositions(&p);
            bone_DispatchEvents(&p, [](u32, void*) {}, nullptr);
            for (const BoneChannelState& c : p.channel)
                fuzz_Check(!c.anim || (c.position >= 0.0f && c.position < 1.0f), "a channel ran past its end");
        }
        bonefile_FindBone(f, "A");
        bonefile_Free(f);
    }
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "arena blocks left behind");
    return 0;
}
