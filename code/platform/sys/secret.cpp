// The user's key and the sealed texts, on libsodium.
#include "platform/sys/secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/internal/pl_io.h"

namespace {

constexpr size_t KEY_BYTES = crypto_secretbox_KEYBYTES;
constexpr size_t NONCE_BYTES = crypto_secretbox_NONCEBYTES;
constexpr size_t MAC_BYTES = crypto_secretbox_MACBYTES;
// This form needs no '=' at the end and uses '-' and '_' in place of '+' and '/'. Sealing, opening
// and the size sum must share it.
constexpr int BASE64 = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// Without the terminator: "$gs1$" counts 5.
constexpr size_t PREFIX_LEN = sizeof(PL_PROTECTED_PREFIX) - 1;
// Subkeys of the user's key: one seals, one makes the nonces.
constexpr char KDF_CONTEXT[crypto_kdf_CONTEXTBYTES + 1] = "gsPasswd";
// Changing this number or the context makes every text already sealed unreadable. The nonce's
// number matters less, since the nonce travels with the text.
constexpr u64 SUBKEY_SEAL = 1;
constexpr u64 SUBKEY_NONCE = 2;

// Wipes itself when it goes.
struct Key {
    unsigned char bytes[KEY_BYTES];
    // The bytes start out undefined; they count only after openKey gives 1 or subkeys has filled
    // them.
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// Gives the base apart from the folder because mkdir makes one level at a time, and loadKey may
// have to make both.
bool keyFolder(std::string* base, std::string* folder) {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        *base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') return false;
        *base = std::string(home) + "/.config";
    }
    *folder = *base + "/gunship";
    return true;
}

// A folder already there is accepted with the mode it has; only a new one gets 0700.
bool makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st;
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readAll(int fd, unsigned char* out, size_t n) {
    if (pl_ReadFully(fd, out, n) != static_cast<long>(n)) return false;
    // One more read must meet the end of the file, so 31 bytes fail above and 33 fail here.
    unsigned char extra;
    ssize_t r;
    do r = read(fd, &extra, 1);
    while (r < 0 && errno == EINTR);
    return r == 0;  // exactly the key, nothing after it
}

bool writeAll(int fd, const unsigned char* data, size_t n) { return pl_WriteFully(fd, data, n) == static_cast<long>(n); }

// 1 read, 0 no key file, -1 a file that is not a usable key (left as it is).
int openKey(const std::string& path, Key* key) {
    // A symbolic link in the key's place fails with an error other than ENOENT, so it counts as
    // unusable, not as missing, and no key is made over it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    struct stat st;
    // Asked of the open descriptor, not the path, so the answers hold for the very file that is
    // read below.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    // The key is the user's own: a copy others may read is closed to them again.
    if (ok && (st.st_mode & 077)) ok = fchmod(fd, 0600) == 0;
    ok = ok && readAll(fd, key->bytes, KEY_BYTES);
    close(fd);
    return ok ? 1 : -1;
}

// Made whole beside its place and linked in, so two programs starting together end
// up with the same key and nobody reads half a key.
bool createKey(const std::string& folder, const std::string& path) {
    // The temporary file shares the key's folder because a hard link cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    Key fresh;
    randombytes_buf(fresh.bytes, sizeof fresh.bytes);
    // The bytes reach the disk before the name exists, so a crash cannot leave the key's name on
    // an empty file.
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, fresh.bytes, sizeof fresh.bytes) && fsync(fd) == 0;
    // close comes first in the test so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    // link refuses a name already taken, where rename would replace the other program's key and
    // lose every text sealed with it.
    bool linked = ok && link(temp.c_str(), path.c_str()) == 0;
    // Kept now, as unlink may overwrite errno.
    int linkError = errno;
    unlink(temp.c_str());
    if (linked) {
        // Flushes the new name itself; a failure here is ignored, since the key is already in
        // place.
        int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    }
    return ok && linkError == EEXIST;  // another program made it first: read theirs
}

// With create false a missing key is just a failure. An unusable key file (-1) is never replaced,
// whatever create says.
bool loadKey(Key* key, bool create) {
    if (sodium_init() < 0) return false;
    std::string base, folder;
    if (!keyFolder(&base, &folder)) return false;
    std::string path = folder + "/password.key";
    int r = openKey(path, key);
    if (r != 0 || !create) return r == 1;
    if (!makeFolder(base) || !makeFolder(folder) || !createKey(folder, path)) return false;
    // Read back from the file instead of taken from createKey, so the program that lost the race
    // gets the winner's key.
    return openKey(path, key) == 1;
}

void subkeys(const Key& key, Key* seal, Key* nonce) {
    crypto_kdf_derive_from_key(seal->bytes, KEY_BYTES, SUBKEY_SEAL, KDF_CONTEXT, key.bytes);
    crypto_kdf_derive_from_key(nonce->bytes, KEY_BYTES, SUBKEY_NONCE, KDF_CONTEXT, key.bytes);
}

void clear(char* out, size_t outSize) {
    if (out && outSize) out[0] = 0;
}

}  // namespace

// For 8 bytes: 24 + 16 + 8 = 48 bytes, 64 base64 characters and the terminator, plus the prefix:
// 70.
size_t pl_ProtectedSize(size_t length) {
    return PREFIX_LEN + sodium_base64_ENCODED_LEN(NONCE_BYTES + MAC_BYTES + length, BASE64);
}

bool pl_ProtectText(const char* text, char* out, size_t outSize) {
    // Emptied before any check, so each failure leaves out empty. As this happens before text is
    // read, the two buffers must not overlap.
    clear(out, outSize);
    if (!text || !out) return false;
    size_t len = strlen(text);
    if (outSize < pl_ProtectedSize(len)) return false;
    Key key, seal, nonceKey;
    if (!loadKey(&key, true)) return false;
    subkeys(key, &seal, &nonceKey);
    // Laid out as nonce, then authenticator and ciphertext; opening relies on the same offsets.
    std::string sealed(NONCE_BYTES + MAC_BYTES + len, '\0');
    unsigned char* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    const unsigned char* plain = reinterpret_cast<const unsigned char*>(text);
    // A keyed hash of the text serves as the nonce: equal texts repeat it, while different texts
    // get different ones, which secretbox needs under one key.
    crypto_generichash(bytes, NONCE_BYTES, plain, len, nonceKey.bytes, KEY_BYTES);
    crypto_secretbox_easy(bytes + NONCE_BYTES, plain, len, bytes, seal.bytes);
    memcpy(out, PL_PROTECTED_PREFIX, PREFIX_LEN);
    sodium_bin2base64(out + PREFIX_LEN, outSize - PREFIX_LEN, bytes, sealed.size(), BASE64);
    return true;
}

bool pl_UnprotectText(const char* text, char* out, size_t outSize) {
    clear(out, outSize);
    if (!text || !out || !outSize || strncmp(text, PL_PROTECTED_PREFIX, PREFIX_LEN) != 0) return false;
    const char* encoded = text + PREFIX_LEN;
    size_t encodedLen = strlen(encoded);
    std::string sealed(encodedLen, '\0');
    size_t sealedLen = 0;
    // With no ignored characters and no end pointer given, a single foreign character anywhere
    // fails the decoding. The length test keeps the subtraction below from wrapping.
    if (sodium_init() < 0 ||
        sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), encoded, encodedLen,
                          nullptr, &sealedLen, nullptr, BASE64) != 0 ||
        sealedLen < NONCE_BYTES + MAC_BYTES)
        return false;
    size_t len = sealedLen - NONCE_BYTES - MAC_BYTES;
    // Equality fails too, as the terminator needs a byte: 8 characters want an outSize of 9.
    if (len >= outSize) return false;
    Key key, seal, nonceKey;
    if (!loadKey(&key, false)) return false;
    subkeys(key, &seal, &nonceKey);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(len, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(plain.data());
    // Altered bytes or another key fail the authentication. A zero byte inside is refused because
    // it would cut the C string short.
    bool ok = crypto_secretbox_open_easy(p, bytes + NONCE_BYTES, sealedLen - NONCE_BYTES, bytes, seal.bytes) == 0 &&
              memchr(p, 0, len) == nullptr;
    if (ok) {
        memcpy(out, p, len);
        out[len] = 0;
    }
    // Unlike Key, a std::string does not wipe itself, so the plain text is cleared here on success
    // and failure alike.
    sodium_memzero(p, len);
    return ok;
}
