// `rec`: recordings "kxrec%03i.kxr" from a text source, and shown as the game reads them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/rec.h"
#include "tools/gunship-data/tool.h"

namespace {

// Turns a line-based text into a binary recording and back: one fixed-size header followed by
// fixed-size command records. build parses the whole source into a RecHeader and a vector of
// GameCommand before it opens the output, so a bad line leaves an existing output file as it was.
// dump reads the header, then records until rec_ReadRecord gives no more, and prints them in the
// source's own line form. The reverse mark is a bit inside the command's id, which build sets and
// dump splits off again.
const char kUsage[] =
    "usage: gunship-data rec build SOURCE.txt OUT.kxr\n"
    "       gunship-data rec dump FILE.kxr\n"
    "The source holds one line a field or record, '#' starts a comment:\n"
    "  name TEXT | face ID VALUE | mission PATH | profile V1 .. V6 | flags WORD | icons VALUE\n"
    "  cmd TICK ID P1 P2 P3 [reverse]\n";

int build(const char* source, const char* out) {
    FILE* in = fopen(source, "r");
    if (!in) {
        fprintf(stderr, "rec: cannot read %s\n", source);
        return 1;
    }
    // Zeroed, so a field the source leaves out is stored as zero or as an empty string.
    RecHeader h = {};
    std::vector<GameCommand> records;
    char line[512];
    int number = 0;
    while (fgets(line, sizeof line, in)) {
        ++number;
        char* hash = strchr(line, '#');
        if (hash) *hash = 0;
        char word[32] = {};
        char rest[400] = {};
        // Blank and comment-only lines convert nothing and are skipped. A lone word converts one
        // item and leaves rest empty, so "name" by itself gives an empty name.
        if (sscanf(line, "%31s %399[^\r\n]", word, rest) < 1) continue;
        if (!strcmp(word, "name")) {
            snprintf(h.playerName, sizeof h.playerName, "%.15s", rest);
        } else if (!strcmp(word, "mission")) {
            snprintf(h.missionPath, sizeof h.missionPath, "%.35s", rest);
        } else if (!strcmp(word, "face")) {
            // Numbers missing from the line leave the header's values as they are: zero, unless an
            // earlier line set them.
            sscanf(rest, "%u %u", &h.faceId, &h.faceValue);
        } else if (!strcmp(word, "profile")) {
            sscanf(rest, "%u %u %u %u %u %u", &h.profileValues[0], &h.profileValues[1], &h.profileValues[2],
                   &h.profileValues[3], &h.profileValues[4], &h.profileValues[5]);
        } else if (!strcmp(word, "flags")) {
            // Base 0 takes decimal, 0x hexadecimal and leading-0 octal, so the 0x form dump prints
            // can be read again.
            h.missionFlags = static_cast<u32>(strtoul(rest, nullptr, 0));
        } else if (!strcmp(word, "icons")) {
            h.positionIcons = static_cast<u32>(strtoul(rest, nullptr, 0));
        } else if (!strcmp(word, "cmd")) {
            GameCommand c = {};
            char rev[16] = {};
            // The five numbers are required and the sixth word is optional, so a result of 5 or 6
            // passes.
            if (sscanf(rest, "%u %d %d %d %d %15s", &c.time, &c.id, &c.p1, &c.p2, &c.p3, rev) < 5) {
                fprintf(stderr, "%s(%d): a command needs TICK ID P1 P2 P3\n", source, number);
                fclose(in);
                return 1;
            }
            if (!strcmp(rev, "reverse")) c.id = static_cast<i32>(static_cast<u32>(c.id) | INPUT_REVERSE_BIT);
            records.push_back(c);
        } else {
            fprintf(stderr, "%s(%d): unknown field %s\n", source, number, word);
            fclose(in);
            return 1;
        }
    }
    fclose(in);
    std::vector<u8> bytes(REC_HEADER_BYTES + REC_RECORD_BYTES * records.size());
    rec_EncodeHeader(&h, bytes.data());
    for (size_t i = 0; i < records.size(); ++i)
        rec_EncodeRecord(&records[i], bytes.data() + REC_HEADER_BYTES + REC_RECORD_BYTES * i);
    FILE* o = fopen(out, "wb");
    // With no file open the || stops before fwrite, and the same branch reports both failures.
    if (!o || fwrite(bytes.data(), 1, bytes.size(), o) != bytes.size()) {
        if (o) fclose(o);
        fprintf(stderr, "rec: cannot write %s\n", out);
        return 1;
    }
    // Buffered bytes may reach the disk only at fclose, so its result decides the exit status too.
    return fclose(o) == 0 ? 0 : 1;
}

int dump(const char* file) {
    FILE* in = fopen(file, "rb");
    if (!in) {
        fprintf(stderr, "rec: cannot read %s\n", file);
        return 1;
    }
    u8 bytes[REC_HEADER_BYTES];
    if (fread(bytes, 1, sizeof bytes, in) != sizeof bytes) {
        fprintf(stderr, "rec: %s is shorter than a header\n", file);
        fclose(in);
        return 1;
    }
    RecHeader h;
    rec_DecodeHeader(bytes, &h);
    printf("name %s\nface %u %u\nmission %s\nprofile %u %u %u %u %u %u\nflags 0x%X\nicons %u\n", h.playerName,
           h.faceId, h.faceValue, h.missionPath, h.profileValues[0], h.profileValues[1], h.profileValues[2],
           h.profileValues[3], h.profileValues[4], h.profileValues[5], h.missionFlags, h.positionIcons);
    GameCommand c;
    while (rec_ReadRecord(in, &c)) {
        bool reverse = static_cast<u32>(c.id) & INPUT_REVERSE_BIT;
        // The bit is masked out of the id and shown as the word "reverse", which build turns back
        // into the bit.
        printf("cmd %u %d %d %d %d%s\n", c.time, static_cast<i32>(static_cast<u32>(c.id) & ~INPUT_REVERSE_BIT), c.p1,
               c.p2, c.p3, reverse ? " reverse" : "");
    }
    fclose(in);
    return 0;
}

}  // namespace

int tool_Rec(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "build")) return build(argv[2], argv[3]);
    if (argc == 3 && !strcmp(argv[1], "dump")) return dump(argv[2]);
    // Help that was asked for goes to stdout with status 0; a bad call prints the same text to
    // stderr with status 2.
    bool help = argc == 2 && (!strcmp(argv[1], "help") || !strcmp(argv[1], "--help"));
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}
