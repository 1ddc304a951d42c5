// The local player: weapon keys, cycling, dropping and picking up, the score display,
// the talk key's hold-off, user waypoints, stance requests and their acknowledgements,
// the saved record, the message handlers' checks and the soldiers' controls.
#include <cstring>
#include <string>
#include <vector>

#include "cockpit/cockpit_hooks.h"
#include "core/key.h"
#include "render/model.h"
#include "render/r3dcam.h"
#include "render/r3dstate.h"
#include "shell/msglist.h"
#include "tests/units/units_fixture.h"
#include "units/troop.h"
#include "world/event.h"
#include "world/mission.h"

namespace {

class PlayerTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        std::string items = "begin dummy\n id 100000\nend\nbegin soldier\n id 105300\n type person\n hp 100\nend\n";
        items.push_back('\0');
        ASSERT_EQ(itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size() - 1), "items.def", 0), 0);
        weapon_ResetTable();
        mission_ClearWorld();
        me = &dcb_Organics[0];
        me->typeIndex = 1;
        me->def = itemdef_Get(1);
        me->flags = DCB_HUMAN;
        me->netId = 7;
        me->place = Placement{0x10000, 0x20000, 0x30000, 0, 0, 0};
        me->state = dcb_AllocStateBlock(me);
        dcb_OrganicCount = 1;
        player_State.object = me;
        player_State.slotTable = table;
        client_OutboxCount = 0;
        GameSetup.networked = 0;
        GameSetup.service = 0;
        player_TextEntryOpen = 0;
    }
    // Weapons "CAT.RANK" made and put in their slots; the current one in hand.
    void arm(const std::vector<std::string>& slots, const std::string& current) {
        std::string text;
        for (const std::string& s : slots)
            text += "weapon W" + s.substr(0, 1) + s.substr(2, 1) + "\n category " + s.substr(0, 1) + "\n rank " +
                    s.substr(2, 1) + "\nend\n";
        weapon_ResetTable();
        ASSERT_EQ(loadWeapons(text), 0);
        wpnslots_ClearAll(table, me);
        wpnslots_loadall(table, me);
        player_State.currentSlot = current.empty() ? nullptr : slotOf(current);
        player_State.pendingSlot = nullptr;
    }
    WeaponSlot* slotOf(const std::string& s) { return &table[(s[0] - '0') * 5 + (s[2] - '0')]; }

    WeaponSlot table[WPNSLOTS_COUNT] = {};
    dcb* me = nullptr;
};

TEST_F(PlayerTest, WeaponKeys) {
    struct Case {
        std::vector<std::string> slots;
        std::string current;
        i32 key;
        std::string pending;  // "" none
    };
    const Case cases[] = {
        {{"3.0", "3.2"}, "3.0", 3, "3.2"},         // the next rank of the category in hand
        {{"3.0", "3.2"}, "3.2", 3, "3.0"},         // and round again
        {{"3.0"}, "3.0", 3, ""},                   // nothing else there: nothing happens
        {{"1.0", "3.1"}, "1.0", 3, "3.1"},         // another category, its rank 0 empty
        {{"1.0", "3.0", "3.1"}, "1.0", 3, "3.0"},  // another category: its rank 0 first
        {{"1.0"}, "1.0", 13, ""},                  // key 13 is category 3: none there
        {{"1.0", "2.4"}, "1.0", 2, "2.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current + " key " + std::to_string(c.key));
        ASSERT_NO_FATAL_FAILURE(arm(c.slots, c.current));
        player_SelectWeaponCategory(c.key);
        EXPECT_EQ(player_State.pendingSlot, c.pending.empty() ? nullptr : slotOf(c.pending));
        if (!c.pending.empty()) {
            EXPECT_EQ(slotOf(c.current)->requested, WPN_SWITCHFROM);
        }
    }
    // Without a player object the key only takes the first weapon.
    ASSERT_NO_FATAL_FAILURE(arm({"3.0", "3.2"}, ""));
    player_State.object = nullptr;
    player_SelectWeaponCategory(3);
    EXPECT_EQ(player_State.currentSlot, slotOf("3.0"));
    EXPECT_EQ(player_State.pendingSlot, nullptr);
}

TEST_F(PlayerTest, AWeaponKeySwitchesInThirtyOnePlusThirtyOneTicks) {
    ASSERT_NO_FATAL_FAILURE(arm({"1.0", "2.0"}, "1.0"));
    troop_Command(PLAYER_FIRST_WEAPON_KEY + 1, 0, 0, 0, 0);  // key 2
    i32 ticks = 0;
    while (player_State.currentSlot != slotOf("2.0") && ticks < 100) {
        player_FrameUpdate();
        ++ticks;
    }
    EXPECT_EQ(ticks, 33);  // the request, 31 ticks down, the change
    while (player_State.raiseOffset != 0 && ticks < 200) {
        player_FrameUpdate();
        ++ticks;
    }
    EXPECT_EQ(ticks, 33 + 31);  // 31 ticks up
}

TEST_F(PlayerTest, CyclingWrapsBothWays) {
    ASSERT_NO_FATAL_FAILURE(arm({"0.0", "2.1", "9.3"}, "0.0"));
    player_CycleWeapon(-1);
    EXPECT_EQ(player_State.pendingSlot, slotOf("9.3"));
    ASSERT_NO_FATAL_FAILURE(arm({"0.0", "2.1", "9.3"}, "0.0"));
    player_CycleWeapon(1);
    EXPECT_EQ(player_State.pendingSlot, slotOf("2.1"));
    ASSERT_NO_FATAL_FAILURE(arm({"0.0"}, "0.0"));
    player_CycleWeapon(1);
    EXPECT_EQ(player_State.pendingSlot, nullptr);
    player_CycleWeapon(0);
    EXPECT_EQ(player_State.pendingSlot, nullptr);
}

TEST_F(PlayerTest, Dropping) {
    struct Case {
        std::vector<std::string> slots;
        std::string drop;
        std::string next;
    };
    const Case cases[] = {
        {{"2.0", "2.3", "5.0"}, "2.0", "2.3"},  // another of the same category
        {{"2.0", "5.0", "7.1"}, "2.0", "5.0"},  // else the first filled slot
        {{"2.0"}, "2.0", ""},                   // nothing left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        ASSERT_NO_FATAL_FAILURE(arm(c.slots, c.drop));
        hookrec_Clear();
        const i32 dropped = weapon_IndexOf(slotOf(c.drop)->weapon);
        ASSERT_EQ(player_DropWeapon(me), 1);
        EXPECT_EQ(slotOf(c.drop)->weapon, nullptr);
        EXPECT_EQ(player_State.currentSlot, c.next.empty() ? nullptr : slotOf(c.next));
        EXPECT_EQ(player_State.raiseOffset, WPN_LOWERED);
        EXPECT_EQ(me->weaponNumber, dropped);
        if (!c.next.empty()) {
            EXPECT_EQ(slotOf(c.next)->raiseOffset, WPN_LOWERED);
            EXPECT_EQ(slotOf(c.next)->requested, WPN_SWITCHTO);
            EXPECT_EQ(me->pendingSlotIndex, (c.drop[0] - '0') * 5 + (c.drop[2] - '0'));
        }
        EXPECT_NE(hookrec_Last("client_SendAddWeapReq"), nullptr);
    }
    // NotDropable stays in hand.
    ASSERT_EQ(loadWeapons("weapon KNIFE\n category 0\n flags NotDropable\nend\n"), 0);
    wpnslots_ClearAll(table, me);
    wpnslots_loadall(table, me);
    player_State.currentSlot = &table[0];
    hookrec_Clear();
    EXPECT_EQ(player_DropWeapon(me), 0);
    EXPECT_NE(table[0].weapon, nullptr);
    EXPECT_EQ(hookrec_Last("client_SendAddWeapReq"), nullptr);
    // The options may forbid dropping.
    GameSetup.noDropWeapons = 1;
    ASSERT_NO_FATAL_FAILURE(arm({"2.0"}, "2.0"));
    EXPECT_EQ(player_OnRemoveWeap(me, 0), 0);
    EXPECT_NE(slotOf("2.0")->weapon, nullptr);
}

TEST_F(PlayerTest, PickingUpAWeaponItem) {
    ASSERT_NO_FATAL_FAILURE(arm({"1.0", "4.2"}, "1.0"));
    const WeaponDef* w = slotOf("4.2")->weapon;
    wpnslots_InitSlot(slotOf("4.2"), nullptr, me);
    dcb* item = &dcb_Items[3];
    item->typeIndex = 1;
    item->weaponNumber = weapon_IndexOf(w);
    item->bounce[1] = 2;  // still in flight
    EXPECT_EQ(player_OnAddWeap(me, item), 0);
    EXPECT_EQ(client_OutboxCount, 0u);
    item->bounce[1] = 0;
    EXPECT_EQ(player_OnAddWeap(&dcb_Organics[1], item), 0);  // not the player's object
    me->flags |= DCB_DESTROYED;
    EXPECT_EQ(player_OnAddWeap(me, item), 0);
    me->flags &= ~DCB_DESTROYED;
    ASSERT_EQ(player_OnAddWeap(me, item), 1);
    EXPECT_EQ(slotOf("4.2")->weapon, w);
    EXPECT_EQ(player_State.pendingSlot, slotOf("4.2"));
    ASSERT_EQ(client_OutboxCount, 1u);
    EXPECT_EQ(client_Outbox[0].type, MSG_REMOVE_WEAP_REQ);
    const u8 body[8] = {static_cast<u8>(DCB_FIRST_ITEM + 3), 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(client_Outbox[0].body, body, 8), 0);
}

TEST_F(PlayerTest, TheShownScoreFollowsTenAPoint) {
    struct Case {
        i32 from, score;
        std::vector<i32> shown;
    };
    const Case cases[] = {{0, 30, {10, 20, 30, 30}}, {30, 0, {20, 10, 0, 0}}, {0, 5, {0, 0}}, {0, 25, {10, 20, 20}}};
    for (const Case& c : cases) {
        player_State.shownScore = c.from;
        player_State.score = 0;
        player_AddScore(c.score);
        std::vector<i32> shown;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            player_UpdateScoreDisplay();
            shown.push_back(player_State.shownScore);
        }
        EXPECT_EQ(shown, c.shown) << c.from << " to " << c.score;
    }
}

TEST_F(PlayerTest, TheTalkKeyWaitsThirtyTicksAfterTextEntry) {
    GameSetup.networked = 1;
    GameSetup.service = 1;
    input_CommandTable[PLAYER_TALK_ROW].key = 'T';
    KeyDownTable['T'] = 1;
    player_TextEntryOpen = 1;
    player_FrameUpdate();
    EXPECT_EQ(player_State.talkHoldOff, PLAYER_TALK_HOLDOFF);
    EXPECT_EQ(player_State.talkSending, 0u);
    player_TextEntryOpen = 0;
    i32 started = -1;
    for (i32 t = 1; t <= 40 && started < 0; ++t) {
        hookrec_Clear();
        player_FrameUpdate();
        if (hookrec_Last("von_BeginTransmission")) started = t;
    }
    EXPECT_EQ(started, 30);
    EXPECT_EQ(player_State.talkSending, 1u);
    KeyDownTable['T'] = 0;
    player_FrameUpdate();
    EXPECT_EQ(player_State.talkSending, 0u);
    // Voice-activated: the key mutes.
    player_VoiceActivated = 1;
    KeyDownTable['T'] = 1;
    hookrec_Clear();
    player_FrameUpdate();
    EXPECT_NE(hookrec_Last("von_VoxSendStop"), nullptr);
    player_VoiceActivated = 0;
}

TEST_F(PlayerTest, UserWaypoints) {
    dcb* other = &dcb_Organics[1];
    other->typeIndex = 1;
    snprintf(other->name, sizeof other->name, "Hawk");
    hookrec_Clear();
    msglist_Clear();
    dcb* a = player_OnUserWaypoint(0x50000, 0x60000, "LZ", other);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "LZ");
    EXPECT_EQ(a->lastAttacker, other);
    EXPECT_EQ(a->shadowWord, 3);
    EXPECT_NE(msglist_SystemSource[0].text[0], 0);  // the player is told
    // The same sender, place and name (any case) replaces it.
    dcb* b = player_OnUserWaypoint(0x50000, 0x60000, "lz", other);
    EXPECT_EQ(b, a);
    u32 used = 0;
    for (const dcb& w : mission_UserWaypoints) used += w.typeIndex != 0;
    EXPECT_EQ(used, 1u);
    // Another place is another waypoint; no name is "Unknown"; our own send is silent.
    hookrec_Clear();
    msglist_Clear();
    dcb* c = player_OnUserWaypoint(0x70000, 0x60000, nullptr, me);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    EXPECT_STREQ(c->name, "Unknown");
    EXPECT_EQ(msglist_SystemSource[0].text[0], 0);
    // A name from a peer is never a format.
    dcb* d = player_OnUserWaypoint(0x80000, 0, "%s%n%s%n", other);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "%s%n%s%n");
    // A full table drops the waypoint.
    for (u32 i = 0; i < MISSION_USER_WAYPOINTS; ++i) player_OnUserWaypoint(static_cast<i32>(i) << 16, 0x10000, "W", me);
    EXPECT_EQ(player_OnUserWaypoint(0x900000, 0, "X", me), nullptr);
}

TEST_F(PlayerTest, StanceGoesOutAsARequestAndComesBackAsAnAcknowledgement) {
    struct Case {
        i32 command;
        u32 before, after;
        u32 crouch, prone;
    };
    const Case cases[] = {
        {STANCE_CROUCH, STANCE_PRONE_BIT, STANCE_CROUCH_BIT, 1, 0},
        {STANCE_PRONE, STANCE_CROUCH_BIT, STANCE_PRONE_BIT, 0, 1},
        {STANCE_STAND, STANCE_CROUCH_BIT | STANCE_PRONE_BIT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        me->stance = c.before | 3;
        client_OutboxCount = 0;
        ASSERT_EQ(troop_Command(c.command, 0, 0, 0, 0), 1);
        EXPECT_EQ(me->stance, c.before | 3);  // nothing changes before the answer
        ASSERT_EQ(client_OutboxCount, 1u);
        EXPECT_EQ(client_Outbox[0].type, MSG_PLAYER_STANCE_REQ);
        EXPECT_EQ(client_Outbox[0].size, 6u);
        server_Frame();
        EXPECT_EQ(me->stance, c.after | 3);
        EXPECT_EQ(player_State.crouchSwitch, c.crouch);
        EXPECT_EQ(player_State.proneSwitch, c.prone);
    }
    // Bodies naming nobody, short bodies and unknown codes change nothing.
    me->stance = 0;
    const u8 nobody[6] = {99, 0, 0, 0, STANCE_CROUCH, 0};
    EXPECT_EQ(player_HandleStanceAck(nobody, 6), 0);
    const u8 mine[6] = {7, 0, 0, 0, STANCE_CROUCH, 0};
    EXPECT_EQ(player_HandleStanceAck(mine, 5), 0);
    const u8 odd[6] = {7, 0, 0, 0, 99, 0};
    EXPECT_EQ(player_HandleStanceAck(odd, 6), 1);
    EXPECT_EQ(me->stance, 0u);
    EXPECT_EQ(player_HandleStanceAck(mine, 6), 1);
    EXPECT_EQ(me->stance, STANCE_CROUCH_BIT);
}

TEST_F(PlayerTest, MessageBodiesAreChecked) {
    ASSERT_NO_FATAL_FAILURE(arm({"1.0", "3.0"}, "1.0"));
    const u8 ten[4] = {10, 0, 0, 0};
    EXPECT_EQ(player_HandleSlotChangeReq(ten, 4), 0);
    EXPECT_EQ(player_State.pendingSlot, nullptr);
    const u8 three[4] = {3, 0, 0, 0};
    EXPECT_EQ(player_HandleSlotChangeReq(three, 3), 0);
    EXPECT_EQ(player_HandleSlotChangeReq(three, 4), 1);
    EXPECT_EQ(player_State.pendingSlot, slotOf("3.0"));
    // AddWeap names a soldier by id and an item by its place among the items.
    u8 add[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(player_HandleAddWeap(add, 8), 0);  // index 0 is an organic
    add[4] = 0xFF, add[5] = 0xFF;
    EXPECT_EQ(player_HandleAddWeap(add, 8), 0);  // beyond the items
    // A waypoint name runs to the end of the body, at most 15 characters.
    u8 wp[12 + 20];
    memset(wp, 'A', sizeof wp);
    memset(wp, 0, 12);
    wp[8] = 7;
    ASSERT_EQ(player_HandleUserWaypoint(wp, sizeof wp), 1);
    EXPECT_EQ(std::string(mission_UserWaypoints[0].name), std::string(15, 'A'));
    EXPECT_EQ(player_HandleUserWaypoint(wp, 11), 0);
}

TEST_F(PlayerTest, TheSavedRecordComesBackWhole) {
    ASSERT_NO_FATAL_FAILURE(arm({"1.0", "3.2"}, "3.2"));
    PlayerState& P = player_State;
    P.pendingSlot = slotOf("1.0");
    P.raiseOffset = -300;
    for (u32 i = 0; i < PLAYER_AMMO_BLOCK; ++i) P.ammoBlock[i] = static_cast<u8>(i * 7);
    P.ammoBlockFlag = 1;
    P.talkHoldOff = 12;
    P.lastSwitchedSlot = 17;
    P.scopeSwitch = 1;
    P.recoilOffset[0] = -2048, P.recoilOffset[1] = 5, P.recoilOffset[2] = -6;
    P.crouchSwitch = 1;
    P.stanceRequest[1] = 1;
    P.eyeHeight = 39321;
    P.viewZoom = 0x20000;
    P.viewToggle[2] = 1;
    P.viewShake = 9, P.hitFlash = 120, P.medicFlash = 255;
    P.weaponPlace = Placement{1, -2, 3, 0x40000000u, 0x80000000u, 7};
    P.sway[0] = -40, P.sway[1] = 41;
    P.viewMode = 2;
    P.score = 1230;
    P.shownScore = 1220;
    P.altLock = 1, P.altLockHeight = 0x320000;
    P.weaponCategory = 3, P.radarZoom = 2, P.mapRange = 4, P.swayAmount = 5, P.visionMode = 1, P.scopeRange = 900;
    P.talkView = 1, P.teamMarkers = 1, P.location = 6;
    dcb* marker = &dcb_Markers[4];
    marker->typeIndex = 1;
    marker->netId = 41;
    dcb* item = &dcb_Items[9];
    item->typeIndex = 1;
    item->netId = 12;
    // An item ahead of the marker with another id, and one with no id at all: neither is
    // what a reference finds.
    dcb_Items[3].typeIndex = 1;
    dcb_Items[3].netId = 40;
    dcb_Items[4].typeIndex = 1;
    P.markedWaypoint = marker;
    P.markedObject = item;
    P.selectedWaypoint = player_OnUserWaypoint(0x10000, 0x10000, "HOME", me);
    P.waypoint = marker;
    // What belongs to the run, as a fresh start has it.
    P.selectedUnit = me;
    P.objectives.count = 1;
    P.objectives.entries[0] = marker;

    u8 image[PLAYER_RECORD_SIZE];
    player_WriteRecord(image);
    auto word = [&](u32 at) { return static_cast<i32>(image[at] | image[at + 1] << 8 | image[at + 2] << 16 | image[at + 3] << 24); };
    EXPECT_EQ(word(1060), 1220);  // the shown score
    // References are object ids; a user waypoint has none and is stored as none.
    EXPECT_EQ(word(1204), 41);
    EXPECT_EQ(word(1724), 0);
    EXPECT_EQ(word(4), 3 * 5 + 2 + 1);  // the current slot as index + 1
    EXPECT_EQ(word(12), 0);             // the slot table: never stored

    // A fresh start with its own run-time parts, then the load over it.
    P = PlayerState{};
    P.object = me;
    P.slotTable = table;
    P.selectedUnit = me;
    P.objectives.count = 1;
    P.objectives.entries[0] = marker;
    ASSERT_EQ(player_ReadRecord(image, PLAYER_RECORD_SIZE), 1);
    EXPECT_EQ(P.selectedUnit, me);
    EXPECT_EQ(P.objectives.count, 1u);
    EXPECT_EQ(P.currentSlot, slotOf("3.2"));
    EXPECT_EQ(P.pendingSlot, slotOf("1.0"));
    EXPECT_EQ(P.markedWaypoint, marker);
    EXPECT_EQ(P.markedObject, item);
    EXPECT_EQ(P.selectedWaypoint, nullptr);
    EXPECT_EQ(P.waypoint, marker);
    EXPECT_EQ(P.weaponPlace.pitch, 0x80000000u);
    EXPECT_EQ(P.ammoBlock[255], static_cast<u8>(255 * 7));
    // Every field: written again, the same bytes.
    u8 again[PLAYER_RECORD_SIZE];
    player_WriteRecord(again);
    EXPECT_EQ(memcmp(image, again, PLAYER_RECORD_SIZE), 0);
    // A record of another size is refused and nothing changes.
    P.score = 5;
    EXPECT_EQ(player_ReadRecord(image, PLAYER_RECORD_SIZE - 1), 0);
    EXPECT_EQ(P.score, 5);
    // Slot numbers out of range and ids no object has come back as none.
    memset(image + 4, 0xFF, 8);
    memset(image + 1204, 0x7F, 4);
    ASSERT_EQ(player_ReadRecord(image, PLAYER_RECORD_SIZE), 1);
    EXPECT_EQ(P.currentSlot, nullptr);
    EXPECT_EQ(P.markedWaypoint, nullptr);
    // The id is found wherever the object now lies, not by its old place: the marker
    // moved to another slot of a fresh start is still the one named.
    P.markedWaypoint = marker;
    player_WriteRecord(image);
    dcb_Markers[9] = *marker;
    *marker = dcb{};
    ASSERT_EQ(player_ReadRecord(image, PLAYER_RECORD_SIZE), 1);
    EXPECT_EQ(P.markedWaypoint, &dcb_Markers[9]);
    EXPECT_EQ(P.waypoint, &dcb_Markers[9]);
}

TEST_F(PlayerTest, TheControlsMakeTheStanceWord) {
    struct Case {
        u32 request;
        u32 stance;
    };
    const Case cases[] = {
        {0, 0},
        {MOVE_FORWARD, 0 | 8},
        {MOVE_FORWARD | MOVE_RUN, 0 | 16},
        {MOVE_BACK, 4 | 8},
        {MOVE_LEFT, 2 | 8},
        {MOVE_FORWARD | MOVE_LEFT, 1 | 8},
        {MOVE_BACK | MOVE_LEFT, 3 | 8},
        {MOVE_RIGHT, 6 | 8},
        {MOVE_FORWARD | MOVE_RIGHT, 7 | 8},
        {MOVE_BACK | MOVE_RIGHT, 5 | 8},
        {MOVE_FORWARD | MOVE_BACK, 0},          // opposite keys cancel
        {MOVE_LEFT | MOVE_RIGHT, 0},
        {MOVE_FORWARD | MOVE_BACK | MOVE_LEFT | MOVE_RIGHT, 0},
        {MOVE_FORWARD | MOVE_BACK | MOVE_LEFT, 2 | 8},  // forward and back cancel, left stays
        {MOVE_RUN, 16},
        {MOVE_JUMP | MOVE_TURN_LEFT | MOVE_LOOK_DOWN, STANCE_JUMP | STANCE_TURN_LEFT | STANCE_LOOK_DOWN},
    };
    for (const Case& c : cases) EXPECT_EQ(troop_StanceFromRequest(c.request, 0, 0), c.stance) << c.request;
    EXPECT_EQ(troop_StanceFromRequest(0, 1, 1), STANCE_PRONE_BIT | STANCE_CROUCH_BIT);
    // Commands set the request bits of the tick; the control function copies them.
    player_MovementRequest = 0;
    troop_Command(143, 0, 0, 0, 0);
    troop_Command(147, 0, 0, 0, 0);
    troop_UpdateControls(0, 0, 0, 0, 0);
    EXPECT_EQ(me->stance, 1u | 8u);
    // In gun-move mode the keys move the first-person gun instead.
    ASSERT_NO_FATAL_FAILURE(arm({"1.0"}, "1.0"));
    gameloop_DebugFlags = 32;
    player_MovementRequest = 0;
    troop_Command(143, 0, 0, 0, 0);
    EXPECT_EQ(player_MovementRequest, 0u);
    EXPECT_EQ(slotOf("1.0")->weapon->pos[0], 1);
    gameloop_DebugFlags = 0;
    // The pitch keys are capped, lower when prone.
    me->place.pitch = 0;
    troop_Command(155, 0x7FFF, 0, 0, 0);
    EXPECT_EQ(me->place.pitch, 0x2F000000u);
    me->stance = STANCE_PRONE_BIT;
    troop_Command(155, 1, 0, 0, 0);
    EXPECT_EQ(me->place.pitch, 0x17800000u);
    EXPECT_EQ(troop_Command(999, 0, 0, 0, 0), 0);
    EXPECT_EQ(troop_Command(151, 0, 0, 0, 0), 1);
    // Backing off and the stance commands turn Scroll Lock off; other keys leave it.
    struct Lock {
        i32 command;
        u32 after;
    };
    for (const Lock& l : {Lock{142, 0}, Lock{161, 0}, Lock{162, 0}, Lock{164, 0}, Lock{143, 1}, Lock{147, 1}}) {
        key_SetScrollLock(1);
        troop_Command(l.command, 0, 0, 0, 0);
        EXPECT_EQ(key_GetScrollLock(), l.after) << l.command;
    }
    key_SetScrollLock(0);
}

// The first-person weapon is drawn only with the gun view on and a first-person model;
// its own far clip and muzzle-flash channels are put back after the draw.
TEST_F(PlayerTest, TheFirstPersonWeaponDrawPutsTheRendererBack) {
    ASSERT_NO_FATAL_FAILURE(arm({"1.0"}, "1.0"));
    WeaponDef* w = slotOf("1.0")->weapon;
    ModelHeader* m = model_BuildBox("fpgun", 0x4000, 0x1000, 0x1000);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->level[0], nullptr);
    w->gfx1 = m;
    w->pos[0] = 12;
    const f32 far = r3d_SetFarClip(900.0f);
    me->place.yaw = 0x40000000;
    for (const u32 setting : {0u, 1u}) {
        player_GunViewSetting = setting;
        for (const u32 firing : {0u, 0x800u}) {
            me->flags = (me->flags & ~0x1800u) | firing;
            player_State.weaponPlace = Placement{};
            r3d.modelVar[1] = r3d.modelVar[2] = 0;
            player_DrawWeaponModel();
            EXPECT_EQ(r3d.farClip, 900.0f) << setting << " " << firing;
            EXPECT_EQ(r3d.modelVar[1], 0) << setting << " " << firing;
            EXPECT_EQ(r3d.modelVar[2], 0) << setting << " " << firing;
            // The pose is worked out for the draw only.
            EXPECT_EQ(player_State.weaponPlace.yaw != 0, setting == 1) << setting << " " << firing;
        }
    }
    player_GunViewSetting = 0;
    w->gfx1 = nullptr;
    r3d_SetFarClip(far);
}

TEST_F(PlayerTest, SetUpFindsThePlayersSoldier) {
    dcb_ClearTables();
    EXPECT_EQ(player_initPlayer(), 0);
    EXPECT_EQ(player_State.object, nullptr);
    ASSERT_EQ(loadWeapons("weapon RIFLE\n category 1\nend\nweapon PISTOL\n category 2\nend\n"), 0);
    client_LocalPlayerId = 3;
    dcb* o = dcb_CreatePlayerOrganic(nullptr, 3, 0, 2);
    ASSERT_NE(o, nullptr);
    memcpy(GameSetup.playerName, "A very long pla", 16);
    ASSERT_EQ(player_initPlayer(), 1);
    EXPECT_EQ(player_State.object, o);
    EXPECT_EQ(player_State.selectedUnit, o);
    EXPECT_STREQ(o->name, "A very long pla");  // 15 characters and the end
    EXPECT_EQ(player_State.eyeHeight, PLAYER_EYE_HEIGHT);
    EXPECT_EQ(player_State.viewZoom, 0x10000);
    EXPECT_EQ(player_State.lastSwitchedSlot, 1);
    EXPECT_EQ(player_State.slotTable, player_SlotSave.slots);
    EXPECT_TRUE(logged("player_initPlayer: not using net weapon slots"));
    ASSERT_NE(player_State.currentSlot, nullptr);
    EXPECT_EQ(player_State.currentSlot->weapon, weapon_FindDefByName("RIFLE"));
    // Carried over to the next mission: the weapons as they were.
    player_State.slotTable[10].rounds = 3;
    player_CarryOver = 1;
    ASSERT_EQ(player_initPlayer(), 1);
    EXPECT_EQ(player_State.slotTable[10].rounds, 3);
    player_CarryOver = 0;
    client_LocalPlayerId = 0;
}

TEST_F(PlayerTest, ScopeAndHudQueries) {
    ASSERT_EQ(loadWeapons("weapon SNIPER\n category 1\n clipsize 5\n flags Scoped\nend\n"), 0);
    wpnslots_ClearAll(table, me);
    wpnslots_loadall(table, me);
    player_State.currentSlot = &table[5];
    table[5].rounds = 12;
    table[5].weapon->zoomLimit = 6;
    char name[32];
    i32 has, clips, in, size, ready, cat;
    player_GetWeaponHudInfo(name, sizeof name, &has, &clips, &in, &size, &ready, &cat);
    EXPECT_STREQ(name, "SNIPER");
    EXPECT_EQ(has, 1);
    EXPECT_EQ(clips, 2);
    EXPECT_EQ(in, 2);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(cat, 1);
    EXPECT_EQ(player_ScopeViewActive(), 0u);
    troop_Command(6, 0, 0, 0, 0);
    EXPECT_EQ(player_ScopeViewActive(), 1u);
    EXPECT_EQ(player_ClampScopeZoom(), 6);  // a zero zoom starts at the maximum
    table[5].zoomLevel = 1;
    EXPECT_EQ(player_ClampScopeZoom(), 2);
    // The zoom cycles only while the scope window is shown, wrapping to 2.
    table[5].zoomLevel = 6;
    player_CycleScopeZoom(1);
    EXPECT_EQ(table[5].zoomLevel, 6);
    subview_Visible = 1;
    player_CycleScopeZoom(1);
    EXPECT_EQ(table[5].zoomLevel, 2);
    subview_Visible = 0;
    player_State.currentSlot = nullptr;
    player_GetWeaponHudInfo(name, sizeof name, &has, &clips, &in, &size, &ready, &cat);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(has + clips + in + size + ready + cat, 0);
}

}  // namespace

namespace {

// The objective guidance of a single-player mission: a marker without conditions is
// passed by walking into its radius (not the last), one with conditions when they are
// all won; the friendly-unit key walks the player's team.
TEST_F(PlayerTest, ObjectiveMarkersAndFriendlyUnits) {
    GameSetup.gameType = 4;
    dcb* m[3];
    for (i32 i = 0; i < 3; ++i) {
        m[i] = &dcb_Markers[i];
        m[i]->typeIndex = 1;
        m[i]->def = itemdef_Get(1);
        m[i]->place.x = (i + 1) * 20 * 0x10000;
        m[i]->classA = 2 * 0x10000;  // radius
    }
    m[1]->objectiveConditions[0] = 3;
    ObjectiveList& L = player_State.objectives;
    L.count = 3;
    for (i32 i = 0; i < 3; ++i) L.entries[i] = m[i];
    event_WinMask = 0;
    player_FrameUpdate();
    EXPECT_EQ(L.current, m[0]);  // none current: the first
    player_FrameUpdate();
    EXPECT_EQ(L.current, m[0]);  // far from it
    me->place.x = m[0]->place.x + 0x10000;
    me->place.y = 0;
    player_FrameUpdate();
    EXPECT_EQ(L.current, m[1]);  // inside its radius: on to the next
    player_FrameUpdate();
    EXPECT_EQ(L.current, m[1]);  // its condition 3 not won
    event_WinMask = 1u << 3;
    player_FrameUpdate();
    EXPECT_EQ(L.current, m[2]);
    me->place.x = m[2]->place.x;
    player_FrameUpdate();
    EXPECT_EQ(L.current, m[2]);  // the last stays
    player_CycleObjectiveMarker(-1);
    EXPECT_EQ(L.current, m[1]);
    player_CycleObjectiveMarker(1);
    player_CycleObjectiveMarker(1);
    EXPECT_EQ(L.current, m[0]);  // round again
    event_WinMask = 0;

    // Friendly units: the player's team, attribute FO, not removed, round the tables.
    std::string items = "begin dummy\n id 100000\nend\nbegin squad\n id 105320\n type person\n attrib: fo\nend\n";
    items.push_back('\0');
    ASSERT_EQ(itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size() - 1), "items.def", 0), 0);
    ItemDef* squad = itemdef_Get(itemdef_FindByTypeId(5320));
    ASSERT_NE(squad, nullptr);
    me->team = 1;
    dcb* a = &dcb_Organics[4];
    dcb* b = &dcb_Items[7];
    dcb* enemy = &dcb_Organics[6];
    for (dcb* o : {a, b, enemy}) {
        o->typeIndex = 1;
        o->def = squad;
        o->team = 1;
    }
    enemy->team = 2;
    player_State.selectedUnit = me;
    player_CycleFriendlyUnit();
    EXPECT_EQ(player_State.selectedUnit, a);
    player_CycleFriendlyUnit();
    EXPECT_EQ(player_State.selectedUnit, b);
    b->flags |= DCB_HIDDEN;
    player_CycleFriendlyUnit();
    EXPECT_EQ(player_State.selectedUnit, a);
    a->def = itemdef_Get(0);
    player_CycleFriendlyUnit();
    EXPECT_EQ(player_State.selectedUnit, nullptr);
}

}  // namespace
