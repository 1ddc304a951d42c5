// FTP server replies from outside: the bytes go to the reply reader once whole and once in
// pieces (the first byte steers where the pieces end), and every reply is taken after each
// piece. Both ways must give the same replies in the same order, every text must end
// inside its buffer, and no byte may be lost or taken twice.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "update/ftp_reply.h"

const char fuzz_TargetName[] = "fuzz_ftp_reply";

namespace {

FtpReplies g_r;
FtpReply g_out;

void checkReply(const FtpReply& r) {
    fuzz_Check(memchr(r.text, 0, sizeof r.text) != nullptr, "reply text does not end in its buffer");
    fuzz_Check(memchr(r.last, 0, sizeof r.last) != nullptr, "last line does not end in its buffer");
    fuzz_Check(strlen(r.code) <= 3, "code longer than three characters");
    fuzz_Check(!strchr(r.last, '\n'), "last line holds a line end");
}

// Feeds the data in pieces and takes every reply; returns their last lines in order.
std::vector<std::string> run(const u8* data, size_t size, const u8* cuts, size_t ncuts) {
    std::vector<std::string> got;
    ftpr_Clear(&g_r);
    size_t at = 0, k = 0;
    u64 taken = 0;
    while (at < size) {
        size_t piece = ncuts ? 1 + cuts[k++ % ncuts] % 64 : size - at;
        if (piece > size - at) piece = size - at;
        u32 room = 0;
        char* dst = ftpr_Room(&g_r, &room);
        if (piece > room) piece = room;
        fuzz_Check(piece > 0, "no room while input is left");
        memcpy(dst, data + at, piece);
        ftpr_Received(&g_r, static_cast<u32>(piece));
        at += piece;
        for (;;) {
            FtpTake t = ftpr_Take(&g_r, &g_out);
            fuzz_Check(g_r.rxLen <= FTP_REPLY_SIZE && g_r.queued <= FTP_QUEUE_SIZE, "reader state out of range");
            if (t == FTP_TAKE_MORE) break;
            fuzz_Check(t != FTP_TAKE_TOO_LONG, "a short input overflowed the buffer");
            checkReply(g_out);
            if (t == FTP_TAKE_REPLY) taken += g_out.length;
            got.push_back(g_out.last);
        }
    }
    fuzz_Check(taken + g_r.rxLen <= size, "more bytes taken than were received");
    // What no reply took yet stays, unless a queued line took it.
    while (g_r.queued) {
        fuzz_Check(ftpr_Take(&g_r, &g_out) == FTP_TAKE_QUEUED, "a queued reply that is not given");
        got.push_back(g_out.last);
    }
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > FTP_REPLY_SIZE / 2) return 0;
    size_t ncuts = data[0] % 16;
    if (ncuts + 1 > size) ncuts = size - 1;
    const u8* cuts = data + 1;
    const u8* text = data + 1 + ncuts;
    size_t n = size - 1 - ncuts;
    std::vector<std::string> whole = run(text, n, nullptr, 0);
    std::vector<std::string> pieces = run(text, n, cuts, ncuts);
    fuzz_Check(whole == pieces, "pieces give other replies than the whole");
    return 0;
}
