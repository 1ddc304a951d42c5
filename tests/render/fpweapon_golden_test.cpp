// The first-person weapon in the demo's view: the player's soldier holding the demo's
// rifle (weapon.def's M16 and its first-person model, as the content has them), seen
// from his eye through scene_RenderFrame with his own weapon drawn: the rifle lies in
// the lower right of the view, pointing ahead, neither behind the camera nor cut by it,
// and its muzzle flash shows only on the frames it fires.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/fx.h"
#include "render/frustum.h"
#include "render/objtype.h"
#include "render/r3dcam.h"
#include "render/scene.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "tests/render/scene_light_fixture.h"
#include "tests/render/golden.h"
#include "units/player.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/dcb.h"
#include "world/itemdef.h"

namespace {

constexpr i32 U = 65536;

std::string readSource(const std::string& path) {
    std::ifstream f(std::string(GUNSHIP_SOURCE_DIR) + "/content/" + path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One weapon's block of weapon.def, from its "weapon NAME" line to the "end" that
// closes it (its actions' own ends are indented).
std::string weaponBlock(const std::string& def, const std::string& name) {
    const size_t from = def.find("weapon " + name + "\n");
    if (from == std::string::npos) return "";
    const size_t to = def.find("\nend\n", from);
    return to == std::string::npos ? "" : def.substr(from, to + 5 - from);
}

class FirstPersonWeaponGolden : public SceneLightTest {
protected:
    void SetUp() override {
        SceneLightTest::SetUp();
        weapon_ResetTable();
    }
    void TearDown() override {
        player_State = PlayerState{};
        weapon_ResetTable();
        SceneLightTest::TearDown();
    }
    // The view from the eye of the soldier standing at the origin, facing along +x.
    std::vector<u32> shoot(u32 yaw, u32 pitch) {
        dcb* me = player_State.object;
        CameraInput c = {};
        c.position[0] = me->place.x, c.position[1] = me->place.y, c.position[2] = me->place.z + player_State.eyeHeight;
        c.angles[0] = yaw, c.angles[1] = pitch;
        c.screen[0] = kW, c.screen[1] = kH;
        c.viewport[2] = kW - 1, c.viewport[3] = kH - 1;
        c.fov = 0x410000;
        frustum_SetupView(&r3d_CurrentView, &c);
        begin(0xFF8090A0);
        r3d_SetFarClip(512.0f);
        r3d_SetViewport(0, 0, kW, kH);
        r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], 65.0f);
        scene_RenderFrame(&r3d_CurrentView, 1, 1);
        return end();
    }
    ItemDef person{};
    WeaponSlot slot{};
};

TEST_F(FirstPersonWeaponGolden, TheRifleInHandLiesInTheLowerRightOfTheView) {
    for (const char* t : {"rifle", "flash", "flashoff"}) {
        std::string out;
        ASSERT_EQ(test_RunDataTool("texture make \"" GUNSHIP_SOURCE_DIR "/content/textures/" + std::string(t) + ".txt\" \"" +
                                       dir.file(std::string(t) + ".tga") + "\"",
                                   &out),
                  0)
            << out;
    }
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"m16_1st.3DI", readSource("models/m16_1st.txt")}}));
    // The demo's rifle as weapon.def has it; its first-person model is the one loaded.
    std::string block = weaponBlock(readSource("units/weapon.def"), "WPN_M16");
    ASSERT_FALSE(block.empty());
    std::vector<char> text(block.begin(), block.end());
    text.push_back(0);
    ASSERT_EQ(weapon_LoadBuffer(text.data(), static_cast<u32>(block.size()), 0), 0);
    WeaponDef* m16 = weapon_FindDefByName("WPN_M16");
    ASSERT_NE(m16, nullptr);
    ASSERT_EQ(m16->gfx1, model("m16_1st.3DI"));
    for (i32 i = 0; i < MODEL_LEVELS; ++i)
        objtype_GetDrawHandlers(m16->gfx1->drawType[i], &m16->gfx1->drawHandler[i], nullptr);

    // The player's soldier at the origin with the rifle raised.
    person.kind = ITEM_PERSON;
    dcb* me = &dcb_Organics[0];
    memset(me, 0, sizeof *me);
    me->typeIndex = 1;
    me->def = &person;
    me->flags = DCB_HUMAN;
    dcb_OrganicCount = 1;
    player_State = PlayerState{};
    player_State.object = me;
    player_State.eyeHeight = PLAYER_EYE_HEIGHT;
    wpnslots_InitSlot(&slot, m16, me);
    player_State.currentSlot = &slot;
    ASSERT_EQ(player_WeaponModelVisible(me), 1);

    const std::vector<u32> ahead = shoot(0, 0);
    golden_Check("fpweapon_rifle", ahead, kW, kH);
    // Where the rifle's pixels are: only below the middle of the view and right of its
    // centre line, reaching the bottom edge (the stock goes on out of the view).
    u32 drawn = 0, above = 0, left = 0, bottom = 0;
    for (u32 y = 0; y < kH; ++y)
        for (u32 x = 0; x < kW; ++x) {
            if (ahead[y * kW + x] == 0xFF8090A0u) continue;
            ++drawn;
            above += y < kH / 2;
            left += x < kW / 2;
            bottom += y == kH - 1;
        }
    EXPECT_GT(drawn, kW * kH / 40);
    EXPECT_LT(drawn, kW * kH / 3);
    EXPECT_EQ(above, 0u);
    EXPECT_EQ(left, 0u);
    EXPECT_GT(bottom, 0u);

    // Firing, the flash steps through its frames: the first shows nothing, the next two
    // the flash at the muzzle, ahead of the rifle and above its barrel.
    me->flags |= 0x800;
    u32 flashed[3] = {0, 0, 0}, flashAbove = 0;
    for (u32& f : flashed) {
        const std::vector<u32> frame = shoot(0, 0);
        for (u32 y = 0; y < kH; ++y)
            for (u32 x = 0; x < kW; ++x) {
                const u32 a = ahead[y * kW + x], b = frame[y * kW + x];
                u32 d = 0;
                for (int sh : {0, 8, 16}) d = std::max(d, static_cast<u32>(std::abs(int((a >> sh) & 255) - int((b >> sh) & 255))));
                if (d <= 24) continue;
                ++f;
                flashAbove += a == 0xFF8090A0u && y < kH * 3 / 4;
            }
    }
    me->flags &= ~0x800u;
    EXPECT_EQ(flashed[0], 0u);
    EXPECT_GT(flashed[1], 30u);
    EXPECT_GT(flashed[2], 30u);
    EXPECT_GT(flashAbove, 0u);

    // Turned and looking up, the soldier's view carries the rifle with it: the same
    // outline (lit from another side).
    me->place.yaw = 0x50000000u;
    me->place.pitch = 0x08000000u;
    const std::vector<u32> turned = shoot(me->place.yaw, me->place.pitch);
    u32 differ = 0;
    for (size_t i = 0; i < ahead.size(); ++i) differ += (ahead[i] == 0xFF8090A0u) != (turned[i] == 0xFF8090A0u);
    EXPECT_LT(differ, ahead.size() / 100);
}

}  // namespace
