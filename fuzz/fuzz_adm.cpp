// Animation maps on outside bytes: each input is an .adm file (read plain, then as stored
// scrambled) whose lines name a small bones file, the fallback or files that are not
// there; objects are given controllers, played through every slot with requests, and
// skinned; a weapon controller loads slots named by the input's lines. Mission end must
// give every block back.
#include "core/scramble.h"
#include "fuzz_units_support.h"
#include "units/animmap.h"
#include "world/dcb.h"

const char fuzz_TargetName[] = "fuzz_adm";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_StartUnits("fuzz_adm");
    const std::string small = fuzz_SmallBonesFile();
    fuzz_WriteFile("failsafe.bad", small.data(), small.size());
    fuzz_WriteFile("walk.bad", small.data(), small.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const u32 before = fuzz_Blocks(mem_GetStats);
    animmap_Start();
    fuzz_Check(animmap_Root && animmap_Root->fallback, "the maps did not start");
    static dcb objects[3];
    for (dcb& o : objects) o = dcb{};
    fuzz_WriteFile("plain.adm", data, size);
    fuzz_WriteFile("scram.adm", data, size);
    animmap_LoadModelMap("plain.3di", 0);
    animmap_AttachToObject(&objects[0]);
    for (int i = 1; i < 3; ++i) {
        animmap_LoadModelMap("scram.3di", DEF_STARTUP_SEED);
        animmap_AttachToObject(&objects[i]);
    }
    static FloatMatrix skin[ANIMMAP_SKIN_MATRICES];
    CModelPart parts[3] = {};
    parts[1].node = 0;
    parts[2].node = 7;
    CModel model{};
    model.partCount = 3;
    model.parts = parts;
    for (int t = 0; t < 300; ++t) {
        for (dcb& o : objects) {
            if (!o.anim) continue;
            fuzz_Check(o.anim->slots != nullptr, "a controller without slots");
            for (i32 s = 0; s < ANIMMAP_SLOTS; ++s) fuzz_Check(o.anim->slots[s] != nullptr, "an empty slot after attach");
            if (t % 37 == 0) o.animSlot = (t * 7) % ANIMMAP_SLOTS;
            if (t % 53 == 0) o.animRequest = (t * 11) % ANIMMAP_SLOTS;
            i32 step[3];
            animmap_UpdateObjectMotion(step, o.anim, &o);
            animmap_BuildSkinMatrices(o.anim, skin, &model);
        }
    }
    // A weapon's controller takes the input's lines as file names, slot by slot.
    AnimController* c = animmap_NewController();
    fuzz_Check(c != nullptr, "no weapon controller");
    std::string name;
    i32 slot = 0;
    for (size_t i = 0; i <= size && slot < 8; ++i) {
        if (i == size || data[i] == '\n') {
            animmap_LoadSlot(c, name.c_str(), slot++);
            name.clear();
        } else if (name.size() < 100) {
            name.push_back(static_cast<char>(data[i]));
        }
    }
    animmap_StepController(c);
    animmap_Shutdown();
    for (const dcb& o : objects) fuzz_Check(o.anim == nullptr, "an object kept a freed controller");
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before, "arena blocks left behind");
    return 0;
}
