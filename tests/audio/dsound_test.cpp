// The sound output: the fill's cursor arithmetic with the play cursor moved by hand,
// skipped passes, lost buffers, restarts, no device, the frame's timer and activation,
// and the real device draining while the output starts and stops under running fills.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "core/sys.h"
#include "platform/testing/dsound.h"
#include "platform/win/timer.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/arenas.h"

namespace {

// Drives the output's fill by hand and checks which bytes of the ring it wrote. The fixture holds
// the test device still, so a test sets the play cursor and Dsound.writeOffset, marks the ring
// with this byte, runs a fill or a tick and reads back the ranges that changed. A written byte
// equal to the mark would go unnoticed, so these checks run with no sound playing. The last test
// lets the device go and runs fills from a real timer while the output starts and stops.
constexpr u8 kMark = 0x55;

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT inside a helper leaves just the helper; this wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x1000000, 0x100000, 0x100000));
        // Held before audio_Init starts the output, so the play cursor stays where a test puts it.
        pl_TestSoundHold(true);
        sys_AppActive = 1;
        // Set for each test, since a failed device start leaves the mode at none and later starts
        // would then return at once.
        Dsound.mode = DSOUND_MODE_SECONDARY;
        Mixer.scalarPass = 0;
        audio_Init();
        // Old reverb would be mixed into the next fill and could put marks or noise where silence
        // is expected.
        memset(Mixer.core.history.reverbRing, 0, sizeof Mixer.core.history.reverbRing);
        ASSERT_EQ(audio_OutputRunning(), 1u);
        ASSERT_NE(Dsound.secondary, nullptr);
    }
    void TearDown() override {
        audio_StopAll();
        audio_Shutdown();
        pl_TestSoundHold(false);
        // Failures that were asked for but not used up must not reach the next test.
        pl_TestSoundFailCreates(0);
        pl_TestSoundFailCursors(0);
        sys_AppActive = 1;
        EXPECT_EQ(pl_TestSoundDeviceCount(), 0u) << "everything released";
        test_StopArenas();
    }
    // The whole ring marked, so that a test sees which bytes a fill wrote.
    void mark() {
        void *p1, *p2;
        DWORD n1, n2;
        // With the entire-buffer flag the byte count is ignored, and from offset 0 the ring comes
        // as one piece, so the second part stays empty.
        ASSERT_EQ(Dsound.secondary->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
        memset(p1, kMark, n1);
        ASSERT_EQ(Dsound.secondary->Unlock(p1, n1, p2, n2), DS_OK);
    }
    std::vector<u8> ring() {
        std::vector<u8> r(DSOUND_BUFFER_BYTES);
        pl_TestSoundReadRing(Dsound.secondary, 0, r.data(), DSOUND_BUFFER_BYTES);
        return r;
    }
    // The written ranges of the ring: [from, to) pairs in ring order.
    std::vector<std::pair<u32, u32>> written() {
        // A write that wraps past the end shows up as two pairs, with the one at the start of the
        // ring first.
        std::vector<u8> r = ring();
        std::vector<std::pair<u32, u32>> out;
        for (u32 i = 0; i < r.size();) {
            if (r[i] == kMark) {
                ++i;
                continue;
            }
            u32 j = i;
            while (j < r.size() && r[j] != kMark) ++j;
            out.push_back({i, j});
            i = j;
        }
        return out;
    }
};

TEST_F(Output, FillTopsUpTo200MsInSixteens) {
    struct Case {
        const char* what;
        u32 play, write;
        std::vector<std::pair<u32, u32>> parts;
        u32 writeAfter;
    };
    // The target is 17640 bytes queued, and what is missing is cut down to whole sixteens: 9640
    // becomes 9632. In the wrapping row 10000 are queued and 7640 missing, so 7632 go in: 2768 up
    // to the end at 32768 and 4864 from the start. Equal cursors count as an empty ring, not a
    // full one.
    const Case cases[] = {
        {"8000 queued, 9640 missing", 1000, 9000, {{9000, 9000 + 9632}}, 9000 + 9632},
        {"a lock that wraps", 20000, 30000, {{0, 4864}, {30000, 32768}}, 4864},
        {"440 missing is under 551", 0, 17200, {}, 17200},
        {"empty: the whole target", 5000, 5000, {{5000, 5000 + 17632}}, 5000 + 17632},
    };
    for (const Case& c : cases) {
        mark();
        pl_TestSoundSetPlayCursor(Dsound.secondary, c.play);
        Dsound.writeOffset = c.write;
        dsound_Fill(Dsound.secondary);
        EXPECT_EQ(written(), c.parts) << c.what;
        EXPECT_EQ(Dsound.writeOffset, c.writeAfter) << c.what;
    }
    // Queued = 32768 - 30000 + 1000 = 3768: 13872 more, to 14872.
    mark();
    pl_TestSoundSetPlayCursor(Dsound.secondary, 30000);
    Dsound.writeOffset = 1000;
    dsound_Fill(Dsound.secondary);
    EXPECT_EQ(written(), (std::vector<std::pair<u32, u32>>{{1000, 14872}}));
    EXPECT_EQ(Dsound.writeOffset, 14872u);
}

TEST_F(Output, ASkippedPassLeavesTheWriteOffset) {
    mark();
    pl_TestSoundSetPlayCursor(Dsound.secondary, 0);
    Dsound.writeOffset = 0;
    mixer_LockEdits();
    // The tick runs on another thread and is joined while the lock is still held, so it has to
    // give up at once; if it waited for the lock, this would hang.
    std::thread([] { dsound_Tick(); }).join();
    mixer_UnlockEdits();
    EXPECT_EQ(Dsound.writeOffset, 0u);
    EXPECT_TRUE(written().empty()) << "nothing written while the main thread edits";
    Mixer.ready = 0;
    dsound_Tick();
    EXPECT_EQ(Dsound.writeOffset, 0u);
    Mixer.ready = 1;
    dsound_Tick();
    EXPECT_EQ(Dsound.writeOffset, 17632u) << "the next tick mixes it";
}

TEST_F(Output, LostBufferIsRestoredAndTheCursorFailureRestarts) {
    pl_TestSoundLoseBuffers();
    dsound_Tick();
    EXPECT_EQ(Dsound.writeOffset, 17632u);

    mark();
    // 8000 bytes would be queued here, and an ordinary fill would end at 29632. Ending at 17632
    // instead shows that the output was restarted.
    Dsound.writeOffset = 20000;
    pl_TestSoundSetPlayCursor(Dsound.secondary, 12000);
    pl_TestSoundFailCursors(1);
    dsound_Tick();
    // A new buffer, cleared, filled from its start.
    EXPECT_EQ(written(), (std::vector<std::pair<u32, u32>>{{0, DSOUND_BUFFER_BYTES}})) << "the new ring holds no marks";
    EXPECT_EQ(Dsound.writeOffset, 17632u);
    EXPECT_EQ(audio_OutputRunning(), 1u);
}

TEST_F(Output, WithoutADeviceThereIsNoSoundForTheRun) {
    audio_Shutdown();
    pl_TestSoundFailCreates(1);
    EXPECT_EQ(dsound_Start(), DSERR_NODRIVER);
    EXPECT_EQ(Dsound.mode.load(), static_cast<u32>(DSOUND_MODE_NONE));
    // The one failure asked for is used up, so a second try could succeed; it is the mode left at
    // none that stops it.
    EXPECT_EQ(dsound_Start(), 0) << "later starts return at once";
    EXPECT_EQ(audio_OutputRunning(), 0u);
    audio_Init();
    EXPECT_EQ(audio_OutputRunning(), 0u);
    dsound_Tick();
    EXPECT_EQ(pl_TestSoundDeviceCount(), 0u);
    // The mixer still takes sounds.
    EXPECT_NE(audio_PlaySound(fixture_Sound16({1, 2, 3}), 0, 255, 0, 0x10000), 0u);
    Dsound.mode = DSOUND_MODE_SECONDARY;
}

TEST_F(Output, PlayedBytesTurnToSilence) {
    mixer_PlayLoop(10, fixture_Sound16(std::vector<i16>(100, 20000)), 0, 255, 0, 0x10000);
    dsound_Tick();
    std::vector<u8> played(17632);
    // Exactly the bytes of the one fill, so the next drain begins where the mix ended.
    ASSERT_EQ(pl_TestSoundDrain(played.data(), 17632), 17632u);
    EXPECT_NE(std::count(played.begin(), played.end(), 0), 17632) << "the mix came out";
    // With no fill (the window without focus) the ring goes quiet, not round again.
    std::vector<u8> again(32768);
    // One whole turn of the ring, which passes the bytes just played again and finds them cleared.
    pl_TestSoundDrain(again.data(), 32768);
    EXPECT_EQ(std::count(again.begin(), again.end(), 0), 32768);
}

TEST_F(Output, TheTimerFillsOnlyWithFocusAndActivationRestarts) {
    SysSettings.hasFocus = 0;
    SysSettings.timerRunsUnfocused = 0;
    sys_TimerCallback(0, 0, 0, 0, 0);
    EXPECT_EQ(Dsound.writeOffset, 0u) << "no focus, no fill";
    SysSettings.timerRunsUnfocused = 1;
    sys_TimerCallback(0, 0, 0, 0, 0);
    EXPECT_EQ(Dsound.writeOffset, 17632u);
    SysSettings.timerRunsUnfocused = 0;
    SysSettings.hasFocus = 1;

    mark();
    audio_OnActivate();
    // Activation clears the new buffer but does not fill it; that is left to the next tick. The
    // restart after a cursor failure fills within the same tick.
    EXPECT_EQ(Dsound.writeOffset, 0u) << "a new buffer";
    EXPECT_EQ(written(), (std::vector<std::pair<u32, u32>>{{0, DSOUND_BUFFER_BYTES}})) << "cleared";

    // Started while inactive, the output waits for the activation.
    audio_Shutdown();
    sys_AppActive = 0;
    audio_Init();
    EXPECT_EQ(audio_OutputRunning(), 0u);
    sys_AppActive = 1;
    audio_OnActivate();
    EXPECT_EQ(audio_OutputRunning(), 1u);
    audio_Shutdown();
    // Activation brings back an output that audio_Init asked for, even one asked for while
    // inactive, but the shutdown withdraws that request.
    audio_OnActivate();
    EXPECT_EQ(audio_OutputRunning(), 0u) << "not after the shutdown";
}

void tick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { dsound_Tick(); }

TEST_F(Output, TheDeviceDrainsWhileTheOutputStopsUnderRunningFills) {
    pl_TestSoundHold(false);
    for (u32 ch = 0; ch < MIXER_CHANNELS; ch++)
        mixer_PlayLoop(ch, fixture_Sound16(fixture_Sine(3000, 200 + 50 * ch, 1500)), ch * 13, 255, 128, 0x10000);
    const UINT timer = timeSetEvent(1, 0, tick, 0, TIME_PERIODIC);
    ASSERT_NE(timer, 0u);
    // The device plays: its cursor moves (looked at often, so that a whole turn of the
    // ring between two looks cannot hide the move), within a bound a loaded machine keeps.
    DWORD first = 0, later = 0, w;
    Dsound.secondary->GetCurrentPosition(&first, &w);
    later = first;
    // Ends at the first move of the cursor or after 30 seconds. The unsigned difference stays
    // right when the millisecond clock wraps.
    for (const DWORD t0 = timeGetTime(); later == first && timeGetTime() - t0 < 30000;) {
        Sleep(2);
        Dsound.secondary->GetCurrentPosition(&later, &w);
    }
    EXPECT_NE(first, later) << "the device plays";
    // A fixed seed repeats the same waits and arguments from run to run, though the threads still
    // interleave freely.
    std::mt19937 rng(7);
    // Even rounds start the output and odd ones stop it, the first start meeting one that already
    // runs and the last round leaving it stopped. Waits under 3 ms against a 1 ms timer spread the
    // stops over different moments of a fill. Nothing is asserted in the loop: it passes by
    // neither crashing nor hanging, and TearDown then checks that no device is left.
    for (int i = 0; i < 40; i++) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        if (i % 2)
            audio_Shutdown();
        else
            audio_Init();
        mixer_PlayFree(fixture_Sound16(fixture_Sine(500, 700, 8000)), rng(), 200, 0, 0x10000);
    }
    timeKillEvent(timer);
}

}  // namespace
