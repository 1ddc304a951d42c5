// The FTP client's reply reader: what the control connection delivers, cut into replies.
//
// A reply ends with a line end (LF, CR LF before it as servers send it). A first line whose
// fourth character is "-" opens a multi-line reply that ends with the line that begins
// with the same three characters and a blank. A reply is taken whole from the front of
// the received bytes; the single-line replies that came right behind it (a digit 1 to 5
// first, a blank fourth, another code) go to the reply queue, at most 8, and answer the
// next reads without waiting. What stays (an unfinished reply) waits for more bytes.
#pragma once
#include "platform/types.h"

constexpr u32 FTP_REPLY_SIZE = 65536;
constexpr u32 FTP_QUEUE_SIZE = 8;
constexpr u32 FTP_QUEUE_ENTRY = 512;

struct FtpReplies {
    char rx[FTP_REPLY_SIZE];  // received, not yet taken
    u32 rxLen;
    char queue[FTP_QUEUE_SIZE][FTP_QUEUE_ENTRY];
    u32 queued;
};

enum FtpTake {
    FTP_TAKE_MORE,      // no whole reply yet: receive more
    FTP_TAKE_REPLY,     // a reply from the received bytes
    FTP_TAKE_QUEUED,    // a reply from the queue
    FTP_TAKE_TOO_LONG,  // the buffer is full and holds no whole reply (the bytes are dropped)
};

struct FtpReply {
    char text[FTP_REPLY_SIZE];  // the reply as received (cut to fit), terminated
    u32 length;                 // bytes it took
    char last[FTP_QUEUE_ENTRY]; // its last line without the line end (cut to 511)
    char code[4];               // the last line's first three characters
};

void ftpr_Clear(FtpReplies* r);
// Where the next receive goes and how much fits there (0 when full).
char* ftpr_Room(FtpReplies* r, u32* room);
void ftpr_Received(FtpReplies* r, u32 bytes);
// The next reply, a queued one first.
FtpTake ftpr_Take(FtpReplies* r, FtpReply* out);
// A good reply begins with "1", "2" or "3".
bool ftpr_Good(const FtpReply& reply);
