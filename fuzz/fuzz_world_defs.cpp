// The world's definition readers on outside bytes: each input is read as items.def
// (plain, then as stored scrambled), as powerup.def (both ways), as bare action blocks
// and as the rearm screen's farppos.def (both ways), over a fixed set of definitions; the definitions read are bound, the powerups
// are placed, picked up and moved, and the actions run and swept. Every field must
// stay inside its bounds and every block taken from the arenas must come back.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/scramble.h"
#include "core/util.h"
#include "fuzz_support.h"
#include "render/animchan.h"
#include "world/action.h"
#include "world/dcb.h"
#include "world/farp.h"
#include "world/itemdef.h"
#include "world/objclass.h"
#include "world/powerup.h"

const char fuzz_TargetName[] = "fuzz_world_defs";

namespace {

// The order matters: dummy takes index 0 and soldier index 1, and the powerup pass starts its loop
// at 1 to leave the dummy out.
const char kBase[] =
    "begin dummy\n id 100000\nend\n"
    "begin soldier\n id 105300\n type person\n hp 100\n mana 50\n attrib: aidata\nend\n"
    "begin medkit\n id 104200\n type object\nend\n"
    "begin ammo_crate\n id 104201\n type object\nend\n"
    "begin keycard\n id 104202\n type object\nend\n";

std::string g_dir;

// Every read gets a fresh copy, because the readers take writable text and may change it, and the
// next read needs the input as it came. The added zero byte ends the text but is not counted in
// the size passed on. The buffer is static, so what a reader returns must not be used as a pointer
// into it after the next call.
i32 readBytes(const uint8_t* data, size_t size, i32 (*reader)(char*, u32, const char*, u32), u32 seed) {
    static std::string buf;
    buf.assign(reinterpret_cast<const char*>(data), size);
    buf.push_back('\0');
    return reader(buf.data(), static_cast<u32>(size), "fuzz.def", seed);
}

// memchr stops at the field's size, so a name that lacks its zero is reported without reading into
// the next field.
bool terminated(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

void checkDefinitions() {
    u32 n = itemdef_Count();
    for (u32 i = 0; i < n; ++i) {
        const ItemDef* d = itemdef_Get(static_cast<i32>(i));
        fuzz_Check(d != nullptr, "a definition inside the count is missing");
        // Going from index to definition and back must give the same number, which catches a
        // pointer outside the table or a wrong stride.
        fuzz_Check(itemdef_IndexOf(d) == static_cast<i32>(i), "a definition's index does not come back");
        // The widths are written out as numbers here and below, so a field resized in ItemDef
        // needs its number changed too.
        for (const char* f : {d->graphicName, d->huskName, d->shadowName, d->huskShadowName, d->animName,
                              d->virtualDisplayName, d->particleFx2, d->cls.powerup.pickup, d->cls.powerup.respawn})
            fuzz_Check(terminated(f, 16), "a 16-character name runs past its field");
        for (const char* f : {d->aiTag, d->moveTag, d->inputTag}) fuzz_Check(terminated(f, 8), "a tag runs past its field");
        fuzz_Check(terminated(d->name, 32) && terminated(d->particleFx, 32) && terminated(d->textId, 32) &&
                       terminated(d->deathSound, 33) && terminated(d->pointEffect, 39),
                   "a long name runs past its field");
        for (const ItemEffectPoint& p : d->effectPoints) fuzz_Check(terminated(p.name, 35), "an effect name runs past its field");
        fuzz_Check(d->foliageDebris <= 8, "a foliage effect outside the eight");
        fuzz_Check(itemdef_FindByName(d->name) <= static_cast<i32>(i), "a definition not found by its name");
    }
}

// This covers the entire table, unused slots included, so even a slot without a name must hold a
// function and a register within the channels.
void checkActions() {
    for (const ActionSlot& a : action_Table) {
        fuzz_Check(terminated(a.name, sizeof a.name) && terminated(a.anim, sizeof a.anim), "an action text runs past its field");
        fuzz_Check(a.ctrlReg >= 0 && a.ctrlReg < ANIMCHAN_COUNT, "an action register outside the channels");
        fuzz_Check(a.function != nullptr, "an action without a function");
    }
}

// Places each powerup, has a soldier take it, moves it and runs the animators.
void exercisePowerups() {
    dcb* soldier = dcb_CreatePlayerOrganic(nullptr, 1, 0, 1);
    // The cap of 64 bounds the work when an input defines a great many items; later ones are still
    // checked by checkDefinitions but not placed.
    for (u32 i = 1; i < itemdef_Count() && i < 64; ++i) {
        ItemDef* d = itemdef_Get(static_cast<i32>(i));
        if (!(d->attrib & ATTR_POWERUP)) continue;
        dcb r{};
        r.typeIndex = i;
        // r is only a template on the stack. The stored record is the one to use from here on, and
        // a null result means that nothing was placed.
        dcb* p = dcb_StoreInstance(&r, 0);
        if (!p) continue;
        fuzz_Check(dcb_BindItemDef(p) == 0, "a stored powerup does not bind");
        powerup_RunPickup(soldier, p);
        // The move pointer is read again before each call, since a move may clear it or put
        // another in its place.
        for (int t = 0; t < 3 && p->move; ++t) p->move(p);
        // A pick-up or a move may have emptied the record, so the respawn runs only while it still
        // has a type.
        if (p->typeIndex) powerup_RunRespawn(p);
    }
    // Slots without a name are passed over. The actions run after the powerups, with the same
    // soldier, and before the sweep, so animators they start are swept too.
    for (ActionSlot& a : action_Table)
        if (a.name[0]) action_Run(&a, 0, soldier);
    for (int t = 0; t < 40; ++t) action_UpdateCtrlRegAnims();
    // Only an animator with an action is in use; the value of an idle one is not judged.
    for (const CtrlRegAnimator& r : action_Animators)
        fuzz_Check(!r.action || (r.value >= 0 && r.value <= 65535), "a register swept outside 0..65535");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x4000000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    // The error log is written to a scratch folder, so the messages are formatted too.
    char shm[] = "/dev/shm/fuzz_world.XXXXXX", tmp[] = "/tmp/fuzz_world.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    fuzz_Check(dir != nullptr, "no scratch folder");
    g_dir = dir;
    // From here on relative names such as errorlog.txt land in the scratch folder. The exit
    // handler uses full paths and so does not depend on the working folder.
    fuzz_Check(chdir(dir) == 0, "cannot enter the scratch folder");
    util_ResetErrorLog(1);
    atexit([] {
        unlink((g_dir + "/errorlog.txt").c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    u32 before = fuzz_Blocks(mem_GetStats), temp = fuzz_Blocks(mem_GetTempStats);
    // The log of the input before is removed, so it does not grow through a long run.
    unlink("errorlog.txt");

    // Records hold pointers to definitions, so they are cleared before the definitions are freed;
    // the end of the run keeps the same order.
    dcb_ClearTables();
    action_ResetTable();
    action_ClearCtrlRegAnims();
    itemdef_FreeTable();
    std::string base(kBase);
    itemdef_LoadBuffer(base.data(), static_cast<u32>(base.size()), "base.def", 0);
    // Later reads may add definitions or change these, but the count must not fall below this
    // number.
    u32 baseCount = itemdef_Count();
    readBytes(data, size, itemdef_LoadBuffer, 0);
    readBytes(data, size, itemdef_LoadBuffer, DEF_STARTUP_SEED);
    fuzz_Check(itemdef_Count() >= baseCount, "definitions were lost");
    checkDefinitions();
    // This comes after the last items.def read, so that new definitions are covered, and before
    // any powerup is stored and bound.
    main_BindItemBehaviours();

    readBytes(data, size, powerup_LoadBuffer, 0);
    fuzz_Check(action_IsBlockOpen() == nullptr, "an action block left open after powerup.def");
    readBytes(data, size, powerup_LoadBuffer, DEF_STARTUP_SEED);
    {
        static std::string buf;
        buf.assign(reinterpret_cast<const char*>(data), size);
        buf.push_back('\0');
        util_ParseDefBuffer(buf.data(), static_cast<u32>(size), action_ParseLineNoPrefix, 0);
        // The call with a null line follows the last line of text, where the input may have
        // stopped inside a block.
        action_ParseLineNoPrefix(nullptr, 0);
    }
    checkActions();
    // The definitions are checked a second time because the powerup reads have run since, and a
    // definition holds the pickup and respawn names.
    checkDefinitions();
    exercisePowerups();

    // The rearm layout: whatever the lines, every piece name stays inside its field.
    memset(&farp_Layout, 0, sizeof farp_Layout);
    // The layout is not cleared between the two reads, so the second works on top of what the
    // first left.
    readBytes(data, size, farp_LoadLayoutBuffer, 0);
    readBytes(data, size, farp_LoadLayoutBuffer, DEF_STARTUP_SEED);
    for (const FarpPiece& p : farp_Layout.pieces)
        fuzz_Check(terminated(p.name, FARP_PIECE_NAME), "a display piece name runs past its field");

    dcb_ClearTables();
    itemdef_FreeTable();
    // Both arenas are compared with the counts taken on entry, so everything the input caused to
    // be allocated must be released above this line.
    fuzz_Check(fuzz_Blocks(mem_GetStats) == before && fuzz_Blocks(mem_GetTempStats) == temp,
               "arena blocks left behind");
    return 0;
}
