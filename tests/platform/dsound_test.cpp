// DirectSound over the SDL device: two-part locks and what Unlock commits, the play
// cursor under the test's hand and under the dummy driver's own clock, buffers that go
// quiet behind the cursor, loss and restore, and what the layer refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/testing/dsound.h"
#include "platform/win/timer.h"

namespace {

// A frame is two channels of two bytes, hence the block size of 4 and, at 22050 Hz, 88200 bytes a
// second.
WAVEFORMATEX stereo16(u32 rate = 22050) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = rate * 4;
    return f;
}

class DSound : public ::testing::Test {
protected:
    // The hold is taken before the device is opened, so that sound moves only when a test drains
    // it and cursor positions can be checked exactly.
    void SetUp() override {
        pl_TestSoundHold(true);
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        buffer = make(32768, 0x50002);
        ASSERT_NE(buffer, nullptr);
    }
    // Buffers are released before the object that made them, and the hold is lifted last. The
    // final count shows that no device stays open for the next test.
    void TearDown() override {
        for (IDirectSoundBuffer* b : made) b->Release();
        ds->Release();
        pl_TestSoundHold(false);
        EXPECT_EQ(pl_TestSoundDeviceCount(), 0u);
    }
    // Remembers each buffer it creates so that TearDown can release it; callers must not release
    // it themselves. It returns null on failure, with the reason in hr if one was passed.
    IDirectSoundBuffer* make(DWORD bytes, DWORD flags, WAVEFORMATEX f = stereo16(), HRESULT* hr = nullptr) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        HRESULT r = ds->CreateSoundBuffer(&d, &b, nullptr);
        if (hr) *hr = r;
        if (b) made.push_back(b);
        return b;
    }
    // Writes through both parts of a lock, so a range may run over the end of the ring. The second
    // pointer is null when it does not.
    void fill(IDirectSoundBuffer* b, DWORD at, DWORD n, u8 value) {
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(b->Lock(at, n, &p1, &n1, &p2, &n2, 0), DS_OK);
        memset(p1, value, n1);
        if (p2) memset(p2, value, n2);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    IDirectSound* ds = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    std::vector<IDirectSoundBuffer*> made;
};

TEST_F(DSound, LocksSplitAtTheEndAndUnlockCommitsTheLengthsGiven) {
    struct Case {
        DWORD at, bytes, first, second;
    };
    // From 30000 only 32768 - 30000 = 2768 bytes are left, so the other 4864 of the 7632 start
    // again at offset 0.
    const Case cases[] = {{0, 32768, 32768, 0}, {30000, 7632, 2768, 4864}, {100, 16, 16, 0}, {32764, 8, 4, 4}};
    for (const Case& c : cases) {
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(buffer->Lock(c.at, c.bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        EXPECT_EQ(n1, c.first);
        EXPECT_EQ(n2, c.second);
        EXPECT_EQ(p2 != nullptr, c.second != 0);
        // Zero lengths end the lock without committing anything.
        buffer->Unlock(p1, 0, p2, 0);
    }
    fill(buffer, 0, 32768, 0x11);
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(buffer->Lock(1000, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(static_cast<u8*>(p1)[0], 0x11) << "the lock shows what the buffer holds";
    memset(p1, 0x22, 100);
    // The whole 100 bytes were overwritten in the locked memory, but only 40 are declared as
    // written.
    ASSERT_EQ(buffer->Unlock(p1, 40, p2, 0), DS_OK);
    u8 ring[100];
    pl_TestSoundReadRing(buffer, 1000, ring, 100);
    EXPECT_EQ(ring[39], 0x22);
    EXPECT_EQ(ring[40], 0x11) << "only the length given reaches the buffer";

    // An offset equal to the size, an empty lock, and a lock longer than the ring.
    const DWORD bad[][2] = {{32768, 4}, {0, 0}, {0, 32772}};
    for (const auto& b : bad) EXPECT_EQ(buffer->Lock(b[0], b[1], &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    u8 elsewhere[16];
    // This memory never came from Lock, so Unlock does not accept it.
    EXPECT_EQ(buffer->Unlock(elsewhere, 16, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(DSound, TheDevicePlaysAtTheCursorAndLeavesSilence) {
    fill(buffer, 0, 32768, 0);
    // The marked stretch covers bytes 100 to 299 of an otherwise silent ring, and the cursor is
    // put at its start.
    fill(buffer, 100, 200, 0x40);
    pl_TestSoundSetPlayCursor(buffer, 100);
    std::vector<u8> out(400);
    // The device still delivers the full amount when nothing plays; it is simply silence.
    EXPECT_EQ(pl_TestSoundDrain(out.data(), 400), 400u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 400) << "not playing yet";
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    pl_TestSoundDrain(out.data(), 400);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 200, 0x40), 200);
    EXPECT_EQ(std::count(out.begin() + 200, out.end(), 0), 200);
    DWORD play, write;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    // The cursor moves by what was drained: 100 + 400 = 500. The drain before Play did not move
    // it.
    EXPECT_EQ(play, 500u);
    u8 ring[200];
    pl_TestSoundReadRing(buffer, 100, ring, 200);
    EXPECT_EQ(std::count(ring, ring + 200, 0), 200) << "what was played is silence now";
    // Round the ring: the cursor wraps.
    pl_TestSoundSetPlayCursor(buffer, 32700);
    pl_TestSoundDrain(out.data(), 400);
    buffer->GetCurrentPosition(&play, &write);
    // 32700 + 400 - 32768 = 332.
    EXPECT_EQ(play, 332u);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    pl_TestSoundDrain(out.data(), 400);
    buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 332u) << "stopped";
}

TEST_F(DSound, TwoBuffersMixWithSaturationAndAOneShotStops) {
    // A 1024-byte buffer is half the length of the drain below, so the change from two voices to
    // one falls in the middle of the output.
    IDirectSoundBuffer* other = make(1024, 0);
    fill(buffer, 0, 32768, 0);
    std::vector<u8> loud(32768);
    // The low byte comes first, so each sample is 0x6000. Two of them add up to 49152, above the
    // 16-bit limit of 32767.
    for (size_t i = 0; i < loud.size(); i += 2) loud[i] = 0x00, loud[i + 1] = 0x60;  // 24576
    void *p1, *p2;
    DWORD n1, n2;
    buffer->Lock(0, 32768, &p1, &n1, &p2, &n2, 0);
    memcpy(p1, loud.data(), n1);
    buffer->Unlock(p1, n1, p2, n2);
    other->Lock(0, 1024, &p1, &n1, &p2, &n2, 0);
    memcpy(p1, loud.data(), n1);
    other->Unlock(p1, n1, p2, n2);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    other->Play(0, 0, 0);
    std::vector<u8> out(2048);
    pl_TestSoundDrain(out.data(), 2048);
    EXPECT_EQ(out[0] | out[1] << 8, 32767) << "saturated";
    // The short buffer was played without the looping flag and ran out at byte 1024. From there
    // the looping one is heard alone at its own level.
    EXPECT_EQ(out[1024] | out[1025] << 8, 24576) << "the one-shot ended";
    EXPECT_FALSE(pl_TestSoundIsPlaying(other));
    EXPECT_TRUE(pl_TestSoundIsPlaying(buffer));
}

// A lost buffer refuses both Lock and Play until Restore succeeds. Play is called again
// afterwards.
TEST_F(DSound, LostBuffersNeedRestore) {
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    pl_TestSoundLoseBuffers();
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(buffer->Lock(0, 16, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Restore(), DS_OK);
    EXPECT_EQ(buffer->Lock(0, 16, &p1, &n1, &p2, &n2, 0), DS_OK);
    buffer->Unlock(p1, 0, p2, 0);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
}

TEST_F(DSound, WhatTheLayerRefuses) {
    HRESULT hr;
    EXPECT_EQ(make(32768, 0, stereo16(44100), &hr), nullptr);
    EXPECT_EQ(hr, DSERR_BADFORMAT) << "secondary buffers play in the device's format";
    WAVEFORMATEX odd = stereo16();
    // Two channels of 16 bits need a block of 4 bytes, so 3 contradicts the rest of the format.
    odd.nBlockAlign = 3;
    EXPECT_EQ(make(32768, 0, odd, &hr), nullptr);
    EXPECT_EQ(hr, DSERR_INVALIDPARAM);
    // Two bytes are less than a single frame.
    EXPECT_EQ(make(2, 0, stereo16(), &hr), nullptr);
    EXPECT_EQ(buffer->SetVolume(0), DSERR_CONTROLUNAVAIL) << "no DSBCAPS_CTRLVOLUME";
    EXPECT_EQ(buffer->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    // The same three calls succeed once the buffer is created with the matching control flags.
    IDirectSoundBuffer* ctrl = make(4096, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
    EXPECT_EQ(ctrl->SetVolume(0), DS_OK);
    EXPECT_EQ(ctrl->SetPan(0), DS_OK);
    EXPECT_EQ(ctrl->SetFrequency(22050), DS_OK);
    EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_WRITEPRIMARY), DSERR_UNSUPPORTED);

    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    // Made without the helper, so it is added by hand for TearDown to release.
    made.push_back(primary);
    WAVEFORMATEX f = stereo16();
    EXPECT_EQ(primary->SetFormat(&f), DS_OK);
    EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    void *p1, *p2;
    DWORD n1, n2;
    // Writing to the primary buffer takes the write-primary level, which was refused above.
    EXPECT_EQ(primary->Lock(0, 16, &p1, &n1, &p2, &n2, 0), DSERR_PRIOLEVELNEEDED);
    // SetFormat belongs to the primary buffer; a secondary one keeps the format it was created
    // with.
    EXPECT_EQ(buffer->SetFormat(&f), DSERR_INVALIDCALL);
}

// Stands outside the fixture because it needs the hold off: here the driver's own thread moves the
// cursor, not the test.
TEST(DSoundDevice, TheDummyDriverMovesTheCursorInRealTime) {
    pl_TestSoundHold(false);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    WAVEFORMATEX f = stereo16();
    // Four seconds of sound: the cursor cannot go round the ring unseen between two looks,
    // however late a look comes on a busy machine.
    constexpr DWORD kRing = 22050 * 4 * 4;
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwBufferBytes = kRing;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    DWORD last, now, w;
    b->GetCurrentPosition(&last, &w);
    const DWORD t0 = timeGetTime();
    // About 88 bytes a millisecond, in the device's chunks: wait for 200 ms of sound played
    // (a loaded machine may run the device's thread late, never early).
    constexpr u32 kWant = 88u * 200;
    u32 moved = 0;
    // The second condition ends the wait after 30 seconds, so a cursor that stands still fails the
    // test instead of hanging it.
    while (moved < kWant && timeGetTime() - t0 < 30000) {
        Sleep(5);
        b->GetCurrentPosition(&now, &w);
        // Adding the ring size first keeps the unsigned difference from wrapping. With a ring of
        // 352800, going from 352000 to 800 counts (800 + 352800 - 352000) % 352800 = 1600 bytes.
        moved += (now + kRing - last) % kRing;
        last = now;
    }
    const DWORD ms = timeGetTime() - t0;
    EXPECT_GE(moved, kWant) << "the cursor moves by itself; " << ms << " ms";
    // Never ahead of the clock by more than the few chunks the device holds in hand.
    EXPECT_LT(moved, 88u * (ms + 100)) << ms << " ms";
    b->Release();
    ds->Release();
    // Makes device creation fail on request, to show that the failure reaches the caller as
    // DSERR_NODRIVER.
    pl_TestSoundFailCreates(1);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
}

}  // namespace
