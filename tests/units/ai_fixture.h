// Shared by the AI tests: a fresh AI data area, profiles read from plain text as the
// game reads them, and computer units placed in the item table on flat ground.
#pragma once
#include <vector>

#include "render/render_hooks.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "tests/units/units_fixture.h"
#include "units/ai.h"
#include "units/aip.h"

class AiTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        ai_ResetAll();
        // Sight reaches as far as the view of a mission.
        drawRange = r3d_DrawRange;
        r3d_DrawRange = 4000 * 65536;
        // Flat ground at 0 under the whole map, built by the terrain from depth bytes.
        std::vector<u8> depth(POLYTRN_DEPTH_BYTES, 0);
        PolytrnConfig c;
        memset(&c, 0, sizeof c);
        for (auto& line : c.sectorMap)
            for (i32& e : line) e = 1;
        c.wrapX = c.wrapY = 1;
        c.scale = 128;
        polytrn_UseConfig(&c);
        polytrn_BuildGroundFromBytes(depth.data());
    }
    void TearDown() override {
        r3d_DrawRange = drawRange;
        polytrn_FreeGround();
        ai_ResetAll();
        UnitsTest::TearDown();
    }
    // A profile of that name from the text, as its file would give it.
    static AiProfile* profile(const char* name, const std::string& text) {
        std::string buf = text + '\0';
        return aip_LoadBuffer(name, buf.data(), static_cast<u32>(text.size()), 0);
    }
    // An object in item slot n with a state block, on team 1 unless said.
    static dcb* object(u32 n, i32 x, i32 y, i32 z, u16 team = 1) {
        dcb* o = &dcb_Items[n];
        *o = dcb{};
        o->typeIndex = 1;
        o->place = Placement{x, y, z, 0, 0, 0};
        o->team = team;
        o->hp = 100;
        o->radarSig = o->heatSig = 30000;
        fxmat_FromPlacement(&o->matrix, &o->place);
        if (dcb_ItemCount < n + 1) dcb_ItemCount = n + 1;
        o->state = dcb_AllocStateBlock(o);
        return o;
    }
    // A computer unit with the profile, its block attached and its start state entered.
    static dcb* unit(u32 n, const char* profileName, i32 x, i32 y, i32 z, u16 team = 1) {
        dcb* o = object(n, x, y, z, team);
        AiBlock* b = ai_AttachBlock(o, profileName);
        if (b) {
            b->combatSpeed = b->profile->type == AIP_TYPE_HELO ? b->profile->helo.combatSpeed : b->profile->ground.combatSpeed;
            b->patrolSpeed = b->profile->type == AIP_TYPE_HELO ? b->profile->helo.patrolSpeed : b->profile->ground.patrolSpeed;
            b->primaryRounds = b->profile->primary.weapon ? b->profile->primary.rounds : 0;
            b->secondaryRounds = b->profile->secondary.weapon ? b->profile->secondary.rounds : 0;
            if (ai_StateTable[b->state].enter) ai_StateTable[b->state].enter(o);
        }
        return o;
    }
    static constexpr i32 U = 65536;
    i32 drawRange = 0;
};
