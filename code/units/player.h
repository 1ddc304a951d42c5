// The local player: the object the person at this machine controls, its weapon slot
// table and the weapon in hand, the first-person weapon, the objective markers that
// guide the player, the score, the screen effects of hits, and the answers to the
// network messages that concern it. Every game, single player included, is a client of
// a game server, so weapon and stance changes go out as requests and come back as
// acknowledgements. Main thread only.
//
// PlayerState is cleared at set-up and travels whole in saved games as one 1848-byte
// record (player_WriteRecord / player_ReadRecord): its fields in order as 32-bit words,
// object references as object ids and slot references as slot index + 1.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct WeaponSlot;

constexpr u32 PLAYER_CONTACTS = 32;
constexpr u32 PLAYER_OBJECTIVES = 128;
constexpr u32 PLAYER_AMMO_BLOCK = 256;
constexpr u32 PLAYER_RECORD_SIZE = 1848;
// The eye above the object's position after set-up, and the view zoom, 16.16.
constexpr i32 PLAYER_EYE_HEIGHT = 45875;
// The talk key's hold-off after the text-entry line closes, ticks.
constexpr i32 PLAYER_TALK_HOLDOFF = 30;
// Binding rows and commands.
constexpr u32 PLAYER_TALK_ROW = 109;
constexpr i32 PLAYER_FIRST_WEAPON_KEY = 181;
// Stance codes of the stance request and acknowledgement.
constexpr i32 STANCE_CROUCH = 161;
constexpr i32 STANCE_PRONE = 162;
constexpr i32 STANCE_STAND = 164;
// Network message numbers.
constexpr i32 MSG_REMOVE_WEAP_REQ = 93;
constexpr i32 MSG_PLAYER_STANCE_REQ = 102;
// The user waypoint marker's item type id.
constexpr i32 PLAYER_WAYPOINT_TYPE = 6089;

// Object stance word.
constexpr u32 STANCE_OCTANT = 0x7;
constexpr u32 STANCE_SPEED = 0x18;
constexpr u32 STANCE_PRONE_BIT = 32;
constexpr u32 STANCE_CROUCH_BIT = 64;
constexpr u32 STANCE_SLOW_TURN = 0x800;
constexpr u32 STANCE_TURN_LEFT = 0x1000;
constexpr u32 STANCE_TURN_RIGHT = 0x2000;
constexpr u32 STANCE_LOOK_UP = 0x4000;
constexpr u32 STANCE_LOOK_DOWN = 0x8000;
constexpr u32 STANCE_JUMP = 0x10000;

// Movement request bits of the input pass (cleared at the start of every tick).
constexpr u32 MOVE_RUN = 1;
constexpr u32 MOVE_FORWARD = 2;
constexpr u32 MOVE_BACK = 4;
constexpr u32 MOVE_LEFT = 8;
constexpr u32 MOVE_RIGHT = 16;
constexpr u32 MOVE_LOOK_UP = 32;
constexpr u32 MOVE_LOOK_DOWN = 64;
constexpr u32 MOVE_TURN_LEFT = 0x100;
constexpr u32 MOVE_TURN_RIGHT = 0x200;
constexpr u32 MOVE_JUMP = 0x1000;

struct ObjectiveList {
    u32 count;
    dcb* current;
    dcb* entries[PLAYER_OBJECTIVES];
};

struct PlayerState {
    dcb* object;              // the local player's object; null before it has spawned
    WeaponSlot* currentSlot;  // weapon in hand, or null
    WeaponSlot* pendingSlot;  // weapon being switched to; becomes current when the switch-from ends
    WeaponSlot* slotTable;    // its 50 weapon slots (category x 5 + rank)
    i32 raiseOffset;          // first-person weapon raise, tenths of a degree: -900 lowered .. 0
    u8 ammoBlock[PLAYER_AMMO_BLOCK];  // the last UpdateAmmo message (the network client's)
    u32 ammoBlockFlag;
    u32 contactCount;  // filled by the network client, read by the HUD
    dcb* contacts[PLAYER_CONTACTS];
    u32 talkSending;   // 1 while voice is being sent
    i32 talkHoldOff;   // ticks the talk key is ignored
    i32 lastSwitchedSlot;  // slot index of the weapon last switched away from
    u32 scopeSwitch;
    i32 recoilOffset[3];  // the weapon model's kick after a shot, 16.16 / 256
    u32 crouchSwitch;     // mirrors of stance bits 64 and 32
    u32 proneSwitch;
    u32 stanceRequest[3];  // pending stance changes: crouch, prone, stand
    i32 eyeHeight;         // 16.16 above the object's position
    i32 viewZoom;          // 16.16
    u32 viewToggle[3];
    dcb* selectedUnit;
    i32 viewShake, hitFlash, medicFlash;  // 0..255
    Placement weaponPlace;  // the first-person weapon's position and angles
    i32 sway[2];
    u32 viewMode;  // 0, 1, 2
    ObjectiveList objectives;
    dcb* waypoint;  // a user waypoint restored from a saved game
    i32 score;
    i32 shownScore;
    // The helicopter's and the screens' words.
    i32 altLock;
    i32 altLockHeight;
    u32 weaponCategory;  // current weapon category
    i32 radarZoom;
    i32 mapRange;
    i32 swayAmount;
    u32 visionMode;
    i32 scopeRange;
    u32 talkView;
    u32 teamMarkers;
    dcb* markedObject;      // the object the player has marked
    i32 location;           // the player's location number, as the mission script reads it
    dcb* trackedObject;
    dcb* markedWaypoint;    // the marked waypoint marker (the current objective marker)
    dcb* selectedWaypoint;  // the selected user waypoint
};

extern PlayerState player_State;
// The server has no slot block for the player, and the copy kept between missions.
struct PlayerSlotSaveArea {
    WeaponSlot* slots;  // WPNSLOTS_COUNT of them
    WeaponSlot* current;
};
extern PlayerSlotSaveArea player_SlotSave;
// Set at the end of a mission that hands over to the next (its weapons carry over).
extern u32 player_CarryOver;
// The waypoint sound set played when the guidance reaches a marker; none: silent.
struct SndTrigSet;
extern SndTrigSet* player_WaypointSound;
// The movement request bits of this tick (troop_Command sets them).
extern u32 player_MovementRequest;
// Set by the in-game text entry while its line is open.
extern u32 player_TextEntryOpen;
// Push-to-talk (0) or voice-activated (1) sending.
extern u32 player_VoiceActivated;
// The first-person gun view setting (bit 0: drawn), HUD detail, a game setting word the
// command 14 toggles.
extern u32 player_GunViewSetting;
extern u32 player_HudDetail;
extern u32 player_ToggledSetting;

// --- set-up, hooks, saving ---
i32 player_initPlayer();
void player_EmptyHook();
void player_PreloadCammoSkins();
void player_SaveWeaponSlots();
void player_RestoreWeaponSlots();
void player_ResetWeapons(i32 a, i32 b, i32 c);

// The saved record: PLAYER_RECORD_SIZE bytes. Reading keeps the live player object,
// selected unit, tracked object, objective list and contacts, and the slot table;
// references not found come back as none. 0 when the size is not the record's.
void player_WriteRecord(u8* out);
i32 player_ReadRecord(const u8* in, u32 size);

// --- per tick ---
void player_FrameUpdate();
void player_UpdateScoreDisplay();
void player_AddScore(i32 points);

// --- weapons ---
i32 player_SelectFirstWeapon(i32 category);
void player_SelectWeaponCategory(i32 n);
void player_SwitchToSlot(WeaponSlot* slot);
void player_CycleWeapon(i32 direction);
void player_RefillWeapons();
void player_RefillWeapons2();
void player_ToggleUnlimitedAmmo();
void player_AddWeaponsByIndex(const i32* list, i32 count);
i32 player_DropWeapon(dcb* object);
i32 player_OnRemoveWeap(dcb* object, i32 unused);
i32 player_OnAddWeap(dcb* object, dcb* item);
void player_SendRemoveWeapReq(dcb* item);

// --- cockpit and view queries ---
void player_GetWeaponHudInfo(char* name, u32 nameSize, i32* hasRounds, i32* clips, i32* inClip, i32* clipSize,
                             i32* ready, i32* category);
u32 player_ScopeViewActive();
void player_ToggleScope();
i32 player_ClampScopeZoom();
void player_CycleSightMode(i32 step);
void player_CycleScopeZoom(i32 step);
i32 player_WeaponModelVisible(const dcb* object);
void player_DrawWeaponModel();
void player_UpdateWeaponPose();
void player_GetMuzzlePoint(i32* x, i32* y, i32* z, i32 pull);
void player_GetMuzzlePoint0(i32* x, i32* y, i32* z);
void player_FormatRangeText(char* out, u32 size);
void player_FormatGunDebug(char* out, u32 size);
void player_MoveGunModel(i32 step);
void player_RandomSway();

// --- objectives and units ---
void player_CycleObjectiveMarker(i32 direction);
void player_CycleTeamObjective(i32 direction);
void player_SetObjectiveMarker(dcb* object);
void player_PickNearestTeamMarker4();
void player_PickNearestTeamMarker2();
i32 player_ObjectiveConditionsMet(const dcb* marker, i32* allMet);
void player_CycleFriendlyUnit();
dcb* player_OnUserWaypoint(i32 x, i32 y, const char* name, dcb* sender);

// --- hits and messages ---
void player_HitFlash();
void player_OnMedicArrived();
void player_SendStanceReq(i32 code);
void player_OnStanceAck(u32 objectId, u16 code);
void player_StanceFromRecord(i32 code);
// The raw message bodies as the client's dispatcher hands them over: 1 when taken, 0
// for a body too short or naming nothing.
i32 player_HandleStanceAck(const u8* body, u32 size);
i32 player_HandleUserWaypoint(const u8* body, u32 size);
i32 player_HandleAddWeap(const u8* body, u32 size);
i32 player_HandleSlotChangeReq(const u8* body, u32 size);

// --- input ---
void player_MouseEvent(i32 event, i32 value);
// Four bytes of "cc.bin" (a territory code), 0 when the file is missing or short.
u32 player_TerritoryText();
