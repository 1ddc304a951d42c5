// The player's helicopter: the constants file, the pilot commands, the flight model's
// lift, contact, rotor strikes and rotor, the stores and the HUD record, on flat ground
// at height 0 with the craft as the local player's object.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/def.h"
#include "core/joy.h"
#include "core/key.h"
#include "core/sys.h"
#include "cockpit/cockpit_hooks.h"
#include "core/fx.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "render/objtype.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "render/scenewash.h"
#include "render/r3dstate.h"
#include "render/shadow.h"
#include "shell/config.h"
#include "shell/gamesetup.h"
#include "units/chel.h"
#include "units/cveh.h"
#include "units/kstn.h"
#include "shell/config.h"
#include "shell/main.h"
#include "units_fixture.h"
#include "world/objbehav.h"
#include "world/objclass.h"
#include "platform/testing/joystick.h"
#include "tests/core/frame_fixture.h"
#include "tests/support/window_input.h"

namespace {

constexpr i32 DEG = 11930464;

class KstnTest : public UnitsTest {
public:
    void SetUp() override {
        UnitsTest::SetUp();
        kstn_Flight = kstn_FlightDefaults;
        kstn_Controls = PilotControls{};
        camera_Mode = 0;
        kstn_ViewFlags = 0;
        player_State.viewShake = 0;
    }
    // The local craft standing on the ground, engine on; rotor at full speed when asked.
    dcb* craft(bool fullRotor = true) {
        dcb* o = &dcb_Organics[0];
        *o = dcb{};
        o->typeIndex = 1;
        o->hp = 256;
        o->place = Placement{0, 0, 2 * FX_ONE, 0, 0, 0};
        dcb_OrganicCount = 1;
        dcb_AllocStateBlock(o);
        player_State.object = o;
        kstn_Init(o);
        k = kstn_CraftOf(o);
        if (fullRotor) k->rotorSpeed = KSTN_ROTOR_FULL;
        return o;
    }
    // One tick: the commands, then the craft's move.
    void tick(dcb* o, std::initializer_list<std::array<i32, 3>> commands = {}) {
        for (const auto& c : commands) kstn_PilotInput(c[0], c[1], c[2], 0, 0);
        kstn_Move(o);
        ++gameloop_GameTick;
    }
    KstnCraft* k = nullptr;
};

TEST_F(KstnTest, ControlLinesStoreTheirScaledValues) {
    struct Case {
        const char* line;
        const i32* field;
        i32 want;
    } cases[] = {
        {"KEST_LOW_ALT 5", &kstn_Flight.lowAlt, 327680},
        {"kest_high_alt 100", &kstn_Flight.highAlt, 6553600},
        {"KEST_MED_ALT = 5", &kstn_Flight.medAlt, 0},  // '=' is the value, which reads as 0
        {"KEST_ALT_TIME 0", &kstn_Flight.altTime, 1},
        {"KEST_ALT_TIME 2", &kstn_Flight.altTime, 124},
        {"KEST_MAX_SIDE 10", &kstn_Flight.maxSide, 5853},
        {"KEST_MAX_SIDE 10", &kstn_Flight.minSide, -5853},
        {"RotorSpinUpTime 4", &kstn_Flight.spinUpTime, 4},
        {"medloopfadeinend 50", &kstn_Flight.medFadeInEnd, 32750},
        {"KEST_MAX_VERT_SPEED 2100", &kstn_Flight.maxVertSpeed, 12137},
        {"KEST_LOW_ALT 1e300", &kstn_Flight.lowAlt, INT32_MAX},
        {"KEST_LOW_ALT nan", &kstn_Flight.lowAlt, 0},
    };
    for (const Case& c : cases) {
        kstn_Flight = kstn_FlightDefaults;
        std::string text = std::string(c.line) + "\n";
        ASSERT_EQ(util_ParseDefBuffer(text.data(), static_cast<u32>(text.size()), kstn_ReadControlLine, 0), 0) << c.line;
        EXPECT_EQ(*c.field, c.want) << c.line;
    }
    // Other keys and keys alone leave everything as it was.
    kstn_Flight = kstn_FlightDefaults;
    std::string text = "SOME_OTHER_KEY 9\nKEST_FDRAG_CONST 0.5\n";
    util_ParseDefBuffer(text.data(), static_cast<u32>(text.size()), kstn_ReadControlLine, 0);
    EXPECT_EQ(kstn_Flight.fDrag, 0.5);
    EXPECT_EQ(kstn_Flight.lowAlt, kstn_FlightDefaults.lowAlt);
}

TEST_F(KstnTest, OnlyTheLocalCraftCastsTheProjectedShadowAndOnlyWithShadowsOn) {
    const i32 saved = GameSetup.detail[DETAIL_SHADOW];
    const struct {
        i32 quality;
        bool local;
        bool caster;
    } cases[] = {{1, true, true}, {1, false, false}, {0, true, false}};
    for (const auto& c : cases) {
        GameSetup.detail[DETAIL_SHADOW] = c.quality;
        shadow_Init();
        dcb* o = craft();
        if (!c.local) {
            o->shadowId = 0;
            shadow_Init();
            player_State.object = nullptr;
            kstn_Init(o);
        }
        const ShadowCaster* sc = shadow_Get(o->shadowId);
        ASSERT_EQ(sc != nullptr, c.caster) << c.quality << " " << c.local;
        if (sc) {
            EXPECT_EQ(sc->object, o);
            EXPECT_NE(sc->kind, 0);
            // A second start keeps the caster it has.
            const u16 id = o->shadowId;
            kstn_Init(o);
            EXPECT_EQ(o->shadowId, id);
            EXPECT_EQ(shadow.count, 1);
        }
    }
    GameSetup.detail[DETAIL_SHADOW] = saved;
    shadow_Init();
}

TEST_F(KstnTest, TheControlFileIsReadFromTheDiskAndAMissingOneKeepsTheValues) {
    kstn_Flight.highAlt = 123;
    EXPECT_EQ(kstn_LoadControlFile(), 1);
    EXPECT_EQ(kstn_Flight.highAlt, 123);
    ASSERT_TRUE(test_WriteFile(dir.file("kxctrl.cfg"), "// the Kestrin's flight\r\nKEST_HIGH_ALT 60\r\nRotorSpinUpTime 6\r\n"));
    EXPECT_EQ(kstn_LoadControlFile(), 0);
    EXPECT_EQ(kstn_Flight.highAlt, 60 * 65536);
    EXPECT_EQ(kstn_Flight.spinUpTime, 6);
    // The written form reads back to the same record.
    char out[4096];
    kstn_WriteControlText(&kstn_FlightDefaults, out, sizeof out);
    std::string back(out);
    kstn_Flight = KstnFlightConstants{};
    util_ParseDefBuffer(back.data(), static_cast<u32>(back.size()), kstn_ReadControlLine, 0);
    EXPECT_EQ(kstn_Flight.lowAlt, kstn_FlightDefaults.lowAlt);
    EXPECT_EQ(kstn_Flight.highAlt, kstn_FlightDefaults.highAlt);
    EXPECT_EQ(kstn_Flight.altTime, kstn_FlightDefaults.altTime);
    EXPECT_EQ(kstn_Flight.crsPitchEndP, kstn_FlightDefaults.crsPitchEndP);
}

TEST_F(KstnTest, StepTowardAndMapRange) {
    struct Step {
        i32 value, target, step, hi, lo, want, result;
    } steps[] = {
        {0, 10, 3, 100, -100, 3, 0},  {8, 10, 3, 100, -100, 10, 1}, {0, -10, 3, 100, -100, -3, 0},
        {0, 50, 100, 20, -20, 20, -1}, {0, -50, 100, 20, -20, -20, -1},
    };
    for (const Step& s : steps) {
        i32 v = s.value;
        EXPECT_EQ(kstn_StepToward(&v, s.target, s.step, s.hi, s.lo), s.result) << s.target;
        EXPECT_EQ(v, s.want) << s.target;
    }
    i32 out = 77;
    kstn_MapRange(&out, 5, 10, 10, 0, 100);
    EXPECT_EQ(out, 77);  // an empty range writes nothing
    kstn_MapRange(&out, 5, 10, 20, 0, 100);
    EXPECT_EQ(out, 0);
    kstn_MapRange(&out, 25, 10, 20, 0, 100);
    EXPECT_EQ(out, 100);
    kstn_MapRange(&out, 13, 10, 20, 100, 0);
    EXPECT_EQ(out, 70);
}

TEST_F(KstnTest, DamageBitsFollowTheHitPoints) {
    struct Case {
        i32 hp;
        u16 bits;
    } cases[] = {{256, 0}, {300, 0}, {0, 0xFFFF}, {-5, 0xFFFF}, {192, 0x4000}, {191, 0x4000},
                 {160, 0x5000}, {64, 0x4000 | 0x1000 | 0x0400 | 0x0040 | 0x8000}, {12, 0xFFFF & ~0x0}};
    for (const Case& c : cases) {
        if (c.hp == 12) {
            EXPECT_EQ(kstn_DamageBits(12, 256), 0x4000 | 0x1000 | 0x0400 | 0x0040 | 0x8000 | 0x0001 | 0x0080 | 0x0010);
            continue;
        }
        EXPECT_EQ(kstn_DamageBits(c.hp, 256), c.bits) << c.hp;
    }
}

TEST_F(KstnTest, PilotCommandsFillTheControls) {
    dcb* o = craft();
    (void)o;
    EXPECT_EQ(kstn_PilotInput(259, 0, 700, 0, 0), 1);
    EXPECT_EQ(kstn_PilotInput(265, 300, 0, 0, 0), 1);
    EXPECT_EQ(kstn_Controls.pitch, 700);  // the key's pitch stays
    kstn_Controls = PilotControls{};
    kstn_PilotInput(265, 300, 0, 0, 0);
    EXPECT_EQ(kstn_Controls.pitch, 300);
    kstn_PilotInput(257, 0, 0, 0, 0);
    kstn_PilotInput(254, 0, 0, 0, 0);
    EXPECT_EQ(kstn_Controls.a & KSTN_A_ALT_CODE, 11u | 13u);
    kstn_PilotInput(268, -900, 0, 0, 0);
    EXPECT_TRUE(kstn_Controls.a & KSTN_A_COLLECTIVE);
    EXPECT_EQ(kstn_Controls.collective, -900);
    kstn_PilotInput(251, 0, 0, 0, 0);
    kstn_PilotInput(253, 0, 0, 0, 0);
    EXPECT_EQ(kstn_Controls.b, KSTN_B_GEAR | KSTN_B_BAYS);
    kstn_PilotInput(263, 0, 400, 0, 0);
    EXPECT_EQ(kstn_Controls.turn, 400);
    kstn_PilotInput(264, 0, 400, 0, 0);
    EXPECT_EQ(kstn_Controls.turn, -400);
    kstn_PilotInput(166, 50, 0, 0, 0);
    EXPECT_EQ(kstn_Controls.lookTurn, -50);
    EXPECT_EQ(kstn_PilotInput(999, 0, 0, 0, 0), 0);
    EXPECT_EQ(kstn_PilotInput(0, 0, 0, 0, 0), 0);
    // The HUD detail steps 0, 1, 2, 0.
    player_HudDetail = 0;
    for (u32 want : {1u, 2u, 0u}) {
        kstn_PilotInput(27, 0, 0, 0, 0);
        EXPECT_EQ(player_HudDetail, want);
    }
    // The engine switch.
    kstn_PilotInput(252, 0, 0, 0, 0);
    EXPECT_TRUE(kstn_IsEngineOff(o));
    kstn_PilotInput(252, 0, 0, 0, 0);
    EXPECT_FALSE(kstn_IsEngineOff(o));
}

TEST_F(KstnTest, SetAltHighTargetsTheHighBandAndClimbs) {
    dcb* o = craft();
    for (int i = 0; i < 10; ++i) tick(o);  // settle on the ground
    ASSERT_TRUE(k->flags & KSTN_ON_GROUND);
    tick(o, {{256, 0, 0}});
    EXPECT_EQ(k->collectiveTarget, 2048);
    i32 last = k->collective;
    EXPECT_GE(last, 3);
    for (int i = 0; i < 400 && k->collective != 2048; ++i) {
        tick(o);
        const i32 step = k->collective - last;
        EXPECT_TRUE(step >= 1 && step <= 9) << step;
        last = k->collective;
    }
    EXPECT_EQ(k->collective, 2048);
    for (int i = 0; i < 1500; ++i) tick(o);
    EXPECT_FALSE(k->flags & KSTN_ON_GROUND);
    // The hold comes to rest near 75 units above the ground.
    EXPECT_GT(o->place.z, 60 * FX_ONE);
    EXPECT_LT(o->place.z, 90 * FX_ONE);
}

TEST_F(KstnTest, WithTheEngineOffTheCraftSinks) {
    dcb* o = craft();
    k->flags &= ~KSTN_ENGINE_ON;
    k->collective = 4000;
    o->place.z = 100 * FX_ONE;
    tick(o);
    EXPECT_EQ(o->vel[2], (-KSTN_GRAVITY * 240) >> 8);
    EXPECT_EQ(o->place.z, 100 * FX_ONE + ((-KSTN_GRAVITY * 240) >> 8));
}

TEST_F(KstnTest, Touchdowns) {
    struct Case {
        const char* name;
        i32 vx, vz;
        u32 pitch;
        i32 hpLost;
        bool onGround;
    } cases[] = {
        {"gentle vertical", 0, -0x1000, 0, 0, true},
        {"fast horizontal", 0x8000, 0, 0, 128, true},
        {"steep", 0, -0x800, static_cast<u32>(20 * DEG), 0, false},
    };
    for (const Case& c : cases) {
        dcb* o = craft();
        k->flags &= ~KSTN_ENGINE_ON;
        o->place.pitch = c.pitch;
        o->place.z = k->clearance + 100;  // just above the landing height: this tick touches down
        o->vel[0] = c.vx;
        // The vertical speed at the contact is vz after gravity and the drag.
        o->vel[2] = c.vz;
        o->place.yaw = 0;
        fxmat_FromPlacement(&o->matrix, &o->place);
        const i32 hp = o->hp;
        kstn_FlightModel(o);
        EXPECT_EQ(hp - o->hp, c.hpLost) << c.name;
        EXPECT_EQ((k->flags & KSTN_ON_GROUND) != 0, c.onGround) << c.name;
        EXPECT_EQ(o->place.z == k->clearance || !c.onGround, true) << c.name;
    }
}

TEST_F(KstnTest, TheRotorSpinsUpInEightSeconds) {
    dcb* o = craft(false);
    for (int i = 0; i < 495; ++i) kstn_UpdateRotorAndDoors(o);
    EXPECT_LT(k->rotorSpeed, KSTN_ROTOR_FULL);
    kstn_UpdateRotorAndDoors(o);
    EXPECT_EQ(k->rotorSpeed, KSTN_ROTOR_FULL);
    // Off, it runs down over 30 s; destroyed, it stops at once.
    k->flags &= ~KSTN_ENGINE_ON;
    kstn_UpdateRotorAndDoors(o);
    EXPECT_EQ(k->rotorSpeed, KSTN_ROTOR_FULL - (KSTN_ROTOR_FULL + 30 * 62 - 1) / (30 * 62));
    o->flags |= DCB_DESTROYED;
    kstn_UpdateRotorAndDoors(o);
    EXPECT_EQ(k->rotorSpeed, 0);
}

TEST_F(KstnTest, GearAndBaysTravelWithTheirSounds) {
    dcb* o = craft();
    tick(o, {{251, 0, 0}, {253, 0, 0}});  // gear up, bays open
    EXPECT_FALSE(k->flags & KSTN_GEAR_DOWN);
    EXPECT_TRUE(k->flags & KSTN_BAYS_OPEN);
    for (int i = 0; i < 130; ++i) tick(o);
    EXPECT_EQ(k->gearDoor, 0);
    EXPECT_EQ(k->gear, 0);
    EXPECT_EQ(k->gearB, 0);
    EXPECT_EQ(k->bays, 0);
    EXPECT_EQ(hookrec_Count("KESTRN_GEAR_UP"), 1u);
    EXPECT_EQ(hookrec_Count("OCV_GEARUP"), 1u);
    EXPECT_EQ(hookrec_Count("KESTRN_BAY_OPEN"), 1u);
    EXPECT_EQ(hookrec_Count("OCV_BAYOPEN"), 1u);
}

TEST_F(KstnTest, TheRemoteCraftGlidesTowardItsPlacement) {
    dcb* o = craft();
    player_State.object = nullptr;  // a remote craft
    k->aim[0] = 16 * FX_ONE;
    k->aim[1] = k->aim[2] = 0;
    o->place.x = 0;
    o->vel[0] = FX_ONE;
    kstn_Move(o);
    EXPECT_EQ(k->aim[0], 17 * FX_ONE);
    EXPECT_EQ(o->place.x, FX_ONE + FX_ONE / 16);
    const i32 before = o->place.x;
    kstn_Move(o);
    EXPECT_EQ(k->aim[0], 18 * FX_ONE);
    EXPECT_EQ(o->place.x, before + (18 * FX_ONE - before) / 16);
}

TEST_F(KstnTest, StandardLoadoutAndStationChoice) {
    dcb* o = craft();
    const u8 want[KSTN_STATIONS] = {0x43, 0x43, 0x43, 0x43, 0x43, 0x43, 0x15, 0x15, 0x21, 0x21, 0x15, 0x15, 0x21, 0x21};
    for (int s = 0; s < KSTN_STATIONS; ++s) EXPECT_EQ(k->stations[s], want[s]) << s;
    EXPECT_EQ(k->gunRounds, 512);
    EXPECT_EQ(kstn_SetHardpoint(o, 2, 0), 1);
    EXPECT_EQ(kstn_SetHardpoint(o, 3, 14), 1);
    // Rockets fire from the bays, left and right in turn by the balancing rule.
    std::string order;
    for (int shot = 0; shot < 6; ++shot) {
        const i32 s = kstn_PickHardpoint(k, 3);
        ASSERT_GE(s, 0);
        order += s < 3 ? 'L' : 'R';
        k->stations[s] = static_cast<u8>(k->stations[s] - 0x10);
    }
    EXPECT_EQ(order, "RLRLRL");
    EXPECT_EQ(kstn_PickHardpoint(k, 6), 14);
    k->gunRounds = 0;
    EXPECT_EQ(kstn_PickHardpoint(k, 6), -1);
    for (u8& s : k->stations) s = 0;
    EXPECT_EQ(kstn_PickHardpoint(k, 1), -1);
}

TEST_F(KstnTest, LoadoutFilesAreReadAndAnUnknownNameStopsThem) {
    dcb* o = craft();
    for (u8& s : k->stations) s = 0;
    scrambled("mine.ldo", "WPN_20MM 300\nbay_l1 wpn_hellfire\nEFAM_R2 WPN_STINGER\n");
    EXPECT_EQ(kstn_LoadLoadout("mine"), 0);
    EXPECT_EQ(k->gunRounds, 300);
    EXPECT_EQ(k->stations[0], 0x15);
    EXPECT_EQ(k->stations[11], 0x21);
    scrambled("bad.ldo", "BAY_L1 WPN_HYDRA70\nBAY_Q9 WPN_HYDRA70\nBAY_L2 WPN_HYDRA70\n");
    EXPECT_EQ(kstn_LoadLoadout("bad"), 1);
    EXPECT_EQ(k->stations[0], 0x43);
    EXPECT_EQ(k->stations[1], 0);
    EXPECT_EQ(kstn_LoadLoadout("none_such"), 1);
    (void)o;
}

TEST_F(KstnTest, TheHudRecordReportsTheCraft) {
    dcb* o = craft();
    for (int i = 0; i < 10; ++i) tick(o);
    i32 r[KSTN_HUD_WORDS];
    kstn_SelectWeapon(o, 2);
    kstn_GetHudData(r, o);
    EXPECT_EQ(r[9], 2150100);
    EXPECT_EQ(r[11], 70);
    EXPECT_EQ(r[12], 6 * 4);  // rockets on the stations
    EXPECT_EQ(r[17], 65536);
    EXPECT_EQ(r[82], 0);
    EXPECT_EQ(r[84], 2);
    EXPECT_EQ(r[5], 0);  // standing on the ground
    EXPECT_EQ(r[88] & 1, 1);  // gear down and locked
    EXPECT_EQ(r[92], o->place.x);
}

// A scripted flight: lift-off, a climb, a turn, a dive and a landing; the trace of every
// tick is the same twice over.
std::string flightTrace(KstnTest* t, dcb* (KstnTest::*make)(bool), void (KstnTest::*step)(dcb*, std::initializer_list<std::array<i32, 3>>)) {
    dcb* o = (t->*make)(true);
    std::string trace;
    for (int i = 0; i < 900; ++i) {
        if (i == 5) (t->*step)(o, {{255, 0, 0}});
        else if (i > 300 && i < 400) (t->*step)(o, {{263, 0, 300}, {260, 0, 1000}});
        else if (i > 500 && i < 560) (t->*step)(o, {{261, 0, 200}, {166, 30, 0}});
        else if (i >= 600 && i < 800) (t->*step)(o, {{257, 0, 0}});
        else (t->*step)(o, {});
        char line[160];
        snprintf(line, sizeof line, "%d %d %d %u %u %u %d\n", o->place.x, o->place.y, o->place.z, o->place.yaw,
                 o->place.pitch, o->place.roll, o->hp);
        trace += line;
    }
    return trace;
}

}  // namespace

class KstnFlightTest : public KstnTest {
public:
    using KstnTest::craft;
    using KstnTest::tick;
};

TEST_F(KstnFlightTest, AScriptedFlightGivesTheSameTraceTwice) {
    const std::string a = flightTrace(this, &KstnFlightTest::craft, &KstnFlightTest::tick);
    gameloop_GameTick = 0;
    dcb_ClearTables();
    const std::string b = flightTrace(this, &KstnFlightTest::craft, &KstnFlightTest::tick);
    EXPECT_EQ(a, b);
    if (getenv("KSTN_TRACE")) fputs(a.c_str(), stdout);
}

TEST_F(KstnTest, ObjectDataCarriesTheCraftAndChecksWhatItReads) {
    dcb* o = craft();
    dcb* other = &dcb_Organics[1];
    other->typeIndex = 1;
    dcb_OrganicCount = 2;
    o->state->target = other;
    u8 p[64];
    i32 n = 0;
    kstn_PackObjData(o, p, &n, 1);
    ASSERT_EQ(n, 4);
    o->state->target = nullptr;
    EXPECT_EQ(kstn_UnpackObjData(o, p, &n, 1, 4), 2);
    EXPECT_EQ(o->state->target, other);
    const i32 bad = 999999;
    memcpy(p, &bad, 4);
    kstn_UnpackObjData(o, p, &n, 1, 4);
    EXPECT_EQ(o->state->target, nullptr);
    // Station bytes: kinds 1, 3, 5 up to full; others are left out.
    const u8 stations[KSTN_STATIONS] = {0x43, 0x44, 0x15, 0x25, 0x21, 0x22, 0x02, 0x00, 0x13, 0, 0, 0, 0, 0};
    memcpy(p, stations, KSTN_STATIONS);
    for (u8& s : k->stations) s = 0x77;
    EXPECT_EQ(kstn_UnpackObjData(o, p, &n, 2, KSTN_STATIONS), 3);
    const u8 want[KSTN_STATIONS] = {0x43, 0x77, 0x15, 0x77, 0x21, 0x77, 0x77, 0x00, 0x13, 0, 0, 0, 0, 0};
    for (int s = 0; s < KSTN_STATIONS; ++s) EXPECT_EQ(k->stations[s], want[s]) << s;
    // The placement: a short packet changes nothing.
    kstn_PackObjData(o, p, &n, 0);
    ASSERT_EQ(n, 44);
    o->vel[0] = 123;
    EXPECT_EQ(kstn_UnpackObjData(o, p, &n, 0, 20), 0);
    EXPECT_EQ(o->vel[0], 123);
    kstn_UnpackObjData(o, p, &n, 0, 44);
    EXPECT_EQ(k->aim[0], o->place.x);
}

TEST_F(KstnTest, RocketsWaitForTheBaysThenFireLeftAndRightInTurn) {
    dcb* o = craft();
    WeaponDef& w = weapon_Table[2];
    w = WeaponDef{};
    strcpy(w.name, "WPN_HYDRA70");
    w.startrounds = -1;
    kstn_SelectWeapon(o, 2);
    ASSERT_EQ(o->weaponNumber, 2);
    ASSERT_EQ(k->selectedKind, 3);
    WeaponSlot* slot = &kstn_HeliSlot;
    // The bays are shut: the shot waits and the fire command comes back next tick.
    EXPECT_EQ(kstn_fire(nullptr, reinterpret_cast<intptr_t>(slot), o), 0);
    EXPECT_TRUE(k->flags & KSTN_BAYS_OPEN);
    EXPECT_EQ(input_DeferredCount, 1u);
    for (int i = 0; i < 40; ++i) kstn_UpdateRotorAndDoors(o);
    ASSERT_EQ(k->bays, 0);
    std::string sides;
    for (int shot = 0; shot < 4; ++shot) {
        const u8 before[KSTN_STATIONS] = {k->stations[0], k->stations[3]};
        EXPECT_EQ(kstn_fire(nullptr, reinterpret_cast<intptr_t>(slot), o), 1);
        sides += k->stations[0] != before[0] ? 'L' : k->stations[3] != before[1] ? 'R' : '?';
    }
    EXPECT_EQ(sides, "RLRL");
    EXPECT_EQ(hookrec_Count("client_FireRound"), 4u);
}

// --- drawing ---

namespace {

// A model of `parts` mesh groups and one level, and a cockpit of three.
struct DrawModels {
    RModel level{}, cockpitLevel{};
    ModelHeader model{}, cockpit{};
    ItemDef def{};
    DrawModels() {
        level.partCount = 20;
        model.lodCount = 1;
        model.level[0] = &level;
        cockpitLevel.partCount = 3;
        cockpit.lodCount = 1;
        cockpit.level[0] = &cockpitLevel;
        def.virtualDisplayModel = &cockpit;
    }
};

bool shown(i32 slot) { return objtype_NodeMatrices[slot].m[3][3] != 0.0f; }

}  // namespace

TEST_F(KstnTest, TheExteriorShowsTheRotorThirdsGearAndWings) {
    DrawModels m;
    dcb* o = craft();
    o->model = &m.model;
    camera_Mode = 1;  // the chase camera: the craft is seen from outside
    struct Case {
        i32 rotor;
        bool slow, blur;
    } cases[] = {
        {0, true, false},
        {KSTN_ROTOR_BLUR, true, false},
        {KSTN_ROTOR_BLUR + 1, true, true},  // the middle third shows both
        {KSTN_ROTOR_SLOW - 1, true, true},
        {KSTN_ROTOR_SLOW, false, true},
        {KSTN_ROTOR_FULL, false, true},
    };
    for (const Case& c : cases) {
        k->rotorSpeed = c.rotor;
        hookrec_Clear();
        kstn_Draw(m.model.level[0], 0, o, 0);
        EXPECT_EQ(hookrec_Count("r3d_DrawObject"), 1u) << c.rotor;
        EXPECT_EQ(shown(14), c.slow) << c.rotor;
        EXPECT_EQ(shown(16), c.slow) << c.rotor;
        EXPECT_EQ(shown(15), c.blur) << c.rotor;
        EXPECT_EQ(shown(17), c.blur) << c.rotor;
    }
    for (i32 s : {0, 1, 2, 4, 5, 7, 9, 18, 19}) EXPECT_TRUE(shown(s)) << s;
    // Gear down shows the legs the craft has; wings and bays as fitted.
    EXPECT_TRUE(shown(3) && shown(6) && shown(8));
    EXPECT_TRUE(shown(10) && shown(12) && shown(13));
    k->gearDoor = 0;
    k->flags &= ~(KSTN_LEFT_WING | KSTN_BAYS_FITTED);
    kstn_Draw(m.model.level[0], 0, o, 0);
    EXPECT_FALSE(shown(3) || shown(6) || shown(8));
    EXPECT_FALSE(shown(10) || shown(11) || shown(12));
    EXPECT_TRUE(shown(13));
    for (i32 s = 20; s < R3D_NODE_MATRICES; ++s) EXPECT_FALSE(shown(s)) << s;
    // The rotor channel is back at 0 once the hook ends.
    const i32 c = animchan_FindByName("HELO_ROTOR");
    if (c > 0) EXPECT_EQ(animchan_Values[c], 0);
}

TEST_F(KstnTest, FromTheSeatOnlyTheCockpitIsDrawn) {
    DrawModels m;
    dcb* o = craft(false);
    o->model = &m.model;
    o->def = &m.def;
    kstn_ViewFlags = 0;  // the cockpit switched off: nothing
    kstn_Draw(m.model.level[0], 0, o, 0);
    EXPECT_EQ(hookrec_Count("r3d_DrawObject"), 0u);
    kstn_ViewFlags = 1;
    k->rotorSpeed = KSTN_ROTOR_FULL / 2 - 1;
    kstn_Draw(m.model.level[0], 0, o, 2);  // a level beyond the cockpit's: its last
    ASSERT_EQ(hookrec_Count("r3d_DrawObject"), 1u);
    EXPECT_TRUE(shown(0) && shown(1));
    EXPECT_FALSE(shown(2) || shown(3));
    k->rotorSpeed = KSTN_ROTOR_FULL;
    kstn_Draw(m.model.level[0], 0, o, 0);
    EXPECT_TRUE(shown(0) && shown(2));
    EXPECT_FALSE(shown(1));
}

TEST_F(KstnTest, ADestroyedCraftDrawsAsAWreckWithoutItsThrownParts) {
    DrawModels m;
    dcb* o = craft();
    o->model = &m.model;
    camera_Mode = 1;
    o->flags |= DCB_DESTROYED;
    o->brokenParts = 0xEu;  // parts 1-3 flew off
    kstn_Draw(m.model.level[0], 0, o, 0);
    ASSERT_EQ(hookrec_Count("r3d_DrawObject"), 1u);
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1) || shown(2) || shown(3));
    for (i32 s = 4; s < 20; ++s) EXPECT_TRUE(shown(s)) << s;
    EXPECT_FALSE(shown(20));
}

TEST_F(KstnTest, TheRenderTagsBindTheHelicopterAndVehicleDraws) {
    struct Case {
        const char* tag;
        ObjDrawFn draw;
    } cases[] = {{"kstn", kstn_Draw}, {"chel", chel_Draw}, {"cveh", cveh_Draw}, {"gnrc", objtype_DrawGeneric}};
    for (const Case& c : cases) {
        ObjDrawFn draw = nullptr;
        ObjHookFn hook = nullptr;
        objtype_GetDrawHandlers(objclass_RenderCode(c.tag), &draw, &hook);
        EXPECT_EQ(draw, c.draw) << c.tag;
        EXPECT_NE(hook, nullptr) << c.tag;
    }
    EXPECT_EQ(objtype_GetTransformHandler(objclass_RenderCode("kstn")), kstn_GetTransform);
}

TEST_F(KstnTest, AGroundVehiclesDrawTurnsItsWheelsAndSteersByItsWords) {
    DrawModels m;
    dcb* o = craft();
    o->model = &m.model;
    const i32 wheels = animchan_FindByName("VEHICLE_WHEELS"), steering = animchan_FindByName("VEHICLE_STEERING");
    ASSERT_GT(wheels, 0);
    ASSERT_GT(steering, 0);
    struct Case {
        u32 phase, steer;
        i32 wheels, steering;
    } cases[] = {
        {0x12345678u, 0x00040000u, 0x1234, 4},
        {0xFFFF0000u, 0x7FFF0000u, 0xFFFF, 0x7FFF},
        {0u, 0xFFFF0000u, 0, 0xFFFF},  // a left turn: the top half as it stands
    };
    for (const Case& c : cases) {
        veh_WheelPhase(o) = static_cast<i32>(c.phase);
        veh_Steering(o) = static_cast<i32>(c.steer);
        cveh_Draw(m.model.level[0], 0, o, 0);
        EXPECT_EQ(animchan_Values[wheels], c.wheels) << c.phase;
        EXPECT_EQ(animchan_Values[steering], c.steering) << c.steer;
    }
}

// --- the input path ---

TEST_F(KstnTest, ThePilotInputNameBindsTheHelicopterHandlers) {
    ItemInputFn command = nullptr, perTick = nullptr;
    input_BindByName("PILOT", &command, &perTick);
    EXPECT_EQ(command, kstn_PilotInput);
    EXPECT_EQ(perTick, kstn_PilotInputTick);
    input_BindByName("troop", &command, &perTick);
    EXPECT_NE(command, kstn_PilotInput);
}

TEST_F(KstnTest, CommandsThroughTheBoundHandlerFlyTheCraft) {
    ItemInputFn command = nullptr, perTick = nullptr;
    input_BindByName("pilot", &command, &perTick);
    ASSERT_NE(command, nullptr);
    dcb* o = craft();
    for (int i = 0; i < 10; ++i) kstn_Move(o), ++gameloop_GameTick;
    const i32 ground = o->place.z;
    // The collective key held for two seconds, then the nose key: the craft lifts off
    // and gathers speed ahead.
    for (int i = 0; i < 124; ++i) {
        EXPECT_EQ(command(258, 0, 0, 0, 0), 1);
        perTick(0, 0, 0, 0, 0);
        kstn_Move(o), ++gameloop_GameTick;
    }
    for (int i = 0; i < 400; ++i) kstn_Move(o), ++gameloop_GameTick;
    EXPECT_GT(o->place.z, ground + 2 * FX_ONE);
    EXPECT_FALSE(k->flags & KSTN_ON_GROUND);
    const i32 x = o->place.x;
    for (int i = 0; i < 200; ++i) command(260, 0, 6000, 0, 0), kstn_Move(o), ++gameloop_GameTick;
    for (int i = 0; i < 100; ++i) kstn_Move(o), ++gameloop_GameTick;
    EXPECT_NE(o->place.x, x);
    // A mouse look to the side (the look axis) turns the craft.
    const u32 yaw = o->place.yaw;
    for (int i = 0; i < 30; ++i) command(166, 400, 0, 0, 0), kstn_Move(o), ++gameloop_GameTick;
    EXPECT_NE(o->place.yaw, yaw);
}

// --- the rotor wash ---

TEST_F(KstnTest, TheLocalCraftKeepsOneWashVolumeUnderItsRotor) {
    scene_ClearWashVolumes();
    dcb* o = craft(false);
    k->rotorSpeed = KSTN_ROTOR_FULL / 2;
    o->place.z = 10 * FX_ONE;
    fxmat_FromPlacement(&o->matrix, &o->place);
    tick(o);
    ASSERT_EQ(scene_WashCount, 1);
    const WashVolume& v = scene_WashVolumes[0];
    EXPECT_EQ(v.owner, o);
    EXPECT_EQ(v.radius, 12 * FX_ONE);
    EXPECT_EQ(v.reach, 15 * FX_ONE);
    EXPECT_EQ(v.heightReach, 30 * FX_ONE);
    EXPECT_EQ(v.strength, k->rotorSpeed / 4551);
    // The volume rides with the craft's own matrix.
    EXPECT_EQ(v.centre[0], o->matrix.m[3]);
    EXPECT_EQ(v.centre[2], o->matrix.m[11]);
    EXPECT_EQ(memcmp(v.matrix, o->matrix.m, sizeof v.matrix), 0);
    // At full rotor speed the wash is full strength; the craft never takes a second record.
    k->rotorSpeed = KSTN_ROTOR_FULL;
    for (int i = 0; i < 20; ++i) tick(o);
    EXPECT_EQ(scene_WashCount, 1);
    EXPECT_EQ(v.strength, KSTN_ROTOR_FULL / 4551);
    EXPECT_GE(v.strength, FX_ONE);
    EXPECT_EQ(v.stamp, static_cast<i32>(gameloop_GameTick) - 1);
    // Set up again (a restart), it is given its own record back.
    kstn_Init(o);
    tick(o);
    EXPECT_EQ(scene_WashCount, 1);
    EXPECT_EQ(k->wash, 0x8000);
    // Destroyed, its rotor stops at once and the wash goes with it.
    o->flags |= DCB_DESTROYED;
    tick(o);
    EXPECT_EQ(v.strength, 0);
    const i32 below[3] = {o->place.x, o->place.y, 0};
    EXPECT_EQ(scene_QueryWash(below, nullptr, nullptr), 0);
}

TEST_F(KstnTest, ARemoteCraftMakesNoWashOfItsOwn) {
    scene_ClearWashVolumes();
    dcb* o = craft();
    player_State.object = nullptr;
    for (int i = 0; i < 5; ++i) tick(o);
    EXPECT_EQ(scene_WashCount, 0);
    EXPECT_EQ(k->wash, 0);
}

namespace {

// A two-node model level: a trunk and a crown hanging from it, its pivot 3 units up.
struct CrownLevel {
    MeshGroup groups[2];
    RModel level;
    CrownLevel() {
        memset(groups, 0, sizeof groups);
        memset(&level, 0, sizeof level);
        groups[0].parent = -1;
        groups[1].parent = 0;
        groups[1].pivot[1] = 3.0f;
        level.partCount = 2;
        level.groups = groups;
    }
};

// Where a node matrix puts a point of the crown: 5 units above its pivot, or the pivot.
std::array<f32, 3> crownTop(const FloatMatrix& m, f32 above = 5.0f) {
    const f32 p[3] = {0.0f, 3.0f + above, 0.0f};
    std::array<f32, 3> out{};
    fmat_TransformPoint(&m, p, out.data());
    return out;
}

f32 apart(const std::array<f32, 3>& a, const std::array<f32, 3>& b) {
    f32 d = 0.0f;
    for (int i = 0; i < 3; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

}  // namespace

// A craft held 10 units over flat ground or water: the wash the world update sprays
// raises dust over the ground and spray over the water, and the trees and foliage
// clusters beside it bend their crowns while their trunks stay put.
TEST_F(KstnTest, HeldTenUnitsUpTheWashRaisesDustOrSprayAndBendsTheTrees) {
    ASSERT_NO_FATAL_FAILURE(flatGround(0));
    main_Switches.diskFirst = 1;
    GameSettings.detail[DETAIL_PARTICLES] = 2;
    GameSettings.detail[DETAIL_ROTORWASH] = 1;
    ASSERT_TRUE(test_WriteFile(dir.file("wash.ptl"),
                               "emitter d\n id Effect_RwDust\n myflags PARTICLE_RWASH\n move_func Normal\n max_age 1\n"
                               " graphic p.tga\nend\n"
                               "emitter w\n id Effect_RwWater\n myflags PARTICLE_RWASH\n move_func Normal\n max_age 1\n"
                               " graphic p.tga\nend\n"));
    ASSERT_EQ(ptl_LoadDefinitions(0), 1);
    const PtlDef* dust = ptl_EffectDefinition(ptl_FindDefinition("Effect_RwDust"));
    const PtlDef* spray = ptl_EffectDefinition(ptl_FindDefinition("Effect_RwWater"));
    ASSERT_TRUE(dust && spray);
    const struct {
        const char* name;
        i32 water;  // 16.16, 0 = none
    } cases[] = {{"ground", 0}, {"water", 3 * FX_ONE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene_ClearWashVolumes();
        memset(ptl_Used, 0, sizeof ptl_Used);
        ptl_ClearPool();
        ptl_Cursor = ptl_HighWater = 0;
        fx_SeedRandom2(4321);
        env_WaterLevel = c.water;
        dcb* o = craft();
        CrownLevel tree, cluster;
        dcb t{}, g{};
        t.place = Placement{6 * FX_ONE, 2 * FX_ONE, c.water, 0x20000000, 0, 0};
        g.place = Placement{-4 * FX_ONE, -5 * FX_ONE, c.water, 0, 0, 0};
        // Still air: every node of both is the placement.
        objtype_DrawTree(&tree.level, 0, &t, 0);
        const FloatMatrix treeStill = objtype_NodeMatrices[0];
        EXPECT_EQ(memcmp(&objtype_NodeMatrices[1], &treeStill, sizeof treeStill), 0);
        tgrp_Draw(&cluster.level, 0, &g, 0);
        const FloatMatrix clusterStill = objtype_NodeMatrices[0];
        EXPECT_EQ(memcmp(&objtype_NodeMatrices[1], &clusterStill, sizeof clusterStill), 0);
        // Held 10 units over the surface for 40 ticks of the world's effects step.
        for (int i = 0; i < 40; ++i) {
            o->place = Placement{0, 0, c.water + 10 * FX_ONE, 0, 0, 0};
            o->vel[0] = o->vel[1] = o->vel[2] = 0;
            fxmat_FromPlacement(&o->matrix, &o->place);
            tick(o);
            objbehav_WorldEffectsTick();
        }
        i32 dusts = 0, sprays = 0;
        for (i32 i = 0; i < ptl_HighWater; ++i) {
            if (!ptl_Used[i]) continue;
            EXPECT_EQ(ptl_Pool[i].wash, k->wash);
            dusts += ptl_Pool[i].def == dust;
            sprays += ptl_Pool[i].def == spray;
        }
        EXPECT_GT(c.water ? sprays : dusts, 10);
        EXPECT_EQ(c.water ? dusts : sprays, 0);
        // Two frames of the bent crowns: the trunk stays, the crown moves, and it sways.
        std::array<f32, 3> treeTop[2], clusterTop[2];
        for (int f = 0; f < 2; ++f) {
            gameloop_GameTick += 3;
            objtype_DrawTree(&tree.level, 0, &t, 0);
            EXPECT_EQ(memcmp(&objtype_NodeMatrices[0], &treeStill, sizeof treeStill), 0);
            treeTop[f] = crownTop(objtype_NodeMatrices[1]);
            EXPECT_GT(apart(treeTop[f], crownTop(treeStill)), 0.01f);
            // The crown leans sideways off the wash axis; its pivot keeps its height on
            // the trunk (the graphics y axis is up).
            EXPECT_NEAR(crownTop(objtype_NodeMatrices[1], 0.0f)[1], crownTop(treeStill, 0.0f)[1], 0.05f);
            tgrp_Draw(&cluster.level, 0, &g, 0);
            EXPECT_EQ(memcmp(&objtype_NodeMatrices[0], &clusterStill, sizeof clusterStill), 0);
            clusterTop[f] = crownTop(objtype_NodeMatrices[1]);
            EXPECT_GT(apart(clusterTop[f], crownTop(clusterStill)), 0.001f);
            // A cluster's crown turns about its pivot: it never leaves the tree.
            EXPECT_LT(apart(clusterTop[f], crownTop(clusterStill)), 1.0f);
            EXPECT_LT(apart(crownTop(objtype_NodeMatrices[1], 0.0f), crownTop(clusterStill, 0.0f)), 0.3f);
        }
        EXPECT_GT(apart(treeTop[0], treeTop[1]), 0.0f);
        EXPECT_GT(apart(clusterTop[0], clusterTop[1]), 0.0f);
        // With the wash switched off nothing more is sprayed.
        GameSettings.detail[DETAIL_ROTORWASH] = 0;
        memset(ptl_Used, 0, sizeof ptl_Used);
        objbehav_WorldEffectsTick();
        EXPECT_EQ(std::count_if(ptl_Used, ptl_Used + PTL_POOL_SIZE, [](u8 u) { return u != 0; }), 0);
        GameSettings.detail[DETAIL_ROTORWASH] = 1;
        dcb_ClearTables();
    }
    memset(ptl_Used, 0, sizeof ptl_Used);
    ptl_ClearPool();
    ptl_FreeDefinitions();
    main_Switches.diskFirst = 0;
    env_WaterLevel = 0;
}

// --- flown through the input pass from the desktop's events ---

namespace {

// The craft as the local player's object with the "pilot" input bound, the frame's
// window taking injected SDL key and mouse events, and a virtual joystick when a test
// attaches one. Each tick is the game's: the input pass, then the craft's move.
class KstnInputTest : public KstnTest, protected PlTestInput {
public:
    void SetUp() override {
        KstnTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(fixture_OpenFrame());
        SysSettings.windowed = 1;
        SysSettings.hasFocus = 1;
        PlTestInput::wnd = SysSettings.mainWindow;
        sys_PumpMessages();
        key_ResetAll();
        key_ResetMouse();
        memset(&joy_Input, 0, sizeof joy_Input);
        GameSetup.gameType = GAMESETUP_GAME_TYPE_SINGLE;
        GameSetup.mouseScale = 128;
        GameSetup.scopeScale = 128;
        GameSetup.mouseOn = 1;
        GameSetup.joystickOn = 1;
        client_Counters.totalTicks = 5000;
        input_RelativeMouse = 1;
        input_BindByName("pilot", &def.inputCommand, &def.inputTick);
        ASSERT_EQ(def.inputCommand, kstn_PilotInput);
        o = craft();
        o->def = &def;
        input_Init();
        for (int i = 0; i < 10; ++i) gameTick();  // settle on the ground
        ASSERT_TRUE(k->flags & KSTN_ON_GROUND);
    }
    void TearDown() override {
        joy_Shutdown();
        stick.reset();
        key_SetMouseCallback(nullptr);
        key_ResetAll();
        input_RelativeMouse = 0;
        player_State.object = nullptr;
        if (SysSettings.mainWindow) DestroyWindow(SysSettings.mainWindow);
        test_DiscardMessages();
        KstnTest::TearDown();
    }
    // A stick of four axes (x, y, twist, throttle slider) for the joystick manager.
    void attachStick() {
        VirtualJoystickDesc d;
        d.axes = 4;
        d.buttons = 4;
        stick = std::make_unique<VirtualJoystick>(d);
        ASSERT_TRUE(stick->attached());
        joy_Init(nullptr, SysSettings.mainWindow);
        ASSERT_NE(joy_Mgr.selected, nullptr);
    }
    // The binding lists as a mission start builds them from the set-up's switches.
    void axesEnabled(bool throttle, bool rudder) {
        GameSetup.throttleOn = throttle;
        GameSetup.rudderOn = rudder;
        input_Init();
    }
    void keyDown(u16 scancode) { key(scancode, true), sys_PumpMessages(); }
    void keyUp(u16 scancode) { key(scancode, false), sys_PumpMessages(); }
    // The pointer moved by (dx, 0) from the window's centre since the last tick.
    void mouseBy(int dx) {
        motion(320 + dx, 240);
        sys_PumpMessages();
    }
    // One game tick: the mouse's motion since the last, the input pass (which polls the
    // keys, the mouse and the joystick and hands the commands to the craft), the move.
    // The controls the pass left are kept for the test to read.
    void gameTick() {
        ++gameloop_GameTick;
        ++client_Counters.totalTicks;
        key_ReadMouseDelta();
        input_Tick(gameloop_GameTick);
        seen = kstn_Controls;
        kstn_Move(o);
    }
    ItemDef def{};
    dcb* o = nullptr;
    PilotControls seen{};
    std::unique_ptr<VirtualJoystick> stick;
};

}  // namespace

TEST_F(KstnInputTest, HeldKeysLiftTheCraftFlyItAheadAndTurnIt) {
    const i32 ground = o->place.z;
    // Shift held: the collective rises tick by tick.
    keyDown(PL_SC_LSHIFT);
    for (int i = 0; i < 124; ++i) gameTick();
    keyUp(PL_SC_LSHIFT);
    EXPECT_GT(k->collective, 0);
    for (int i = 0; i < 400; ++i) gameTick();
    EXPECT_FALSE(k->flags & KSTN_ON_GROUND);
    EXPECT_GT(o->place.z, ground + 2 * FX_ONE);
    // W held: nose down, the craft gathers speed ahead.
    const i32 x = o->place.x, y = o->place.y;
    keyDown(PL_SC_W);
    for (int i = 0; i < 60; ++i) gameTick();
    EXPECT_LT(seen.pitch, 0);
    keyUp(PL_SC_W);
    for (int i = 0; i < 100; ++i) gameTick();
    EXPECT_GT(std::abs(o->place.x - x) + std::abs(o->place.y - y), 4 * FX_ONE);
    // Q held: the craft turns.
    const u32 yaw = o->place.yaw;
    keyDown(PL_SC_Q);
    for (int i = 0; i < 30; ++i) gameTick();
    EXPECT_GT(seen.turn, 0);
    keyUp(PL_SC_Q);
    EXPECT_NE(o->place.yaw, yaw);
    // Released, nothing is held: the next pass leaves the controls empty.
    gameTick();
    EXPECT_EQ(seen.pitch, 0);
    EXPECT_EQ(seen.turn, 0);
    EXPECT_EQ(seen.a & KSTN_A_ALT_CODE, 0u);
}

TEST_F(KstnInputTest, NumberKeysChooseTheWeaponAndTheGearKeyRaisesTheGear) {
    struct Case {
        u16 key;
        i16 kind;
    } cases[] = {{PL_SC_2, 3}, {PL_SC_3, 1}, {PL_SC_4, 5}, {PL_SC_1, 6}};
    for (const Case& c : cases) {
        keyDown(c.key);
        keyUp(c.key);
        gameTick();
        EXPECT_EQ(k->selectedKind, c.kind) << c.key;
    }
    ASSERT_TRUE(k->flags & KSTN_GEAR_DOWN);
    keyDown(PL_SC_G);
    keyUp(PL_SC_G);
    gameTick();
    EXPECT_FALSE(k->flags & KSTN_GEAR_DOWN);
}

TEST_F(KstnInputTest, MouseMotionSteersThroughTheLookAxis) {
    // Off the ground with the collective, then a still mouse: the heading holds.
    keyDown(PL_SC_LSHIFT);
    for (int i = 0; i < 124; ++i) gameTick();
    keyUp(PL_SC_LSHIFT);
    for (int i = 0; i < 300; ++i) gameTick();
    ASSERT_FALSE(k->flags & KSTN_ON_GROUND);
    u32 yaw = o->place.yaw;
    for (int i = 0; i < 30; ++i) gameTick();
    const u32 stillTurn = o->place.yaw - yaw;
    // The pointer moved right each tick: the look turn axis takes it (negated) and the
    // craft turns right, its heading falling.
    yaw = o->place.yaw;
    for (int i = 0; i < 30; ++i) {
        mouseBy(100);
        gameTick();
        EXPECT_LT(seen.lookTurn, 0) << i;
    }
    const i32 right = static_cast<i32>(o->place.yaw - yaw);
    EXPECT_LT(right, -static_cast<i32>(DEG)) << "still " << static_cast<i32>(stillTurn);
    // Left: the heading rises again.
    yaw = o->place.yaw;
    for (int i = 0; i < 60; ++i) {
        mouseBy(-100);
        gameTick();
    }
    EXPECT_GT(static_cast<i32>(o->place.yaw - yaw), static_cast<i32>(DEG));
    // The mouse switched off in the set-up: motion reaches nothing.
    GameSetup.mouseOn = 0;
    mouseBy(100);
    gameTick();
    EXPECT_EQ(seen.lookTurn, 0);
}

TEST_F(KstnInputTest, JoystickAxesFlyTheCraftUnderTheEnabledAxisMask) {
    ASSERT_NO_FATAL_FAILURE(attachStick());
    // The stick's axes: x strafe, y pitch, twist the rudder, the slider the collective.
    struct Case {
        bool throttle, rudder;
        int axis;
        int16_t raw;
        bool reaches;
        i16 PilotControls::*field;
    } cases[] = {
        {false, false, 0, 32767, true, &PilotControls::strafe},
        {false, false, 1, -32768, true, &PilotControls::pitch},
        {false, false, 2, 32767, false, &PilotControls::turn},  // no rudder: the twist does nothing
        {false, true, 2, 32767, true, &PilotControls::turn},
        {false, false, 3, -32768, false, &PilotControls::collective},  // no throttle
        {true, false, 3, -32768, true, &PilotControls::collective},
    };
    for (const Case& c : cases) {
        axesEnabled(c.throttle, c.rudder);
        EXPECT_EQ((EnabledAxisMask & INPUT_FLAG_COLLECTIVE_AXIS) != 0, c.throttle);
        EXPECT_EQ((EnabledAxisMask & INPUT_FLAG_RUDDER_AXIS) != 0, c.rudder);
        for (int a = 0; a < 4; ++a) stick->axis(a, 0);
        stick->axis(c.axis, c.raw);
        gameTick();
        EXPECT_EQ(seen.*c.field != 0, c.reaches) << "axis " << c.axis << " throttle " << c.throttle << " rudder " << c.rudder;
        stick->axis(c.axis, 0);
        gameTick();
    }
    // Throttle enabled: the slider forward lifts the craft off; then the stick forward
    // flies it ahead and to the right.
    axesEnabled(true, true);
    const i32 ground = o->place.z;
    stick->axis(3, -32768);
    for (int i = 0; i < 200; ++i) gameTick();
    EXPECT_TRUE(seen.a & KSTN_A_COLLECTIVE);
    EXPECT_GT(k->collective, 0);
    for (int i = 0; i < 300; ++i) gameTick();
    EXPECT_FALSE(k->flags & KSTN_ON_GROUND);
    EXPECT_GT(o->place.z, ground + 2 * FX_ONE);
    const i32 x = o->place.x, y = o->place.y;
    stick->axis(1, -20000);
    for (int i = 0; i < 60; ++i) gameTick();
    stick->axis(1, 0);
    for (int i = 0; i < 100; ++i) gameTick();
    EXPECT_GT(std::abs(o->place.x - x) + std::abs(o->place.y - y), 4 * FX_ONE);
    // The stick unplugged: nothing more arrives.
    stick->detach();
    gameTick();
    EXPECT_EQ(seen.pitch, 0);
    EXPECT_EQ(seen.strafe, 0);
}
