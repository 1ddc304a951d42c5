// Drawing: coverage and orientation of every primitive type, pre-transformed and transformed
// vertices, depth, colours, culling, vertex formats and stream declarations, buffer locks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d8_fixture.h"

namespace {

// Opaque black is the background that coverage(kBlack) and many pixel checks compare against, so a
// shape drawn in this exact colour would not be told apart from the cleared target.
constexpr u32 kBlack = 0xFF000000;

// Edges in target pixels, y growing downwards. Fractions and values outside the target are
// allowed, because expectedCoverage rounds and clamps them.
struct Rect {
    float x0, y0, x1, y1;
};

// Pixels whose centres (integers) lie in [x0, x1) x [y0, y1), clipped to the target.
RECT expectedCoverage(const Rect& r, int size) {
    // Rounding both edges up gives a half-open range: an edge at 10.5 starts at pixel 11 and one
    // at 20.5 ends before pixel 21, so columns 11 to 20 are covered. Clamping comes before the
    // cast, so -5 becomes 0 and size + 9 becomes size. An edge pair such as 7.49 and 7.51 gives 8
    // and 8, which is an empty range.
    auto c = [&](float v) { return LONG(std::clamp(std::ceil(v), 0.0f, float(size))); };
    return {c(r.x0), c(r.y0), c(r.x1), c(r.y1)};
}

// Two empty rectangles count as equal wherever they lie. A sliver between pixel centres is
// expected as {8,1,8,2}, while an image with nothing drawn may be reported as some other empty
// rectangle.
bool sameRect(const RECT& a, const RECT& b) {
    bool emptyA = a.left >= a.right || a.top >= a.bottom, emptyB = b.left >= b.right || b.top >= b.bottom;
    if (emptyA || emptyB) return emptyA == emptyB;
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Used in failure messages, so that a wrong rectangle can be read as left, top, right, bottom.
std::string str(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

}  // namespace

// The parameter is the side of a square target. Tests that derive expected positions from it run
// once per size, while the TEST_F cases below create a device of their own with fixed dimensions.
class D3D8Draw : public D3D8Test, public ::testing::WithParamInterface<int> {
protected:
    // The base fixture is set up first, then the device. With false as the third argument the
    // target keeps its alpha channel, which ColoursArriveAsBgra relies on. Lighting is on by
    // default in Direct3D 8 and would replace the vertex colours of transformed vertices, so it is
    // turned off here.
    void SetUp() override {
        D3D8Test::SetUp();
        int size = GetParam();
        ASSERT_EQ(createDevice(UINT(size), UINT(size), false), D3D_OK);
        ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    }
    // Clears colour and depth before the scene opens, so several begin/end rounds in one test do
    // not see one another's pixels. Depth 1 is the farthest value and lets any depth from 0 to 1
    // pass the default LESSEQUAL test. A failed ASSERT returns from this helper, not from the test
    // that called it.
    void begin() {
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
    }
    void end() { ASSERT_EQ(dev->EndScene(), D3D_OK); }
    // Takes pixel coordinates, so the caller must first set the projection from pixelProjection;
    // without it the numbers would be read as clip space. The order upper left, upper right, lower
    // left, lower right makes the strip clockwise on screen, which survives the default culling.
    // The format is set on each call because tests mix this with pre-transformed draws.
    void quadXyz(float x0, float y0, float x1, float y1, D3DCOLOR c) {
        XyzVertex v[4] = {{x0, y0, 0.5f, c}, {x1, y0, 0.5f, c}, {x0, y1, 0.5f, c}, {x1, y1, 0.5f, c}};
        ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(XyzVertex)), D3D_OK);
    }
};

// The tests of this suite also use fixed coordinates, up to 48 in the depth test, so a smaller
// size than that would push their shapes off the target.
INSTANTIATE_TEST_SUITE_P(Sizes, D3D8Draw, ::testing::Values(64, 128, 256));

TEST_P(D3D8Draw, PretransformedQuadsCoverExactlyThePixelsWhoseCentresTheyHold) {
    const float s = float(GetParam());
    // The cases are whole-pixel edges, the full target, fractional edges, overhang at the upper
    // left and lower right, two slivers and a single column. With s = 64 the lower-right case
    // clips to {61,61,64,64}, nine pixels. The sliver from 7.49 to 7.51 holds no centre, while the
    // one from 6.99 to 7.01 holds centre 7 and draws one pixel.
    const Rect cases[] = {{2, 3, 6, 7},       {0, 0, s, s},           {10.5f, 4.25f, 20.5f, 9.75f},
                          {-5, -5, 3, 3},     {s - 3, s - 3, s + 9, s + 9}, {7.49f, 1, 7.51f, 2}, {6.99f, 1, 7.01f, 2},
                          {s / 2, 0, s / 2 + 1, s}};
    for (const Rect& r : cases) {
        begin();
        quadTl(r.x0, r.y0, r.x1, r.y1, 0xFFFFFFFF);
        end();
        RECT want = expectedCoverage(r, GetParam());
        RECT got = coverage(kBlack);
        EXPECT_TRUE(sameRect(got, want)) << str(got) << " for " << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
        // A matching rectangle does not show holes inside it, for instance along the diagonal
        // shared by the two triangles, so the number of white pixels is compared as well. For the
        // empty sliver the product is (8 - 8) x 1 = 0.
        EXPECT_EQ(count(0xFFFFFFFF), (want.right - want.left) * (want.bottom - want.top));
    }
}

TEST_P(D3D8Draw, OriginIsUpperLeftAndTransformedVerticesLandOnTheSamePixels) {
    const float s = float(GetParam());
    begin();
    quadTl(0, 0, 4, 4, 0xFFFF0000);
    // A second colour at the bottom edge exposes a vertically flipped target: the red and green
    // squares would change places.
    quadTl(0, s - 4, 4, s, 0xFF00FF00);
    end();
    EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(pixel(1, GetParam() - 2), 0xFF00FF00u);
    // The whole image is kept as the reference for the second half, which draws the same squares
    // through the transform pipeline and must match it pixel for pixel.
    std::vector<u32> pre = pixels();

    // This projection maps pixel coordinates to clip space for an s by s target, so the same
    // numbers can be used for both kinds of vertices.
    D3DMATRIX proj = pixelProjection(s, s);
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
    begin();
    quadXyz(0, 0, 4, 4, 0xFFFF0000);
    quadXyz(0, s - 4, 4, s, 0xFF00FF00);
    end();
    EXPECT_EQ(pixels(), pre);
    // Fractional edges matter most here: a half-pixel shift in the transform path would go
    // unnoticed with some shapes but moves the edges at 10.5 and 20.5 to other pixels.
    for (const Rect& r : {Rect{2, 3, 6, 7}, Rect{10.5f, 4.25f, 20.5f, 9.75f}, Rect{s / 4, s / 4, s / 2, s}}) {
        begin();
        quadXyz(r.x0, r.y0, r.x1, r.y1, 0xFFFFFFFF);
        end();
        EXPECT_TRUE(sameRect(coverage(kBlack), expectedCoverage(r, GetParam()))) << str(coverage(kBlack));
    }
}

TEST_P(D3D8Draw, ColoursArriveAsBgra) {
    begin();
    // The four channels all differ, so any swap, such as red with blue, changes the value read
    // back. Blending is off by default, so alpha 0x80 is stored and does not mix the colour with
    // the background.
    quadTl(0, 0, 8, 8, 0x80FF4020);
    end();
    EXPECT_EQ(pixel(3, 3), 0x80FF4020u);  // A8R8G8B8 keeps alpha
}

// Reciprocal w weighs the interpolation: halfway across, from rhw 1 (black) to rhw 0.25
// (white), the colour is 0.5 x 0.25 / (0.5 x 1 + 0.5 x 0.25) = 0.2 of the way, not half.
TEST_F(D3D8Test, ReciprocalWMakesInterpolationPerspectiveCorrect) {
    ASSERT_EQ(createDevice(64, 64), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // The left edge has rhw 1 and black, the right edge rhw 0.25 and white, with x running from 0
    // to 64. Pixel centres are integers, so column 32 lies exactly halfway.
    drawTl(D3DPT_TRIANGLESTRIP,
           {{0, 0, 0.5f, 1, 0xFF000000}, {64, 0, 0.5f, 0.25f, 0xFFFFFFFF}, {0, 64, 0.5f, 1, 0xFF000000},
            {64, 64, 0.5f, 0.25f, 0xFFFFFFFF}},
           2);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    u32 mid = pixel(32, 32) & 0xFF;
    // 0.2 x 255 is 51, where plain linear interpolation would give about 128. The colour changes
    // by about 2.6 per column here, so a tolerance of 3 allows roughly one column of error.
    EXPECT_NEAR(int(mid), 51, 3);
    EXPECT_FLOAT_EQ(depths()[32 * 64 + 32], 0.5f);  // depth itself is not weighed
}

TEST_F(D3D8Test, XFormatsReadAlphaAsOne) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // Alpha 0x10 goes in and 0xFF must come back, because this device was created without the
    // false argument that the alpha tests pass. The colour channels stay as drawn.
    quadTl(0, 0, 8, 8, 0x10FF4020);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(pixel(3, 3), 0xFFFF4020u);
}

TEST_F(D3D8Test, PretransformedVerticesIgnoreTheViewportOriginButStayInside) {
    ASSERT_EQ(createDevice(64, 64), D3D_OK);
    // The target is cleared before the small viewport is set, because Direct3D limits Clear to the
    // viewport and the border around it has to be black too.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1, 0), D3D_OK);
    D3DVIEWPORT8 vp{16, 16, 32, 32, 0, 1};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // The viewport spans pixels 16 to 47 on both axes. Clipping leaves 16 to 23 of this quad; had
    // the viewport origin been added to the vertices, the quad would have landed at 24 to 39
    // instead.
    quadTl(8, 8, 24, 24, 0xFFFFFFFF);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_TRUE(sameRect(coverage(kBlack), RECT{16, 16, 24, 24})) << str(coverage(kBlack));

    // Transformed vertices go through the viewport: clip space fills it.
    ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    // This clear reaches just the viewport, which is enough: the earlier quad was clipped to it,
    // and the area outside is still black from the first clear.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
    // No projection has been set, so the default identity matrices pass these corners on as clip
    // space, with y = 1 at the top. Depth 0 lies on the near plane, which is still inside the
    // visible range.
    XyzVertex v[4] = {{-1, 1, 0, ~0u}, {1, 1, 0, ~0u}, {-1, -1, 0, ~0u}, {1, -1, 0, ~0u}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(XyzVertex)), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_TRUE(sameRect(coverage(kBlack), RECT{16, 16, 48, 48})) << str(coverage(kBlack));
    EXPECT_EQ(count(0xFFFFFFFF), 32 * 32);
}

TEST_P(D3D8Draw, LinesStripsFansAndPointsCoverTheirPixels) {
    // One draw call with its expected image. The primitive count is given separately from the
    // vertices, since the same number of vertices yields different counts for different types:
    // five ring vertices and a centre make four fan triangles.
    struct Case {
        const char* what;
        D3DPRIMITIVETYPE type;
        std::vector<TlVertex> v;
        UINT primitives;
        DWORD lastPixel;
        std::vector<std::pair<int, int>> covered;  // every pixel drawn, nothing else
    };
    // Both ends are included, as suits a line drawn with its last pixel: row(5, 2, 10) is nine
    // pixels.
    auto row = [](int y, int x0, int x1) {
        std::vector<std::pair<int, int>> p;
        for (int x = x0; x <= x1; x++) p.push_back({x, y});
        return p;
    };
    auto col = [](int x, int y0, int y1) {
        std::vector<std::pair<int, int>> p;
        for (int y = y0; y <= y1; y++) p.push_back({x, y});
        return p;
    };
    auto join = [](std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Unlike row and col, the right and bottom edges are excluded, hence x1 - 1. This matches the
    // coverage rule for filled shapes, so rect(0, 0, 12, 4) is 48 pixels.
    auto rect = [&](int x0, int y0, int x1, int y1) {
        std::vector<std::pair<int, int>> p;
        for (int y = y0; y < y1; y++) p = join(p, row(y, x0, x1 - 1));
        return p;
    };
    const D3DCOLOR w = 0xFFFFFFFF;
    // LASTPIXEL decides the end point: the line from 2 to 10 covers 9 pixels with it and 8
    // without. In the strip, pixel (10,2) belongs to the first segment, so the column starts at 3.
    // Eight strip vertices give 6 triangles, or three quads of 4 by 4. The filled shapes are wound
    // clockwise, because default culling is in force and would drop them otherwise.
    std::vector<Case> cases = {
        {"line with its last pixel", D3DPT_LINELIST, {{2, 5, 0, 1, w}, {10, 5, 0, 1, w}}, 1, TRUE, row(5, 2, 10)},
        {"line without", D3DPT_LINELIST, {{2, 5, 0, 1, w}, {10, 5, 0, 1, w}}, 1, FALSE, row(5, 2, 9)},
        {"line leftwards", D3DPT_LINELIST, {{10, 5, 0, 1, w}, {2, 5, 0, 1, w}}, 1, TRUE, row(5, 2, 10)},
        {"two lines", D3DPT_LINELIST,
         {{4, 1, 0, 1, w}, {4, 8, 0, 1, w}, {20, 3, 0, 1, w}, {26, 3, 0, 1, w}}, 2, TRUE,
         join(col(4, 1, 8), row(3, 20, 26))},
        {"line strip", D3DPT_LINESTRIP, {{2, 2, 0, 1, w}, {10, 2, 0, 1, w}, {10, 10, 0, 1, w}}, 2, TRUE,
         join(row(2, 2, 10), col(10, 3, 10))},
        {"triangle strip of three quads", D3DPT_TRIANGLESTRIP,
         {{0, 4, 0, 1, w}, {0, 0, 0, 1, w}, {4, 4, 0, 1, w}, {4, 0, 0, 1, w}, {8, 4, 0, 1, w}, {8, 0, 0, 1, w},
          {12, 4, 0, 1, w}, {12, 0, 0, 1, w}},
         6, TRUE, rect(0, 0, 12, 4)},
        {"triangle fan around a centre", D3DPT_TRIANGLEFAN,
         {{8, 8, 0, 1, w}, {4, 4, 0, 1, w}, {12, 4, 0, 1, w}, {12, 12, 0, 1, w}, {4, 12, 0, 1, w}, {4, 4, 0, 1, w}},
         4, TRUE, rect(4, 4, 12, 12)},
        {"triangle list", D3DPT_TRIANGLELIST,
         {{20, 20, 0, 1, w}, {30, 20, 0, 1, w}, {20, 30, 0, 1, w}, {30, 20, 0, 1, w}, {30, 30, 0, 1, w},
          {20, 30, 0, 1, w}},
         2, TRUE, rect(20, 20, 30, 30)},
        {"points", D3DPT_POINTLIST, {{3, 4, 0, 1, w}, {10, 1, 0, 1, w}}, 2, TRUE, {{3, 4}, {10, 1}}},
    };
    for (const Case& c : cases) {
        begin();
        ASSERT_EQ(dev->SetRenderState(D3DRS_LASTPIXEL, c.lastPixel), D3D_OK);
        drawTl(c.type, c.v, c.primitives);
        end();
        std::vector<u32> p = pixels();
        std::vector<u32> want(p.size(), kBlack);
        // Marks the expected pixels in an otherwise black image, stored row by row as y x width +
        // x. A pixel listed twice does no harm, as it gets the same value again.
        for (auto xy : c.covered) want[size_t(xy.second) * GetParam() + xy.first] = w;
        // Comparing the whole image also catches stray pixels outside the shape. The index is
        // turned back into x and y for the message, and the loop stops at the first difference so
        // that one bad case does not flood the log.
        for (size_t i = 0; i < p.size(); i++)
            if (p[i] != want[i]) {
                ADD_FAILURE() << c.what << ": pixel " << i % GetParam() << "," << i / GetParam() << " is "
                              << hex(p[i]);
                break;
            }
    }
}

TEST_F(D3D8Test, IndexedDrawsUseTheBaseVertexAndStartIndex) {
    ASSERT_EQ(createDevice(64, 64), D3D_OK);
    auto quad = [](float x0, float y0, float x1, float y1, D3DCOLOR c, TlVertex* v) {
        v[0] = {x0, y0, 0, 1, c};
        v[1] = {x1, y0, 0, 1, c};
        v[2] = {x0, y1, 0, 1, c};
        v[3] = {x1, y1, 0, 1, c};
    };
    // Three quads of four vertices each: red at 0 to 3, green at 4 to 7, blue at 8 to 11. The
    // colour on screen therefore tells which base vertex a draw really used.
    TlVertex verts[12];
    quad(0, 0, 8, 8, 0xFFFF0000, verts);
    quad(8, 8, 16, 16, 0xFF00FF00, verts + 4);
    quad(16, 0, 24, 8, 0xFF0000FF, verts + 8);
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(sizeof verts, D3DUSAGE_WRITEONLY, kTlFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    memcpy(p, verts, sizeof verts);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    for (D3DFORMAT f : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        // Six real indices, all between 0 and 3, follow the junk, so a correct draw starts at
        // index 3 and depends on the base vertex to reach the green or blue quad.
        const u32 list[] = {7, 7, 7, 0, 1, 2, 2, 1, 3};  // three junk indices first
        IDirect3DIndexBuffer8* ib = nullptr;
        const UINT isz = f == D3DFMT_INDEX32 ? 4 : 2;
        ASSERT_EQ(dev->CreateIndexBuffer(9 * isz, 0, f, D3DPOOL_MANAGED, &ib), D3D_OK);
        ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
        for (int i = 0; i < 9; i++) {
            if (isz == 4) {
                memcpy(p + 4 * i, &list[i], 4);
            } else {
                // The value is narrowed before copying, so the two bytes written are the whole
                // index whatever the byte order of the machine.
                u16 s = u16(list[i]);
                memcpy(p + 2 * i, &s, 2);
            }
        }
        ASSERT_EQ(ib->Unlock(), D3D_OK);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1, 0), D3D_OK);
        ASSERT_EQ(dev->SetVertexShader(kTlFvf), D3D_OK);
        ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(TlVertex)), D3D_OK);
        // The base vertex is added to each index: with base 4, indices 0 to 3 fetch vertices 4 to
        // 7, the green quad.
        ASSERT_EQ(dev->SetIndices(ib, 4), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        // Two triangles from start index 3 read indices 3 to 8, which is exactly the end of the
        // nine-entry buffer. Starting at 4 would need a tenth index, and that is what the first
        // refused draw below asks for.
        ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3D_OK);
        ASSERT_EQ(dev->SetIndices(ib, 8), D3D_OK);
        ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3D_OK);
        // Past the end of the index buffer, or vertices beyond the vertex buffer: refused.
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 2), D3DERR_INVALIDCALL);
        // The base is still 8, so five vertices would reach up to 13 in a buffer that holds 12.
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 5, 3, 2), D3DERR_INVALIDCALL);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        // The red quad sits at vertices 0 to 3 and would appear here if the base vertex were
        // ignored.
        EXPECT_EQ(pixel(2, 2), kBlack) << f;
        EXPECT_EQ(pixel(10, 10), 0xFF00FF00u) << f;
        EXPECT_EQ(pixel(20, 4), 0xFF0000FFu) << f;
        EXPECT_EQ(count(0xFF00FF00), 64) << f;
        ib->Release();
    }
    vb->Release();

    // From memory: the indices count from the vertex pointer, MinVertexIndex trims the copy.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1, 0), D3D_OK);
    // The indices name vertices 8 to 11 directly, and the call announces that range as minimum 8
    // and count 4. The minimum is not added to the indices, otherwise they would point past the
    // array.
    const u16 idx[] = {8, 9, 10, 10, 9, 11};
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 8, 4, 2, idx, D3DFMT_INDEX16, verts, sizeof(TlVertex)),
              D3D_OK);
    // These indices read the red vertices as two separate lines, 9 pixels each with the last pixel
    // drawn, which gives the 18 counted below.
    const u16 lines[] = {0, 1, 2, 3};
    ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 4, 2, lines, D3DFMT_INDEX16, verts, sizeof(TlVertex)),
              D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(count(0xFF0000FF), 64);
    // The two lines (0,0)-(8,0) and (0,8)-(8,8) with their last pixels.
    EXPECT_EQ(count(0xFFFF0000), 18);
    // A non-null marker, so the check for null passes only if GetIndices really writes its output.
    IDirect3DIndexBuffer8* none = reinterpret_cast<IDirect3DIndexBuffer8*>(1);
    UINT base = 9;
    ASSERT_EQ(dev->GetIndices(&none, &base), D3D_OK);
    EXPECT_EQ(none, nullptr);  // drawing from memory leaves no index buffer set
}

TEST_P(D3D8Draw, DepthRunsFromZeroToOneInTheViewportRange) {
    // Pre-transformed depth is taken as it is; transformed depth goes through MinZ..MaxZ.
    D3DMATRIX proj = pixelProjection(float(GetParam()), float(GetParam()));
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
    begin();
    quadTl(0, 0, 8, 8, 0xFFFFFFFF, 0.25f);
    // This quad stands to the right of the pre-transformed one and has the same z, so the two
    // paths can be compared side by side while the viewport range is still 0 to 1.
    XyzVertex v[4] = {{8, 0, 0.25f, ~0u}, {16, 0, 0.25f, ~0u}, {8, 8, 0.25f, ~0u}, {16, 8, 0.25f, ~0u}};
    ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(XyzVertex)), D3D_OK);
    end();
    // The range now starts at 0.5. Transformed z 0.25 becomes 0.5 + 0.25 x (1 - 0.5) = 0.625,
    // while a pre-transformed 0.25 must stay 0.25.
    D3DVIEWPORT8 vp{0, 0, UINT(GetParam()), UINT(GetParam()), 0.5f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    // The scene is opened without begin(), because its clear would wipe the depths of the first
    // two quads before they are read.
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    quadTl(0, 8, 8, 16, 0xFFFFFFFF, 0.25f);
    for (XyzVertex& x : v) x.y += 8;
    ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(XyzVertex)), D3D_OK);
    end();
    std::vector<float> z = depths();
    const size_t s = size_t(GetParam());
    // Depths are stored row by row, so y x s + x addresses a pixel. The four samples are the
    // middles of the four quads: pre-transformed on the left, transformed on the right, full
    // viewport range above, half range below.
    EXPECT_NEAR(z[4 * s + 4], 0.25f, 1e-6);
    EXPECT_NEAR(z[4 * s + 12], 0.25f, 1e-6);
    EXPECT_NEAR(z[12 * s + 4], 0.25f, 1e-6);
    EXPECT_NEAR(z[12 * s + 12], 0.625f, 1e-6);
    // Nothing was drawn at (30,30), so the value left by the clear must survive both scenes.
    EXPECT_FLOAT_EQ(z[30 * s + 30], 1.0f);

    // Nearer wins under the default LESSEQUAL; z = 0 is nearest, z = 1 still passes a clear of 1.
    begin();
    // Red is laid at 0.6, green at 0.4 is nearer and replaces it, and blue at 0.8 is farther and
    // fails. Green must remain although it was not drawn last.
    quadTl(20, 20, 28, 28, 0xFFFF0000, 0.6f);
    quadTl(20, 20, 28, 28, 0xFF00FF00, 0.4f);
    quadTl(20, 20, 28, 28, 0xFF0000FF, 0.8f);
    quadTl(30, 20, 38, 28, 0xFF0000FF, 1.0f);
    // The viewport range is still 0.5 to 1, so reading 0 back here also shows that pre-transformed
    // depth is not squeezed into that range.
    quadTl(40, 20, 48, 28, 0xFF0000FF, 0.0f);
    end();
    EXPECT_EQ(pixel(24, 24), 0xFF00FF00u);
    EXPECT_EQ(pixel(34, 24), 0xFF0000FFu);
    EXPECT_EQ(pixel(44, 24), 0xFF0000FFu);
    EXPECT_FLOAT_EQ(depths()[24 * s + 44], 0.0f);
}

TEST_P(D3D8Draw, CounterClockwiseFacesAreCulledByDefault) {
    const D3DCOLOR w = 0xFFFFFFFF;
    // Clockwise on screen, then the same triangle counter-clockwise.
    std::vector<TlVertex> cw = {{0, 0, 0, 1, w}, {16, 0, 0, 1, w}, {0, 16, 0, 1, w}};
    // Swapping the last two vertices reverses the winding and leaves the covered area unchanged,
    // so both triangles can be sampled at pixel (2,2).
    std::vector<TlVertex> ccw = {{0, 0, 0, 1, w}, {0, 16, 0, 1, w}, {16, 0, 0, 1, w}};
    struct Case {
        DWORD cull;
        bool cwDrawn, ccwDrawn;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const Case& c : cases) {
        // The state names the winding to throw away: D3DCULL_CCW keeps clockwise triangles and
        // D3DCULL_CW keeps the others.
        ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, c.cull), D3D_OK);
        for (bool clockwise : {true, false}) {
            begin();
            drawTl(D3DPT_TRIANGLELIST, clockwise ? cw : ccw, 1);
            end();
            EXPECT_EQ(pixel(2, 2) == w, clockwise ? c.cwDrawn : c.ccwDrawn) << c.cull << " " << clockwise;
        }
    }
    // Transformed vertices obey the same rule on screen.
    D3DMATRIX proj = pixelProjection(float(GetParam()), float(GetParam()));
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
    // The loop ended with D3DCULL_NONE, which would let both triangles through, so the default is
    // put back before the transformed ones are tried.
    ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK);
    ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
    XyzVertex tcw[3] = {{0, 0, 0, w}, {16, 0, 0, w}, {0, 16, 0, w}};
    XyzVertex tccw[3] = {{0, 0, 0, w}, {0, 16, 0, w}, {16, 0, 0, w}};
    begin();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tccw, sizeof(XyzVertex)), D3D_OK);
    end();
    EXPECT_EQ(pixel(2, 2), kBlack);
    begin();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tcw, sizeof(XyzVertex)), D3D_OK);
    end();
    EXPECT_EQ(pixel(2, 2), w);
}

// Every vertex format the game names, at the strides the game gives, drawing its colour
// (white where it has none).
TEST_F(D3D8Test, EveryNamedVertexFormatDraws) {
    ASSERT_EQ(createDevice(32, 32), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    D3DMATRIX proj = pixelProjection(32, 32);
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
    // Stride is the size of a whole vertex and the offset is where its colour is written. The
    // position comes first, so the colour cannot start before byte 12, or before byte 16 for a
    // format whose position carries rhw.
    struct Case {
        DWORD fvf;
        UINT stride;
        int colourOffset;  // -1: no diffuse colour
    } cases[] = {{0x2C4, 40, 16}, {0x2C2, 36, 12}, {0x252, 44, 24}, {0x256, 48, 28},
                 {0x1C2, 28, 12}, {0x142, 24, 12}, {0x212, 40, -1}, {0x242, 32, 12}};
    for (const Case& c : cases) {
        IDirect3DVertexBuffer8* vb = nullptr;
        // One byte less than a single vertex of the format must be refused; the next call asks for
        // four whole vertices and must succeed.
        ASSERT_EQ(dev->CreateVertexBuffer(c.stride - 1, 0, c.fvf, D3DPOOL_MANAGED, &vb), D3DERR_INVALIDCALL)
            << std::hex << c.fvf;
        ASSERT_EQ(dev->CreateVertexBuffer(4 * c.stride, 0, c.fvf, D3DPOOL_MANAGED, &vb), D3D_OK);
        D3DVERTEXBUFFER_DESC d{};
        vb->GetDesc(&d);
        EXPECT_EQ(d.FVF, c.fvf);
        EXPECT_EQ(d.Size, 4 * c.stride);
        BYTE* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
        // Fields that the loop below does not fill, such as normals and texture coordinates, are
        // left as zero instead of whatever the memory held.
        memset(p, 0, 4 * c.stride);
        const float corners[4][2] = {{4, 4}, {12, 4}, {4, 12}, {12, 12}};
        for (int i = 0; i < 4; i++) {
            float pos[4] = {corners[i][0], corners[i][1], 0.5f, 1.0f};
            // A pre-transformed position takes x, y, z and rhw, 16 bytes; the others take three
            // floats. Copying 16 bytes for those would run into the next field.
            memcpy(p + i * c.stride, pos, (c.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW ? 16 : 12);
            if ((c.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1) {
                // The blend weight follows the three position floats at byte 12. A weight of 1
                // gives the first matrix the full share, so the vertex is not pulled towards
                // another one.
                float weight = 1.0f;
                memcpy(p + i * c.stride + 12, &weight, 4);
            }
            if (c.colourOffset >= 0) {
                D3DCOLOR col = 0xFF3366CC;
                memcpy(p + i * c.stride + c.colourOffset, &col, 4);
            }
        }
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1, 0), D3D_OK);
        ASSERT_EQ(dev->SetVertexShader(c.fvf), D3D_OK);
        ASSERT_EQ(dev->SetStreamSource(0, vb, c.stride), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);  // runs past the end
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        // The quad from 4 to 12 covers 8 x 8 = 64 pixels. A format without a diffuse colour draws
        // as opaque white when lighting is off.
        EXPECT_EQ(count(c.colourOffset >= 0 ? 0xFF3366CC : 0xFFFFFFFF), 64) << std::hex << c.fvf;
        // The stream is unset before the buffer is released, so the device does not keep this
        // round's buffer bound while the next one is created.
        ASSERT_EQ(dev->SetStreamSource(0, nullptr, 0), D3D_OK);
        vb->Release();
    }
    for (DWORD bad : {0u, 0x001u, 0x2C5u, 0x014u, 0x1004u, 0x902u, 0x2002u}) {
        EXPECT_EQ(dev->SetVertexShader(bad), D3DERR_INVALIDCALL) << std::hex << bad;
        IDirect3DVertexBuffer8* vb = nullptr;
        // Zero is skipped here because it is a valid format for a buffer: it means the layout is
        // not stated, as the stream declaration test uses it. As a vertex shader it is refused.
        // The 4096 bytes are ample, so the refusals come from the format and not from the size.
        if (bad) {
            EXPECT_EQ(dev->CreateVertexBuffer(4096, 0, bad, D3DPOOL_MANAGED, &vb), D3DERR_INVALIDCALL);
        }
    }
}

TEST_F(D3D8Test, StreamDeclarationsFeedTheirRegistersFromEachStream) {
    ASSERT_EQ(createDevice(32, 32), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    D3DMATRIX proj = pixelProjection(32, 32);
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
    // The tangent-space layout: 68 bytes in one stream.
    const DWORD segTangent[] = {D3DVSD_STREAM(0),
                                D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                                D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3),
                                D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR),
                                D3DVSD_REG(D3DVSDE_TEXCOORD0, D3DVSDT_FLOAT2),
                                D3DVSD_REG(D3DVSDE_TEXCOORD1, D3DVSDT_FLOAT2),
                                D3DVSD_REG(D3DVSDE_TEXCOORD2, D3DVSDT_FLOAT3),
                                D3DVSD_REG(D3DVSDE_TEXCOORD3, D3DVSDT_FLOAT3),
                                D3DVSD_END()};
    DWORD h = 0;
    // A null function keeps the fixed-function pipeline and uses the declaration purely to
    // describe where the vertex data lies.
    ASSERT_EQ(dev->CreateVertexShader(segTangent, nullptr, &h, 0), D3D_OK);
    // The low bit is reserved in vertex format codes, so setting it lets SetVertexShader tell a
    // shader handle from a format.
    EXPECT_EQ(h & 1, 1u);
    // The sizes of the declared fields add up to 12 + 12 + 4 + 8 + 8 + 12 + 12 = 68 bytes. The
    // colour follows position and normal, hence byte 24; the rest stays zero.
    std::vector<u8> tangent(4 * 68, 0);
    const float corners[4][2] = {{4, 4}, {12, 4}, {4, 12}, {12, 12}};
    for (int i = 0; i < 4; i++) {
        float pos[3] = {corners[i][0], corners[i][1], 0.5f};
        memcpy(&tangent[i * 68], pos, 12);
        D3DCOLOR c = 0xFF336699;
        memcpy(&tangent[i * 68 + 24], &c, 4);
    }
    ASSERT_EQ(dev->SetVertexShader(h), D3D_OK);
    DWORD got = 0;
    dev->GetVertexShader(&got);
    EXPECT_EQ(got, h);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, tangent.data(), 68), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(count(0xFF336699), 64);

    // Positions in stream 0, colours after a skipped word in stream 1.
    const DWORD twoStreams[] = {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                                D3DVSD_STREAM(1), D3DVSD_SKIP(1),
                                D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()};
    DWORD h2 = 0;
    ASSERT_EQ(dev->CreateVertexShader(twoStreams, nullptr, &h2, 0), D3D_OK);
    EXPECT_NE(h2, h);
    IDirect3DVertexBuffer8 *pos = nullptr, *col = nullptr;
    // Four positions of 12 bytes, and below four entries of 8 bytes for the colours. Both buffers
    // have format 0 because the declaration describes their layout.
    ASSERT_EQ(dev->CreateVertexBuffer(48, 0, 0, D3DPOOL_MANAGED, &pos), D3D_OK);
    ASSERT_EQ(dev->CreateVertexBuffer(32, 0, 0, D3DPOOL_MANAGED, &col), D3D_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(pos->Lock(0, 0, &p, 0), D3D_OK);
    for (int i = 0; i < 4; i++) {
        // The shift by 16 puts this quad at 20 to 28, clear of the first one at 4 to 12. The
        // target is not cleared in between, and both colours are counted at the end.
        float xyz[3] = {corners[i][0] + 16, corners[i][1] + 16, 0.5f};
        memcpy(p + 12 * i, xyz, 12);
    }
    pos->Unlock();
    ASSERT_EQ(col->Lock(0, 0, &p, 0), D3D_OK);
    for (int i = 0; i < 4; i++) {
        // The first word is the one the declaration skips, so the colour is found at byte 4. If
        // the skip were ignored, the quad would be drawn with the zero colour.
        u32 pair[2] = {0, 0xFFCC9966};
        memcpy(p + 8 * i, pair, 8);
    }
    col->Unlock();
    ASSERT_EQ(dev->SetVertexShader(h2), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, pos, 12), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);  // stream 1 missing
    ASSERT_EQ(dev->SetStreamSource(1, col, 8), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // A draw from memory supplies a single stream, which cannot feed a declaration that reads two.
    // It must fail even though the data and stride are the ones that worked with the first shader.
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, tangent.data(), 68), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(count(0xFFCC9966), 64);
    EXPECT_EQ(count(0xFF336699), 64);
    ASSERT_EQ(dev->SetStreamSource(0, nullptr, 0), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(1, nullptr, 0), D3D_OK);
    pos->Release();
    col->Release();

    // Deleting the current shader leaves no vertex shader; handles do not come back to life.
    ASSERT_EQ(dev->DeleteVertexShader(h2), D3D_OK);
    dev->GetVertexShader(&got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(dev->DeleteVertexShader(h2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetVertexShader(h2), D3DERR_INVALIDCALL);
    DWORD h3 = 0;
    // The same declaration is created again after the deletion. The new handle must differ from
    // the old one, or a stale handle kept by a caller would silently select the new shader.
    ASSERT_EQ(dev->CreateVertexShader(twoStreams, nullptr, &h3, 0), D3D_OK);
    EXPECT_NE(h3, h2);
    EXPECT_EQ(dev->SetVertexShader(h2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetVertexShader(h3), D3D_OK);
}

TEST_F(D3D8Test, BadStreamDeclarationsAreRefused) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    // This is paired below with a valid declaration, so that the refusal there is due to the
    // function.
    const DWORD fn[] = {0xFFFE0101, 0x0000FFFF};
    // Each entry breaks one rule. The fourth names register 0 twice, and the constant entry asks
    // for registers 95 and 96, together with the eight data words those would need.
    const std::vector<std::vector<DWORD>> bad = {
        {D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},                                   // data before a stream
        {D3DVSD_STREAM(0), D3DVSD_REG(17, D3DVSDT_FLOAT3), D3DVSD_END()},                // no such register
        {D3DVSD_STREAM(0), D3DVSD_REG(0, 8), D3DVSD_END()},                              // no such type
        {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},
        {D3DVSD_STREAM_TESS(), D3DVSD_END()},                                            // no patches
        {D3DVSD_STREAM(0), D3DVSD_CONST(95, 2), 0, 0, 0, 0, 0, 0, 0, 0, D3DVSD_END()},  // past constant 95
        {D3DVSD_STREAM(0), 0xE0000000, D3DVSD_END()},                                    // unknown token
        {D3DVSD_END()},                                                                  // no registers
    };
    for (size_t i = 0; i < bad.size(); i++) {
        // The handle starts with a value that is neither 0 nor valid, so the check shows that a
        // failed creation writes 0 to it.
        DWORD h = 77;
        EXPECT_EQ(dev->CreateVertexShader(bad[i].data(), nullptr, &h, 0), D3DERR_INVALIDCALL) << i;
        EXPECT_EQ(h, 0u) << i;
    }
    const DWORD ok[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
    DWORD h = 0;
    EXPECT_EQ(dev->CreateVertexShader(ok, fn, &h, 0), D3DERR_INVALIDCALL);  // writes no oPos
    EXPECT_EQ(dev->CreateVertexShader(ok, nullptr, &h, D3DUSAGE_DYNAMIC), D3DERR_INVALIDCALL);
    // The declaration is the one refused just above with D3DUSAGE_DYNAMIC, so the difference in
    // result comes from the usage flag.
    EXPECT_EQ(dev->CreateVertexShader(ok, nullptr, &h, D3DUSAGE_SOFTWAREPROCESSING), D3D_OK);
    // Constants of the declaration are loaded when the shader is set.
    const DWORD withConst[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_CONST(4, 1),
                               0x3F800000, 0x40000000, 0x40400000, 0x40800000, D3DVSD_END()};
    ASSERT_EQ(dev->CreateVertexShader(withConst, nullptr, &h, 0), D3D_OK);
    ASSERT_EQ(dev->SetVertexShader(h), D3D_OK);
    // The four words of the declaration are raw float bits; the last, 0x40800000, is 4.0 and must
    // arrive in the fourth component of constant 4. No call here sets a constant directly, so the
    // value can only come from selecting the shader.
    float c[4] = {};
    ASSERT_EQ(dev->GetVertexShaderConstant(4, c, 1), D3D_OK);
    EXPECT_EQ(c[3], 4.0f);
}

TEST_F(D3D8Test, DynamicLocksDiscardOrAppend) {
    ASSERT_EQ(createDevice(32, 32), D3D_OK);
    IDirect3DVertexBuffer8* vb = nullptr;
    // Room for eight vertices, that is two quads, so one discard can be followed by one append.
    ASSERT_EQ(dev->CreateVertexBuffer(8 * sizeof(TlVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTlFvf,
                                      D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    ASSERT_EQ(dev->SetVertexShader(kTlFvf), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(TlVertex)), D3D_OK);
    // Locks room for four vertices starting at the given one, fills it with an 8 by 8 quad and
    // draws it at once. The shader and stream must already be set and a scene must be open. Since
    // the draw follows the unlock directly, a later put changes the buffer while earlier draws may
    // still be waiting.
    auto put = [&](UINT first, DWORD flags, float x, D3DCOLOR c) {
        BYTE* p = nullptr;
        ASSERT_EQ(vb->Lock(first * sizeof(TlVertex), 4 * sizeof(TlVertex), &p, flags), D3D_OK);
        TlVertex v[4] = {{x, 0, 0, 1, c}, {x + 8, 0, 0, 1, c}, {x, 8, 0, 1, c}, {x + 8, 8, 0, 1, c}};
        memcpy(p, v, sizeof v);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, first, 2), D3D_OK);
    };
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // Each pair fills the buffer: a discard writes vertices 0 to 3 and an append writes 4 to 7.
    // The third call reuses the place of the first, yet the red quad must still show up, as must
    // the green one that the discard dropped from the buffer.
    put(0, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK, 0, 0xFFFF0000);
    put(4, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK, 8, 0xFF00FF00);
    put(0, D3DLOCK_DISCARD, 16, 0xFF0000FF);
    put(4, D3DLOCK_NOOVERWRITE, 24, 0xFFFFFFFF);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    for (D3DCOLOR c : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}) EXPECT_EQ(count(c), 64) << hex(c);

    // Many discards in one scene: each draw keeps the vertices it was given.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // The 32 quads share four columns, so each column is drawn eight times and the last four, 28
    // to 31, stay visible. Depth is not cleared, but the quads all have z 0 and LESSEQUAL lets
    // equal depths pass.
    for (int i = 0; i < 32; i++) put(0, D3DLOCK_DISCARD, float(i % 4) * 8, 0xFF000000u | u32(0x10 + i));
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    for (int i = 28; i < 32; i++) EXPECT_EQ(pixel((i % 4) * 8 + 3, 3), 0xFF000000u | u32(0x10 + i)) << i;

    // Nested locks bring up what any of them wrote.
    BYTE *a = nullptr, *b = nullptr;
    ASSERT_EQ(vb->Lock(0, 4 * sizeof(TlVertex), &a, 0), D3D_OK);
    // Size 0 means up to the end of the buffer. The offset of four vertices is 80 bytes, and both
    // pointers must belong to the same mapping for their distance to match.
    ASSERT_EQ(vb->Lock(4 * sizeof(TlVertex), 0, &b, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(b, a + 4 * sizeof(TlVertex));
    TlVertex v[4] = {{0, 16, 0, 1, 0xFF808080}, {8, 16, 0, 1, 0xFF808080}, {0, 24, 0, 1, 0xFF808080},
                     {8, 24, 0, 1, 0xFF808080}};
    memcpy(a, v, sizeof v);
    // Two locks need two unlocks. The written data must not be lost because the other lock was
    // read-only, and a third unlock has nothing left to release.
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(count(0xFF808080), 64);

    // A non-null marker again: a failed lock has to reset the pointer, so the caller cannot go on
    // with an old address.
    BYTE* p = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(vb->Lock(0, 8 * sizeof(TlVertex) + 1, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(vb->Lock(8 * sizeof(TlVertex) + 1, 0, &p, 0), D3DERR_INVALIDCALL);
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10, which would look like a range inside the
    // buffer if offset and size were simply added.
    EXPECT_EQ(vb->Lock(0xFFFFFFF0u, 0x20, &p, 0), D3DERR_INVALIDCALL);
    // Read-only and discard contradict each other: one wants the old contents, the other throws
    // them away.
    EXPECT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY | D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(0, 0, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->SetStreamSource(0, nullptr, 0), D3D_OK);
    vb->Release();
}

TEST_F(D3D8Test, BufferCreationChecksItsArguments) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    EXPECT_EQ(dev->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &vb), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_RENDERTARGET, 0, D3DPOOL_DEFAULT, &vb), D3DERR_INVALIDCALL);
    // Direct3D does not combine dynamic usage with the managed pool. The index buffer below shows
    // that dynamic usage is accepted in system memory.
    EXPECT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vb), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL(3), &vb), D3DERR_INVALIDCALL);
    // The arguments are valid in themselves and the size alone cannot be met, so the error is a
    // lack of memory and not an invalid call.
    EXPECT_EQ(dev->CreateVertexBuffer(0x7FFFFFFF, 0, 0, D3DPOOL_SYSTEMMEM, &vb), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(dev->CreateIndexBuffer(64, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &ib), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->CreateIndexBuffer(64, D3DUSAGE_DYNAMIC, D3DFMT_INDEX32, D3DPOOL_SYSTEMMEM, &ib), D3D_OK);
    D3DINDEXBUFFER_DESC d{};
    ib->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_INDEX32);
    EXPECT_EQ(d.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(d.Size, 64u);
    EXPECT_EQ(ib->GetType(), D3DRTYPE_INDEXBUFFER);
    ib->Release();
}

TEST_F(D3D8Test, DrawsCheckEverythingTheyRead) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    // Zeroed vertices are enough, because this test looks at return codes and not at pixels.
    TlVertex v[3] = {};
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);  // no shader
    ASSERT_EQ(dev->SetVertexShader(kTlFvf), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    // The primitive types run from 1 to 6, so 7 and 0 are the nearest values outside on both
    // sides.
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPRIMITIVETYPE(7), 1, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPRIMITIVETYPE(0), 1, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    // A draw of zero primitives is an error here, not a draw that quietly does nothing.
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 0), D3DERR_INVALIDCALL);
    const u16 idx[3] = {0, 1, 2};
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx, D3DFMT_A8, v, sizeof(TlVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 0, 1, idx, D3DFMT_INDEX16, v, sizeof(TlVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x7FFFFFFF), D3DERR_INVALIDCALL);
    // A draw from memory leaves stream 0 unset.
    IDirect3DVertexBuffer8* vb = nullptr;
    // 60 bytes are exactly three vertices of 20 bytes, the least that one triangle needs.
    ASSERT_EQ(dev->CreateVertexBuffer(60, 0, kTlFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TlVertex)), D3D_OK);
    // Both outputs start with values that must be overwritten, so a call that returns success
    // without writing them is caught.
    IDirect3DVertexBuffer8* s0 = reinterpret_cast<IDirect3DVertexBuffer8*>(1);
    UINT stride = 1;
    ASSERT_EQ(dev->GetStreamSource(0, &s0, &stride), D3D_OK);
    EXPECT_EQ(s0, nullptr);
    EXPECT_EQ(stride, 0u);
    // Streams are numbered 0 to 15, so 16 is the first index out of range.
    EXPECT_EQ(dev->SetStreamSource(16, vb, 20), D3DERR_INVALIDCALL);
    // No pixel shader was created, so handle 1 is unknown. Zero is accepted, as it selects none.
    EXPECT_EQ(dev->SetPixelShader(1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetPixelShader(0), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    vb->Release();
}

// The render states that are raster state in OpenGL: blending, write masks, stencil, depth
// function and writes, fill mode.
TEST_F(D3D8Test, RasterStatesReachTheTarget) {
    // The target must keep alpha, since several blend results below are expected to have an alpha
    // other than 0xFF.
    ASSERT_EQ(createDevice(64, 64, false), D3D_OK);
    // Compares the four 8-bit channels one at a time and allows a difference of 1, because
    // blending may round either way. A difference in one channel cannot carry into the next.
    auto near = [](u32 got, u32 want) {
        for (int sh = 0; sh < 32; sh += 8)
            if (std::abs(int((got >> sh) & 0xFF) - int((want >> sh) & 0xFF)) > 1) return false;
        return true;
    };
    // The first colour is laid down without blending, the second is blended over it. In the first
    // row alpha 0x80 is 128/255: red 255 x 128/255 = 0x80, blue 255 x 127/255 = 0x7F, and alpha 64
    // + 127 = 191 = 0xBF. BOTHINVSRCALPHA sets both factors, so its row ignores ZERO and keeps
    // blue at 0x40. REVSUBTRACT takes the new colour from the old: 0x80 - 0x10 = 0x70.
    struct Blend {
        DWORD src, dst, op;
        D3DCOLOR under, over, want;
    } blends[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xFF0000FF, 0x80FF0000, 0xBF80007F},
        {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF0000FF, 0x40FF0000, 0x70BF0040},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x40204060, 0x40204060, 0x804080C0},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xFF808080, 0x10102030, 0xEF706050},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xFF10F010, 0x00F010F0, 0xFFF0F0F0},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF808080, 0xFFFF4000, 0xFF802000},
        {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x00000010, 0xFF200000, 0xFF200010},
    };
    for (const Blend& b : blends) {
        ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
        // The blended quad of the previous round left depth 0.25 over the whole target, which
        // could make the next base quad fail the depth test.
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        quadTl(0, 0, 64, 64, b.under);
        ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
        ASSERT_EQ(dev->SetRenderState(D3DRS_SRCBLEND, b.src), D3D_OK);
        ASSERT_EQ(dev->SetRenderState(D3DRS_DESTBLEND, b.dst), D3D_OK);
        ASSERT_EQ(dev->SetRenderState(D3DRS_BLENDOP, b.op), D3D_OK);
        quadTl(0, 0, 64, 64, b.over, 0.25f);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        EXPECT_TRUE(near(pixel(10, 10), b.want)) << b.src << " " << b.dst << " " << b.op << ": " << hex(pixel(10, 10));
    }
    ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);

    // Only the red channel written.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x11223344, 1, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    quadTl(0, 0, 8, 8, 0xFFFFFFFF);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    // Red goes from 0x22 to 0xFF while alpha, green and blue keep the values of the clear.
    EXPECT_EQ(pixel(4, 4), 0x11FF3344u);
    ASSERT_EQ(dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF), D3D_OK);

    // The stencil marks a square without colour, then only the marked pixels take colour.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, 1, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_STENCILENABLE, TRUE), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_STENCILREF, 1), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE), D3D_OK);
    // The first quad is meant to leave its mark in the stencil without being seen, so colour
    // writes are off for it and come back before the second draw.
    ASSERT_EQ(dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    quadTl(8, 8, 24, 24, 0xFFFFFFFF);
    // The reference stays 1, so EQUAL admits just the marked pixels. INCRSAT then raises them from
    // 1 to 2, which proves that the second draw passed there and also updated the stencil.
    ASSERT_EQ(dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT), D3D_OK);
    // Covers the whole target at a near depth, so the stencil is what decides which pixels turn
    // green.
    quadTl(0, 0, 64, 64, 0xFF00FF00, 0.1f);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_TRUE(sameRect(coverage(kBlack), RECT{8, 8, 24, 24})) << str(coverage(kBlack));
    std::vector<u8> st;
    IDirect3DSurface8* ds = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    ASSERT_EQ(pl_D3D8ReadStencil(ds, &st), D3D_OK);
    ds->Release();
    // Pixel (10,10) lies in the marked square and was counted twice. Pixel (40,40) failed the
    // EQUAL test, and the default action on failure keeps its 0.
    EXPECT_EQ(st[10 * 64 + 10], 2);
    EXPECT_EQ(st[40 * 64 + 40], 0);
    ASSERT_EQ(dev->SetRenderState(D3DRS_STENCILENABLE, FALSE), D3D_OK);

    // GREATER passes only farther fragments; without depth writes the buffer keeps its values.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 0.5f, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // With the buffer at 0.5, the quad at 0.4 fails GREATER and the one at 0.6 passes. Depth
    // writes are off, so 0.5 is still there after the second has been drawn.
    quadTl(0, 0, 8, 8, 0xFFFF0000, 0.4f);
    quadTl(8, 0, 16, 8, 0xFF00FF00, 0.6f);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(pixel(4, 4), kBlack);
    EXPECT_EQ(pixel(12, 4), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(depths()[4 * 64 + 12], 0.5f);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE), D3D_OK);
    // ZENABLE off: neither tested nor written.
    ASSERT_EQ(dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // Depth 0.9 is behind the stored 0.5 and would fail LESSEQUAL, so seeing blue shows that no
    // test took place, and the unchanged 0.5 shows that nothing was written.
    quadTl(0, 0, 8, 8, 0xFF0000FF, 0.9f);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(pixel(4, 4), 0xFF0000FFu);
    EXPECT_FLOAT_EQ(depths()[4 * 64 + 4], 0.5f);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);

    // Wireframe draws the edges, not the inside.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    quadTl(10, 10, 40, 40, 0xFFFFFFFF);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    // The edge shared by the two triangles is drawn too, so the centre of the quad would be a bad
    // sample. Point (25,18) lies off both diagonals, whichever one splits the quad; the next two
    // points lie on the top and left edges.
    EXPECT_EQ(pixel(25, 18), kBlack);
    EXPECT_EQ(pixel(25, 10), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(10, 25), 0xFFFFFFFFu);
}
