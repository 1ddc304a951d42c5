#include "ghw/ghwreg.h"

#include "ghw/ghw.h"

GRegistryState GRegistry;

GhwObjectHeader* GRegistry_Add(GhwObjectHeader* object, u32 kind) {
    if (!object) return nullptr;
    object->kind = kind;
    object->serial = GRegistry.serial++;
    GRegistry.live++;
    if (kind < GHW_KINDS) GRegistry.counts[kind]++;
    return object;
}

void GRegistry_Remove(GhwObjectHeader* object) {
    if (!object) return;
    // A count never wraps below zero, so a stray second removal cannot hide a leak report.
    if (GRegistry.live) GRegistry.live--;
    if (object->kind < GHW_KINDS && GRegistry.counts[object->kind]) GRegistry.counts[object->kind]--;
}

void GRegistry_Report() {
    bool any = false;
    for (u32 k = 0; k < GHW_KINDS; k++) {
        if (!GRegistry.counts[k]) continue;
        any = true;
        Ghw_Log("%ld %s objects remaining\n", static_cast<long>(GRegistry.counts[k]), GRegistry_KindName(k));
    }
    if (!any) Ghw_Log("All objects have been deallocated\n");
}

const char* GRegistry_KindName(u32 kind) {
    switch (kind) {
        case GHW_KIND_TEXTURE: return "GTexture";
        case GHW_KIND_MATERIAL: return "GMaterial";
        case GHW_KIND_IMAGE: return "GImage";
        case GHW_KIND_ENVCUBE: return "GEnvCube";
        case GHW_KIND_TARGET: return "GTarget";
        case GHW_KIND_FONT: return "GFont";
        case GHW_KIND_MESH: return "GMesh";
        default: return "<Unknown>";
    }
}
