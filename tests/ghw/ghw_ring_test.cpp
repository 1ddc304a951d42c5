// The dynamic vertex and index rings: appending, restarting with DISCARD, the rest of the
// ring, giving back what was not used, and refusals.
#include <gtest/gtest.h>

#include "ghw/ghwring.h"
#include "ghw_fixture.h"

namespace {

constexpr u64 kAppend = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;   // 0x1800
constexpr u64 kRestart = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;      // 0x2800

class GhwRing : public GhwTest {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        useRealD3D();
        ASSERT_EQ(initWindowed(64, 48), GHW_OK);
        trace(true);
    }
    // Offset (in elements), size (in elements) and flags of the last device lock.
    struct LockCall {
        u64 offset, size, flags;
    };
    LockCall lastLock(const char* name, u32 elementSize) {
        std::vector<PlD3DTraceCall> locks = traced(name);
        EXPECT_FALSE(locks.empty());
        if (locks.empty()) return {~0ull, ~0ull, ~0ull};
        const PlD3DTraceCall& c = locks.back();
        return {c.args[1] / elementSize, c.args[2] / elementSize, c.args[3]};
    }
};

TEST_F(GhwRing, LocksAppendUntilTheRingIsFullThenStartOverWithDiscard) {
    GDynamicVB& r = Ghw_VertexRing;
    u32 start = 99;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(r.Lock(1601, &start, &p), GHW_FAIL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(start, 0u);
    EXPECT_TRUE(traced("VB.Lock").empty());

    ASSERT_EQ(r.Lock(1600, &start, &p), GHW_OK);  // a fresh ring discards
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(start, 0u);
    LockCall l = lastLock("VB.Lock", 40);
    EXPECT_EQ(l.offset, 0u);
    EXPECT_EQ(l.size, 1600u);
    EXPECT_EQ(l.flags, kRestart);
    EXPECT_EQ(r.Lock(1, &start, &p), GHW_FAIL);  // still locked
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(r.Unlock(), GHW_OK);
    EXPECT_EQ(r.Unlock(), GHW_FAIL);

    // After 1000, a lock of 600 still fits behind; one of 700 starts over.
    r.m_writePos = 0;
    ASSERT_EQ(r.Lock(1000, &start, &p), GHW_OK);
    r.Unlock();
    ASSERT_EQ(r.Lock(600, &start, &p), GHW_OK);
    EXPECT_EQ(start, 1000u);
    l = lastLock("VB.Lock", 40);
    EXPECT_EQ(l.offset, 1000u);
    EXPECT_EQ(l.flags, kAppend);
    r.Unlock();
    r.m_writePos = 1000;
    ASSERT_EQ(r.Lock(700, &start, &p), GHW_OK);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(lastLock("VB.Lock", 40).flags, kRestart);
    EXPECT_EQ(r.m_writePos, 700u);
    r.Unlock();
}

TEST_F(GhwRing, ALockOfNothingIsRefusedRatherThanHandingOutTheWholeBuffer) {
    for (int ring = 0; ring < 2; ring++) {
        u32 start = 5;
        void* p = reinterpret_cast<void*>(1);
        int r = ring ? Ghw_IndexRing.Lock(0, &start, &p) : Ghw_VertexRing.Lock(0, &start, &p);
        EXPECT_EQ(r, GHW_FAIL);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(start, 0u);
    }
    EXPECT_TRUE(traced("VB.Lock").empty());
    EXPECT_TRUE(traced("IB.Lock").empty());
    EXPECT_EQ(Ghw_VertexRing.m_locked, 0);
}

TEST_F(GhwRing, TheRestOfTheRingAndGivingBackWhatWasNotUsed) {
    GDynamicVB& r = Ghw_VertexRing;
    u32 count = 0, start = 0;
    void* p = nullptr;
    ASSERT_EQ(r.Lock(400, &start, &p), GHW_OK);
    r.Unlock();
    ASSERT_EQ(r.LockRemaining(&count, &start, &p), GHW_OK);
    EXPECT_EQ(start, 400u);
    EXPECT_EQ(count, 1200u);
    EXPECT_EQ(lastLock("VB.Lock", 40).flags, kAppend);
    EXPECT_EQ(r.LockRemaining(&count, &start, &p), GHW_FAIL);  // locked already
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(r.UnlockUsed(100), GHW_OK);
    EXPECT_EQ(r.m_writePos, 500u);  // the next lock gets the tail back
    ASSERT_EQ(r.Lock(10, &start, &p), GHW_OK);
    EXPECT_EQ(start, 500u);
    r.UnlockUsed(20);  // more than was taken gives nothing back
    EXPECT_EQ(r.m_writePos, 510u);

    // With fewer than 16 left the rest of the ring is the whole ring again.
    r.m_writePos = 1590;
    ASSERT_EQ(r.LockRemaining(&count, &start, &p), GHW_OK);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(count, 1600u);
    LockCall l = lastLock("VB.Lock", 40);
    EXPECT_EQ(l.offset, 0u);
    EXPECT_EQ(l.size, 1600u);
    EXPECT_EQ(l.flags, kRestart);
    r.UnlockUsed(0);
    EXPECT_EQ(r.m_writePos, 0u);
}

TEST_F(GhwRing, EverySceneStartsBothRingsWithADiscard) {
    u32 start = 0;
    void* p = nullptr;
    ASSERT_EQ(Ghw_VertexRing.Lock(8, &start, &p), GHW_OK);
    Ghw_VertexRing.Unlock();
    ASSERT_EQ(Ghw_IndexRing.Lock(8, &start, &p), GHW_OK);
    Ghw_IndexRing.Unlock();
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    ASSERT_EQ(Ghw_VertexRing.Lock(8, &start, &p), GHW_OK);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(lastLock("VB.Lock", 40).flags, kRestart);
    Ghw_VertexRing.Unlock();
    ASSERT_EQ(Ghw_IndexRing.Lock(8, &start, &p), GHW_OK);
    EXPECT_EQ(start, 0u);
    LockCall l = lastLock("IB.Lock", 2);
    EXPECT_EQ(l.size, 8u);
    EXPECT_EQ(l.flags, kRestart);
    Ghw_IndexRing.Unlock();
    // Only the first lock of the scene.
    ASSERT_EQ(Ghw_IndexRing.Lock(8, &start, &p), GHW_OK);
    EXPECT_EQ(start, 8u);
    EXPECT_EQ(lastLock("IB.Lock", 2).flags, kAppend);
    Ghw_IndexRing.Unlock();
    Ghw.EndScene();
}

TEST_F(GhwRing, ARingWithoutBufferRefusesAndReleaseForgetsTheBuffer) {
    GDynamicIB ring{};
    u32 start = 0;
    void* p = nullptr;
    EXPECT_EQ(ring.Release(), GHW_FAIL);
    EXPECT_EQ(ring.Lock(4, &start, &p), GHW_FAIL);  // capacity 0
    ASSERT_EQ(ring.Create(64), GHW_OK);
    EXPECT_EQ(ring.m_discardNext, 1);
    ASSERT_EQ(ring.Lock(64, &start, &p), GHW_OK);
    ring.Unlock();
    EXPECT_EQ(ring.Release(), GHW_OK);
    EXPECT_EQ(ring.m_buffer, nullptr);
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(ring.Lock(4, &start, &p), GHW_FAIL);
    EXPECT_EQ(p, reinterpret_cast<void*>(1));  // no buffer: the pointer is left alone
    EXPECT_EQ(ring.Create(0), GHW_FAIL);
    GDynamicVB none{};
    EXPECT_EQ(none.Create(GHW_VERTEX_FVF, 0, 10), GHW_FAIL);
}

}  // namespace
