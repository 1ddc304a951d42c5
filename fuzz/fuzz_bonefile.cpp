// Bones files on outside bytes: each input is loaded as a bones file; one that loads is
// played for a while, once and looping and blended into itself, posed, and its motion
// and events read. Every read stays inside the file and every block comes back.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"
#include "render/bone.h"
#include "render/bonefile.h"

const char fuzz_TargetName[] = "fuzz_bonefile";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x4000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    bone_AllocBones(64, 60.0f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats);
    BonesFile* f = bonefile_LoadBonesImage(data, static_cast<u32>(size), "fuzz.bad");
    if (f) {
        fuzz_Check(f->boneCount > 0 && f->frameCount > 0 && f->frameRate > 0, "a file without frames or bones");
        static FloatMatrix out[64];
        for (u32 flags : {0u, BONE_LOOP, BONE_OWN_FLAGS}) {
            BonePlayer p;
            bone_ResetPlayer(&p);
            bone_SetAnimation(&p, 1, f, flags);
            bone_SetOverrideSkeleton(&p, f);
            for (int t = 0; t < 40; ++t) {
                if (t == 10) bone_BlendToAnimation(&p, f, 7, flags);
                bone_Advance(&p);
                fuzz_Check(p.ch1.position >= 0.0f && p.ch1.position < 1.0f + p.ch1.step, "a position outside the animation");
                const u32 n = bone_GetBoneMatrices(&p, out);
                fuzz_Check(n <= 64, "more matrices than the work area");
                BoneMotion m = bone_GetFrameMotion(&p);
                (void)m;
                bone_DispatchEvents(&p, [](BonePlayer*, u16) {});
                bone_HierarchyPositions(&p);
            }
        }
        for (u32 b = 0; b < f->boneCount; ++b) {
            (void)bonefile_BoneName(f, b);
            const i32 parent = bonefile_Parent(f, b);
            fuzz_Check(parent < static_cast<i32>(f->boneCount), "a parent past the bones");
            for (u32 k = 0; k < bonefile_KeyCount(f, b); ++k) (void)bonefile_Key(f, b, k);
        }
        bonefile_Free(f);
    }
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "a block of the load was not given back");
    return 0;
}
