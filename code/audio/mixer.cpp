// The mixer's channels and the mixing pass.
#include "audio/mixer.h"

#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/audio.h"
#include "audio/dsound.h"
#include "audio/reverb.h"
#include "core/mem.h"
#include "core/sys.h"

// Mixes the channels' sounds into 16-bit stereo frames and holds the calls that start, queue,
// change and stop them. A channel has a current sound, a ring of queued ones and a follow-up, and
// takeNext moves on when the current one ends. The calls edit the channels under g_edit, while
// mixer_FillBuffer only tries that lock and then runs mixScalar or mixPacked over the same state.
// Each frame sums the channels into four lanes, from which the bass split and the reverb make the
// output. Music blocks are first turned into sounds and queued on two channels.
MixerState Mixer{};

namespace {

// The silent sound: header, 10 zero samples and the guard. Its rate step of 2^25 at
// pitch 0x100 gives a step of 0.
alignas(16) const u8 kSilent[32] = {'A', 'U', 'D', '1', 10, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0};

// Recursive because calls nest: mixer_PlayFreeLooped holds it over mixer_PlayLoop, and queuePair
// over two mixer_Queue calls.
std::recursive_mutex g_edit;

// Holds g_edit for a scope; a copy would unlock it twice, hence the deleted copies.
struct EditLock {
    EditLock() { g_edit.lock(); }
    ~EditLock() { g_edit.unlock(); }
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;
};

// Little-endian and byte by byte, so the address needs no alignment. The cast keeps a top byte of
// 128 or more from shifting into the sign of an int.
inline u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

inline i16 sat16(i32 v) { return static_cast<i16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The high 16 bits of a signed product, rounded towards minus infinity.
inline i32 mulhi(i32 a, i32 b) { return (a * b) >> 16; }

// Goes by address, not by contents: a copy of the silent block would count as an ordinary sound.
bool isSilent(const u8* sound) { return sound == kSilent; }

bool isAud1(const u8* sound) { return sound && memcmp(sound, "AUD1", 4) == 0; }

// A play or queue call's checks: a block that is no sound and a channel out of range are
// the caller's faults and end the program; a sound of no samples is refused.
bool checkPlay(u32 channel, const u8* sound) {
    if (!isAud1(sound)) audio_FatalError("AUDIOMGR: Invalid Sound Pointer");
    if (channel >= MIXER_CHANNELS) audio_FatalError("AUDIOMGR: Bad Channel Register");
    // A looped sound without samples would end before its first frame again and again, and
    // mixPacked's loop over the frames would not advance.
    return rd32(sound + 4) != 0;
}

void makeCurrent(MixerChannel& c, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    // The caller holds the edit lock or is the mixing pass. The fields build on each other: the
    // tap and the position need the step, the end needs count and wide.
    c.sound = sound;
    c.serial = isSilent(sound) ? 0 : mixer_SerialOf(sound);
    c.pan = static_cast<u8>(pan);
    c.volume = static_cast<u8>(volume);
    c.reverb = static_cast<u8>(reverb);
    c.pitch = pitch;
    mixer_LaneGains(sound, pan, volume, reverb, c.gains);
    c.step = mixer_StepOf(sound, pitch);
    // Distance between the first and third tap: half a step, but at least half a sample (256 of
    // 512). At a step of 2048 the taps fall on four successive samples, so a sound played fast is
    // averaged and not just skipped through.
    c.tap = c.step >> 1 < 256 ? 256 : c.step >> 1;
    c.count = rd32(sound + 4);
    c.wide = sound[15] == 1;
    c.end = sound + 16 + (c.wide ? 2u : 1u) * c.count;
    // The position has 9 fraction bits and counts up to 0 at the end. It starts one step early
    // because a pass advances before it reads: 1000 samples at step 512 start at -512512, and the
    // first frame reads -512000, sample -1000. The 64-bit type leaves room for long sounds.
    c.position = -static_cast<i64>(c.count) * 512 - c.step;
}

void setQueued(QueuedSound& q, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    // Stores the request only; serial, gains and step are worked out by makeCurrent when the
    // entry's turn comes.
    q.sound = sound;
    q.pan = static_cast<u8>(pan);
    q.volume = static_cast<u8>(volume);
    q.reverb = static_cast<u8>(reverb);
    q.pitch = pitch;
}

// Play once: the sound current, the queue emptied, silence to follow.
void playOnce(MixerChannel& c, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    makeCurrent(c, sound, pan, volume, reverb, pitch);
    // makeCurrent leaves queue and follow-up alone, so without these two lines the channel's
    // earlier requests would play after the new sound.
    c.queueRead = c.queueWrite = 0;
    setQueued(c.follow, kSilent, 0, 0, 0, MIXER_PITCH_SILENT);
}

// Channel in the low 6 bits, serial above: serial 5 on channel 3 gives 323. The largest fallback
// serial, 2^26 - 1, just fills 32 bits, so neither part can grow.
SoundHandle handleOf(u32 channel) { return Mixer.core.channels[channel].serial << 6 | channel; }

// The sound after the current one ends: the oldest queued entry, else the follow-up.
void takeNext(MixerChannel& c) {
    if (c.queueRead != c.queueWrite) {
        QueuedSound q = c.queue[c.queueRead];
        c.queueRead = (c.queueRead + 1) % MIXER_QUEUE_SIZE;
        makeCurrent(c, q.sound, q.pan, q.volume, q.reverb, q.pitch);
    } else {
        // The follow-up is read but not used up, which is what makes a loop: the same sound comes
        // back here at each end. After a play-once it is the silent sound, and the channel falls
        // idle.
        QueuedSound q = c.follow;
        makeCurrent(c, q.sound, q.pan, q.volume, q.reverb, q.pitch);
    }
}

// The mean of the four taps at the position (a sample index counts back from the end:
// -1 is the last sample, 0 and up read the guard).
inline i32 tapsAt(const MixerChannel& c, i64 p) {
    const i64 h = c.tap;
    // With a tap of 256, position -256 reads sample -1 twice and the first guard sample twice, a
    // blend half way between them. Near the end the taps reach up to one and a half tap lengths
    // past the position, so the guard must be readable that far.
    const i64 i0 = p >> 9, i1 = (p + (h >> 1)) >> 9, i2 = (p + h) >> 9, i3 = (p + h + (h >> 1)) >> 9;
    if (c.wide) {
        const i16* e = reinterpret_cast<const i16*>(c.end);
        return (e[i0] + e[i1] + e[i2] + e[i3]) >> 2;
    }
    const i8* e = reinterpret_cast<const i8*>(c.end);
    // Mean times 256, which lifts 8-bit samples to the 16-bit scale: four taps of 127 give 32512.
    return (e[i0] + e[i1] + e[i2] + e[i3]) * 64;
}

// A pass's own copy of the reverb settings, read once, so that a new reverbIndex takes effect
// between passes and not within one.
struct PassPreset {
    i16 gainA[2], gainB[2], input[2];
    i32 delayA, delayB;
};

PassPreset presetOfPass() {
    u32 index = Mixer.reverbIndex.load();
    // An index out of range falls back to the first preset.
    if (index >= REVERB_PRESETS) index = 0;
    const ReverbPreset& r = Reverb_Presets[index];
    PassPreset p;
    for (int i = 0; i < 2; i++) {
        p.gainA[i] = r.tapAGain[i];
        p.gainB[i] = r.tapBGain[i];
        p.input[i] = r.inputGain[i];
    }
    p.delayA = r.tapADelay;
    p.delayB = r.tapBDelay;
    return p;
}

// Channels that are not idle as the pass begins; idle ones cost nothing.
u32 activeChannels(u32 list[MIXER_CHANNELS]) {
    u32 n = 0;
    // The list is in rising channel order, and both passes keep it so: sums saturate after each
    // channel, so another order could change the result.
    for (u32 ch = 0; ch < MIXER_CHANNELS; ch++)
        if (!isSilent(Mixer.core.channels[ch].sound)) list[n++] = ch;
    return n;
}

// One frame's work after the channels: the bass split, the output and the reverb.
inline void finishFrame(MixerHistory& hs, const PassPreset& pr, const i16 sum[MIXER_LANES], i16* out) {
    // The frame counter indexes all the rings through masks, so their lengths must be powers of
    // two; then its wrap at 2^32 goes unnoticed as well.
    const u32 n = hs.frame;
    i16 m[MIXER_LANES], h[MIXER_LANES];
    i16* avg = hs.average[n & (MIXER_AVERAGE_FRAMES - 1)];
    i16* del = hs.delay[n & (MIXER_DELAY_FRAMES - 1)];
    for (int l = 0; l < MIXER_LANES; l++) {
        m[l] = sat16(2 * sum[l]);
        // A 128th of the sample, rounded: 1000 gives 8.
        const i32 a = (m[l] + 64) >> 7;
        // The total is the sum of the ring's entries, kept by adding the new and taking off the
        // oldest. Ring and total must be cleared together, or the total would stay wrong from then
        // on.
        hs.total[l] += a - avg[l];
        avg[l] = static_cast<i16>(a);
        // The slot holds the sample of MIXER_DELAY_FRAMES ago and has to be read before the new
        // one overwrites it.
        const i16 d = del[l];
        del[l] = m[l];
        // What is left of the delayed sample without its running low band.
        h[l] = sat16(d - hs.total[l]);
    }
    const i16 bass = sat16(hs.total[MIXER_BASS]);
    // The bass lane's low band goes in twice and the previous frame's reverb once. Each addition
    // saturates by itself, in the same order as in mixPacked; a single clamp at the end could give
    // other values.
    for (int s = 0; s < 2; s++) out[s] = sat16(sat16(sat16(h[s] + bass) + bass) + hs.reverbLast[s]);

    // A delay works modulo the ring: -100, turned unsigned, reads the entry of 100 frames ago. A
    // delay of 0 reads the oldest entry, as this frame's is written only further down.
    const i16* ra = hs.reverbRing[(n + static_cast<u32>(pr.delayA)) & (MIXER_REVERB_FRAMES - 1)];
    const i16* rb = hs.reverbRing[(n + static_cast<u32>(pr.delayB)) & (MIXER_REVERB_FRAMES - 1)];
    i16 x[2];
    for (int s = 0; s < 2; s++)
        x[s] = sat16(sat16(mulhi(ra[s], pr.gainA[s]) + mulhi(rb[s], pr.gainB[s])) +
                     mulhi(h[MIXER_REVERB], pr.input[s]));
    i16* now = hs.reverbRing[n & (MIXER_REVERB_FRAMES - 1)];
    // The taps cross over: the left feeds the right and the right the left.
    for (int s = 0; s < 2; s++) now[s] = sat16(((hs.reverbLast[s] + 1) >> 1) + x[1 - s]);
    // Kept for the next frame, where it is both heard in the output and fed back at half strength.
    hs.reverbLast[0] = now[0];
    hs.reverbLast[1] = now[1];
    // Publishes channel 0's level once every MIXER_LEVEL_FRAMES frames, again a power of two, and
    // starts counting anew.
    if ((n & (MIXER_LEVEL_FRAMES - 1)) == 0) {
        Mixer.level0.store(hs.level0Counter);
        hs.level0Counter = 0;
    }
    hs.frame = n + 1;
}

// The pass as written: frame by frame, channel by channel.
void mixScalar(i16* out, u32 frames) {
    MixerCore& core = Mixer.core;
    MixerHistory& hs = core.history;
    const PassPreset pr = presetOfPass();
    u32 list[MIXER_CHANNELS];
    u32 active = activeChannels(list);
    for (u32 f = 0; f < frames; f++) {
        i16 sum[MIXER_LANES] = {0, 0, 0, 0};
        for (u32 k = 0; k < active;) {
            const u32 ch = list[k];
            MixerChannel& c = core.channels[ch];
            c.position += c.step;
            // The sound ended before this frame, so its successor supplies the frame and no gap is
            // heard. The new position lies one step before its start, hence the second advance
            // below.
            if (c.position >= 0) {
                takeNext(c);
                // The channel leaves the list and k stays put, since the next channel has moved
                // into its place.
                if (isSilent(c.sound)) {
                    // Silence from here on adds nothing.
                    memmove(list + k, list + k + 1, (active - k - 1) * sizeof list[0]);
                    --active;
                    continue;
                }
                c.position += c.step;
            }
            const i32 s = tapsAt(c, c.position);
            // The counter rises by at most one a frame, and only while channel 0's sample lies
            // above it, so it climbs towards the peaks instead of jumping to them.
            if (ch == 0 && s > static_cast<i32>(hs.level0Counter)) hs.level0Counter++;
            for (int l = 0; l < MIXER_LANES; l++) sum[l] = sat16(sum[l] + mulhi(s, c.gains[l]));
            ++k;
        }
        finishFrame(hs, pr, sum, out + 2 * f);
    }
}

#if defined(__SSE2__)

// Bounds the arrays on the stack.
constexpr u32 kBlock = 256;

// Channel by channel over blocks of frames, the four lanes of two frames at a time.
void mixPacked(i16* out, u32 frames) {
    MixerCore& core = Mixer.core;
    MixerHistory& hs = core.history;
    // Made to give the same samples as mixScalar, so a change to the arithmetic of one pass has to
    // be made in the other too.
    const PassPreset pr = presetOfPass();
    u32 list[MIXER_CHANNELS];
    u32 active = activeChannels(list);
    // Four lanes for each frame; the alignment lets two frames be loaded and stored at once.
    alignas(16) i16 acc[kBlock * MIXER_LANES];
    alignas(16) i16 taps[kBlock + 2];
    // Channel 0's samples, for its level, counted frame by frame with the publication.
    i16 level0Taps[kBlock];
    // Marks the frames in which channel 0 gave a sample; in the others level0Taps is not set and
    // must not be read.
    u8 level0Has[kBlock];

    // Only the left and right lanes carry a gain; the zeros blank the rest of the products.
    const __m128i gA = _mm_setr_epi16(pr.gainA[0], pr.gainA[1], 0, 0, 0, 0, 0, 0);
    const __m128i gB = _mm_setr_epi16(pr.gainB[0], pr.gainB[1], 0, 0, 0, 0, 0, 0);
    const __m128i gIn = _mm_setr_epi16(pr.input[0], pr.input[1], 0, 0, 0, 0, 0, 0);
    const __m128i one16 = _mm_set1_epi16(1);
    const __m128i c32 = _mm_set1_epi16(32);
    // The running totals and the last reverb value live in registers during the pass and go back
    // to the history at its end, so hs.total and hs.reverbLast are out of date in between.
    __m128i total = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hs.total));
    __m128i last = _mm_cvtsi32_si128(static_cast<u16>(hs.reverbLast[0]) | static_cast<u32>(static_cast<u16>(hs.reverbLast[1])) << 16);

    for (u32 base = 0; base < frames; base += kBlock) {
        const u32 n = frames - base < kBlock ? frames - base : kBlock;
        memset(acc, 0, sizeof acc);
        memset(level0Has, 0, n);
        for (u32 k = 0; k < active;) {
            const u32 ch = list[k];
            MixerChannel& c = core.channels[ch];
            u32 f = 0;
            bool idle = false;
            // A short sound may end several times within one block, so each round mixes one
            // stretch of a single sound.
            while (f < n) {
                // Frames this sound still gives before it ends.
                const u64 left = static_cast<u64>(-c.position - 1) / c.step;
                // Three samples at step 512 start at -2048: 2047 / 512 gives the 3 frames at
                // -1536, -1024 and -512, and the next would reach 0, the end. The division relies
                // on mixer_StepOf, which gives a step of 0 only to the silent sound.
                const u32 run = left < n - f ? static_cast<u32>(left) : n - f;
                i64 p = c.position;
                const i64 step = c.step;
                for (u32 i = 0; i < run; i++) {
                    p += step;
                    taps[f + i] = static_cast<i16>(tapsAt(c, p));
                }
                c.position = p;
                if (ch == 0) {
                    // Copied out because the next channel reuses taps, while the level is counted
                    // only once the whole block is summed.
                    memcpy(level0Taps + f, taps + f, run * sizeof taps[0]);
                    memset(level0Has + f, 1, run);
                }
                // The four gains twice over, one set for each frame of a pair.
                const __m128i g = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.gains)),
                                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.gains)));
                u32 i = f;
                const u32 stop = f + run;
                // An odd first frame is done alone, so that the pairs below start on a 16-byte
                // boundary.
                if (i < stop && (i & 1)) {
                    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + 4 * i));
                    a = _mm_adds_epi16(a, _mm_mulhi_epi16(_mm_set1_epi16(taps[i]), g));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(acc + 4 * i), a);
                    ++i;
                }
                for (; i + 1 < stop; i += 2) {
                    __m128i t = _mm_cvtsi32_si128(static_cast<u16>(taps[i]) | static_cast<u32>(static_cast<u16>(taps[i + 1])) << 16);
                    // Spreads the two samples over the lanes: four times the first, then four
                    // times the second.
                    t = _mm_unpacklo_epi16(t, t);
                    t = _mm_unpacklo_epi32(t, t);
                    __m128i* a = reinterpret_cast<__m128i*>(acc + 4 * i);
                    _mm_store_si128(a, _mm_adds_epi16(_mm_load_si128(a), _mm_mulhi_epi16(t, g)));
                }
                // The frame left over when the stretch ends on half a pair.
                if (i < stop) {
                    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + 4 * i));
                    a = _mm_adds_epi16(a, _mm_mulhi_epi16(_mm_set1_epi16(taps[i]), g));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(acc + 4 * i), a);
                }
                f = stop;
                // A sound that ends exactly with the block is replaced in the next one, where the
                // frames left come out as 0.
                if (f < n) {
                    // Ends at frame f: the next sound starts in that same frame.
                    takeNext(c);
                    if (isSilent(c.sound)) {
                        idle = true;
                        break;
                    }
                }
            }
            if (idle) {
                // What the channel gave earlier in the block stays in acc; only later blocks skip
                // it.
                memmove(list + k, list + k + 1, (active - k - 1) * sizeof list[0]);
                --active;
            } else {
                ++k;
            }
        }

        // From here on frame by frame, as each frame's reverb needs the value of the one before.
        for (u32 i = 0; i < n; i++) {
            const u32 fn = hs.frame;
            // Counted here and not while channel 0 is mixed, because the counter may be published
            // and reset in the middle of a block.
            if (level0Has[i] && level0Taps[i] > static_cast<i32>(hs.level0Counter)) hs.level0Counter++;
            const __m128i sum = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + 4 * i));
            const __m128i m = _mm_adds_epi16(sum, sum);
            // (m + 64) >> 7 without leaving 16 bits.
            const __m128i a = _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(m, 1), c32), 6);
            i16* avgp = hs.average[fn & (MIXER_AVERAGE_FRAMES - 1)];
            const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(avgp));
            // Pairing each 16-bit lane with itself and shifting right by 16 widens it with its
            // sign.
            const __m128i a32 = _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16);
            const __m128i old32 = _mm_srai_epi32(_mm_unpacklo_epi16(old, old), 16);
            total = _mm_add_epi32(total, _mm_sub_epi32(a32, old32));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(avgp), a);
            i16* delp = hs.delay[fn & (MIXER_DELAY_FRAMES - 1)];
            const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(delp));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(delp), m);
            const __m128i d32 = _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16);
            // The narrowing saturates, which does the work of sat16 in finishFrame.
            const __m128i h = _mm_packs_epi32(_mm_sub_epi32(d32, total), _mm_setzero_si128());
            const __m128i s16 = _mm_packs_epi32(total, total);
            // The fixed lane 2 here and lane 3 for the reverb below stand for MIXER_BASS and
            // MIXER_REVERB and must change with them.
            const __m128i bass = _mm_shufflelo_epi16(s16, _MM_SHUFFLE(2, 2, 2, 2));
            const __m128i o = _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(h, bass), bass), last);
            // The low 32 bits are the left and right samples; the other lanes are dropped.
            const u32 frame = static_cast<u32>(_mm_cvtsi128_si32(o));
            memcpy(out + 2 * (base + i), &frame, 4);

            u32 ra, rb;
            memcpy(&ra, hs.reverbRing[(fn + static_cast<u32>(pr.delayA)) & (MIXER_REVERB_FRAMES - 1)], 4);
            memcpy(&rb, hs.reverbRing[(fn + static_cast<u32>(pr.delayB)) & (MIXER_REVERB_FRAMES - 1)], 4);
            const __m128i hr = _mm_shufflelo_epi16(h, _MM_SHUFFLE(3, 3, 3, 3));
            __m128i x = _mm_adds_epi16(_mm_mulhi_epi16(_mm_cvtsi32_si128(static_cast<int>(ra)), gA),
                                       _mm_mulhi_epi16(_mm_cvtsi32_si128(static_cast<int>(rb)), gB));
            x = _mm_adds_epi16(x, _mm_mulhi_epi16(hr, gIn));
            // Swaps left and right, for the crossing of the taps.
            x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 2, 0, 1));
            // (last + 1) >> 1 without overflow: 32767 gives 16383 + 1 = 16384.
            const __m128i half = _mm_add_epi16(_mm_srai_epi16(last, 1), _mm_and_si128(last, one16));
            last = _mm_and_si128(_mm_adds_epi16(half, x), _mm_cvtsi32_si128(-1));
            const u32 now = static_cast<u32>(_mm_cvtsi128_si32(last));
            memcpy(hs.reverbRing[fn & (MIXER_REVERB_FRAMES - 1)], &now, 4);
            if ((fn & (MIXER_LEVEL_FRAMES - 1)) == 0) {
                Mixer.level0.store(hs.level0Counter);
                hs.level0Counter = 0;
            }
            hs.frame = fn + 1;
        }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hs.total), total);
    const u32 v = static_cast<u32>(_mm_cvtsi128_si32(last));
    hs.reverbLast[0] = static_cast<i16>(v & 0xFFFF);
    hs.reverbLast[1] = static_cast<i16>(v >> 16);
}

#endif

// Free channel choice over channels `from` down to `to`: the quietest, and at equal
// volume a lower channel only when it already plays this sound.
u32 pickFree(const u8* sound, u32 from, u32 to) {
    u32 best = from;
    // Above any channel's volume, so the first channel looked at is taken at once.
    u32 bestVolume = 256;
    for (u32 ch = from + 1; ch-- > to;) {
        const MixerChannel& c = Mixer.core.channels[ch];
        // An idle channel counts as volume 0 whatever it last played at, so it wins over an
        // audible one. With 19 at volume 80 and 18 and 17 both at 40, channel 18 is taken, or 17
        // if it already plays the sound. The caller cuts off whatever plays there.
        const u32 v = isSilent(c.sound) ? 0 : c.volume;
        if (v < bestVolume || (v == bestVolume && c.sound == sound)) {
            best = ch;
            bestVolume = v;
        }
    }
    return best;
}

// Stopping is playing the silent sound, which also empties the queue and ends a loop. The caller
// holds the edit lock.
void stopChannelLocked(u32 ch) { playOnce(Mixer.core.channels[ch], kSilent, 0, 0, 0, MIXER_PITCH_SILENT); }

}  // namespace

const u8* const mixer_SilentSound = kSilent;

// Gains by pan for the left, right, bass and reverb lanes, in 127ths. Row 64 is left alone and row
// 192 right alone; in the rows between them one side is negative, that is, played inverted. The
// last two columns do not depend on pan.
const i8 mixer_PanTable[256][4] = {
    {90, 90, 90, 90}, {91, 89, 90, 90}, {91, 89, 90, 90}, {92, 88, 90, 90},
    {93, 87, 90, 90}, {93, 86, 90, 90}, {94, 86, 90, 90}, {95, 85, 90, 90},
    {95, 84, 90, 90}, {96, 83, 90, 90}, {97, 83, 90, 90}, {97, 82, 90, 90},
    {98, 81, 90, 90}, {99, 80, 90, 90}, {99, 80, 90, 90}, {100, 79, 90, 90},
    {101, 78, 90, 90}, {101, 77, 90, 90}, {102, 76, 90, 90}, {102, 75, 90, 90},
    {103, 75, 90, 90}, {104, 74, 90, 90}, {104, 73, 90, 90}, {105, 72, 90, 90},
    {106, 71, 90, 90}, {106, 70, 90, 90}, {107, 69, 90, 90}, {107, 68, 90, 90},
    {108, 68, 90, 90}, {108, 67, 90, 90}, {109, 66, 90, 90}, {110, 65, 90, 90},
    {110, 64, 90, 90}, {111, 63, 90, 90}, {111, 62, 90, 90}, {112, 61, 90, 90},
    {113, 60, 90, 90}, {113, 58, 90, 90}, {114, 57, 90, 90}, {114, 56, 90, 90},
    {115, 55, 90, 90}, {115, 54, 90, 90}, {116, 53, 90, 90}, {116, 52, 90, 90},
    {117, 50, 90, 90}, {117, 49, 90, 90}, {118, 48, 90, 90}, {119, 46, 90, 90},
    {119, 45, 90, 90}, {120, 44, 90, 90}, {120, 42, 90, 90}, {121, 41, 90, 90},
    {121, 39, 90, 90}, {122, 37, 90, 90}, {122, 36, 90, 90}, {123, 34, 90, 90},
    {123, 32, 90, 90}, {124, 30, 90, 90}, {124, 28, 90, 90}, {125, 25, 90, 90},
    {125, 23, 90, 90}, {126, 19, 90, 90}, {126, 16, 90, 90}, {127, 11, 90, 90},
    {127, 0, 90, 90}, {117, -10, 90, 90}, {114, -13, 90, 90}, {111, -16, 90, 90},
    {108, -19, 90, 90}, {106, -21, 90, 90}, {104, -23, 90, 90}, {102, -25, 90, 90},
    {100, -27, 90, 90}, {99, -28, 90, 90}, {98, -29, 90, 90}, {97, -30, 90, 90},
    {96, -31, 90, 90}, {95, -32, 90, 90}, {94, -33, 90, 90}, {93, -34, 90, 90},
    {92, -35, 90, 90}, {91, -36, 90, 90}, {90, -37, 90, 90}, {89, -38, 90, 90},
    {89, -38, 90, 90}, {88, -39, 90, 90}, {87, -40, 90, 90}, {86, -41, 90, 90},
    {86, -41, 90, 90}, {85, -42, 90, 90}, {85, -42, 90, 90}, {84, -43, 90, 90},
    {83, -44, 90, 90}, {83, -44, 90, 90}, {82, -45, 90, 90}, {82, -45, 90, 90},
    {81, -46, 90, 90}, {80, -47, 90, 90}, {80, -47, 90, 90}, {79, -48, 90, 90},
    {78, -48, 90, 90}, {78, -49, 90, 90}, {77, -49, 90, 90}, {76, -50, 90, 90},
    {75, -50, 90, 90}, {75, -51, 90, 90}, {74, -51, 90, 90}, {73, -52, 90, 90},
    {73, -52, 90, 90}, {72, -53, 90, 90}, {71, -53, 90, 90}, {70, -54, 90, 90},
    {70, -54, 90, 90}, {69, -55, 90, 90}, {69, -55, 90, 90}, {68, -56, 90, 90},
    {67, -56, 90, 90}, {67, -57, 90, 90}, {66, -57, 90, 90}, {66, -58, 90, 90},
    {65, -58, 90, 90}, {65, -59, 90, 90}, {65, -59, 90, 90}, {64, -60, 90, 90},
    {64, -61, 90, 90}, {64, -62, 90, 90}, {64, -62, 90, 90}, {64, -63, 90, 90},
    {64, -64, 90, 90}, {-63, 64, 90, 90}, {-62, 64, 90, 90}, {-62, 64, 90, 90},
    {-61, 64, 90, 90}, {-60, 64, 90, 90}, {-59, 65, 90, 90}, {-59, 65, 90, 90},
    {-58, 65, 90, 90}, {-58, 66, 90, 90}, {-57, 66, 90, 90}, {-57, 67, 90, 90},
    {-56, 67, 90, 90}, {-56, 68, 90, 90}, {-55, 69, 90, 90}, {-55, 69, 90, 90},
    {-54, 70, 90, 90}, {-54, 70, 90, 90}, {-53, 71, 90, 90}, {-53, 72, 90, 90},
    {-52, 73, 90, 90}, {-52, 73, 90, 90}, {-51, 74, 90, 90}, {-51, 75, 90, 90},
    {-50, 75, 90, 90}, {-50, 76, 90, 90}, {-49, 77, 90, 90}, {-49, 78, 90, 90},
    {-48, 78, 90, 90}, {-48, 79, 90, 90}, {-47, 80, 90, 90}, {-47, 80, 90, 90},
    {-46, 81, 90, 90}, {-45, 82, 90, 90}, {-45, 82, 90, 90}, {-44, 83, 90, 90},
    {-44, 83, 90, 90}, {-43, 84, 90, 90}, {-42, 85, 90, 90}, {-42, 85, 90, 90},
    {-41, 86, 90, 90}, {-41, 86, 90, 90}, {-40, 87, 90, 90}, {-39, 88, 90, 90},
    {-38, 89, 90, 90}, {-38, 89, 90, 90}, {-37, 90, 90, 90}, {-36, 91, 90, 90},
    {-35, 92, 90, 90}, {-34, 93, 90, 90}, {-33, 94, 90, 90}, {-32, 95, 90, 90},
    {-31, 96, 90, 90}, {-30, 97, 90, 90}, {-29, 98, 90, 90}, {-28, 99, 90, 90},
    {-27, 100, 90, 90}, {-25, 102, 90, 90}, {-23, 104, 90, 90}, {-21, 106, 90, 90},
    {-19, 108, 90, 90}, {-16, 111, 90, 90}, {-13, 114, 90, 90}, {-10, 117, 90, 90},
    {0, 127, 90, 90}, {11, 127, 90, 90}, {16, 126, 90, 90}, {19, 126, 90, 90},
    {23, 125, 90, 90}, {25, 125, 90, 90}, {28, 124, 90, 90}, {30, 124, 90, 90},
    {32, 123, 90, 90}, {34, 123, 90, 90}, {36, 122, 90, 90}, {37, 122, 90, 90},
    {39, 121, 90, 90}, {41, 121, 90, 90}, {42, 120, 90, 90}, {44, 120, 90, 90},
    {45, 119, 90, 90}, {46, 119, 90, 90}, {48, 118, 90, 90}, {49, 117, 90, 90},
    {50, 117, 90, 90}, {52, 116, 90, 90}, {53, 116, 90, 90}, {54, 115, 90, 90},
    {55, 115, 90, 90}, {56, 114, 90, 90}, {57, 114, 90, 90}, {58, 113, 90, 90},
    {60, 113, 90, 90}, {61, 112, 90, 90}, {62, 111, 90, 90}, {63, 111, 90, 90},
    {64, 110, 90, 90}, {65, 110, 90, 90}, {66, 109, 90, 90}, {67, 108, 90, 90},
    {68, 108, 90, 90}, {68, 107, 90, 90}, {69, 107, 90, 90}, {70, 106, 90, 90},
    {71, 106, 90, 90}, {72, 105, 90, 90}, {73, 104, 90, 90}, {74, 104, 90, 90},
    {75, 103, 90, 90}, {75, 102, 90, 90}, {76, 102, 90, 90}, {77, 101, 90, 90},
    {78, 101, 90, 90}, {79, 100, 90, 90}, {80, 99, 90, 90}, {80, 99, 90, 90},
    {81, 98, 90, 90}, {82, 97, 90, 90}, {83, 97, 90, 90}, {83, 96, 90, 90},
    {84, 95, 90, 90}, {85, 95, 90, 90}, {86, 94, 90, 90}, {86, 93, 90, 90},
    {87, 93, 90, 90}, {88, 92, 90, 90}, {89, 91, 90, 90}, {89, 91, 90, 90},
};

i32 mixer_TapsAt(const MixerChannel& channel, i64 position) { return tapsAt(channel, position); }

// To make several calls take effect together. While it is held the mixer gives no samples and the
// output lives on what is already queued, so it must be released soon.
void mixer_LockEdits() { g_edit.lock(); }

void mixer_UnlockEdits() { g_edit.unlock(); }

u32 mixer_SerialOf(const u8* sound) {
    // Serials of the three arenas lie apart; a block elsewhere (the tools' own) gets one
    // from its address.
    struct Range {
        const MemArena* arena;
        u32 base;
    };
    const Range ranges[] = {{&g_MemMgr, 0}, {&g_TempMem, 1u << 24}, {&g_SysMem, 1u << 25}};
    const uintptr_t a = reinterpret_cast<uintptr_t>(sound);
    for (const Range& r : ranges) {
        const uintptr_t b = reinterpret_cast<uintptr_t>(r.arena->base);
        // Counts in 16-byte units from the arena's start: a block 0x120 bytes into g_TempMem gets
        // 2^24 + 18. The test a >= b comes first, as the unsigned difference would wrap otherwise.
        if (r.arena->base && a >= b && a - b < r.arena->size) return r.base + static_cast<u32>((a - b) >> 4);
    }
    return (3u << 24) | static_cast<u32>((a >> 4) & 0xFFFFFF);
}

void mixer_LaneGains(const u8* sound, u32 pan, u32 volume, u32 reverb, i16 gains[MIXER_LANES]) {
    // Squares the volume: 255 gives 32766, while 128 gives 8256, about a quarter.
    auto g = [](u32 v) {
        const i32 w = static_cast<i32>((v & 255) * 257) >> 1;
        return 2 * ((w * w) >> 16);
    };
    // Widens a table byte by repeating it in both halves, so 127 becomes 0x7F7F, or 32639.
    auto p = [](i8 b) { return static_cast<i32>(static_cast<i16>(static_cast<u16>(b * 256 + (b & 255)))); };
    const i8* row = mixer_PanTable[pan & 255];
    const i32 gv = g(volume), gr = g(reverb);
    // The first three lanes follow the volume, the last one follows the reverb amount alone. Full
    // volume at pan 64 gives 32636 on the left.
    const i32 lane[MIXER_LANES] = {sat16(2 * mulhi(gv, p(row[0]))), sat16(2 * mulhi(gv, p(row[1]))),
                                   sat16(2 * mulhi(gv, p(row[2]))), sat16(2 * mulhi(gr, p(row[3])))};
    // The sound's own attenuation, each step halving the gains.
    u32 shift = sound[12];
    if (shift > 15) shift = 15;
    for (int l = 0; l < MIXER_LANES; l++) gains[l] = static_cast<i16>(lane[l] >> shift);
}

u32 mixer_StepOf(const u8* sound, u32 pitch) {
    const u64 product = static_cast<u64>(pitch) * rd32(sound + 8);
    // Source samples per output frame with 9 fraction bits, rounded: pitch 0x10000 and a rate step
    // of 2^28 give 4096, then 512, one sample a frame.
    u32 step = static_cast<u32>((((product >> 32) + 4) >> 3) & 0xFFFFFFFF);
    if (isSilent(sound)) return step;
    // A sound that is not silent has to move on, or it would never end and mixPacked would divide
    // by zero.
    if (step < 1) step = 1;
    if (step > MIXER_STEP_MAX) step = MIXER_STEP_MAX;
    return step;
}

void mixer_Init() {
    // Lowered first and raised last, so that mixer_FillBuffer refuses to mix while the state is
    // being reset.
    Mixer.ready = 0;
    {
        EditLock lock;
        reverb_ReadDef();
        MixerHistory& hs = Mixer.core.history;
        hs.frame = 0;
        memset(hs.average, 0, sizeof hs.average);
        memset(hs.total, 0, sizeof hs.total);
        memset(hs.delay, 0, sizeof hs.delay);
        // The reverb ring keeps its contents; the last value starts afresh.
        hs.reverbLast[0] = hs.reverbLast[1] = 0;
        hs.level0Counter = 0;
        Mixer.level0 = 0;
        for (u32 ch = MIXER_CHANNELS; ch-- > 0;) stopChannelLocked(ch);
    }
    // Sound on, and the output started whatever the state was.
    Mixer.soundState = 1;
    mixer_StartOutput();
    Mixer.ready = 1;
}

SoundHandle mixer_PlayOnce(u32 channel, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    if (!checkPlay(channel, sound)) return 0;
    EditLock lock;
    playOnce(Mixer.core.channels[channel], sound, pan, volume, reverb, pitch);
    return handleOf(channel);
}

// Plays the sound once and then makes it its own follow-up. The order matters, since playOnce sets
// the follow-up to silence.
SoundHandle mixer_PlayLoop(u32 channel, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    if (!checkPlay(channel, sound)) return 0;
    EditLock lock;
    MixerChannel& c = Mixer.core.channels[channel];
    playOnce(c, sound, pan, volume, reverb, pitch);
    setQueued(c.follow, sound, pan, volume, reverb, pitch);
    return handleOf(channel);
}

SoundHandle mixer_PlayFree(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    // Channel 10 merely satisfies the range check; the real one is picked from 19 down to 10 under
    // the lock.
    if (!checkPlay(10, sound)) return 0;
    EditLock lock;
    const u32 ch = pickFree(sound, 19, 10);
    playOnce(Mixer.core.channels[ch], sound, pan, volume, reverb, pitch);
    return handleOf(ch);
}

SoundHandle mixer_PlayFreeLooped(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    if (!checkPlay(9, sound)) return 0;
    EditLock lock;
    // Looped sounds may use channel 9 as well. The lock stays held into mixer_PlayLoop, so the
    // choice still holds when the sound starts.
    const u32 ch = pickFree(sound, 19, 9);
    return mixer_PlayLoop(ch, sound, pan, volume, reverb, pitch);
}

int mixer_Queue(u32 channel, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    if (!checkPlay(channel, sound)) return 0;
    EditLock lock;
    MixerChannel& c = Mixer.core.channels[channel];
    // An idle channel is not advanced by the passes, so an entry put in its queue would never be
    // reached; the sound starts at once instead.
    if (isSilent(c.sound)) {
        playOnce(c, sound, pan, volume, reverb, pitch);
        return 1;
    }
    // One slot stays empty to tell a full ring from an empty one. The unsigned difference comes
    // out right after a wrap only if the queue size is a power of two.
    if ((c.queueWrite - c.queueRead) % MIXER_QUEUE_SIZE == MIXER_QUEUE_SIZE - 1) return 0;
    setQueued(c.queue[c.queueWrite], sound, pan, volume, reverb, pitch);
    c.queueWrite = (c.queueWrite + 1) % MIXER_QUEUE_SIZE;
    return 1;
}

void mixer_StopChannel(u32 channel) {
    if (channel >= MIXER_CHANNELS) audio_FatalError("AUDIOMGR: Bad Channel Register");
    EditLock lock;
    stopChannelLocked(channel);
}

void mixer_StopAll() {
    EditLock lock;
    for (u32 ch = MIXER_CHANNELS; ch-- > 0;) stopChannelLocked(ch);
}

// Clears the block out of the channels that hold it, so that no later pass reads it through them.
void mixer_StopSound(const u8* sound) {
    EditLock lock;
    for (u32 ch = MIXER_CHANNELS; ch-- > 0;) {
        MixerChannel& c = Mixer.core.channels[ch];
        if (c.sound == sound) {
            stopChannelLocked(ch);
            continue;
        }
        // Nor may the block come back from the channel's queue or follow-up.
        bool held = c.follow.sound == sound;
        for (u32 i = c.queueRead; i != c.queueWrite; i = (i + 1) % MIXER_QUEUE_SIZE) held |= c.queue[i].sound == sound;
        // The whole channel stops, even if another sound is current there.
        if (held) stopChannelLocked(ch);
    }
}

void mixer_Change(u32 channel, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    if (channel >= MIXER_CHANNELS) audio_FatalError("AUDIOMGR: Bad Channel Register");
    EditLock lock;
    MixerChannel& c = Mixer.core.channels[channel];
    // Changes the current sound in place: the position stays, so it plays on without a jump.
    // Entries already queued keep their own values.
    if (isSilent(c.sound)) return;
    c.pan = static_cast<u8>(pan);
    c.volume = static_cast<u8>(volume);
    c.reverb = static_cast<u8>(reverb);
    c.pitch = pitch;
    mixer_LaneGains(c.sound, pan, volume, reverb, c.gains);
    c.step = mixer_StepOf(c.sound, pitch);
    c.tap = c.step >> 1 < 256 ? 256 : c.step >> 1;
    // A loop's next round must take the new values too, or it would fall back to the old ones at
    // the next end.
    if (!isSilent(c.follow.sound)) setQueued(c.follow, c.follow.sound, pan, volume, reverb, pitch);
}

SoundHandle mixer_CheckHandle(SoundHandle handle) {
    const u32 ch = handle & 63;
    // The 6 bits can name a channel that does not exist, so the range is tested before the array
    // is indexed.
    if (handle == 0 || ch >= MIXER_CHANNELS) return 0;
    EditLock lock;
    const MixerChannel& c = Mixer.core.channels[ch];
    if (isSilent(c.sound)) return 0;
    // Starting the same block again on the same channel gives the same handle, so an old handle
    // then counts as playing.
    return handleOf(ch) == handle ? handle : 0;
}

// Counts current sounds only; queued and follow-up entries are left out.
u32 mixer_CountPlaying(const u8* sound) {
    EditLock lock;
    u32 n = 0;
    for (const MixerChannel& c : Mixer.core.channels) n += c.sound == sound;
    return n;
}

void mixer_SoundOnOff(u32 state) {
    state = state ? 1 : 0;
    if (state == Mixer.soundState) return;
    Mixer.soundState = state;
    if (!state) {
        mixer_StopOutput();
        return;
    }
    // The channels kept their sounds while the output was off; they are cleared so that nothing
    // old resumes.
    mixer_StopAll();
    mixer_StartOutput();
}

void mixer_Activate() {
    if (!Mixer.ready || Mixer.soundState != 1) return;
    // A running output is opened anew; one that was asked for while the program was inactive is
    // started now.
    if (Dsound.started)
        dsound_Restart();
    else if (Mixer.outputWanted)
        mixer_StartOutput();
}

void mixer_Deactivate() {}

// Takes effect with the next block queued; blocks already waiting keep the volume they were given.
void mixer_SetMusicVolume(u32 volume) { Mixer.musicVolume = volume > 255 ? 255 : volume; }

namespace {

constexpr u32 kMusicBlock = AUD1_HEADER + 2 * (MIXER_MUSIC_SAMPLES + 4);
// The channels read these blocks in place, so a pair must not be filled again while it still waits
// or plays. g_musicPair is the pair filled last and is moved on before each new filling.
alignas(16) u8 g_music[MIXER_MUSIC_PAIRS][2][kMusicBlock];
u32 g_musicPair;

void musicHeader(u8* b, u32 count, u32 wide, u32 gainShift) {
    memcpy(b, "AUD1", 4);
    for (int i = 0; i < 4; i++) {
        b[4 + i] = static_cast<u8>(count >> (8 * i));
        // This rate step gives one sample a frame at the pitch of 0x10000 that queuePair uses.
        b[8 + i] = static_cast<u8>((1u << 28) >> (8 * i));
    }
    b[12] = static_cast<u8>(gainShift);
    b[13] = b[14] = 0;
    b[15] = static_cast<u8>(wide);
}

void queuePair(const u8* left, const u8* right) {
    // One lock over both calls, so that no pass starts one side without the other. Pans 64 and 192
    // are the table's rows for one side alone.
    EditLock lock;
    mixer_Queue(MIXER_MUSIC_LEFT, left, 64, Mixer.musicVolume, 0, 0x10000);
    mixer_Queue(MIXER_MUSIC_RIGHT, right, 192, Mixer.musicVolume, 0, 0x10000);
}

}  // namespace

void mixer_QueueAdpcmBlock(u32 count, const u8* block, u32 bytes) {
    if (count < 1 || count > MIXER_MUSIC_SAMPLES || !block) return;
    // The samples the bytes hold: 1017 a whole block, and of a cut one its first sample
    // and eight more for every eight bytes after the two headers.
    const u32 full = bytes / 1024, rest = bytes % 1024;
    // A whole block is 1 + 8 * 127 = 1017 samples. 1124 bytes leave a rest of 100, which gives 1 +
    // 8 * 11 = 89 more, 1106 in all; a rest shorter than its headers gives none.
    const u32 present = full * 1017 + (rest >= 8 ? 1 + 8 * ((rest - 8) / 8) : 0);
    if (count > present) count = present;
    if (count == 0) return;
    g_musicPair = (g_musicPair + 1) % MIXER_MUSIC_PAIRS;
    u8* out[2] = {g_music[g_musicPair][0], g_music[g_musicPair][1]};
    for (u8* b : out) musicHeader(b, count, 1, 0);
    u32 done = 0;
    for (u32 k = 0; done < count; k++) {
        const u8* in = block + 1024 * k;
        i32 predictor[2], index[2];
        for (int c = 0; c < 2; c++) {
            predictor[c] = static_cast<i16>(in[4 * c] | in[4 * c + 1] << 8);
            // 88 is the last index of the IMA step table, so a larger one from the data is cut
            // down to it.
            index[c] = in[4 * c + 2] > 88 ? 88 : in[4 * c + 2];
            // The header's predictor is itself the block's first sample.
            out[c][AUD1_HEADER + 2 * done] = static_cast<u8>(predictor[c]);
            out[c][AUD1_HEADER + 2 * done + 1] = static_cast<u8>(predictor[c] >> 8);
        }
        ++done;
        const u32 avail = k < full ? 1024 : rest;
        // Stops at the wanted count, after 127 groups or where the bytes run out, whichever comes
        // first.
        for (u32 g = 0; g < 127 && done < count && 8 + 8 * (g + 1) <= avail; g++) {
            const u32 n = count - done < 8 ? count - done : 8;
            for (int c = 0; c < 2; c++) {
                // Each 8-byte group holds 4 bytes of the left side and then 4 of the right, which
                // makes 8 nibbles a side.
                const u8* nib = in + 8 + 8 * g + 4 * c;
                for (u32 j = 0; j < n; j++) {
                    // Low nibble first. Predictor and index carry over from nibble to nibble, so
                    // they have to be decoded in order.
                    const u32 v = (nib[j >> 1] >> ((j & 1) * 4)) & 15;
                    const i16 x = audio_ImaNibble(v, &predictor[c], &index[c]);
                    out[c][AUD1_HEADER + 2 * (done + j)] = static_cast<u8>(x);
                    out[c][AUD1_HEADER + 2 * (done + j) + 1] = static_cast<u8>(x >> 8);
                }
            }
            done += n;
        }
    }
    // The guard repeats the block's first four samples. The modulo serves blocks shorter than
    // that: with 3 samples the guard is samples 0, 1, 2 and 0.
    for (u8* b : out)
        for (u32 i = 0; i < 8; i++) b[AUD1_HEADER + 2 * count + i] = b[AUD1_HEADER + i % (2 * count)];
    queuePair(out[0], out[1]);
}

void mixer_QueuePcmBlock(u32 bytes, const u8* data, u32 gainShifts) {
    const u32 frames = bytes / 2;
    if (frames < 4 || frames > 2048 || !data) return;
    g_musicPair = (g_musicPair + 1) % MIXER_MUSIC_PAIRS;
    u8* out[2] = {g_music[g_musicPair][0], g_music[g_musicPair][1]};
    // The low byte of gainShifts is the left side's attenuation, the next one the right side's.
    musicHeader(out[0], frames, 0, gainShifts & 255);
    musicHeader(out[1], frames, 0, (gainShifts >> 8) & 255);
    // Splits the interleaved sides and turns unsigned 8-bit samples into signed ones: 0x80, the
    // middle, becomes 0.
    for (u32 i = 0; i < frames; i++)
        for (int c = 0; c < 2; c++) out[c][AUD1_HEADER + i] = static_cast<u8>(data[2 * i + c] ^ 0x80);
    // The last frame four times over as the guard.
    for (int c = 0; c < 2; c++)
        for (u32 i = 0; i < 4; i++) out[c][AUD1_HEADER + frames + i] = out[c][AUD1_HEADER + frames - 1];
    queuePair(out[0], out[1]);
}

u32 mixer_MusicQueued() {
    EditLock lock;
    // The left side speaks for both, as the two are queued together. The block now playing is not
    // counted.
    const MixerChannel& c = Mixer.core.channels[MIXER_MUSIC_LEFT];
    return (c.queueWrite - c.queueRead) % MIXER_QUEUE_SIZE;
}

void mixer_StopMusic() {
    EditLock lock;
    stopChannelLocked(MIXER_MUSIC_LEFT);
    stopChannelLocked(MIXER_MUSIC_RIGHT);
}

void mixer_StartOutput() {
    dsound_Stop();
    // The output is 44100 Hz shifted down by one.
    Mixer.outputWanted = 1;
    // While the program is inactive only the wish is kept, and mixer_Activate acts on it later.
    if (!sys_AppActive.load()) return;
    Mixer.outputWanted = 0;
    dsound_Start();
}

void mixer_StopOutput() {
    // Drops a pending wish as well, or mixer_Activate would turn the output on again.
    Mixer.outputWanted = 0;
    dsound_Stop();
}

// Returns 0 when the region was left unwritten, so that dsound_Fill keeps its offset and asks
// again, and 1 when it was mixed or too small to hold a frame.
int mixer_FillBuffer(void* region, u32 length) {
    if (!region || length < 4) return 1;
    if (!Mixer.ready.load()) return 0;
    // Tried and not waited for, so an edit in progress cannot hold up the output's tick.
    if (!g_edit.try_lock()) return 0;
    // mixer_Init may have lowered ready between the first test and the lock.
    if (!Mixer.ready.load()) {
        g_edit.unlock();
        return 0;
    }
    mixer_Mix(static_cast<i16*>(region), length / 4);
    g_edit.unlock();
    return 1;
}

void mixer_Mix(i16* out, u32 frames) {
#if defined(__SSE2__)
    // Both passes carry on from the same history and channel positions, so the switch may change
    // between any two passes.
    if (!Mixer.scalarPass.load()) {
        mixPacked(out, frames);
        return;
    }
#endif
    mixScalar(out, frames);
}

const u8* mixer_MakeWavHeader(const u8* sound, const u8** samples, u32* dataBytes) {
    // One buffer for all calls: the next call overwrites the header returned by the last.
    static u8 header[44];
    const u32 count = rd32(sound + 4);
    const u32 width = sound[15] == 1 ? 2 : 1;
    const u32 bytes = count * width;
    // The rate step is a fraction of 44100 Hz with 29 bits: 2^28 gives 22050.
    const u32 rate = static_cast<u32>((44100ull * rd32(sound + 8)) >> 29);
    auto put32 = [](u8* p, u32 v) {
        for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
    };
    auto put16 = [](u8* p, u32 v) {
        p[0] = static_cast<u8>(v);
        p[1] = static_cast<u8>(v >> 8);
    };
    memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count.
    put32(header + 4, bytes + 36);
    memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, 1);
    put32(header + 24, rate);
    put32(header + 28, rate * width);
    put16(header + 32, width);
    put16(header + 34, 8 * width);
    memcpy(header + 36, "data", 4);
    put32(header + 40, bytes);
    // Points into the sound itself, so it is valid only as long as the sound's memory is.
    if (samples) *samples = sound + 16;
    if (dataBytes) *dataBytes = bytes;
    return header;
}
