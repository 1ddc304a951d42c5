// An object's tag over its screen position, drawn with the game's small font on a
// headless device: the name or the marker glyph by the tag display mode, and no tag for
// an object without a state block or a name, one behind the camera or a tag height of
// half a pixel or less.
#include <gtest/gtest.h>

#include <cstdio>

#include "ghw/draw2d.h"
#include "ghw/font.h"
#include "render/frustum.h"
#include "render/scene.h"
#include "shell/gameloop.h"
#include "shell/main.h"
#include "tests/ghw/canvas_recorder.h"
#include "tests/shell/mnu_fixture.h"
#include "world/dcb.h"

namespace {

using ObjectLabels = MnuTest;

constexpr i32 U = 0x10000;

TEST_F(ObjectLabels, NameOrMarkerByTheTagMode) {
    font_ClearSlot(&gameloop_Fonts[0]);
    font_Load("small.fnt", &gameloop_Fonts[0], 0x10000);
    ASSERT_NE(gameloop_Fonts[0].font, nullptr);
    const Canvas2D savedCanvas = main_Canvas;
    main_Canvas.width = 640, main_Canvas.height = 480;
    const ViewRecord savedView = r3d_CurrentView;
    CameraInput c = {};
    c.viewport[2] = main_Canvas.width - 1, c.viewport[3] = main_Canvas.height - 1;
    c.fov = 0x410000;
    frustum_SetupView(&r3d_CurrentView, &c);
    const u32 savedMode = gameloop_WorldMarkers;

    ObjState state{};
    dcb o{};
    o.state = &state;
    o.place = {10 * U, 0, 0, 0, 0, 0};
    snprintf(o.name, sizeof o.name, "%s", "Rook");
    // The texts drawn (shadows left out) and the x of the first.
    auto drawn = [&](const dcb* object, i32 height, u32 mode) {
        gameloop_WorldMarkers = mode;
        GhwRecorder rec;
        scene_DrawObjectLabel(object, height);
        std::vector<DrawnText> out;
        for (const DrawnText& t : test_DrawnTexts(rec.calls))
            if (t.colour != 0xFF000000u) out.push_back(t);
        return out;
    };
    const std::vector<DrawnText> name = drawn(&o, 20 * U, 1);
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0].text, "Rook");
    EXPECT_EQ(name[0].colour, ((SCENE_TAG_COLOUR >> 1) & 0x7F7F7Fu) | 0xFF000000u);
    // Centred on the object, above the lifted point.
    const f32 cx = main_Canvas.width / 2.0f;
    EXPECT_LT(name[0].x, cx);
    EXPECT_GT(name[0].x, cx - 40);
    EXPECT_LT(name[0].y, main_Canvas.height / 2.0f - 20);
    // A higher tag stands higher.
    const std::vector<DrawnText> higher = drawn(&o, 40 * U, 1);
    ASSERT_EQ(higher.size(), 1u);
    EXPECT_NEAR(name[0].y - higher[0].y, 20, 1);
    // Mode 2 shows the marker glyph (code 4) instead of the name; the test font, like the
    // game's font files, holds no glyph below the blank, so nothing of the name is drawn.
    for (const DrawnText& t : drawn(&o, 20 * U, 2)) EXPECT_EQ(t.text.find("Rook"), std::string::npos);

    EXPECT_TRUE(drawn(&o, 20 * U, 0).empty());
    EXPECT_TRUE(drawn(&o, 0x8000, 1).empty());
    EXPECT_EQ(drawn(&o, 0x8001, 1).size(), 1u);
    EXPECT_TRUE(drawn(nullptr, 20 * U, 1).empty());
    dcb noState = o;
    noState.state = nullptr;
    EXPECT_TRUE(drawn(&noState, 20 * U, 1).empty());
    dcb noName = o;
    noName.name[0] = 0;
    EXPECT_TRUE(drawn(&noName, 20 * U, 1).empty());
    dcb behind = o;
    behind.place.x = -10 * U;
    EXPECT_TRUE(drawn(&behind, 20 * U, 1).empty());

    gameloop_WorldMarkers = savedMode;
    r3d_CurrentView = savedView;
    main_Canvas = savedCanvas;
    font_Free(&gameloop_Fonts[0]);
}

}  // namespace
