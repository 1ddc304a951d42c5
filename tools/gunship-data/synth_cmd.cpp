// `sound synth RECIPE OUT.wav`: sounds and music made from a recipe text: voices (tones,
// noise, drums) with envelopes and filters, played as timed notes or as step patterns
// at a tempo; a loop's tails wrap round to its start, so it repeats without a seam.
//
// Recipe lines (';' starts a comment):
//   rate HZ | channels 1|2 | length SECONDS | tempo BPM | steps PER_BEAT | bars N
//   gain G | seed N | loop | echo SECONDS FEEDBACK MIX
//   voice NAME wave=sine|square|saw|triangle|noise|kick|snare|hat|tom amp= a= d= s= r=
//         lp=HZ hp=HZ pan=-1..1 detune=CENTS vib=HZ vibdepth=CENTS am=HZ amdepth=0..1
//         drive=G
//   note START LEN VOICE PITCH [PITCH2] [vel=V]   seconds; a note name (A4, C#3, Eb2) or
//         Hz; PITCH2 glides to it over the note
//   seq VOICE BAR "steps" [TIMES]   one word a step: a note name (chords as C3+E3+G3), '.'
//         rest, '-' holds the note before, x and X hits (X accented); bars of 4 beats
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/gunship-data/audio_text.h"
#include "tools/gunship-data/tool.h"

namespace {

using audiotext::Line;

// Renders a recipe text to a 16-bit WAV file. Parsing turns each note and each pattern step into
// an entry of one flat list, with times in seconds and a voice index. Every entry is then added
// into left and right buffers that have spare room for tails; a loop folds that room back onto its
// start, and otherwise it is cut off. Echo, gain and soft limiting follow on the finished mix,
// before the samples are packed behind a header. Recipe lines are read in order, so a voice must
// come before the notes that use it.
enum Wave { SINE, SQUARE, SAW, TRIANGLE, NOISE, KICK, SNARE, HAT, TOM };

// Times are in seconds, filters and modulation rates in Hz, detune and vibDepth in cents. A zero
// in lp, hp, vib, am, detune or drive switches that stage off in renderNote, so a bare voice is a
// plain sine.
struct Voice {
    Wave wave = SINE;
    double amp = 0.5, a = 0.005, d = 0.05, s = 1.0, r = 0.02;
    double lp = 0, hp = 0, pan = 0, detune = 0, vib = 0, vibDepth = 0, am = 0, amDepth = 0, drive = 0;
};

// Start and length are in seconds and exclude the tail. The voice is an index into Recipe::voices,
// and the pitch moves from f0 to f1, which are equal when there is no glide.
struct Note {
    double start, length;
    int voice;
    double f0, f1, velocity;
};

// The defaults apply to settings the recipe leaves out, except length, which has no usable default
// and must come from a length or bars line. Defining a voice name again adds a new voice and
// repoints the name, so notes parsed earlier keep the old one.
struct Recipe {
    u32 rate = 22050, channels = 1;
    double length = 0, tempo = 120, gain = 1.0;
    u32 steps = 4, seed = 1;
    bool loop = false;
    double echoTime = 0, echoFeedback = 0, echoMix = 0;
    std::vector<Voice> voices;
    std::map<std::string, int> names;
    std::vector<Note> notes;
};

bool noteFrequency(const std::string& w, double* hz) {
    if (w.empty()) return false;
    // Semitones above C, because octave numbers change at C and not at A.
    static const int semis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char c = static_cast<char>(toupper(static_cast<unsigned char>(w[0])));
    // A word starting with a letter from A to G is treated as a note name and is not retried as a
    // number if it fails.
    if (c >= 'A' && c <= 'G') {
        int semi = semis[c - 'A'];
        size_t i = 1;
        if (i < w.size() && w[i] == '#') ++semi, ++i;
        else if (i < w.size() && w[i] == 'b') --semi, ++i;
        char* end;
        const long octave = strtol(w.c_str() + i, &end, 10);
        if (end == w.c_str() + i || *end) return false;
        // A4 gives 12 * 5 + 9 = 69, the reference that maps to 440 Hz. C#3 gives 49, twenty
        // semitones lower, about 138.6 Hz.
        const double midi = 12.0 * (octave + 1) + semi;
        *hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        return true;
    }
    char* end;
    const double v = strtod(w.c_str(), &end);
    // Leftover characters after the number, or a value of zero or below, make it no pitch.
    if (*end || v <= 0) return false;
    *hz = v;
    return true;
}

bool number(const std::string& w, double* out) {
    char* end;
    const double v = strtod(w.c_str(), &end);
    // The whole word must be one finite number. On failure *out keeps its old value, so defaults
    // survive.
    if (w.empty() || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool parseVoice(const Line& l, Voice* v, std::string* why) {
    static const std::map<std::string, Wave> waves = {{"sine", SINE},   {"square", SQUARE}, {"saw", SAW},
                                                      {"triangle", TRIANGLE}, {"noise", NOISE}, {"kick", KICK},
                                                      {"snare", SNARE}, {"hat", HAT},    {"tom", TOM}};
    // Words 0 and 1 are the keyword and the voice name. Settings may come in any order, and a
    // repeated one overrides the earlier value.
    for (size_t i = 2; i < l.words.size(); i++) {
        std::string k, val;
        if (!audiotext::option(l.words[i], &k, &val)) return *why = "give key=value: " + l.words[i], false;
        if (k == "wave") {
            auto it = waves.find(val);
            if (it == waves.end()) return *why = "no such wave: " + val, false;
            v->wave = it->second;
            continue;
        }
        double x;
        if (!number(val, &x)) return *why = "bad number: " + l.words[i], false;
        // Maps the key to the field it sets; an unknown key leaves a null pointer, which is
        // reported before anything is stored.
        double* field = k == "amp" ? &v->amp : k == "a" ? &v->a : k == "d" ? &v->d : k == "s" ? &v->s
                      : k == "r" ? &v->r : k == "lp" ? &v->lp : k == "hp" ? &v->hp : k == "pan" ? &v->pan
                      : k == "detune" ? &v->detune : k == "vib" ? &v->vib : k == "vibdepth" ? &v->vibDepth
                      : k == "am" ? &v->am : k == "amdepth" ? &v->amDepth : k == "drive" ? &v->drive : nullptr;
        if (!field) return *why = "no such setting: " + k, false;
        *field = x;
    }
    return true;
}

bool parseRecipe(const std::string& text, const char* file, Recipe* r) {
    std::vector<Line> lines;
    if (!audiotext::splitLines(text, file, &lines)) return false;
    double bars = 0;
    for (const Line& l : lines) {
        const std::string& k = l.words[0];
        const size_t n = l.words.size();
        std::string why;
        double x = 0;
        // Leaves the parsed value in x for the range test and assignment of the same branch. A
        // value out of range makes its branch fail, so the line falls through to the final error.
        auto num = [&](size_t i) { return i < n && number(l.words[i], &x); };
        if (k == "rate" && num(1) && x >= 8000 && x <= 96000) r->rate = static_cast<u32>(x);
        else if (k == "channels" && num(1) && (x == 1 || x == 2)) r->channels = static_cast<u32>(x);
        else if (k == "length" && num(1) && x > 0 && x <= 600) r->length = x;
        else if (k == "tempo" && num(1) && x >= 20 && x <= 400) r->tempo = x;
        else if (k == "steps" && num(1) && x >= 1 && x <= 16) r->steps = static_cast<u32>(x);
        else if (k == "bars" && num(1) && x > 0) bars = x;
        else if (k == "gain" && num(1)) r->gain = x;
        else if (k == "seed" && num(1)) r->seed = static_cast<u32>(x);
        else if (k == "loop" && n == 1) r->loop = true;
        else if (k == "echo" && n == 4 && number(l.words[1], &r->echoTime) && number(l.words[2], &r->echoFeedback) &&
                 number(l.words[3], &r->echoMix)) {
        } else if (k == "voice" && n >= 2) {
            Voice v;
            if (!parseVoice(l, &v, &why)) {
                fprintf(stderr, "gunship-data: %s line %u: %s\n", file, l.number, why.c_str());
                return false;
            }
            // The index is taken before the push, so it is the slot the new voice will occupy.
            r->names[l.words[1]] = static_cast<int>(r->voices.size());
            r->voices.push_back(v);
        } else if (k == "note" && n >= 5) {
            Note nt{};
            auto it = r->names.find(l.words[3]);
            if (!number(l.words[1], &nt.start) || !number(l.words[2], &nt.length) || it == r->names.end() ||
                !noteFrequency(l.words[4], &nt.f0)) {
                fprintf(stderr, "gunship-data: %s line %u: give START LEN VOICE PITCH\n", file, l.number);
                return false;
            }
            nt.voice = it->second;
            // Without a PITCH2 the note stays at its starting pitch, at full velocity unless vel=
            // says otherwise.
            nt.f1 = nt.f0;
            nt.velocity = 1.0;
            for (size_t i = 5; i < n; i++) {
                std::string key, val;
                if (audiotext::option(l.words[i], &key, &val) && key == "vel" && number(val, &nt.velocity)) continue;
                // Whatever is not a valid vel= setting must be a pitch, so a malformed vel= word
                // is reported here as well.
                if (!noteFrequency(l.words[i], &nt.f1)) {
                    fprintf(stderr, "gunship-data: %s line %u: bad %s\n", file, l.number, l.words[i].c_str());
                    return false;
                }
            }
            r->notes.push_back(nt);
        } else if (k == "seq" && (n == 4 || n == 5)) {
            auto it = r->names.find(l.words[1]);
            double bar = 0, times = 1;
            if (it == r->names.end() || !number(l.words[2], &bar) || (n == 5 && !number(l.words[4], &times))) {
                fprintf(stderr, "gunship-data: %s line %u: give VOICE BAR \"steps\" [TIMES]\n", file, l.number);
                return false;
            }
            std::vector<std::string> steps;
            std::vector<Line> inner;
            audiotext::splitLines(l.words[3], file, &inner);
            if (!inner.empty()) steps = inner[0].words;
            // Tempo and steps are read at this point, so changing them later in the recipe affects
            // only later patterns. At 120 BPM with 4 steps a beat, a step lasts 0.125 s.
            const double step = 60.0 / r->tempo / r->steps;
            // Bars count from 0 and have 4 beats: at 120 BPM, bar 1 starts at 2 s.
            const double t0 = bar * 4 * 60.0 / r->tempo;
            for (int rep = 0; rep < static_cast<int>(times); rep++) {
                // Each repeat follows straight after the last step and is not padded to a bar: 12
                // steps of 0.125 s repeat every 1.5 s.
                const double base = t0 + rep * step * static_cast<double>(steps.size());
                std::vector<size_t> open;  // the notes the step before started
                for (size_t s = 0; s < steps.size(); s++) {
                    const std::string& w = steps[s];
                    if (w == "-") {
                        // Lengthens every note of the last chord by a step. After a rest, or at
                        // the start of a repeat, the list is empty and '-' just passes time.
                        for (size_t o : open) r->notes[o].length += step;
                        continue;
                    }
                    open.clear();
                    if (w == ".") continue;
                    size_t from = 0;
                    // Splits a chord at '+'. The <= lets a trailing '+' produce an empty piece,
                    // which noteFrequency refuses, so "C3+" is an error; after the last piece,
                    // from is size + 1 and the loop ends.
                    while (from <= w.size()) {
                        size_t plus = w.find('+', from);
                        if (plus == std::string::npos) plus = w.size();
                        const std::string one = w.substr(from, plus - from);
                        Note nt{base + s * step, step, it->second, 0, 0, 1.0};
                        if (one == "x" || one == "X") {
                            // A hit carries no pitch, so it gets 100 Hz. Kick, snare and hat
                            // ignore it, but a tom or a tonal voice plays it.
                            nt.f0 = 100;
                            nt.velocity = one == "X" ? 1.0 : 0.7;
                        } else if (!noteFrequency(one, &nt.f0)) {
                            fprintf(stderr, "gunship-data: %s line %u: bad step %s\n", file, l.number, one.c_str());
                            return false;
                        }
                        nt.f1 = nt.f0;
                        // Indices are kept instead of pointers because the push that follows may
                        // move the notes.
                        open.push_back(r->notes.size());
                        r->notes.push_back(nt);
                        from = plus + 1;
                    }
                }
            }
        } else {
            fprintf(stderr, "gunship-data: %s line %u: unknown or bad line\n", file, l.number);
            return false;
        }
    }
    // Done after all lines so the final tempo applies. Bars win over an explicit length: 4 bars at
    // 120 BPM make 8 s.
    if (bars > 0) r->length = bars * 4 * 60.0 / r->tempo;
    if (r->length <= 0) {
        fprintf(stderr, "gunship-data: %s: give its length (length or bars)\n", file);
        return false;
    }
    return true;
}

// A xorshift generator whose sequence depends only on its state, so the same recipe gives the same
// noise. Its low 24 bits map to -1 up to just below 1. A state of zero would stay zero and repeat
// -1.
struct Rng {
    u32 s;
    double next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (s & 0xFFFFFF) / double(0x800000) - 1.0;
    }
};

// Band-limiting near the edges of square and saw waves.
double polyBlep(double t, double dt) {
    // Here t is the phase from 0 to 1 and dt the phase moved per sample, so only the samples next
    // to a jump are changed. At t = 0 the result is -1, which lifts a saw from -1 to 0, the middle
    // of its jump.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Expects a phase already wrapped to 0 up to 1. The drums do not come here, so the default case
// serves noise.
double oscillator(Wave w, double phase, double dt, Rng& rng) {
    switch (w) {
    case SINE: return std::sin(2 * M_PI * phase);
    case TRIANGLE: return 1.0 - 4.0 * std::fabs(phase - 0.5);
    case SAW: return 2.0 * phase - 1.0 - polyBlep(phase, dt);
    case SQUARE: {
        double v = phase < 0.5 ? 1.0 : -1.0;
        // The square rises at phase 0 and falls at 0.5, so one correction is added and the other,
        // shifted by half a cycle, is subtracted.
        v += polyBlep(phase, dt);
        v -= polyBlep(std::fmod(phase + 0.5, 1.0), dt);
        return v;
    }
    default: return rng.next();
    }
}

// A smoothing filter that moves y by the fraction a towards the input. At 22050 Hz a 1000 Hz
// cutoff gives a of about 0.25; a cutoff of zero gives 1, which passes the input through.
struct OnePole {
    double y = 0, a = 0;
    void set(double hz, double rate) { a = hz > 0 ? 1.0 - std::exp(-2 * M_PI * hz / rate) : 1.0; }
    double run(double x) { return y += a * (x - y); }
};

void renderNote(const Recipe& r, const Note& n, u32 index, std::vector<double>& left, std::vector<double>& right) {
    const Voice& v = r.voices[n.voice];
    const double rate = r.rate;
    // Relies on the order of Wave: everything from KICK on is a drum, so a new tonal wave must be
    // placed before it.
    const bool drum = v.wave >= KICK;
    // A drum rings for four more lengths, by which time its envelope of exp(-5t / length) has
    // faded to nearly nothing.
    const double tail = drum ? std::max(n.length, 0.05) * 4 : v.r;
    const size_t begin = static_cast<size_t>(n.start * rate);
    const size_t count = static_cast<size_t>((n.length + tail) * rate) + 1;
    // Mixing in the note's index gives separate notes their own noise. Inserting a note therefore
    // also changes the noise of those after it.
    Rng rng{r.seed * 2654435761u + index * 40503u + 1};
    OnePole lp1, lp2, hp1, hp2;
    lp1.set(v.lp, rate);
    lp2.set(v.lp, rate);
    hp1.set(v.hp, rate);
    hp2.set(v.hp, rate);
    // Equal-power panning: the centre gives both sides about 0.707, and -1 gives the left 1 and
    // the right 0.
    const double panL = std::cos((v.pan + 1) * M_PI / 4), panR = std::sin((v.pan + 1) * M_PI / 4);
    // The second oscillator starts a quarter cycle on, so a detuned pair does not begin in step.
    double phase[2] = {0, 0.25};
    // The buffer end also bounds the loop, so a note that runs past the tail room is cut there.
    for (size_t i = 0; i < count && begin + i < left.size(); i++) {
        const double t = i / rate;
        double env;
        if (drum) {
            env = std::exp(-t * 5.0 / std::max(n.length, 0.01));
        } else if (t < v.a) {
            env = t / v.a;
        } else if (t < v.a + v.d) {
            // With a = 0.1, d = 0.2 and s = 0.5, the level at 0.2 s is 1 - 0.5 * 0.5 = 0.75.
            env = 1.0 - (1.0 - v.s) * (t - v.a) / v.d;
        } else if (t < n.length) {
            env = v.s;
        } else {
            const double held = n.length < v.a ? n.length / v.a : n.length < v.a + v.d ? 1.0 - (1.0 - v.s) * (n.length - v.a) / v.d : v.s;
            env = v.r > 0 ? held * std::max(0.0, 1.0 - (t - n.length) / v.r) : 0.0;
        }
        // The glide is linear in Hz, ends with the note and holds f1 through the tail. The small
        // minimum guards against dividing by a zero length.
        double f = n.f0 + (n.f1 - n.f0) * std::min(1.0, t / std::max(n.length, 1e-6));
        // 1200 cents are an octave, so a vibDepth of 100 swings the pitch a semitone either way.
        if (v.vib > 0) f *= std::pow(2.0, v.vibDepth / 1200.0 * std::sin(2 * M_PI * v.vib * t));
        double x;
        switch (v.wave) {
        case KICK: {
            // Drops from 135 Hz towards 45 Hz. As the frequency moves, phase is accumulated per
            // sample rather than computed from t, which keeps the wave continuous.
            const double fk = 45 + 90 * std::exp(-t * 35);
            phase[0] += fk / rate;
            x = std::sin(2 * M_PI * phase[0]) + 0.3 * std::exp(-t * 200) * rng.next();
            break;
        }
        case TOM: {
            const double ft = f * (1.0 + 0.6 * std::exp(-t * 25));
            phase[0] += ft / rate;
            x = std::sin(2 * M_PI * phase[0]);
            break;
        }
        case SNARE:
            phase[0] += 185.0 / rate;
            x = 0.7 * rng.next() + 0.5 * std::exp(-t * 30) * std::sin(2 * M_PI * phase[0]);
            break;
        case HAT:
            x = rng.next();
            break;
        default: {
            const int oscs = v.detune != 0 ? 2 : 1;
            x = 0;
            for (int o = 0; o < oscs; o++) {
                // The pair sits the full detune below and above the pitch, so 10 cents puts the
                // two 20 apart. Dividing by oscs averages them.
                const double fo = oscs == 2 ? f * std::pow(2.0, (o ? 1 : -1) * v.detune / 1200.0) : f;
                const double dt = fo / rate;
                x += oscillator(v.wave, phase[o] - std::floor(phase[o]), dt, rng) / oscs;
                phase[o] += dt;
            }
        }
        }
        if (v.lp > 0) x = lp2.run(lp1.run(x));
        if (v.hp > 0) {
            // Subtracting the low-passed signal leaves the highs; the second pass works on the
            // first one's result for a steeper slope.
            x -= hp1.run(x);
            x -= hp2.run(x);
        }
        // The factor swings between 1 and 1 - amDepth, so it only ducks the sound for depths from
        // 0 to 1.
        if (v.am > 0) x *= 1.0 - v.amDepth * 0.5 * (1.0 + std::sin(2 * M_PI * v.am * t));
        // Applied before the envelope, so the amount of distortion does not fade with the note.
        if (v.drive > 0) x = std::tanh(x * v.drive);
        x *= env * v.amp * n.velocity;
        left[begin + i] += x * panL;
        right[begin + i] += x * panR;
    }
}

}  // namespace

bool tool_SynthRender(const std::string& text, const char* file, std::string* wav) {
    Recipe r;
    if (!parseRecipe(text, file, &r)) return false;
    const size_t frames = static_cast<size_t>(r.length * r.rate + 0.5);
    // Eight seconds past the end are kept for tails while rendering.
    const size_t room = frames + static_cast<size_t>(8.0 * r.rate);
    std::vector<double> left(room, 0.0), right(room, 0.0);
    for (size_t i = 0; i < r.notes.size(); i++) renderNote(r, r.notes[i], static_cast<u32>(i), left, right);
    // A loop's tails sound again over its start, as when it repeats.
    if (r.loop)
        for (size_t i = frames; i < room; i++) {
            // The modulo lets a tail longer than the loop wrap round several times.
            left[i % frames] += left[i];
            right[i % frames] += right[i];
        }
    left.resize(frames);
    right.resize(frames);
    if (r.echoTime > 0 && r.echoMix > 0) {
        const size_t delay = std::max<size_t>(1, static_cast<size_t>(r.echoTime * r.rate));
        std::vector<double> dl(frames, 0.0), dr(frames, 0.0);
        // A loop runs the echo twice: the first pass fills the delay lines, and the second then
        // starts with echoes from the loop's end. Outputs are assigned, not added, so only the
        // last pass is heard.
        const int passes = r.loop ? 2 : 1;
        std::vector<double> outL(left), outR(right);
        for (int p = 0; p < passes; p++)
            for (size_t i = 0; i < frames; i++) {
                const bool has = r.loop || i >= delay;
                // Reads one delay back in a ring: with 100 frames and a delay of 30, frame 0 reads
                // frame 70. Without a loop, has mutes those wrapped reads.
                const size_t j = (i + frames - delay % frames) % frames;
                const double el = has ? dl[j] : 0, er = has ? dr[j] : 0;
                // Ping-pong in stereo: each side feeds the other.
                dl[i] = left[i] + r.echoFeedback * (r.channels == 2 ? er : el);
                dr[i] = right[i] + r.echoFeedback * (r.channels == 2 ? el : er);
                outL[i] = left[i] + r.echoMix * el;
                outR[i] = right[i] + r.echoMix * er;
            }
        left.swap(outL);
        right.swap(outR);
    }
    std::string data;
    for (size_t i = 0; i < frames; i++) {
        // tanh keeps the result within -1 to 1, so the scaled sample fits 16 bits however loud the
        // mix is.
        const double l = std::tanh(r.gain * left[i]), rr = std::tanh(r.gain * right[i]);
        if (r.channels == 1) {
            // Both sides folded back into one: a voice in the middle at its own level.
            const double m = std::tanh(r.gain * (left[i] + right[i]) * M_SQRT1_2);
            audiotext::put16(data, static_cast<u16>(static_cast<i16>(std::lround(32767 * m))));
        } else {
            audiotext::put16(data, static_cast<u16>(static_cast<i16>(std::lround(32767 * l))));
            audiotext::put16(data, static_cast<u16>(static_cast<i16>(std::lround(32767 * rr))));
        }
    }
    std::string& w = *wav;
    w = "RIFF";
    // The RIFF size counts everything after its own field: 36 header bytes plus the samples.
    audiotext::put32(w, static_cast<u32>(36 + data.size()));
    w += "WAVEfmt ";
    audiotext::put32(w, 16);
    // Format 1 is plain PCM. The fields after it are channels, rate, bytes per second, bytes per
    // frame and bits per sample; mono at 22050 Hz gives 44100 and 2.
    audiotext::put16(w, 1);
    audiotext::put16(w, r.channels);
    audiotext::put32(w, r.rate);
    audiotext::put32(w, r.rate * 2 * r.channels);
    audiotext::put16(w, 2 * r.channels);
    audiotext::put16(w, 16);
    w += "data";
    audiotext::put32(w, static_cast<u32>(data.size()));
    w += data;
    return true;
}

int tool_SoundSynth(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr,
                "usage: gunship-data sound synth RECIPE OUT.wav\n"
                "  recipe lines: rate, channels, length, tempo, steps, bars, gain, seed, loop, echo,\n"
                "  voice NAME wave=... amp= a= d= s= r= lp= hp= pan= detune= vib= vibdepth= am= amdepth= drive=,\n"
                "  note START LEN VOICE PITCH [PITCH2] [vel=V], seq VOICE BAR \"steps\" [TIMES]\n");
        return 2;
    }
    std::string text, wav;
    if (!tool_ReadHostFile(argv[2], &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    // Parsing errors are printed where they occur, and the output file is opened only after
    // rendering has succeeded.
    if (!tool_SynthRender(text, argv[2], &wav)) return 1;
    return audiotext::writeFile(argv[3], wav) ? 0 : 1;
}
