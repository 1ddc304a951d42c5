// Textures, cube textures and surfaces of the Direct3D-8-shaped device: creation rules,
// locks and what reaches the card, pools, level surfaces and their references, render
// targets, CopyRects, cube faces, and the device reset.
#include <cstring>

#include "d3d8_fixture.h"
#include "platform/testing/d3d8_test.h"

namespace {

// Every texture test starts with a 64 x 64 device. The tests rely on that size when they go back
// to the back buffer and expect a viewport 64 wide.
class TexTest : public D3D8Test {
protected:
    void SetUp() override {
        // The base setup has to run first because createDevice builds on it. A failed assertion in
        // SetUp makes the test framework skip the test body, so no test runs without a device.
        D3D8Test::SetUp();
        ASSERT_EQ(createDevice(64, 64), D3D_OK);
    }
};

// A public count: what AddRef and Release report in between.
ULONG refCount(PlD3DObject* o) {
    // The reference is taken before it is dropped, so the count never reaches zero here and the
    // object survives. Release reports what is left, which is the count before the call.
    o->AddRef();
    return o->Release();
}

// Reads one texel colour from the card's copy as 0xAARRGGBB. When sampling fails the expectation
// reports it and the function returns 0, which keeps the caller from indexing an empty vector.
u32 sampleAt(IDirect3DBaseTexture8* t, float u, float v) {
    float uv[2] = {u, v};
    std::vector<u32> out;
    EXPECT_EQ(pl_D3D8SampleTexture(t, 0, uv, 1, &out), D3D_OK);
    return out.empty() ? 0 : out[0];
}

// The same for cube textures, addressed by a direction. The direction need not have unit length;
// the cube test passes longer ones.
u32 sampleDir(IDirect3DBaseTexture8* t, float x, float y, float z) {
    float d[3] = {x, y, z};
    std::vector<u32> out;
    EXPECT_EQ(pl_D3D8SampleTexture(t, 0, d, 1, &out), D3D_OK);
    return out.empty() ? 0 : out[0];
}

// Works for 4-byte formats alone. Pitch is the byte distance between rows of the whole level, so x
// and y count from the corner of the locked rectangle. The copy through memcpy avoids alignment
// and aliasing trouble.
void put32(D3DLOCKED_RECT& lr, UINT x, UINT y, u32 v) {
    std::memcpy(static_cast<u8*>(lr.pBits) + y * UINT(lr.Pitch) + x * 4, &v, 4);
}

u32 get32(D3DLOCKED_RECT& lr, UINT x, UINT y) {
    u32 v;
    std::memcpy(&v, static_cast<u8*>(lr.pBits) + y * UINT(lr.Pitch) + x * 4, 4);
    return v;
}

// Gives each texel its own value so that a shifted or swapped copy shows: texel (2, 1) becomes
// 0x8020105A, with x in red and y in green. Both must stay below 16, because 16 * 16 would spill
// into the next channel.
u32 gradient(UINT x, UINT y) { return 0x80000000u | (x * 16) << 16 | (y * 16) << 8 | 0x5Au; }

// Writes a whole level through a lock and lets the unlock pass it on. A failed assertion leaves
// just this helper, not the calling test. The level must have a 4-byte format.
void fillLevel(IDirect3DTexture8* t, UINT level, u32 (*f)(UINT, UINT)) {
    D3DSURFACE_DESC d;
    ASSERT_EQ(t->GetLevelDesc(level, &d), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(level, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < d.Height; y++)
        for (UINT x = 0; x < d.Width; x++) put32(lr, x, y, f(x, y));
    ASSERT_EQ(t->UnlockRect(level), D3D_OK);
}

// The counterpart of fillLevel for a plain surface, with a single colour.
void fillSurface(IDirect3DSurface8* s, u32 colour) {
    D3DSURFACE_DESC d;
    ASSERT_EQ(s->GetDesc(&d), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < d.Height; y++)
        for (UINT x = 0; x < d.Width; x++) put32(lr, x, y, colour);
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
}

}  // namespace

// A table of accepted and refused requests, followed by the sizes of compressed levels and the
// basics of a cube texture.
TEST_F(TexTest, CreationFollowsTheRulesOfSizesLevelsUsagesAndPools) {
    // A level count of 0 in the request asks for the full chain. levelCount is the number expected
    // back and is not used in refused rows.
    struct Case {
        UINT w, h, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT hr;
        UINT levelCount;
    };
    // The full chain halves both sides, never below 1, until both are 1: 64 x 32 gives 7 levels,
    // so 3 is fine and 8 is refused. 5 x 3 shrinks to 2 x 1 and 1 x 1, which makes 3. Render
    // targets are accepted in the default pool and refused in the managed one, and depth formats
    // are refused as textures.
    const Case cases[] = {
        {64, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK, 7},
        {64, 32, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK, 3},
        {64, 32, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {5, 3, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3D_OK, 3},
        {1, 1, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3D_OK, 1},
        {0, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {1u << 20, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {16, 16, 0, 0, D3DFMT_DXT5, D3DPOOL_SYSTEMMEM, D3D_OK, 5},
        {16, 16, 0, 0, D3DFMT_A4R4G4B4, D3DPOOL(3), D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3D_OK, 1},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " levels " << c.levels << " format " << c.format
                                          << " pool " << c.pool);
        // A non-null marker. A refused creation must overwrite it with null, which the check below
        // would miss if the pointer started out null.
        IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
        EXPECT_EQ(dev->CreateTexture(c.w, c.h, c.levels, c.usage, c.format, c.pool, &t), c.hr);
        if (c.hr != D3D_OK) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetLevelCount(), c.levelCount);
        EXPECT_EQ(t->GetType(), D3DRTYPE_TEXTURE);
        D3DSURFACE_DESC d;
        ASSERT_EQ(t->GetLevelDesc(c.levelCount - 1, &d), D3D_OK);
        // The smaller side reaches 1 first and stays there: for 64 x 32 the last level is 64 >> 6
        // = 1 wide, while 32 >> 6 is 0 and has to be raised to 1.
        EXPECT_EQ(d.Width, std::max<UINT>(1, c.w >> (c.levelCount - 1)));
        EXPECT_EQ(d.Height, std::max<UINT>(1, c.h >> (c.levelCount - 1)));
        EXPECT_EQ(d.Format, c.format);
        EXPECT_EQ(d.Pool, c.pool);
        EXPECT_EQ(d.Usage, c.usage);
        EXPECT_EQ(d.Type, D3DRTYPE_SURFACE);
        EXPECT_EQ(t->GetLevelDesc(c.levelCount, &d), D3DERR_INVALIDCALL);
        // Reaching 0 shows that the queries above left no reference behind.
        EXPECT_EQ(t->Release(), 0u);
    }

    // Sizes of block-compressed levels count whole blocks, down to the 1 x 1 level.
    IDirect3DTexture8* dxt = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), D3D_OK);
    D3DSURFACE_DESC d;
    ASSERT_EQ(dxt->GetLevelDesc(0, &d), D3D_OK);
    // DXT1 stores each 4 x 4 block in 8 bytes, so 16 x 8 is 4 by 2 blocks, 64 bytes.
    EXPECT_EQ(d.Size, 4u * 2u * 8u);
    ASSERT_EQ(dxt->GetLevelDesc(4, &d), D3D_OK);
    EXPECT_EQ(d.Width, 1u);
    // A 1 x 1 level still takes one whole block.
    EXPECT_EQ(d.Size, 8u);
    dxt->Release();

    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(dev->CreateCubeTexture(32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    // An edge of 32 halves down to 1 in six levels.
    EXPECT_EQ(cube->GetLevelCount(), 6u);
    EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
    IDirect3DSurface8* face = nullptr;
    // Faces are numbered 0 to 5.
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(6), 0, &face), D3DERR_INVALIDCALL);
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 1, &face), D3D_OK);
    ASSERT_EQ(face->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Width, 16u);
    face->Release();
    cube->Release();
}

// Follows one managed texture through a series of locks and compares memory with what the card
// samples after each. The steps build on one another: later checks count on the gradient and on
// values that earlier locks wrote.
TEST_F(TexTest, ManagedLevelsReachTheCardWhenUnlocked) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    // A new texture is zero on the card as in memory.
    for (u32 p : sampleTexels(t, 0, 8, 4)) EXPECT_EQ(p, 0u);

    fillLevel(t, 0, gradient);
    std::vector<u32> got = sampleTexels(t, 0, 8, 4);
    for (UINT y = 0; y < 4; y++)
        for (UINT x = 0; x < 8; x++) EXPECT_EQ(hex(got[y * 8 + x]), hex(gradient(x, y))) << x << "," << y;

    // A locked rectangle: the pointer starts at its corner, the pitch is the level's.
    RECT r = {2, 1, 5, 3};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, &r, 0), D3D_OK);
    // 8 texels of 4 bytes. The rectangle is only 3 texels wide, yet the pitch remains that of the
    // full level.
    EXPECT_EQ(lr.Pitch, 32);
    EXPECT_EQ(get32(lr, 0, 0), gradient(2, 1));
    // The same lr is passed in again, and the writes below still go through it. A refused lock
    // must therefore leave the earlier pointer and pitch untouched.
    EXPECT_EQ(t->LockRect(0, &lr, &r, 0), D3DERR_INVALIDCALL);  // locked already
    for (UINT y = 0; y < 2; y++)
        for (UINT x = 0; x < 3; x++) put32(lr, x, y, 0xFF00FF00u);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    // Unlocking needs a matching lock, so the second unlock fails.
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    got = sampleTexels(t, 0, 8, 4);
    for (UINT y = 0; y < 4; y++)
        for (UINT x = 0; x < 8; x++) {
            // Right and bottom edges are exclusive, so the rectangle covers columns 2 to 4 and
            // rows 1 to 2, six texels.
            bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(hex(got[y * 8 + x]), hex(inside ? 0xFF00FF00u : gradient(x, y))) << x << "," << y;
        }

    // A read-only lock sends nothing; nor does one without a dirty update until the
    // rectangle is named dirty.
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // This changes the memory copy at (0, 0) but not the card, and the difference is used by the
    // last check of the test.
    put32(lr, 0, 0, 0xFFFFFFFFu);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(sampleAt(t, 0.0f, 0.0f), gradient(0, 0));
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
    put32(lr, 7, 3, 0xFF0000FFu);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    // 0.99 of 8 columns and of 4 rows falls into texel (7, 3), the one just written. The card
    // still shows the old value.
    EXPECT_EQ(sampleAt(t, 0.99f, 0.99f), gradient(7, 3));
    // Columns 6 to 7 and rows 2 to 3, which include the texel written without a dirty update.
    RECT dirty = {6, 2, 8, 4};
    ASSERT_EQ(t->AddDirtyRect(&dirty), D3D_OK);
    EXPECT_EQ(hex(sampleAt(t, 0.99f, 0.99f)), hex(0xFF0000FFu));
    // Memory holds white at (0, 0) since the read-only lock. Seeing the gradient there proves that
    // the whole level was not sent.
    EXPECT_EQ(hex(sampleAt(t, 0.0f, 0.0f)), hex(gradient(0, 0)));  // only the dirty rectangle went
    t->Release();
}

// Writes one texel in each format and samples it as 32-bit colour, which shows both the channel
// order and how narrow channels are widened.
TEST_F(TexTest, FormatsSampleAsTheirChannels) {
    struct Case {
        D3DFORMAT format;
        u32 texel;  // in the format's own bytes, little-endian
        u32 sampled;
    };
    // A format without alpha samples as opaque, whatever its unused bits hold. Narrow channels are
    // stretched to the full range: five set bits become 0xFF and a 4-bit 8 becomes 0x88. Luminance
    // fills red, green and blue, while an alpha-only format leaves them 0.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x40112233u, 0x40112233u}, {D3DFMT_X8R8G8B8, 0x00112233u, 0xFF112233u},
        {D3DFMT_R5G6B5, 0xF800u, 0xFFFF0000u},       {D3DFMT_R5G6B5, 0x07E0u, 0xFF00FF00u},
        {D3DFMT_X1R5G5B5, 0x7C00u, 0xFFFF0000u},     {D3DFMT_A1R5G5B5, 0x03E0u, 0x0000FF00u},
        {D3DFMT_A1R5G5B5, 0x801Fu, 0xFF0000FFu},     {D3DFMT_A4R4G4B4, 0x8F00u, 0x88FF0000u},
        {D3DFMT_X4R4G4B4, 0x000Fu, 0xFF0000FFu},     {D3DFMT_L8, 0x80u, 0xFF808080u},
        {D3DFMT_A8, 0x80u, 0x80000000u},             {D3DFMT_A8L8, 0x4080u, 0x40808080u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " texel " << hex(c.texel));
        IDirect3DTexture8* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, c.format, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        D3DSURFACE_DESC d;
        t->GetLevelDesc(0, &d);
        // The level is 1 x 1, so its size is the texel size of 1, 2 or 4 bytes. The low bytes of
        // the value come first on a little-endian machine, so copying just those is right for the
        // narrow formats.
        std::memcpy(lr.pBits, &c.texel, d.Size);
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        EXPECT_EQ(hex(sampleAt(t, 0.5f, 0.5f)), hex(c.sampled));
        t->Release();
    }
}

// Compares a default-pool texture, a system-memory texture and a render target: which of them can
// be locked, which can be sampled, and how pixels get from one pool to another.
TEST_F(TexTest, PoolsDecideWhatLocksAndWhatSamples) {
    IDirect3DTexture8 *def = nullptr, *sys = nullptr, *rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &def), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(def->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), D3D_OK);
    put32(lr, 3, 3, 0xFFABCDEFu);
    ASSERT_EQ(sys->UnlockRect(0), D3D_OK);
    // System memory never reaches the card: there is nothing to sample.
    std::vector<u32> out;
    float uv[2] = {0.5f, 0.5f};
    // Called directly because sampleAt expects success, while here the refusal is what is being
    // tested.
    EXPECT_EQ(pl_D3D8SampleTexture(sys, 0, uv, 1, &out), D3DERR_INVALIDCALL);
    // The default pool is filled by copies: from system memory, straight to the card.
    IDirect3DSurface8 *from = nullptr, *to = nullptr;
    ASSERT_EQ(sys->GetSurfaceLevel(0, &from), D3D_OK);
    ASSERT_EQ(def->GetSurfaceLevel(0, &to), D3D_OK);
    // No rectangles and a count of 0 mean the whole surface.
    ASSERT_EQ(dev->CopyRects(from, nullptr, 0, to, nullptr), D3D_OK);
    // 3.5 / 8 is the centre of texel 3, the one written in system memory.
    EXPECT_EQ(hex(sampleAt(def, 3.5f / 8, 3.5f / 8)), hex(0xFFABCDEFu));
    from->Release();
    to->Release();
    def->Release();
    sys->Release();
    rt->Release();
}

// Compressed levels can be locked only on 4 x 4 block boundaries, except where the level itself
// ends.
TEST_F(TexTest, BlockLevelsLockOnBlockEdges) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 16);  // a row of two 8-byte blocks
    // Kept to measure the offset of the next lock, which works because both locks must hand out
    // the same memory.
    u8* base = static_cast<u8*>(lr.pBits);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    // The first rectangle starts at column 2, inside a block. The second is exactly the
    // bottom-right block.
    RECT odd = {2, 0, 6, 4}, quarter = {4, 4, 8, 8};
    EXPECT_EQ(t->LockRect(0, &lr, &odd, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(t->LockRect(0, &lr, &quarter, 0), D3D_OK);
    // One row of blocks down is 16 bytes and one block across is 8, so the pointer has moved by
    // 24.
    EXPECT_EQ(static_cast<u8*>(lr.pBits) - base, 16 + 8);
    // Opaque white in the four-colour mode: c0 = c1 = 0xFFFF, indices 0.
    const u8 white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::memcpy(lr.pBits, white, 8);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    // 0.9 of 8 is 7.2, a texel in the block just written. The sample at 0.1 lands in the top-left
    // block, which is still all zero.
    EXPECT_EQ(hex(sampleAt(t, 0.9f, 0.9f)), hex(0xFFFFFFFFu));
    EXPECT_EQ(hex(sampleAt(t, 0.1f, 0.1f)), hex(0xFF000000u));  // the zero block: opaque black
    // The 2 x 2 level is one partial block, locked whole.
    RECT small = {0, 0, 2, 2};
    // An edge of 2 is no multiple of 4, but it is the edge of the level, so the lock is allowed.
    ASSERT_EQ(t->LockRect(2, &lr, &small, 0), D3D_OK);
    ASSERT_EQ(t->UnlockRect(2), D3D_OK);
    t->Release();
}

// Tracks the reference counts of the device, the texture and one level surface, and shows that a
// texture stays usable through its surface after its own last reference from the test is gone.
TEST_F(TexTest, LevelSurfacesKeepTheirTextureAlive) {
    // The fixture's own references are not known here, so the later checks are relative to this
    // number.
    const ULONG devRefs = refCount(dev);
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_EQ(refCount(dev), devRefs + 1);  // a resource holds its device
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &s), D3D_OK);
    EXPECT_EQ(refCount(t), 2u);  // the level counts on its texture
    IDirect3DSurface8* again = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &again), D3D_OK);
    // Asking for a level twice returns the same surface object with one more reference, not a
    // second object.
    EXPECT_EQ(again, s);
    again->Release();
    // The test gives up its reference, and the one held through the level surface remains.
    EXPECT_EQ(t->Release(), 1u);
    D3DSURFACE_DESC d;
    ASSERT_EQ(s->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Width, 8u);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
    EXPECT_EQ(refCount(dev), devRefs + 1);
    // Releasing the surface lets the texture go too, and with it the reference on the device that
    // the next line checks.
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(refCount(dev), devRefs);
}

// Moves rendering to a texture and back, checking reference counts, the viewport and the depth
// surface rules, and draws into the texture after the test has released it.
TEST_F(TexTest, RenderTargetTexturesSwitchWithTheirReferences) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), D3D_OK);
    IDirect3DSurface8 *level = nullptr, *ds = nullptr, *small = nullptr, *bb = nullptr, *autoDepth = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &ds), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, &small), D3D_OK);
    // The refused format writes nothing useful to bb; GetBackBuffer fills it in on the next line.
    EXPECT_EQ(dev->CreateDepthStencilSurface(16, 16, D3DFMT_D15S1, D3DMULTISAMPLE_NONE, &bb), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    // Fetched while it is still bound. Once another depth surface is set the device no longer
    // hands this one out, and the end of the test needs it to restore the first setup.
    ASSERT_EQ(dev->GetDepthStencilSurface(&autoDepth), D3D_OK);

    EXPECT_EQ(dev->SetRenderTarget(level, small), D3DERR_INVALIDCALL);  // depth smaller than the target
    ASSERT_EQ(dev->SetRenderTarget(level, ds), D3D_OK);
    IDirect3DSurface8* cur = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&cur), D3D_OK);
    EXPECT_EQ(cur, level);
    EXPECT_EQ(refCount(t), 2u);  // ours, and one for the level however many it has itself
    cur->Release();
    D3DVIEWPORT8 vp;
    // Setting a render target resets the viewport to the full size of that target, here 32 instead
    // of 64.
    ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.Width, 32u);

    // Drawn into: red, with a green square in the top-left quarter.
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    // Coordinates are target pixels, so this covers columns and rows 0 to 15.
    quadTl(0, 0, 16, 16, 0xFF00FF00u);
    ASSERT_EQ(dev->EndScene(), D3D_OK);

    // The texture may go while its level is the target: drawing goes on into it.
    level->Release();
    // The public count reaches 0 although the device still holds the level as its target. The
    // drawing below shows that the storage lives on.
    EXPECT_EQ(t->Release(), 0u);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    quadTl(16, 16, 32, 32, 0xFF0000FFu);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->GetRenderTarget(&cur), D3D_OK);
    std::vector<u32> px;
    ASSERT_EQ(pl_D3D8ReadPixels(cur, &px), D3D_OK);
    // Pixels are indexed as y * width + x. (5, 5) is green from before the release, (25, 5) keeps
    // the red of the clear, and (25, 25) is blue from after the release.
    EXPECT_EQ(hex(px[5 * 32 + 5]), hex(0xFF00FF00u));
    EXPECT_EQ(hex(px[5 * 32 + 25]), hex(0xFFFF0000u));
    EXPECT_EQ(hex(px[25 * 32 + 25]), hex(0xFF0000FFu));
    cur->Release();

    // Without a depth surface there is none to get.
    ASSERT_EQ(dev->SetRenderTarget(nullptr, nullptr), D3D_OK);
    // A null target above keeps the current one and drops just the depth surface, so the getter
    // has nothing to return.
    EXPECT_EQ(dev->GetDepthStencilSurface(&cur), D3DERR_NOTFOUND);
    ASSERT_EQ(dev->SetRenderTarget(bb, autoDepth), D3D_OK);
    ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
    // Going back to the back buffer resets the viewport once more.
    EXPECT_EQ(vp.Width, 64u);
    ds->Release();
    small->Release();
    bb->Release();
    autoDepth->Release();
}

// Draws in the top rows of a texture and samples it, to make sure that v = 0 is the top of a
// rendered image just as it is for a locked one.
TEST_F(TexTest, RenderedTexturesSampleTopRowFirst) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t), D3D_OK);
    IDirect3DSurface8 *level = nullptr, *bb = nullptr, *depth = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
    // No depth surface is bound, so the clear below names the colour target alone.
    ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    quadTl(0, 0, 32, 8, 0xFFFFFF00u);  // the top rows
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    // Rendering leaves the texture before it is sampled.
    ASSERT_EQ(dev->SetRenderTarget(bb, depth), D3D_OK);
    // The band covers rows 0 to 7 of 32, v up to 0.25. A v of 0.05 is inside it and 0.95 is near
    // the bottom. An image stored upside down would swap the two results.
    EXPECT_EQ(hex(sampleAt(t, 0.5f, 0.05f)), hex(0xFFFFFF00u));
    EXPECT_EQ(hex(sampleAt(t, 0.5f, 0.95f)), hex(0xFF000000u));
    level->Release();
    bb->Release();
    depth->Release();
    t->Release();
}

// Covers copies from memory to a managed level, from the back buffer to memory and from the back
// buffer to another target, with the refused cases in between.
TEST_F(TexTest, CopyRectsMovesPixelsBetweenPoolsAndTargets) {
    IDirect3DSurface8* img = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(16, 16, D3DFMT_A8R8G8B8, &img), D3D_OK);
    D3DSURFACE_DESC d;
    ASSERT_EQ(img->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Pool, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(img->LockRect(&lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 16; y++)
        for (UINT x = 0; x < 16; x++) put32(lr, x, y, gradient(x, y));
    ASSERT_EQ(img->UnlockRect(), D3D_OK);

    // Memory to a managed level, a rectangle moved to another place.
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
    RECT r = {0, 0, 4, 4};
    POINT p = {10, 12};
    // The 4 x 4 rectangle lands on columns 10 to 13 and rows 12 to 15.
    ASSERT_EQ(dev->CopyRects(img, &r, 1, level, &p), D3D_OK);
    std::vector<u32> got = sampleTexels(t, 0, 16, 16);
    // The first and last copied texels are checked, so a wrong offset or a short copy would show.
    // Texel (0, 0) lies outside the destination and must still be 0.
    EXPECT_EQ(hex(got[12 * 16 + 10]), hex(gradient(0, 0)));
    EXPECT_EQ(hex(got[15 * 16 + 13]), hex(gradient(3, 3)));
    EXPECT_EQ(got[0], 0u);
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(get32(lr, 13, 15), gradient(3, 3));  // memory and card agree
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);

    // Bad copies change nothing.
    RECT outside = {12, 12, 20, 16};
    // A 4 x 4 rectangle placed at 14 would end at 18, past the edge of 16. The rectangle above
    // already leaves the source, with its right edge at 20.
    POINT far = {14, 14};
    IDirect3DSurface8* other = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(16, 16, D3DFMT_R5G6B5, &other), D3D_OK);
    EXPECT_EQ(dev->CopyRects(img, &outside, 1, level, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CopyRects(img, &r, 1, level, &far), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CopyRects(img, nullptr, 0, other, nullptr), D3DERR_INVALIDCALL);  // formats differ
    // A surface cannot be both source and destination.
    EXPECT_EQ(dev->CopyRects(img, nullptr, 0, img, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CopyRects(nullptr, nullptr, 0, img, nullptr), D3DERR_INVALIDCALL);

    // The back buffer read back into memory.
    IDirect3DSurface8 *bb = nullptr, *shot = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(bb->GetDesc(&d), D3D_OK);
    // Size and format are taken from the back buffer because CopyRects does not convert between
    // formats, as the refused copy above shows.
    ASSERT_EQ(dev->CreateImageSurface(d.Width, d.Height, d.Format, &shot), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    // Covers columns 8 to 11 and rows 4 to 5.
    quadTl(8, 4, 12, 6, 0xFFFF8000u);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->CopyRects(bb, nullptr, 0, shot, nullptr), D3D_OK);
    ASSERT_EQ(shot->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(hex(get32(lr, 0, 0)), hex(0xFF0000FFu));
    // (9, 5) is in the last row of the quad. (9, 6) below it has the clear colour, because the
    // bottom edge is exclusive.
    EXPECT_EQ(hex(get32(lr, 9, 5)), hex(0xFFFF8000u));
    EXPECT_EQ(hex(get32(lr, 9, 6)), hex(0xFF0000FFu));
    ASSERT_EQ(shot->UnlockRect(), D3D_OK);

    // Card to card: the back buffer into a render target.
    IDirect3DSurface8* target = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(16, 16, d.Format, D3DMULTISAMPLE_NONE, FALSE, &target), D3D_OK);
    RECT corner = {8, 4, 12, 6};
    POINT origin = {0, 0};
    ASSERT_EQ(dev->CopyRects(bb, &corner, 1, target, &origin), D3D_OK);
    std::vector<u32> px;
    ASSERT_EQ(pl_D3D8ReadPixels(target, &px), D3D_OK);
    // The corner is 4 x 2 pixels, so (3, 1) is the last one copied. (0, 2) is the first row below
    // it and keeps the black of a new target.
    EXPECT_EQ(hex(px[1 * 16 + 3]), hex(0xFFFF8000u));
    EXPECT_EQ(hex(px[2 * 16 + 0]), hex(0xFF000000u));
    EXPECT_EQ(target->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // not lockable

    target->Release();
    shot->Release();
    bb->Release();
    other->Release();
    level->Release();
    t->Release();
    img->Release();
}

// Copies compressed levels block by block, including a level smaller than a block, and samples the
// result from the managed texture.
TEST_F(TexTest, CopyRectsKeepsCompressedBlocks) {
    IDirect3DTexture8 *sys = nullptr, *managed = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 3, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &sys), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(8, 8, 3, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &managed), D3D_OK);
    // Level 0: four blocks of pure red, green, blue, white; level 2 (2 x 2): one of yellow.
    const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int b = 0; b < 4; b++) {
        // Blocks are laid out two to a row and the pitch counts bytes for a row of blocks. Block 3
        // is therefore at 16 + 8 = 24.
        u8* blk = static_cast<u8*>(lr.pBits) + (b / 2) * lr.Pitch + (b % 2) * 8;
        // With the second colour and all indices zero, each texel of the block takes the first
        // colour, which is written next.
        std::memset(blk, 0, 8);
        std::memcpy(blk, &colours[b], 2);
    }
    ASSERT_EQ(sys->UnlockRect(0), D3D_OK);
    ASSERT_EQ(sys->LockRect(2, &lr, nullptr, 0), D3D_OK);
    // Yellow in 5-6-5 bits is 0xFFE0, stored low byte first.
    const u8 yellow[8] = {0xE0, 0xFF, 0, 0, 0, 0, 0, 0};
    std::memcpy(lr.pBits, yellow, 8);
    ASSERT_EQ(sys->UnlockRect(2), D3D_OK);
    // Level 1 is left out because it was never filled.
    for (UINT l : {0u, 2u}) {
        IDirect3DSurface8 *from = nullptr, *to = nullptr;
        ASSERT_EQ(sys->GetSurfaceLevel(l, &from), D3D_OK);
        ASSERT_EQ(managed->GetSurfaceLevel(l, &to), D3D_OK);
        ASSERT_EQ(dev->CopyRects(from, nullptr, 0, to, nullptr), D3D_OK);
        from->Release();
        to->Release();
    }
    std::vector<u32> got = sampleTexels(managed, 0, 8, 8);
    // One texel is read from each block: (1, 1), (6, 1), (1, 6) and (6, 6). Blocks swapped across
    // or down would give the wrong colour.
    EXPECT_EQ(hex(got[1 * 8 + 1]), hex(0xFFFF0000u));
    EXPECT_EQ(hex(got[1 * 8 + 6]), hex(0xFF00FF00u));
    EXPECT_EQ(hex(got[6 * 8 + 1]), hex(0xFF0000FFu));
    EXPECT_EQ(hex(got[6 * 8 + 6]), hex(0xFFFFFFFFu));
    got = sampleTexels(managed, 2, 2, 2);
    // The 2 x 2 level is a single partial block, so all four texels are yellow.
    for (u32 p : got) EXPECT_EQ(hex(p), hex(0xFFFFFF00u));
    sys->Release();
    managed->Release();
}

// Uploads a marked image to each face and samples along computed directions, which checks both the
// face numbering and the orientation within each face. Afterwards one face is cleared as a render
// target to show that rendering uses the same numbering.
TEST_F(TexTest, CubeFacesLandInDirect3DOrder) {
    // Faces by number with their direction D and up vector U; right = D x U. The texel at
    // row 0, column 0 of a face looks along D + U + R.
    struct Face {
        float d[3], u[3];
    };
    const Face faces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                           {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    // Six different colours, so a sample from the wrong face is recognised.
    const u32 colour[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(dev->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &cube), D3D_OK);
    IDirect3DSurface8* img = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(8, 8, D3DFMT_X8R8G8B8, &img), D3D_OK);
    for (int f = 0; f < 6; f++) {
        // The face colour, with white in the corner of row 0, column 0 and black at row 0, column 7.
        D3DLOCKED_RECT lr;
        ASSERT_EQ(img->LockRect(&lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 8; y++)
            for (UINT x = 0; x < 8; x++) put32(lr, x, y, colour[f]);
        // Two different corners are needed to fix the orientation, since a mirrored or turned face
        // would put at least one of them elsewhere.
        put32(lr, 0, 0, 0xFFFFFFFFu);
        put32(lr, 7, 0, 0xFF000000u);
        ASSERT_EQ(img->UnlockRect(), D3D_OK);
        IDirect3DSurface8* face = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &face), D3D_OK);
        ASSERT_EQ(dev->CopyRects(img, nullptr, 0, face, nullptr), D3D_OK);
        face->Release();
    }
    for (int f = 0; f < 6; f++) {
        SCOPED_TRACE(::testing::Message() << "face " << f);
        const float* D = faces[f].d;
        const float* U = faces[f].u;
        // The cross product D x U. For face 0, with D = (1, 0, 0) and U = (0, 1, 0), it gives (0,
        // 0, 1), so column 0 of that face lies towards +z.
        const float R[3] = {D[1] * U[2] - D[2] * U[1], D[2] * U[0] - D[0] * U[2], D[0] * U[1] - D[1] * U[0]};
        EXPECT_EQ(hex(sampleDir(cube, D[0], D[1], D[2])), hex(colour[f]));
        // Close enough to the edge to hit the corner texel, since (1 - 0.9) / 2 * 8 = 0.4 falls
        // into texel 0. Staying below 1 keeps D the largest component, so the lookup cannot slip
        // onto a neighbouring face.
        const float k = 0.9f;
        EXPECT_EQ(hex(sampleDir(cube, D[0] + k * (U[0] + R[0]), D[1] + k * (U[1] + R[1]), D[2] + k * (U[2] + R[2]))),
                  hex(0xFFFFFFFFu));
        // Subtracting R instead of adding it moves to the other end of the same row, column 7.
        EXPECT_EQ(hex(sampleDir(cube, D[0] + k * (U[0] - R[0]), D[1] + k * (U[1] - R[1]), D[2] + k * (U[2] - R[2]))),
                  hex(0xFF000000u));
    }

    // Rendering into a face reaches the same face.
    IDirect3DSurface8 *face = nullptr, *bb = nullptr, *depth = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(face, nullptr), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(bb, depth), D3D_OK);
    EXPECT_EQ(hex(sampleDir(cube, 0, -1, 0)), hex(0xFF808080u));
    // The opposite face keeps its colour, so the clear reached one face and did not mix up the two
    // y directions.
    EXPECT_EQ(hex(sampleDir(cube, 0, 1, 0)), hex(colour[2]));
    face->Release();
    bb->Release();
    depth->Release();
    img->Release();
    cube->Release();
}

// A target created with the lockable flag gives its rendered pixels to a lock and takes written
// ones back. The back buffer, created without it, refuses.
TEST_F(TexTest, LockableRenderTargetsReadAndWriteThroughLocks) {
    IDirect3DSurface8* rt = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, TRUE, &rt), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(rt, nullptr), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030u, 1.0f, 0), D3D_OK);
    D3DLOCKED_RECT lr;
    RECT r = {2, 2, 4, 4};
    ASSERT_EQ(rt->LockRect(&lr, &r, 0), D3D_OK);
    // The lock must show what the card has drawn, not an older copy in memory.
    EXPECT_EQ(hex(get32(lr, 0, 0)), hex(0x80102030u));
    // Position (1, 1) inside the lock is pixel (3, 3) of the surface, because the rectangle starts
    // at (2, 2).
    put32(lr, 1, 1, 0xFFFFFFFFu);
    ASSERT_EQ(rt->UnlockRect(), D3D_OK);
    std::vector<u32> px;
    ASSERT_EQ(pl_D3D8ReadPixels(rt, &px), D3D_OK);
    EXPECT_EQ(hex(px[3 * 8 + 3]), hex(0xFFFFFFFFu));
    // The first pixel of the rectangle was locked but not changed, and it must survive the unlock.
    EXPECT_EQ(hex(px[2 * 8 + 2]), hex(0x80102030u));
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(bb, nullptr), D3D_OK);
    EXPECT_EQ(bb->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // not made lockable
    bb->Release();
    rt->Release();
}

// Plays through a lost device: Reset is refused while the test holds default-pool objects,
// succeeds once the last is released, and leaves managed textures and memory surfaces with their
// contents.
TEST_F(TexTest, ResetWaitsForDefaultPoolTargetsAndKeepsManagedTextures) {
    IDirect3DTexture8* managed = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
    fillLevel(managed, 0, gradient);
    IDirect3DSurface8* img = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &img), D3D_OK);
    fillSurface(img, 0xFF123456u);

    // What the layer above keeps of its targets: the sizes, to make them again.
    struct Target {
        IDirect3DTexture8* tex;
        IDirect3DSurface8* depth;
        UINT w, h;
    } targets[2] = {{nullptr, nullptr, 128, 128}, {nullptr, nullptr, 512, 256}};
    struct Cube {
        IDirect3DCubeTexture8* tex;
        IDirect3DSurface8* depth;
        UINT edge;
    } cubes[2] = {{nullptr, nullptr, 256}, {nullptr, nullptr, 64}};
    // Fills the pointers in both arrays through references, so it can run once before the loss and
    // again after Reset. A failed assertion inside returns from the lambda alone.
    auto create = [&]() {
        for (Target& t : targets) {
            ASSERT_EQ(dev->CreateTexture(t.w, t.h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t.tex),
                      D3D_OK);
            ASSERT_EQ(dev->CreateDepthStencilSurface(t.w, t.h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &t.depth), D3D_OK);
        }
        for (Cube& c : cubes) {
            ASSERT_EQ(dev->CreateCubeTexture(c.edge, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &c.tex),
                      D3D_OK);
            ASSERT_EQ(dev->CreateDepthStencilSurface(c.edge, c.edge, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &c.depth),
                      D3D_OK);
        }
    };
    create();
    // One target in use, its level bound as a texture too.
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(targets[0].tex->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(level, targets[0].depth), D3D_OK);
    // From here the device is the holder of this level, as it will be of the cube texture bound
    // next. Such bindings must not keep Reset from succeeding later.
    level->Release();
    ASSERT_EQ(dev->SetTexture(0, cubes[0].tex), D3D_OK);

    pl_D3D8SimulateLoss(dev, false);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = params(64, 64, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    // The objects in both arrays are still alive, so the device may not be reset yet.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    for (Target& t : targets) {
        t.tex->Release();
        // The texture of this pair is gone but its depth surface is not, and this must be enough
        // to refuse.
        EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
        t.depth->Release();
    }
    for (Cube& c : cubes) {
        // Tried before the release, since after the last cube nothing would be left to block it.
        // In the second round a single cube with its depth surface still does.
        EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
        c.tex->Release();
        c.depth->Release();
    }
    // All references held by the test are gone. The bound target and texture do not count, because
    // Reset drops the device's own bindings.
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // A non-null marker again, so that the null shows that Reset cleared the texture stage.
    IDirect3DBaseTexture8* bound = reinterpret_cast<IDirect3DBaseTexture8*>(1);
    ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);

    // Made again at their sizes, they work as before.
    create();
    for (Target& t : targets) {
        D3DSURFACE_DESC d;
        ASSERT_EQ(t.tex->GetLevelDesc(0, &d), D3D_OK);
        EXPECT_EQ(d.Width, t.w);
        EXPECT_EQ(d.Height, t.h);
        IDirect3DSurface8* s = nullptr;
        ASSERT_EQ(t.tex->GetSurfaceLevel(0, &s), D3D_OK);
        ASSERT_EQ(dev->SetRenderTarget(s, t.depth), D3D_OK);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0), D3D_OK);
        // The device holds the surface while it is the target, so the test need not keep its own
        // reference.
        s->Release();
        // The clear has to be visible in the texture even though it is still the current target.
        EXPECT_EQ(hex(sampleAt(t.tex, 0.5f, 0.5f)), hex(0xFF00FF00u));
    }
    for (Cube& c : cubes) {
        D3DSURFACE_DESC d;
        ASSERT_EQ(c.tex->GetLevelDesc(0, &d), D3D_OK);
        EXPECT_EQ(d.Width, c.edge);
        IDirect3DSurface8* s = nullptr;
        ASSERT_EQ(c.tex->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &s), D3D_OK);
        ASSERT_EQ(dev->SetRenderTarget(s, c.depth), D3D_OK);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
        s->Release();
        // The direction (0, 0, 1) looks at the +z face, the one that was cleared.
        EXPECT_EQ(hex(sampleDir(c.tex, 0, 0, 1)), hex(0xFF0000FFu));
    }
    IDirect3DSurface8 *bb = nullptr, *depth = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    // This returns the depth surface bound at the moment, that of the last cube. Its edge of 64 is
    // just large enough for the 64 x 64 back buffer, so a smaller last cube would make the next
    // call fail.
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(bb, depth), D3D_OK);
    bb->Release();
    depth->Release();
    for (Target& t : targets) {
        t.tex->Release();
        t.depth->Release();
    }
    for (Cube& c : cubes) {
        c.tex->Release();
        c.depth->Release();
    }

    // The managed texture and the memory surface kept their pixels.
    std::vector<u32> got = sampleTexels(managed, 0, 8, 8);
    // Texel (5, 3) of the gradient, sampled from the card after Reset, so the managed texture was
    // put back there without the test filling it again.
    EXPECT_EQ(hex(got[3 * 8 + 5]), hex(gradient(5, 3)));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(img->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(hex(get32(lr, 3, 3)), hex(0xFF123456u));
    ASSERT_EQ(img->UnlockRect(), D3D_OK);
    img->Release();
    managed->Release();
}

// SetLOD returns the previous value, which is why the expected results trail one step behind the
// values passed in.
TEST_F(TexTest, LevelOfDetailIsKeptForManagedTexturesOnly) {
    IDirect3DTexture8 *managed = nullptr, *def = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &def), D3D_OK);
    EXPECT_EQ(managed->SetLOD(2), 0u);
    EXPECT_EQ(managed->GetLOD(), 2u);
    // The texture has five levels, 16 down to 1, so 99 is cut to the last index, 4.
    EXPECT_EQ(managed->SetLOD(99), 2u);
    EXPECT_EQ(managed->GetLOD(), 4u);  // the last level
    // A default-pool texture ignores the call: it returns 0 and continues to report 0.
    EXPECT_EQ(def->SetLOD(2), 0u);
    EXPECT_EQ(def->GetLOD(), 0u);
    managed->Release();
    def->Release();
}

// Reads a 4-sample back buffer through CopyRects and expects one finished colour for each pixel.
// The copy in the other direction is refused.
TEST_F(TexTest, MultisampledTargetsAreReadBackResolved) {
    // Support for multisampling depends on the machine, so its absence skips the test and does not
    // fail it.
    if (d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES) != D3D_OK)
        GTEST_SKIP() << "no 4-sample render targets here";
    // Replaces the 64 x 64 device from SetUp with a multisampled one.
    ASSERT_EQ(createDevice(32, 32, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0), D3D_OK);
    quadTl(0, 0, 16, 32, 0xFFFFFFFFu);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    IDirect3DSurface8 *bb = nullptr, *shot = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->CreateImageSurface(32, 32, D3DFMT_X8R8G8B8, &shot), D3D_OK);
    ASSERT_EQ(dev->CopyRects(bb, nullptr, 0, shot, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(shot->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Both pixels lie well away from the edge at column 16. Their samples all agree, so the
    // resolved colours are exact and no blended value has to be predicted.
    EXPECT_EQ(hex(get32(lr, 4, 10)), hex(0xFFFFFFFFu));
    EXPECT_EQ(hex(get32(lr, 28, 10)), hex(0xFF204060u));
    ASSERT_EQ(shot->UnlockRect(), D3D_OK);
    // Nothing is copied into a multisampled surface.
    EXPECT_EQ(dev->CopyRects(shot, nullptr, 0, bb, nullptr), D3DERR_INVALIDCALL);
    shot->Release();
    bb->Release();
}
