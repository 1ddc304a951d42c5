// Signatures, hashes and random bytes on libsodium.
#include "platform/sys/crypto.h"

#include <sodium.h>

#include <cstring>

// Wraps libsodium's Ed25519 signatures, BLAKE2b hashes and random bytes, and converts bytes to and
// from hexadecimal text. Functions that need the library started go through ready() first and
// return false when that fails. A hash made in pieces lives in the caller's PlHash: pl_HashStart
// must have succeeded before pl_HashAdd and pl_HashEnd, which make no check of their own. These
// asserts stop the build if libsodium's sizes do not fit the header's.
static_assert(sizeof(crypto_generichash_state) <= sizeof(PlHash::state), "hash state fits");
static_assert(crypto_sign_PUBLICKEYBYTES == PL_SIGN_PUBLIC_BYTES && crypto_sign_SECRETKEYBYTES == PL_SIGN_SECRET_BYTES &&
                  crypto_sign_BYTES == PL_SIGNATURE_BYTES,
              "Ed25519 sizes");

namespace {
// sodium_init gives 1 when the library is already running, so repeated calls count as success;
// only a negative value is a failure.
bool ready() { return sodium_init() >= 0; }
// The cast relies on the size assert above and on the 64-byte alignment of PlHash::state.
crypto_generichash_state* stateOf(PlHash* h) { return reinterpret_cast<crypto_generichash_state*>(h->state); }
}  // namespace

bool pl_SignMakeKeys(u8 publicKey[PL_SIGN_PUBLIC_BYTES], u8 secretKey[PL_SIGN_SECRET_BYTES]) {
    return ready() && crypto_sign_keypair(publicKey, secretKey) == 0;
}

bool pl_SignPublicKey(const u8 secretKey[PL_SIGN_SECRET_BYTES], u8 publicKey[PL_SIGN_PUBLIC_BYTES]) {
    return ready() && crypto_sign_ed25519_sk_to_pk(publicKey, secretKey) == 0;
}

bool pl_Sign(const void* data, size_t size, const u8 secretKey[PL_SIGN_SECRET_BYTES], u8 signature[PL_SIGNATURE_BYTES]) {
    return ready() && crypto_sign_detached(signature, nullptr, static_cast<const unsigned char*>(data), size, secretKey) == 0;
}

bool pl_SignVerify(const void* data, size_t size, const u8 signature[PL_SIGNATURE_BYTES],
                   const u8 publicKey[PL_SIGN_PUBLIC_BYTES]) {
    return ready() &&
           crypto_sign_verify_detached(signature, static_cast<const unsigned char*>(data), size, publicKey) == 0;
}

bool pl_HashStart(PlHash* h) { return ready() && crypto_generichash_init(stateOf(h), nullptr, 0, PL_HASH_BYTES) == 0; }

void pl_HashAdd(PlHash* h, const void* data, size_t size) {
    crypto_generichash_update(stateOf(h), static_cast<const unsigned char*>(data), size);
}

void pl_HashEnd(PlHash* h, u8 hash[PL_HASH_BYTES]) { crypto_generichash_final(stateOf(h), hash, PL_HASH_BYTES); }

void pl_HashBytes(const void* data, size_t size, u8 hash[PL_HASH_BYTES]) {
    PlHash h;
    // There is no result to report a failed start with, so the output is filled with zeros instead
    // of being left unset.
    if (!pl_HashStart(&h)) {
        memset(hash, 0, PL_HASH_BYTES);
        return;
    }
    pl_HashAdd(&h, data, size);
    pl_HashEnd(&h, hash);
}

bool pl_RandomBytes(void* out, size_t size) {
    if (!ready()) return false;
    randombytes_buf(out, size);
    return true;
}

// `out` needs room for 2 * size + 1 characters. The byte 0x3A becomes "3a", high half first.
void pl_HexText(const u8* bytes, size_t size, char* out) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * size] = 0;
}

bool pl_HexBytes(const char* text, u8* bytes, size_t size) {
    // The exact length is checked first, so the loop below cannot read past the text.
    if (!text || strlen(text) != 2 * size) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < size; ++i) {
        int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        // Bytes before the bad digit have been written by then, so `bytes` is not to be used after
        // false.
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<u8>(hi << 4 | lo);
    }
    return true;
}
