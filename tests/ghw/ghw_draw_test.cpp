// Immediate drawing through the interface table, read back with the snapshot; primitive
// counts and the fallback to the caller's memory; clear; the snapshot's conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/ghwring.h"
#include "ghw_fixture.h"

namespace {

// The sizes bound the coordinates used below: the wrap-around test needs 17 * 3 = 51 columns and
// 16 * 3 = 48 rows, so it reaches exactly down to the last line.
constexpr u32 W = 64, H = 48;
constexpr u32 kBack = 0xFF203040u;

class GhwDraw : public GhwTest {
protected:
    // The base set-up runs first because it moves into the temporary directory, where the layer's
    // log is then looked for. A failed assertion here keeps the test body from running without a
    // device.
    void SetUp() override {
        GhwTest::SetUp();
        useRealD3D();
        ASSERT_EQ(initWindowed(W, H), GHW_OK);
    }
    // This ends the scene, so a test draws everything before calling it, and needs a new
    // BeginScene to draw more. The filler value makes any pixel that was not copied stand out, as
    // no test draws that colour.
    std::vector<u32> snapshot() {
        Ghw.EndScene();
        std::vector<u32> out(W * H, 0xDEADBEEFu);
        EXPECT_EQ(Ghw.Snapshot(nullptr, out.data(), W * H, GHW_SNAPSHOT_32BIT), GHW_OK);
        return out;
    }
    // Works only on a full surface image with W pixels per row. The top byte is dropped so that
    // colours compare by red, green and blue alone.
    static u32 at(const std::vector<u32>& img, u32 x, u32 y) { return img[y * W + x] & 0x00FFFFFF; }
    // An exact count also catches pixels that spill outside a shape, which sampling inside it
    // would miss.
    static int countColour(const std::vector<u32>& img, u32 c) {
        int n = 0;
        for (u32 p : img) n += (p & 0x00FFFFFF) == (c & 0x00FFFFFF);
        return n;
    }
    // The prefix test takes in the indexed and the UP calls as well. SetIndices is kept because
    // Direct3D 8 passes the base vertex there and not in the indexed draw. The order of the calls
    // is preserved.
    std::vector<std::string> draws() {
        std::vector<std::string> out;
        for (const PlD3DTraceCall& c : pl_D3D8TraceCalls(dev())) {
            const std::string n = c.name;
            if (n.rfind("Draw", 0) == 0 || n == "SetIndices") out.push_back(pl_D3D8TraceText(c));
        }
        return out;
    }
};

// Each shape has its own colour and area, so the counts further down prove them separately.
TEST_F(GhwDraw, LinesAndTrianglesDrawnThroughTheTableAreReadBackWithTheSnapshot) {
    beginCleared(kBack);
    const u32 red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, yellow = 0xFFFFFF00u;
    // A triangle list with two triangles: the rectangle (4, 4) to (20, 20).
    const GhwVertex quad[6] = {gv(4, 4, red),  gv(20, 4, red),  gv(4, 20, red),
                               gv(20, 4, red), gv(20, 20, red), gv(4, 20, red)};
    // Direct3D's fill rule leaves out the right and bottom edges, so 4 to 20 covers pixels 4 to
    // 19: 16 * 16 = 256, with none drawn twice or missed along the diagonal.
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, quad, 6), GHW_OK);
    // A strip and a fan.
    const GhwVertex strip[4] = {gv(30, 4, blue), gv(40, 4, blue), gv(30, 14, blue), gv(40, 14, blue)};
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, strip, 4), GHW_OK);
    const GhwVertex fan[4] = {gv(44, 4, yellow), gv(60, 4, yellow), gv(60, 20, yellow), gv(44, 20, yellow)};
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLEFAN, fan, 4), GHW_OK);
    // Lines from the pen.
    Ghw.SetColor(green);
    // Line leaves the pen at its end, (40, 30), and LineToXY goes on from there down to (40, 44).
    EXPECT_EQ(Ghw.Line(2, 30, 40, 30), GHW_OK);
    EXPECT_EQ(Ghw.LineToXY(40, 44), GHW_OK);
    const POINT a{50, 26}, b{50, 44};
    EXPECT_EQ(Ghw.LineFromTo(&a, &b), GHW_OK);
    // LineFromTo takes both ends from the caller, yet it moves the pen to the second one too.
    EXPECT_EQ(Ghw_Draw.pen.x, 50);
    EXPECT_EQ(Ghw_Draw.pen.y, 44);
    std::vector<u32> img = snapshot();

    EXPECT_EQ(at(img, 0, 0), kBack & 0xFFFFFF);
    EXPECT_EQ(countColour(img, red), 16 * 16);
    for (u32 y = 4; y < 20; y++)
        for (u32 x = 4; x < 20; x++) ASSERT_EQ(at(img, x, y), red & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(countColour(img, blue), 10 * 10);
    EXPECT_EQ(at(img, 35, 9), blue & 0xFFFFFF);
    EXPECT_EQ(countColour(img, yellow), 16 * 16);
    EXPECT_EQ(at(img, 52, 12), yellow & 0xFFFFFF);
    // The last pixel of a line is not drawn, so the check stops at x = 39. Pixel (40, 30) belongs
    // to the next line, which starts there.
    for (u32 x = 2; x < 40; x++) EXPECT_EQ(at(img, x, 30), green & 0xFFFFFF) << x;
    for (u32 y = 31; y < 44; y++) EXPECT_EQ(at(img, 40, y), green & 0xFFFFFF) << y;  // from the pen
    for (u32 y = 27; y < 44; y++) EXPECT_EQ(at(img, 50, y), green & 0xFFFFFF) << y;
    EXPECT_EQ(at(img, 1, 30), kBack & 0xFFFFFF);
    // The snapshot is the back buffer as the device holds it.
    std::vector<u32> direct = pixels();
    // All 32 bits are compared here, including the top byte that at() ignores.
    for (size_t i = 0; i < img.size(); i++) ASSERT_EQ(img[i], direct[i]) << i;
    EXPECT_EQ(Ghw.Present(), GHW_OK);
}

TEST_F(GhwDraw, IndexedPrimitivesAndLineStripsAndTheTexturedRectangle) {
    beginCleared(kBack);
    const u32 red = 0xFFFF0000u, green = 0xFF00FF00u, white = 0xFFFFFFFFu;
    const GhwVertex v[4] = {gv(4, 4, red), gv(20, 4, red), gv(4, 20, red), gv(20, 20, red)};
    // Both triangles run the same way round: 0, 1, 2 and 1, 3, 2 share the diagonal from vertex 1
    // to vertex 2.
    const u16 list[6] = {0, 1, 2, 1, 3, 2};
    EXPECT_EQ(Ghw.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, v, 4, list, 6), GHW_OK);
    const GhwVertex w[4] = {gv(30, 4, green), gv(40, 4, green), gv(30, 14, green), gv(40, 14, green)};
    const u16 strip[4] = {0, 1, 2, 3};
    EXPECT_EQ(Ghw.DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, w, 4, strip, 4), GHW_OK);
    const GhwVertex ls[3] = {gv(2, 40, white), gv(30, 40, white), gv(30, 46, white)};
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_LINESTRIP, ls, 3), GHW_OK);
    Ghw.SetColor(green);
    // The screen values are left, top, right and bottom, giving 60 - 44 = 16 by 36 - 24 = 12
    // pixels. The rectangle has no vertex colours of its own and takes the green set by SetColor.
    const f32 tex[4] = {0, 0, 1, 1}, scr[4] = {44, 24, 60, 36};
    EXPECT_EQ(Ghw.DrawRect(tex, scr), GHW_OK);
    std::vector<u32> img = snapshot();
    EXPECT_EQ(countColour(img, red), 16 * 16);
    EXPECT_EQ(at(img, 12, 12), red & 0xFFFFFF);
    EXPECT_EQ(at(img, 35, 9), green & 0xFFFFFF);
    // The strip gives 100 pixels and the rectangle 192, so exactly 292 are green and neither may
    // overlap another shape.
    EXPECT_EQ(countColour(img, green), 10 * 10 + 16 * 12);
    EXPECT_EQ(at(img, 50, 30), green & 0xFFFFFF);
    for (u32 x = 2; x < 30; x++) EXPECT_EQ(at(img, x, 40), white & 0xFFFFFF) << x;
    for (u32 y = 41; y < 46; y++) EXPECT_EQ(at(img, 30, y), white & 0xFFFFFF) << y;
}

TEST_F(GhwDraw, PrimitiveCountsAndTheFallbackToTheCallersMemory) {
    beginCleared(kBack);
    // Each trace(true) starts an empty record, so the checks after it see only the calls made
    // since.
    trace(true);
    std::vector<GhwVertex> many(2000, gv(1, 1, 0xFF000000u));
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_POINTLIST, many.data(), 5), GHW_OK);   // not drawn
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, many.data(), 2), GHW_OK);  // too few
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLEFAN, many.data(), 1), GHW_OK);
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, many.data(), 2), GHW_OK);
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_LINESTRIP, many.data(), 1), GHW_OK);
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, many.data(), 0), GHW_OK);
    // Null vertices with a usable count are accepted and draw nothing, just like a count of zero.
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, nullptr, 3), GHW_OK);
    EXPECT_EQ(Ghw.DrawIndexedPrimitive(D3DPT_LINELIST, many.data(), 4, nullptr, 0), GHW_OK);
    const u16 idx[6] = {0, 1, 2, 1, 3, 2};
    EXPECT_EQ(Ghw.DrawIndexedPrimitive(D3DPT_TRIANGLEFAN, many.data(), 4, idx, 2), GHW_OK);
    // Six indices would make five line segments, but the indexed path draws triangle types only
    // and counts lines as zero.
    EXPECT_EQ(Ghw.DrawIndexedPrimitive(D3DPT_LINESTRIP, many.data(), 4, idx, 6), GHW_OK);
    // The message is evaluated only when the check fails, so the empty vector is never indexed.
    EXPECT_TRUE(draws().empty()) << draws()[0];
    // Calls that draw nothing must not lock the ring either. The start offsets expected below rely
    // on its position still being 0.
    EXPECT_TRUE(traced("VB.Lock").empty());

    // 2000 vertices do not fit the ring: 666 triangles from the caller's memory.
    EXPECT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, many.data(), 2000), GHW_OK);
    std::vector<PlD3DTraceCall> up = traced("DrawPrimitiveUP");
    ASSERT_EQ(up.size(), 1u);
    // The recorded arguments are type, primitive count, data pointer and stride. 2000 / 3 gives
    // 666 triangles and the last two vertices are ignored; 40 is the size of a vertex in bytes.
    EXPECT_EQ(up[0].args[0], u64(D3DPT_TRIANGLELIST));
    EXPECT_EQ(up[0].args[1], 666u);
    EXPECT_EQ(up[0].args[3], 40u);

    // Counts per type from the ring.
    trace(true);
    Ghw.DrawPrimitive(D3DPT_LINELIST, many.data(), 7);
    Ghw.DrawPrimitive(D3DPT_LINESTRIP, many.data(), 7);
    Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, many.data(), 7);
    Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, many.data(), 7);
    Ghw.DrawPrimitive(D3DPT_TRIANGLEFAN, many.data(), 3);
    // The second number is the start vertex. Each draw takes up all the vertices it was given,
    // even those left over: the list of 7 draws 2 triangles but still moves the ring from 14 to
    // 21. The fan then starts at 28 (0x1c).
    const std::vector<std::string> want = {
        "DrawPrimitive(0x2, 0x0, 0x3)", "DrawPrimitive(0x3, 0x7, 0x6)", "DrawPrimitive(0x4, 0xe, 0x2)",
        "DrawPrimitive(0x5, 0x15, 0x5)", "DrawPrimitive(0x6, 0x1c, 0x1)"};
    EXPECT_EQ(draws(), want);

    // A strip of 4 vertices and 6 indices: 4 triangles, the vertices at the ring position.
    trace(true);
    // Both positions have to be read before the draw, which moves them on.
    const u32 vertexPos = Ghw_VertexRing.m_writePos, indexPos = Ghw_IndexRing.m_writePos;
    Ghw.DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, many.data(), 4, idx, 6);
    std::vector<std::string> got = draws();
    ASSERT_EQ(got.size(), 2u);
    char buf[128];
    const unsigned long long ib = traced("SetIndices")[0].args[0];
    // The buffer's address differs from run to run, so it is taken from the trace itself. What
    // this really checks is the base vertex.
    std::snprintf(buf, sizeof buf, "SetIndices(0x%llx, 0x%x)", ib, vertexPos);
    EXPECT_EQ(got[0], buf);
    // The arguments are type, lowest index, vertex count, start index and primitive count; 6
    // indices in a strip give 6 - 2 = 4 triangles.
    std::snprintf(buf, sizeof buf, "DrawIndexedPrimitive(0x5, 0x0, 0x4, 0x%x, 0x4)", indexPos);
    EXPECT_EQ(got[1], buf);

    // More indices than the ring holds: from the caller's memory, the vertex ring given up.
    trace(true);
    std::vector<u16> lots(9000, 0);
    const u32 before = Ghw_VertexRing.m_writePos;
    Ghw.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, many.data(), 4, lots.data(), 9000);
    std::vector<PlD3DTraceCall> iup = traced("DrawIndexedPrimitiveUP");
    ASSERT_EQ(iup.size(), 1u);
    // 9000 / 3 = 3000 triangles, passed in one call.
    EXPECT_EQ(iup[0].args[3], 3000u);
    EXPECT_EQ(Ghw_VertexRing.m_locked, 0);
    // The four vertices were already placed when the indices turned out not to fit. The lock is
    // released, but their room in the ring is not taken back.
    EXPECT_EQ(Ghw_VertexRing.m_writePos, before + 4);
    Ghw.EndScene();
}

TEST_F(GhwDraw, DrawsKeepGoingRightAcrossTheRingsWrapAround) {
    beginCleared(kBack);
    trace(true);
    // 17 quads of 6 vertices per draw, 16 draws: 1632 vertices, so the ring wraps once.
    const u32 colours[2] = {0xFFFF0000u, 0xFF0000FFu};
    // Each draw is one row of a chequerboard. Neighbouring cells differ in colour, so a draw that
    // reads from a wrong ring position shows up in the picture.
    for (u32 d = 0; d < 16; d++) {
        std::vector<GhwVertex> v;
        for (u32 q = 0; q < 17; q++) {
            const f32 x0 = f32(q * 3), y0 = f32(d * 3), x1 = x0 + 3, y1 = y0 + 3;
            const u32 c = colours[(d + q) & 1];
            for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}})
                v.push_back(gv(x, y, c));
        }
        Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, v.data(), u32(v.size()));
    }
    int restarts = 0;
    // Argument 3 of the lock is its flags. A discarding lock is how the ring starts over at its
    // beginning.
    for (const PlD3DTraceCall& c : traced("VB.Lock")) restarts += (c.args[3] & D3DLOCK_DISCARD) != 0;
    EXPECT_EQ(restarts, 2);  // the scene's first lock and the wrap
    // A draw of 17 * 6 = 102 vertices fits the ring, so even the one that meets its end must wrap
    // and not fall back to the caller's memory.
    EXPECT_TRUE(traced("DrawPrimitiveUP").empty());
    std::vector<u32> img = snapshot();
    // The middle pixel of each 3 by 3 cell is sampled, away from the edges shared with its
    // neighbours.
    for (u32 d = 0; d < 16; d++)
        for (u32 q = 0; q < 17; q++)
            ASSERT_EQ(at(img, q * 3 + 1, d * 3 + 1), colours[(d + q) & 1] & 0xFFFFFF) << "draw " << d << " quad " << q;
}

TEST_F(GhwDraw, ClearTakesTheStencilWheneverTheDepthFormatHasIt) {
    // Depth to a quarter, then a colour clear must keep it.
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    Ghw.SetClearDepth(0.25f);
    ASSERT_EQ(Ghw.Clear(nullptr, GHW_CLEAR_DEPTH), D3D_OK);
    // Tracing starts after the depth clear, so the record holds just the colour clear.
    trace(true);
    Ghw.SetClearColor(0xFF00FF00u);
    ASSERT_EQ(Ghw.Clear(nullptr, GHW_CLEAR_TARGET), D3D_OK);
    std::vector<PlD3DTraceCall> clears = traced("Clear");
    ASSERT_EQ(clears.size(), 1u);
    // Only the target was asked for; the stencil flag is added by the layer. Depth stays out,
    // which the read-back below confirms.
    EXPECT_EQ(clears[0].args[1], u64(D3DCLEAR_TARGET | D3DCLEAR_STENCIL));
    EXPECT_EQ(clears[0].args[4], 0u);  // stencil value
    // The stencil mode 1 wish went out before the clear and goes back to 0 after.
    EXPECT_EQ(Ghw_Device.m_shadow.sent[GHW_SS_STENCIL], 1u);
    EXPECT_EQ(Ghw_Device.m_shadow.desired[GHW_SS_STENCIL], 0u);
    Ghw.EndScene();
    IDirect3DSurface8* ds = nullptr;
    ASSERT_EQ(dev()->GetDepthStencilSurface(&ds), D3D_OK);
    std::vector<float> depth;
    ASSERT_EQ(pl_D3D8ReadDepth(ds, &depth), D3D_OK);
    // GetDepthStencilSurface adds a reference, which has to be given back.
    ds->Release();
    // The tolerance allows for rounding in the depth format. A stray depth clear would change the
    // whole surface, so every value is checked.
    for (float z : depth) ASSERT_NEAR(z, 0.25f, 1e-6f);
    std::vector<u32> img = pixels();
    EXPECT_EQ(img[0] & 0xFFFFFF, 0x00FF00u);

    // A rectangle clears only inside it.
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    Ghw.SetClearColor(0xFFFF0000u);
    const RECT r{10, 10, 20, 15};
    Ghw.Clear(&r, GHW_CLEAR_TARGET);
    Ghw.EndScene();
    img = pixels();
    // The right and bottom sides are exclusive: (15, 12) lies inside, while (15, 15) just below
    // and (20, 12) just to the right keep the green of the earlier clear.
    EXPECT_EQ(img[12 * W + 15] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img[15 * W + 15] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(img[12 * W + 20] & 0xFFFFFF, 0x00FF00u);
}

TEST_F(GhwDraw, AlphaReferenceSignSelectsTheTest) {
    // No draw comes between the call and the reading, so the states must reach the device at once.
    // A positive reference passes alpha greater than it; a negative one passes alpha up to its
    // magnitude, so -0x40 becomes LESSEQUAL with 0x40.
    Ghw.SetAlphaRef(0x80);
    DWORD f = 0, r = 0;
    dev()->GetRenderState(D3DRS_ALPHAFUNC, &f);
    dev()->GetRenderState(D3DRS_ALPHAREF, &r);
    EXPECT_EQ(f, DWORD(D3DCMP_GREATER));
    EXPECT_EQ(r, 0x80u);
    Ghw.SetAlphaRef(-0x40);
    dev()->GetRenderState(D3DRS_ALPHAFUNC, &f);
    dev()->GetRenderState(D3DRS_ALPHAREF, &r);
    EXPECT_EQ(f, DWORD(D3DCMP_LESSEQUAL));
    EXPECT_EQ(r, 0x40u);
    GMaterial* fake = reinterpret_cast<GMaterial*>(&f);
    // The call returns the material that was set before. The second call hands back the fake one
    // and leaves null behind, so no pointer to a local variable stays set.
    EXPECT_EQ(Ghw.SetLineMaterial(fake), nullptr);
    EXPECT_EQ(Ghw.SetLineMaterial(nullptr), fake);
}

// --- snapshot ---

TEST_F(GhwDraw, SnapshotRefusalsLimitsAndRectangles) {
    beginCleared(kBack);
    const GhwVertex quad[4] = {gv(8, 8, 0xFF112233u), gv(16, 8, 0xFF112233u), gv(8, 16, 0xFF112233u),
                               gv(16, 16, 0xFF112233u)};
    Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, quad, 4);
    Ghw.EndScene();
    std::vector<u32> out(W * H, 0xDEADBEEFu);
    // A null output or room for zero pixels is an error, unlike the unknown format below, which
    // succeeds without writing.
    EXPECT_EQ(Ghw.Snapshot(nullptr, nullptr, 10, GHW_SNAPSHOT_32BIT), GHW_FAIL);
    EXPECT_EQ(Ghw.Snapshot(nullptr, out.data(), 0, GHW_SNAPSHOT_32BIT), GHW_FAIL);
    EXPECT_EQ(Ghw.Snapshot(nullptr, out.data(), W * H, 2), GHW_OK);  // another format copies nothing
    EXPECT_EQ(out[0], 0xDEADBEEFu);
    EXPECT_NE(logText().find("Taking Snapshot\r\n"), std::string::npos);

    // The fourth value of the call is the room in pixels. Running out of it ends the copy quietly
    // and still counts as success.
    EXPECT_EQ(Ghw.Snapshot(nullptr, out.data(), 10, GHW_SNAPSHOT_32BIT), GHW_OK);
    for (int i = 0; i < 10; i++) EXPECT_EQ(out[i] & 0xFFFFFF, kBack & 0xFFFFFF);
    EXPECT_EQ(out[10], 0xDEADBEEFu);

    // A rectangle's rows follow one another in the output.
    std::fill(out.begin(), out.end(), 0xDEADBEEFu);
    // Four columns by three rows make 12 pixels. The square starts at (8, 8), so only the last
    // row, y = 8, meets it, in its last two pixels at x = 8 and 9.
    const RECT r{6, 6, 10, 9};
    EXPECT_EQ(Ghw.Snapshot(&r, out.data(), W * H, GHW_SNAPSHOT_32BIT), GHW_OK);
    const u32 b = kBack & 0xFFFFFF, q = 0x112233;
    const u32 want[12] = {b, b, b, b, b, b, b, b, b, b, q, q};
    for (int i = 0; i < 12; i++) EXPECT_EQ(out[i] & 0xFFFFFF, want[i]) << i;
    EXPECT_EQ(out[12], 0xDEADBEEFu);

    // Reaching outside the surface: only the part inside is copied.
    std::fill(out.begin(), out.end(), 0xDEADBEEFu);
    // Clipped to the surface this leaves columns 62 and 63 of rows 0 and 1, which are four pixels
    // packed at the start of the output.
    const RECT edge{i32(W) - 2, -3, i32(W) + 50, 2};
    EXPECT_EQ(Ghw.Snapshot(&edge, out.data(), W * H, GHW_SNAPSHOT_32BIT), GHW_OK);
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i] & 0xFFFFFF, b) << i;
    EXPECT_EQ(out[4], 0xDEADBEEFu);
    // Nothing of it inside, or turned inside out: refused, nothing written.
    for (const RECT& bad : {RECT{100, 100, 120, 120}, RECT{-20, 0, -1, 10}, RECT{10, 10, 5, 20}, RECT{3, 3, 3, 9}}) {
        EXPECT_EQ(Ghw.Snapshot(&bad, out.data(), W * H, GHW_SNAPSHOT_32BIT), GHW_FAIL);
        // Index 4 is the first pixel the clipped copy above left untouched, so it still holds the
        // filler unless a refused call writes that far.
        EXPECT_EQ(out[4], 0xDEADBEEFu);
    }
}

// Derived from GhwTest directly, because the set-up of GhwDraw would already have brought up a
// windowed device.
class GhwDraw16 : public GhwTest {};

TEST_F(GhwDraw16, AFullScreen16BitBackBufferIsSnappedIn32Bit) {
    useRealD3D();
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    Ghw_FillInterface(&Ghw);
    // The 0 before the bit depth asks for full screen; initWindowed passes 1 in that place.
    ASSERT_EQ(Ghw.Init(nullptr, window(), 0, W, H, 1, 0, 16, 0), GHW_OK);
    EXPECT_EQ(Ghw_Device.m_presentParams.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(Ghw_Device.m_stencilBits, 0);
    EXPECT_EQ(u32(GetWindowLong(window(), GWL_STYLE)) & (WS_POPUP | WS_SYSMENU), WS_POPUP | WS_SYSMENU);
    struct Case {
        u32 clear, want;
    };
    // Grey 0x80 is stored as 16 in five bits and 32 in six. Widened, these become 16 * 8 + 4 =
    // 0x84 and 32 * 4 + 2 = 0x82, hence 0x848284.
    for (const Case& c : {Case{0xFFFFFFFFu, 0x00FFFFFFu}, Case{0xFFFF0000u, 0x00FF0000u},
                          Case{0xFF808080u, 0x00848284u}, Case{0xFF000000u, 0}}) {
        ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.SetClearColor(c.clear);
        ASSERT_EQ(Ghw.Clear(nullptr, GHW_CLEAR_TARGET), D3D_OK);
        Ghw.EndScene();
        u32 out[4] = {};
        const RECT r{5, 5, 7, 7};
        ASSERT_EQ(Ghw.Snapshot(&r, out, 4, GHW_SNAPSHOT_32BIT), GHW_OK);
        // The value is compared unmasked, so the top byte must come out as zero.
        for (u32 p : out) EXPECT_EQ(p, c.want) << hex8(c.clear);
    }
}

TEST(GhwSnapshotCopy, SixteenBitChannelsAreWidenedByRepeatingTheirTopBits) {
    struct Case {
        D3DFORMAT format;
        u32 pixel;
        u32 want;
    };
    // In 0x0821 each channel is 1: five bits widen to 8 and six bits to 4, giving 0x080408. The
    // alpha bit of a 16-bit pixel is dropped, while 32-bit pixels pass through with their top
    // byte.
    const Case cases[] = {
        {D3DFMT_R5G6B5, 0xFFFF, 0x00FFFFFF},   {D3DFMT_R5G6B5, 0xF800, 0x00FF0000},
        {D3DFMT_R5G6B5, 0x07E0, 0x0000FF00},   {D3DFMT_R5G6B5, 0x001F, 0x000000FF},
        {D3DFMT_R5G6B5, 0x0821, 0x00080408},   {D3DFMT_R5G6B5, 0x8410, 0x00848284},
        {D3DFMT_X1R5G5B5, 0x7C00, 0x00FF0000}, {D3DFMT_A1R5G5B5, 0xFFFF, 0x00FFFFFF},
        {D3DFMT_X1R5G5B5, 0x0421, 0x00080808}, {D3DFMT_A1R5G5B5, 0x8000, 0x00000000},
        {D3DFMT_A8R8G8B8, 0x80123456, 0x80123456}, {D3DFMT_X8R8G8B8, 0xFF654321, 0xFF654321},
    };
    for (const Case& c : cases) {
        // The pixel is laid out low byte first, as it lies in a locked surface.
        u8 bits[4] = {u8(c.pixel), u8(c.pixel >> 8), u8(c.pixel >> 16), u8(c.pixel >> 24)};
        const u32 bpp = (c.format == D3DFMT_A8R8G8B8 || c.format == D3DFMT_X8R8G8B8) ? 4 : 2;
        u32 out = 0xDEADBEEF;
        EXPECT_EQ(Ghw_SnapshotCopy(bits, bpp, bpp, c.format, 0, 0, 1, 1, &out, 1), 1u);
        EXPECT_EQ(out, c.want) << Ghw_FormatName(c.format) << " " << hex8(c.pixel);
    }
    // With rows 4 bytes apart, eight bytes hold two rows of two 16-bit pixels. A request for three
    // rows therefore returns 4.
    u8 bits[8] = {};
    u32 out[4] = {};
    EXPECT_EQ(Ghw_SnapshotCopy(bits, sizeof bits, 4, D3DFMT_A4R4G4B4, 0, 0, 2, 1, out, 4), 0u);
    // A row reaching past the buffer ends the copy.
    EXPECT_EQ(Ghw_SnapshotCopy(bits, sizeof bits, 4, D3DFMT_R5G6B5, 0, 0, 2, 3, out, 4), 4u);
    EXPECT_EQ(Ghw_SnapshotCopy(bits, sizeof bits, 4, D3DFMT_R5G6B5, 1, 0, 2, 2, out, 4), 2u);
}

TEST(GhwPrimitiveCount, ByTypeWithStripsAndFansOfTooFewVerticesDrawingNothing) {
    struct Case {
        u32 type, count, drawn, indexed;
    };
    // The columns are type, vertex or index count, then the primitives expected from the plain and
    // the indexed count. Strips and fans subtract 2, which for counts 0 and 1 would wrap round to
    // a huge unsigned number if not caught. Type 7 names no primitive and gives 0.
    const Case cases[] = {
        {D3DPT_POINTLIST, 9, 0, 0},    {D3DPT_LINELIST, 7, 3, 0},      {D3DPT_LINESTRIP, 7, 6, 0},
        {D3DPT_LINESTRIP, 1, 0, 0},    {D3DPT_LINESTRIP, 0, 0, 0},     {D3DPT_TRIANGLELIST, 8, 2, 2},
        {D3DPT_TRIANGLESTRIP, 3, 1, 1}, {D3DPT_TRIANGLESTRIP, 2, 0, 0}, {D3DPT_TRIANGLESTRIP, 0, 0, 0},
        {D3DPT_TRIANGLEFAN, 6, 4, 4},  {D3DPT_TRIANGLEFAN, 1, 0, 0},   {7, 9, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ghw_PrimitiveCount(c.type, c.count), c.drawn) << c.type << " " << c.count;
        EXPECT_EQ(Ghw_IndexedPrimitiveCount(c.type, c.count), c.indexed) << c.type << " " << c.count;
    }
}

}  // namespace
