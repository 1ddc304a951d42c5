// The recording file: header and command records, field by field.
#include "shell/rec.h"

#include <cstring>

#include "shell/gamesetup.h"

namespace {

// Carries a recording between memory and disk in a fixed byte layout. On writing, the set-up
// values go into a RecHeader, the header into 92 bytes and then to the file, followed by one
// 20-byte block per command. On playback the steps run backwards, and the first command is read
// ahead before shared state changes. No record is marked or counted, so the header has to come
// first and each encoder must match its decoder offset for offset.
void put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

// The top byte is widened before its shift, because a byte of 128 or more moved up 24 places would
// overflow a signed int.
u32 get32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

void putText(u8* p, const char* text, u32 size) {
    memset(p, 0, size);
    memcpy(p, text, strnlen(text, size - 1));
}

// A field without a zero, such as 16 name bytes all in use, gives its first 15 characters, so
// text[n] stays inside the field.
void getText(const u8* p, char* text, u32 size) {
    size_t n = strnlen(reinterpret_cast<const char*>(p), size - 1);
    memcpy(text, p, n);
    text[n] = 0;
}

}  // namespace

void rec_HeaderFromSetup(RecHeader* h) {
    memset(h, 0, sizeof *h);
    snprintf(h->playerName, sizeof h->playerName, "%s", GameSetup.playerName);
    h->faceId = static_cast<u32>(GameSetup.faceId);
    h->faceValue = static_cast<u32>(GameSetup.faceValue);
    snprintf(h->missionPath, sizeof h->missionPath, "%s", GameSetup.missionPath);
    // Both bounds keep the loop inside the header's six values and the set-up's array; values not
    // reached stay zero from the memset.
    for (u32 i = 0; i < 6 && i < PROFILE_RECORDING_VALUES; ++i) h->profileValues[i] = static_cast<u32>(GameSetup.recordingValues[i]);
    h->missionFlags = GameSetup.missionFlags;
    h->positionIcons = static_cast<u32>(GameSetup.gpsIcons);
}

void rec_HeaderToSetup(const RecHeader* h) {
    snprintf(GameSetup.playerName, sizeof GameSetup.playerName, "%s", h->playerName);
    GameSetup.faceId = static_cast<i32>(h->faceId);
    GameSetup.faceValue = static_cast<i32>(h->faceValue);
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "%s", h->missionPath);
    for (u32 i = 0; i < 6 && i < PROFILE_RECORDING_VALUES; ++i) GameSetup.recordingValues[i] = static_cast<i32>(h->profileValues[i]);
    GameSetup.missionFlags = h->missionFlags;
    GameSetup.gpsIcons = static_cast<i32>(h->positionIcons);
}

void rec_EncodeHeader(const RecHeader* h, u8* out) {
    putText(out, h->playerName, REC_NAME);
    put32(out + 16, h->faceId);
    put32(out + 20, h->faceValue);
    putText(out + 24, h->missionPath, REC_PATH);
    // Six values of 4 bytes fill 60 to 83: the last starts at 60 + 4 * 5 = 80, right before the
    // flags at 84.
    for (u32 i = 0; i < 6; ++i) put32(out + 60 + 4 * i, h->profileValues[i]);
    put32(out + 84, h->missionFlags);
    put32(out + 88, h->positionIcons);
}

void rec_DecodeHeader(const u8* in, RecHeader* h) {
    memset(h, 0, sizeof *h);
    getText(in, h->playerName, REC_NAME);
    h->faceId = get32(in + 16);
    h->faceValue = get32(in + 20);
    getText(in + 24, h->missionPath, REC_PATH);
    for (u32 i = 0; i < 6; ++i) h->profileValues[i] = get32(in + 60 + 4 * i);
    h->missionFlags = get32(in + 84);
    h->positionIcons = get32(in + 88);
}

void rec_EncodeRecord(const GameCommand* c, u8* out) {
    // Signed fields travel as their bit patterns: -1 is stored as four FF bytes and reads back as
    // -1.
    put32(out, static_cast<u32>(c->id));
    put32(out + 4, c->time);
    put32(out + 8, static_cast<u32>(c->p1));
    put32(out + 12, static_cast<u32>(c->p2));
    put32(out + 16, static_cast<u32>(c->p3));
}

void rec_DecodeRecord(const u8* in, GameCommand* c) {
    c->id = static_cast<i32>(get32(in));
    c->time = get32(in + 4);
    c->p1 = static_cast<i32>(get32(in + 8));
    c->p2 = static_cast<i32>(get32(in + 12));
    c->p3 = static_cast<i32>(get32(in + 16));
}

void rec_WriteHeader(FILE* file) {
    if (!file) return;
    RecHeader h;
    rec_HeaderFromSetup(&h);
    u8 bytes[REC_HEADER_BYTES];
    rec_EncodeHeader(&h, bytes);
    fwrite(bytes, 1, sizeof bytes, file);
}

void rec_WriteRecord(FILE* file, const GameCommand* command) {
    if (!file || !command) return;
    u8 bytes[REC_RECORD_BYTES];
    rec_EncodeRecord(command, bytes);
    fwrite(bytes, 1, sizeof bytes, file);
}

u32 rec_ReadRecord(FILE* file, GameCommand* command) {
    if (!file || !command) return 0;
    u8 bytes[REC_RECORD_BYTES];
    if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return 0;
    rec_DecodeRecord(bytes, command);
    return 1;
}

u32 rec_OpenPlayback(const char* name) {
    if (!name) return 0;
    FILE* file = fopen(name, "rb");
    if (!file) return 0;
    u8 bytes[REC_HEADER_BYTES];
    GameCommand first;
    if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes || !rec_ReadRecord(file, &first)) {
        fclose(file);
        return 0;
    }
    RecHeader h;
    rec_DecodeHeader(bytes, &h);
    rec_HeaderToSetup(&h);
    // A running playback is closed only now, after the new file has given a whole header and
    // command, so a failed open leaves it going.
    if (input_PlaybackFile) fclose(input_PlaybackFile);
    input_PlaybackFile = file;
    input_PlaybackNext = first;
    input_PlaybackEnd = 0;
    return 1;
}
