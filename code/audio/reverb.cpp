// The reverb presets and the reverb.def reader.
#include "audio/reverb.h"

#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "core/mem.h"

// Builds the table of reverb presets: every entry first gets the same built-in values, then the
// text of reverb.def replaces as many as it holds. A cursor moves forward through the text, with
// nextLine finding the data lines and readNumber taking values from them. The first failure writes
// one message and ends the parse, and reverb_ReadDef reports it as fatal.
ReverbPreset Reverb_Presets[REVERB_PRESETS];

namespace {

constexpr u32 kLineMax = 160;
constexpr u32 kNumberLead = 80;

struct Reader {
    const char* text;
    u32 length;
    u32 at;
    char* reason;
    u32 reasonSize;
    bool failed;
};

bool atEnd(const Reader& r) { return r.at >= r.length; }

char peek(const Reader& r) { return atEnd(r) ? '\0' : r.text[r.at]; }

// Line number of a position: its line ends counted from the start, plus one. A lone LF
// ends a line as CR LF does.
u32 lineOf(const Reader& r, u32 pos) {
    u32 line = 1;
    for (u32 i = 0; i < pos && i < r.length; i++) {
        const char c = r.text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= r.length || r.text[i + 1] != '\n'))) ++line;
    }
    return line;
}

// A nonzero shown needs a format with %c before %s; otherwise only %s is filled. The line number
// is cut to four digits, so 12345 prints as 2345.
void fail(Reader& r, const char* format, char shown) {
    char line[8];
    snprintf(line, sizeof line, "%04u", lineOf(r, r.at) % 10000);
    if (shown)
        snprintf(r.reason, r.reasonSize, format, shown, line);
    else
        snprintf(r.reason, r.reasonSize, format, line);
    r.failed = true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Moves to the start of the next line that holds data: past the line end (at most 160
// characters away), then past line feeds, blanks and control characters, and past
// lines beginning with ';' or '>'.
bool nextLine(Reader& r) {
    for (;;) {
        u32 n = 0;
        while (!atEnd(r) && peek(r) != '\r' && peek(r) != '\n') {
            if (++n > kLineMax) {
                fail(r, "REVERB: Error L - Line #%s in 12345678.123", 0);
                return false;
            }
            ++r.at;
        }
        while (!atEnd(r) && static_cast<unsigned char>(peek(r)) <= ' ') ++r.at;
        // Reaching the end of the text is also a success; the caller has to test for it or let
        // readNumber fail there.
        if (peek(r) != ';' && peek(r) != '>') return true;
    }
}

bool digitValue(char c, u32* v) {
    if (c >= '0' && c <= '9') *v = static_cast<u32>(c - '0');
    else if (c >= 'A' && c <= 'F') *v = static_cast<u32>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') *v = static_cast<u32>(c - 'a' + 10);
    else return false;
    return true;
}

bool readNumber(Reader& r, i32* out) {
    for (u32 n = 0; n < kNumberLead && !atEnd(r) && (isBlank(peek(r)) || peek(r) == ','); n++) ++r.at;
    const char c = peek(r);
    // A number has to begin with a decimal digit, so hexadecimal FF is written 0FFH.
    if (c != '-' && !(c >= '0' && c <= '9')) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Control characters, and the zero that peek gives at the end, are shown as '!', which
        // also keeps the argument nonzero as this format requires.
        fail(r, "REVERB: \"%c\" Bad Number - Line #%s", u < ' ' || u == 127 ? '!' : c);
        return false;
    }
    bool negative = false;
    if (c == '-') {
        negative = true;
        ++r.at;
    }
    // Digits and the letters A-F; an 'H' after them makes the number hexadecimal.
    u32 end = r.at, v = 0;
    while (end < r.length && digitValue(r.text[end], &v)) ++end;
    // The base is known only after the whole run of digits, which is why they are passed over
    // twice: 0FFH ends in H and gives 15 * 16 + 15 = 255.
    const bool hex = end < r.length && (r.text[end] == 'H' || r.text[end] == 'h');
    const u32 base = hex ? 16 : 10;
    u32 value = 0;
    for (u32 i = r.at, used = 0; i < end && used < 10; i++, used++) {
        digitValue(r.text[i], &v);
        value = value * base + v;
    }
    r.at = hex ? end + 1 : end;
    *out = static_cast<i32>(negative ? 0u - value : value);
    return true;
}

// A gain byte b stands for b repeated in both halves of a 16-bit fraction.
i16 gainOf(i32 n) {
    // The sign comes from bit 7: 32 gives 0x2020 = 8224, and 255 gives -1.
    const i8 b = static_cast<i8>(static_cast<u8>(n & 0xFF));
    return static_cast<i16>(static_cast<u16>(b * 256 + (b & 255)));
}

// 22 frames a millisecond.
i32 delayOf(i32 ms) { return static_cast<i32>(0u - static_cast<u32>(ms) * 22u); }

bool readPair(Reader& r, i16 out[2]) {
    i32 a, b;
    if (!readNumber(r, &a) || !readNumber(r, &b)) return false;
    out[0] = gainOf(a);
    out[1] = gainOf(b);
    return true;
}

}  // namespace

void reverb_SetBuiltIn(ReverbPreset presets[REVERB_PRESETS]) {
    for (u32 i = 0; i < REVERB_PRESETS; i++) {
        ReverbPreset& p = presets[i];
        p.tapAGain[0] = p.tapAGain[1] = 8192;
        p.tapBGain[0] = 4096;
        p.tapBGain[1] = 6144;
        // This and the tap A delay are what delayOf makes of 128 and 180.
        p.tapBDelay = -2816;
        p.tapADelay = -3960;
        p.inputGain[0] = -2048;
        p.inputGain[1] = 8192;
        p.unused[0] = p.unused[1] = 0;
    }
}

// A preset takes five lines: input gains, tap A delay, tap B gains, tap B delay, tap A gains.
// Returns how many were read, or -1; presets finished before an error stay changed.
int reverb_Parse(const char* text, u32 length, ReverbPreset presets[REVERB_PRESETS], char* reason,
                 u32 reasonSize) {
    Reader r{text, text ? length : 0, 0, reason, reasonSize, false};
    if (reason && reasonSize) reason[0] = 0;
    int count = 0;
    // Moves past the line it stands on, so text on the first line is not read as data.
    if (!nextLine(r)) return -1;
    while (count < static_cast<int>(REVERB_PRESETS)) {
        if (atEnd(r) || peek(r) == '<') break;
        // A copy, so that an error halfway leaves this entry as it was.
        ReverbPreset p = presets[count];
        i32 n;
        if (!readPair(r, p.inputGain) || !nextLine(r)) return -1;
        if (!readNumber(r, &n) || !nextLine(r)) return -1;
        p.tapADelay = delayOf(n);
        if (!readPair(r, p.tapBGain) || !nextLine(r)) return -1;
        if (!readNumber(r, &n) || !nextLine(r)) return -1;
        p.tapBDelay = delayOf(n);
        if (!readPair(r, p.tapAGain) || !nextLine(r)) return -1;
        presets[count++] = p;
    }
    return count;
}

void reverb_ReadDef() {
    reverb_SetBuiltIn(Reverb_Presets);
    u32 length = 0;
    char* text = audio_LoadReverbFile("reverb.def", &length);
    if (!text) return;
    char reason[96];
    const int n = reverb_Parse(text, length, Reverb_Presets, reason, sizeof reason);
    mem_FreeMem(text);
    if (n < 0) audio_FatalError(reason);
}
