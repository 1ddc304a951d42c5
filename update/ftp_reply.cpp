// Cutting the control connection's bytes into FTP replies.
#include "update/ftp_reply.h"

#include <cstring>

namespace {

// The end of the line that starts at `from` (just past its LF), or 0 when it has none yet.
u32 lineEnd(const char* s, u32 len, u32 from) {
    const void* lf = memchr(s + from, '\n', len - from);
    return lf ? static_cast<u32>(static_cast<const char*>(lf) - s) + 1 : 0;
}

// The line without its line end.
u32 lineLength(const char* s, u32 start, u32 end) {
    u32 n = end - start;
    if (n && s[start + n - 1] == '\n') --n;
    if (n && s[start + n - 1] == '\r') --n;
    return n;
}

// The length test comes first, so s[3] is read only when the line has it: "226 Done" passes, while
// a bare "226" and an opening "226-Done" do not.
bool isReplyLine(const char* s, u32 n) { return n >= 4 && s[0] >= '1' && s[0] <= '5' && s[3] == ' '; }

// Needs a size of at least 1, since size - 1 would wrap at 0; the terminator always fits.
void copyCut(char* to, u32 size, const char* from, u32 n) {
    if (n > size - 1) n = size - 1;
    memcpy(to, from, n);
    to[n] = 0;
}

void consume(FtpReplies* r, u32 n) {
    // The ranges can overlap, hence memmove; n must not exceed rxLen.
    memmove(r->rx, r->rx + n, r->rxLen - n);
    r->rxLen -= n;
}

// A full buffer without a whole reply: reported cut, and dropped.
FtpTake tooLong(FtpReplies* r, FtpReply* out, u32 firstLine) {
    copyCut(out->text, sizeof out->text, r->rx, r->rxLen);
    out->length = r->rxLen;
    copyCut(out->last, sizeof out->last, r->rx, firstLine);
    copyCut(out->code, sizeof out->code, r->rx, firstLine < 3 ? firstLine : 3);
    r->rxLen = 0;
    return FTP_TAKE_TOO_LONG;
}

}  // namespace

void ftpr_Clear(FtpReplies* r) {
    r->rxLen = 0;
    r->queued = 0;
}

char* ftpr_Room(FtpReplies* r, u32* room) {
    *room = FTP_REPLY_SIZE - r->rxLen;
    return r->rx + r->rxLen;
}

void ftpr_Received(FtpReplies* r, u32 bytes) {
    if (bytes > FTP_REPLY_SIZE - r->rxLen) bytes = FTP_REPLY_SIZE - r->rxLen;
    r->rxLen += bytes;
}

FtpTake ftpr_Take(FtpReplies* r, FtpReply* out) {
    // Queued replies arrived before whatever is still in rx, so they must go out first to keep the
    // server's order.
    if (r->queued) {
        const char* q = r->queue[0];
        u32 n = static_cast<u32>(strlen(q));
        copyCut(out->text, sizeof out->text, q, n);
        out->length = n;
        copyCut(out->last, sizeof out->last, q, n);
        copyCut(out->code, sizeof out->code, q, 3);
        memmove(r->queue[0], r->queue[1], (r->queued - 1) * FTP_QUEUE_ENTRY);
        --r->queued;
        return FTP_TAKE_QUEUED;
    }
    const char* s = r->rx;
    u32 first = lineEnd(s, r->rxLen, 0);
    if (!first) {
        if (r->rxLen < FTP_REPLY_SIZE) return FTP_TAKE_MORE;
        return tooLong(r, out, r->rxLen);
    }
    u32 lastStart = 0, end = first;
    if (lineLength(s, 0, first) >= 4 && s[3] == '-') {
        // The last line repeats the first line's code, followed by a blank.
        u32 at = first;
        // Zero now means that no closing line was found. No scan position is kept between calls,
        // so each call searches again from the second line.
        end = 0;
        while (at < r->rxLen) {
            u32 e = lineEnd(s, r->rxLen, at);
            if (!e) break;
            if (lineLength(s, at, e) >= 4 && !memcmp(s + at, s, 3) && s[at + 3] == ' ') {
                lastStart = at;
                end = e;
                break;
            }
            at = e;
        }
        if (!end) {
            if (r->rxLen < FTP_REPLY_SIZE) return FTP_TAKE_MORE;
            return tooLong(r, out, lineLength(s, 0, first));
        }
    }
    // A reply that fills all 65536 bytes loses its last one to the terminator, yet length still
    // reports 65536.
    copyCut(out->text, sizeof out->text, s, end);
    out->length = end;
    // For "220-Hi\r\n220 Ready\r\n", lastStart is 8 and end is 19, so last becomes "220 Ready" and
    // code "220".
    copyCut(out->last, sizeof out->last, s + lastStart, lineLength(s, lastStart, end));
    copyCut(out->code, sizeof out->code, s + lastStart, lineLength(s, lastStart, end) < 3 ? lineLength(s, lastStart, end) : 3);
    // Single-line replies with other codes that came along are queued.
    u32 at = end;
    // The queue is empty on entry, as it is drained first. With "150 Opening", "226 Done" and "221
    // Bye" received together, 150 is returned and the others are queued. An unfinished line, a
    // multi-line opening or a line repeating the returned code stops the loop and stays in rx.
    while (r->queued < FTP_QUEUE_SIZE && at < r->rxLen) {
        u32 e = lineEnd(s, r->rxLen, at);
        if (!e) break;
        u32 n = lineLength(s, at, e);
        if (!isReplyLine(s + at, n) || !memcmp(s + at, out->code, 3)) break;
        copyCut(r->queue[r->queued++], FTP_QUEUE_ENTRY, s + at, n);
        at = e;
    }
    // Removes the reply and the queued lines together; moving the bytes earlier would invalidate
    // the offsets used above.
    consume(r, at);
    return FTP_TAKE_REPLY;
}

// An empty last line yields false, because its first character is the terminator.
bool ftpr_Good(const FtpReply& reply) { return reply.last[0] >= '1' && reply.last[0] <= '3'; }
