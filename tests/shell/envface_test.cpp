// A face of the environment cube on a headless device: after the sky, the face is
// darkened by the renderer's full-target screen quad (256 x 256, grey 0x60, modulating).
#include <gtest/gtest.h>

#include <vector>

#include "shell/gameloop.h"
#include "tests/ghw/canvas_recorder.h"
#include "tests/shell/mnu_fixture.h"

namespace {

using EnvCubeFace = MnuTest;

TEST_F(EnvCubeFace, EachFaceIsDarkenedByTheScreenQuad) {
    for (i32 face = 0; face < 6; ++face) {
        GhwRecorder rec;
        gameloop_RenderEnvCubeFace(nullptr, face);
        const std::vector<GhwCall> draws = rec.of("Draw");
        const GhwCall* quad = nullptr;
        for (const GhwCall& c : draws)
            if (c.vertices.size() == 4 && c.vertices[0].diffuse == 0xFF606060u) quad = &c;
        ASSERT_NE(quad, nullptr) << face;
        EXPECT_EQ(quad->type, 5u) << face;  // a triangle strip
        EXPECT_EQ(quad->vertices[3].x, 256.0f);
        EXPECT_EQ(quad->vertices[3].y, 256.0f);
        EXPECT_EQ(quad->vertices[3].tu0, 1.0f);
        EXPECT_EQ(quad->vertices[0].rhw, 0.5f);
    }
    // A face number outside the cube draws nothing.
    GhwRecorder rec;
    EXPECT_EQ(gameloop_RenderEnvCubeFace(nullptr, 6), -1);
    EXPECT_TRUE(rec.of("Draw").empty());
}

}  // namespace
