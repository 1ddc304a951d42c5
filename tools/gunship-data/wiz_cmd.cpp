// `wiz keygen|sign`: the update server's signing key, and the hashes and signature that a
// wizard whose configuration names a SIGNKEY checks before it installs anything.
//
// `wiz sign` rewrites a command file so that every item of [PRECHECK], [EXECUTE] and
// [COPY] carries a fourth field, the BLAKE2b-256 hash of the file on the server (hex);
// the list named by [PRECHECK] SRC gets the same for its [ADD] FILE items first, so that
// its own hash (and its size, which the hashes change) covers them. Then it writes the command file's detached Ed25519 signature
// beside it (its name plus ".sig", 64 bytes).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/sys/crypto.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// The wizard reads its files through a 128-byte line buffer.
constexpr size_t kLineLimit = 127;

// The bytes go to a neighbour named after the target plus ".tmp", which takes the target's place
// only once it has been written and flushed, so a failed write leaves the old file as it was.
bool writeHostFile(const fs::path& path, const std::string& bytes) {
    fs::path temp = path;
    temp += ".tmp";
    {
        // The stream lives in a block of its own so that the file is closed before it is renamed.
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

// Cuts blanks and tabs only, at both ends; a string of nothing else becomes empty, because b stops
// at a.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Reads the file in pieces and leaves *hex alone unless the whole file was hashed.
bool hashFile(const fs::path& path, std::string* hex) {
    std::ifstream f(path, std::ios::binary);
    PlHash h;
    if (!f || !pl_HashStart(&h)) return false;
    char buf[65536];
    while (f) {
        // The last read falls short and puts the stream in its end state, yet gcount still tells
        // what came, so the tail is hashed before the loop ends: 70000 bytes go in as 65536 and
        // then 4464.
        f.read(buf, sizeof buf);
        pl_HashAdd(&h, buf, static_cast<size_t>(f.gcount()));
    }
    // The end of the file sets the stream's fail bit too, so only the bad bit tells a read error
    // from a normal end.
    if (f.bad()) return false;
    u8 hash[PL_HASH_BYTES];
    pl_HashEnd(&h, hash);
    char text[2 * PL_HASH_BYTES + 1];
    pl_HexText(hash, sizeof hash, text);
    *hex = text;
    return true;
}

struct Line {
    std::string text;  // without its line end
};

// Takes LF and CR LF alike. A last line without a line end is kept, and a line end at the close of
// the file adds no empty line: "a\r\nb" gives two lines, "a\r\n" one.
std::vector<Line> splitLines(const std::string& data) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        std::string l = data.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(Line{l});
        // After a last line without '\n' this is one past the size, which ends the loop.
        pos = end + 1;
    }
    return lines;
}

// Gives every line CR LF, the last one too, so a file with bare LF ends changes its bytes here.
// Hashes and signatures must therefore be taken from the rewritten file.
std::string joinLines(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) out += l.text + "\r\n";
    return out;
}

// The section a line opens, or empty.
std::string sectionOf(const std::string& line) {
    // The name is the run of capitals, digits and '_' after the bracket, and the closing bracket
    // is not looked for: "[ADD]" and "[ADD" both give ADD. "[add]" gives an empty name, so for the
    // callers the section before it goes on.
    if (line.empty() || line[0] != '[') return "";
    size_t i = 1;
    while (i < line.size() && ((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= '0' && line[i] <= '9') || line[i] == '_'))
        ++i;
    return line.substr(1, i - 1);
}

// Gives an item line ("KEY=name,time,size[,hash] [; comment]") the hash of its file in
// `dir`, and with setSize its size; false after a message.
bool hashItem(std::string* line, const fs::path& dir, const fs::path& file, bool setSize = false) {
    // The callers let only lines through that isItemLine has accepted, so there is a '=' to cut
    // at. The key is put back as it was written, blanks included.
    size_t eq = line->find('=');
    std::string key = line->substr(0, eq);
    std::string rest = line->substr(eq + 1);
    // Everything from the first ';' is set aside and put back after the new fields, so a comma in
    // a comment does not count as a field separator.
    size_t semi = rest.find(';');
    std::string comment = semi == std::string::npos ? "" : rest.substr(semi);
    std::string value = trim(semi == std::string::npos ? rest : rest.substr(0, semi));
    std::vector<std::string> fields;
    size_t pos = 0;
    // Empty fields are kept, because their position gives them their meaning: "a.dat,,12" gives
    // "a.dat", "" and "12". An empty value gives one empty field, which the name check below
    // refuses.
    while (true) {
        size_t c = value.find(',', pos);
        fields.push_back(trim(value.substr(pos, c == std::string::npos ? std::string::npos : c - pos)));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    if (fields.empty() || fields[0].empty()) {
        fprintf(stderr, "gunship-data: %s: an item without a name: %s\n", file.c_str(), line->c_str());
        return false;
    }
    // An item may stop after its name; filling up to three fields makes fields[2] exist and keeps
    // the hash in fourth place: "a.dat" becomes "a.dat,,,HASH".
    fields.resize(std::max<size_t>(fields.size(), 3));
    fs::path source = dir / fields[0];
    std::error_code ec;
    auto size = fs::file_size(source, ec);
    std::string hex;
    if (ec || !hashFile(source, &hex)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", source.c_str());
        return false;
    }
    // Set before the comparison below, which then agrees by itself; only the SRC line is handled
    // this way, as its file has just been rewritten.
    if (setSize) fields[2] = std::to_string(size);
    // An empty size is let through and stays empty. A given one is compared as text, so "012" for
    // a file of 12 bytes is refused.
    if (!fields[2].empty() && std::to_string(size) != fields[2]) {
        fprintf(stderr, "gunship-data: %s: %s has %ju bytes, the item lists %s\n", file.c_str(), fields[0].c_str(),
                static_cast<uintmax_t>(size), fields[2].c_str());
        return false;
    }
    // Anything from the fourth field on is dropped before the new hash goes in. Signing a second
    // time thus replaces the old hash instead of adding one: "a.dat,5,12,OLD" becomes
    // "a.dat,5,12,NEW".
    fields.resize(4);
    fields[3] = hex;
    std::string out = key + "=" + fields[0];
    for (size_t i = 1; i < fields.size(); ++i) out += "," + fields[i];
    if (!comment.empty()) out += " " + comment;
    // The trailing comment counts as well, so a long one can make an item fail. The comma and the
    // hash in hex take 65 of the 127 characters.
    if (out.size() > kLineLimit) {
        fprintf(stderr, "gunship-data: %s: the line for %s would be longer than %zu characters\n", file.c_str(),
                fields[0].c_str(), kLineLimit);
        return false;
    }
    *line = out;
    return true;
}

// Asks for a '=' with more than blanks before it; other lines pass through both rewriting
// functions unchanged.
bool isItemLine(const std::string& line) {
    size_t eq = line.find('=');
    return eq != std::string::npos && eq > 0 && !trim(line.substr(0, eq)).empty();
}

// Hashes the items of the given sections in a file of the wizard's form.
bool signItems(const fs::path& file, const fs::path& dir, const std::vector<std::string>& sections,
               std::string* srcName) {
    // The lines are changed in memory and written back only when all items have passed, so an item
    // that fails leaves the file as it was.
    std::string data;
    if (!tool_ReadHostFile(file, &data)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<Line> lines = splitLines(data);
    std::string section;
    for (Line& l : lines) {
        std::string s = sectionOf(l.text);
        if (!s.empty()) {
            section = s;
            continue;
        }
        // Lines before the first section header have an empty section name, which no caller asks
        // for, so they are left alone.
        bool wanted = false;
        for (const std::string& w : sections) wanted = wanted || w == section;
        if (!wanted || !isItemLine(l.text)) continue;
        // The list is about to be rewritten, which would make a hash taken now wrong. Its name is
        // handed to the caller instead, and hashSrcLine fills in the line later. With a null
        // srcName no line gets this treatment.
        if (srcName && section == "PRECHECK" && trim(l.text.substr(0, l.text.find('='))) == "SRC") {
            std::string v = l.text.substr(l.text.find('=') + 1);
            *srcName = trim(v.substr(0, v.find_first_of(",;")));
            continue;  // hashed once the list itself is signed
        }
        if (!hashItem(&l.text, dir, file)) return false;
    }
    if (!writeHostFile(file, joinLines(lines))) {
        fprintf(stderr, "gunship-data: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

// Second pass over the command file, for the SRC line alone. It must come after signItems has
// written the list, since both the hash and the size are taken from the list on disk.
bool hashSrcLine(const fs::path& file, const fs::path& dir) {
    std::string data;
    if (!tool_ReadHostFile(file, &data)) return false;
    std::vector<Line> lines = splitLines(data);
    std::string section;
    for (Line& l : lines) {
        std::string s = sectionOf(l.text);
        if (!s.empty()) {
            section = s;
            continue;
        }
        if (section == "PRECHECK" && isItemLine(l.text) && trim(l.text.substr(0, l.text.find('='))) == "SRC" &&
            !hashItem(&l.text, dir, file, true))
            return false;
    }
    return writeHostFile(file, joinLines(lines));
}

bool readSecretKey(const fs::path& path, u8 key[PL_SIGN_SECRET_BYTES]) {
    std::string text;
    if (!tool_ReadHostFile(path, &text)) {
        fprintf(stderr, "gunship-data: cannot read the key %s\n", path.c_str());
        return false;
    }
    // Only the first line counts. Without a line end find_first_of gives npos, and substr then
    // takes the whole text.
    text = trim(text.substr(0, text.find_first_of("\r\n")));
    if (!pl_HexBytes(text.c_str(), key, PL_SIGN_SECRET_BYTES)) {
        fprintf(stderr, "gunship-data: %s is not a signing key\n", path.c_str());
        return false;
    }
    return true;
}

// Writes a fresh secret key to `path` (made private to its owner before the key goes in);
// its public half in pubText.
bool writeNewKey(const fs::path& path, char pubText[2 * PL_SIGN_PUBLIC_BYTES + 1]) {
    // The public text is filled in before the file is written, so callers may use it only when
    // this returns true.
    u8 pub[PL_SIGN_PUBLIC_BYTES], sec[PL_SIGN_SECRET_BYTES];
    if (!pl_SignMakeKeys(pub, sec)) {
        fprintf(stderr, "gunship-data: cannot make a key pair\n");
        return false;
    }
    char secText[2 * PL_SIGN_SECRET_BYTES + 1];
    pl_HexText(sec, sizeof sec, secText);
    pl_HexText(pub, sizeof pub, pubText);
    bool ok;
    {
        // Opening empties a file that is already there; both callers look for one first and come
        // here only when they find none.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
        ok = f && !ec;
        if (ok) {
            f << secText << "\n";
            // The flush brings a write error, such as a full disk, to light while it can still be
            // reported.
            ok = static_cast<bool>(f.flush());
        }
    }
    memset(sec, 0, sizeof sec);
    memset(secText, 0, sizeof secText);
    if (!ok) fprintf(stderr, "gunship-data: cannot write the key %s\n", path.c_str());
    return ok;
}

// The arguments start after the verb. A result of 2 makes tool_Wiz print the usage text.
int keygen(int argc, char** argv) {
    if (argc != 1) return 2;
    fs::path path = argv[0];
    std::error_code ec;
    if (fs::exists(path, ec)) {
        fprintf(stderr, "gunship-data: %s exists; a signing key is never overwritten\n", path.c_str());
        return 1;
    }
    char pubText[2 * PL_SIGN_PUBLIC_BYTES + 1];
    if (!writeNewKey(path, pubText)) return 1;
    // The key goes to standard output and the messages to standard error, so a script can capture
    // the key by itself.
    printf("%s\n", pubText);
    return 0;
}

// Works the public half out from the secret one, so the key file needs to hold only the secret.
int pubkey(int argc, char** argv) {
    if (argc != 1) return 2;
    u8 sec[PL_SIGN_SECRET_BYTES], pub[PL_SIGN_PUBLIC_BYTES];
    if (!readSecretKey(argv[0], sec) || !pl_SignPublicKey(sec, pub)) return 1;
    char pubText[2 * PL_SIGN_PUBLIC_BYTES + 1];
    pl_HexText(pub, sizeof pub, pubText);
    printf("%s\n", pubText);
    return 0;
}

int sign(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    fs::path cmd = argv[1];
    fs::path dir = argc == 3 ? fs::path(argv[2]) : cmd.parent_path();
    // A command file named without a folder has an empty parent path, which stands for the working
    // folder.
    if (dir.empty()) dir = ".";
    return tool_WizSign(argv[0], cmd, dir);
}

}  // namespace

// The order is fixed: the items of the command file, the items of the SRC list, the SRC line, and
// the signature last, since each step changes bytes that a later one covers. A failure midway can
// leave files already rewritten; another run replaces their hashes.
int tool_WizSign(const fs::path& keyPath, const fs::path& cmd, const fs::path& dir) {
    u8 sec[PL_SIGN_SECRET_BYTES];
    // Its destructor runs at each return below, the early ones included.
    struct Wipe {
        u8* key;
        ~Wipe() { memset(key, 0, PL_SIGN_SECRET_BYTES); }
    } wipe{sec};
    if (!readSecretKey(keyPath, sec)) return 1;
    std::string src;
    if (!signItems(cmd, dir, {"PRECHECK", "EXECUTE", "COPY"}, &src)) return 1;
    if (!src.empty()) {
        if (!signItems(dir / src, dir, {"ADD"}, nullptr) || !hashSrcLine(cmd, dir)) return 1;
    }
    // Read back from disk, so that the signature covers the very bytes that were written, line
    // ends included.
    std::string data;
    u8 sig[PL_SIGNATURE_BYTES];
    if (!tool_ReadHostFile(cmd, &data) || !pl_Sign(data.data(), data.size(), sec, sig)) {
        fprintf(stderr, "gunship-data: cannot sign %s\n", cmd.c_str());
        return 1;
    }
    fs::path sigPath = cmd;
    sigPath += ".sig";
    // The length is given because the signature is binary and may hold zero bytes.
    if (!writeHostFile(sigPath, std::string(reinterpret_cast<const char*>(sig), sizeof sig))) {
        fprintf(stderr, "gunship-data: cannot write %s\n", sigPath.c_str());
        return 1;
    }
    return 0;
}

namespace {

const char* kUsage =
    "usage: gunship-data wiz keygen SECRET_KEY_FILE      make a signing key; prints its public key\n"
    "       gunship-data wiz pubkey SECRET_KEY_FILE      print the public key (for SIGNKEY)\n"
    "       gunship-data wiz sign SECRET_KEY_FILE COMMAND_FILE [SERVER_DIR]\n"
    "  sign: hashes the command file's items (and its SRC list's) as found in SERVER_DIR\n"
    "  (default: the command file's folder) and writes COMMAND_FILE.sig; the command file\n"
    "  and the SRC list are served as they are (not compressed)\n";

}  // namespace

// Makes the key on first use and reads it from then on; unlike keygen, it takes an existing file
// as the normal case. publicHex is set only on success.
bool tool_WizKey(const fs::path& path, std::string* publicHex) {
    std::error_code ec;
    char pubText[2 * PL_SIGN_PUBLIC_BYTES + 1];
    if (!fs::exists(path, ec)) {
        if (!writeNewKey(path, pubText)) return false;
    } else {
        u8 sec[PL_SIGN_SECRET_BYTES], pub[PL_SIGN_PUBLIC_BYTES];
        if (!readSecretKey(path, sec) || !pl_SignPublicKey(sec, pub)) return false;
        memset(sec, 0, sizeof sec);
        pl_HexText(pub, sizeof pub, pubText);
    }
    *publicHex = pubText;
    return true;
}

// argv[1] is the verb. Starting at 2 lets a missing or unknown verb end in the same usage text and
// exit code as a wrong number of arguments.
int tool_Wiz(int argc, char** argv) {
    int r = 2;
    if (argc >= 2 && !strcmp(argv[1], "keygen")) r = keygen(argc - 2, argv + 2);
    else if (argc >= 2 && !strcmp(argv[1], "pubkey")) r = pubkey(argc - 2, argv + 2);
    else if (argc >= 2 && !strcmp(argv[1], "sign")) r = sign(argc - 2, argv + 2);
    if (r == 2) fputs(kUsage, stderr);
    return r;
}
