// Signatures, hashes and random bytes, for files that come from outside: Ed25519
// signatures, BLAKE2b-256 hashes, the system's random source.
#pragma once
#include <cstddef>

#include "platform/types.h"

constexpr size_t PL_SIGN_PUBLIC_BYTES = 32;
constexpr size_t PL_SIGN_SECRET_BYTES = 64;
constexpr size_t PL_SIGNATURE_BYTES = 64;
constexpr size_t PL_HASH_BYTES = 32;

// A fresh key pair; false when the library cannot start.
bool pl_SignMakeKeys(u8 publicKey[PL_SIGN_PUBLIC_BYTES], u8 secretKey[PL_SIGN_SECRET_BYTES]);
// The public half of a secret key.
bool pl_SignPublicKey(const u8 secretKey[PL_SIGN_SECRET_BYTES], u8 publicKey[PL_SIGN_PUBLIC_BYTES]);
// A detached signature of the bytes.
bool pl_Sign(const void* data, size_t size, const u8 secretKey[PL_SIGN_SECRET_BYTES], u8 signature[PL_SIGNATURE_BYTES]);
// True only when the signature is the key's over exactly these bytes.
bool pl_SignVerify(const void* data, size_t size, const u8 signature[PL_SIGNATURE_BYTES],
                   const u8 publicKey[PL_SIGN_PUBLIC_BYTES]);

// A BLAKE2b-256 hash made piece by piece.
struct PlHash {
    alignas(64) u8 state[384];
};
bool pl_HashStart(PlHash* h);
void pl_HashAdd(PlHash* h, const void* data, size_t size);
void pl_HashEnd(PlHash* h, u8 hash[PL_HASH_BYTES]);
void pl_HashBytes(const void* data, size_t size, u8 hash[PL_HASH_BYTES]);

// Bytes from the system's random source.
bool pl_RandomBytes(void* out, size_t size);

// Lower-case hexadecimal text of the bytes (2 size characters and a terminator).
void pl_HexText(const u8* bytes, size_t size, char* out);
// Exactly 2 size hexadecimal digits (either case) into bytes; false for anything else.
bool pl_HexBytes(const char* text, u8* bytes, size_t size);
