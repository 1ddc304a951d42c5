// Content build step: the update wizard's demo. The configurations content/update/*.WIZ
// (UPDATE.WIZ by drive U, FTP.WIZ by FTP) go into the working folder with the server's
// public key as SIGNKEY; content/update/server/ becomes the folder update-server/ beside
// it: each file there SZDD-compressed under its own name, with the resource packer (named
// by GUNSHIP_PACK, or the one beside this program); each list (".LST") and command file (".CMD") with the sizes it leaves as
// "*" filled in from the files as the server holds them; each command file signed, with
// its items' hashes, by the key in update-signing.key beside the served folder (made on
// the first build).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

bool writeFile(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f.flush());
}

// The wizard's files end their lines with CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool upperExt(const fs::path& p, const char* ext) {
    std::string e = p.extension().string();
    for (char& c : e) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return e == ext;
}

// A list file (".CMD", ".LST") with every "NAME=file,time,*" given the size of the file on
// the server.
bool fillSizes(const fs::path& from, const fs::path& server) {
    std::string text;
    if (!tool_ReadHostFile(from, &text)) return false;
    std::istringstream in(text);
    std::string line, result;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, ",*") == 0) {
            const std::string value = line.substr(eq + 1);
            const std::string file = value.substr(0, value.find(','));
            std::error_code sec;
            const auto size = fs::file_size(server / file, sec);
            if (sec) {
                fprintf(stderr, "gunship-data: %s names %s, which the server does not hold\n", from.c_str(), file.c_str());
                return false;
            }
            line = line.substr(0, line.size() - 1) + std::to_string(size);
        }
        result += line + "\r\n";
    }
    return writeFile(server / from.filename(), result);
}

// The resource packer: GUNSHIP_PACK, else the one the build put beside this program.
fs::path packer() {
    if (const char* pack = getenv("GUNSHIP_PACK"); pack && *pack) return pack;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "pack";
}

}  // namespace

int tool_BuildUpdateDemo(const fs::path& src, const fs::path& out) {
    const fs::path dir = src / "update";
    if (!fs::exists(dir)) return 0;
    const fs::path server = fs::absolute(g_ToolUpdateServerDir);
    // The server's signing key lives beside the served folder, never in it, and stays from
    // one build to the next.
    const fs::path key = server.parent_path() / "update-signing.key";
    std::string signKey;
    if (!tool_WizKey(key, &signKey)) return 1;
    std::string text;
    std::vector<fs::path> configs;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && upperExt(e.path(), ".WIZ")) configs.push_back(e.path());
    for (const fs::path& c : configs) {
        const fs::path to = out / c.filename();
        if (!tool_ReadHostFile(c, &text) || !writeFile(to, crlf(text + "SIGNKEY=" + signKey + "\n"))) {
            fprintf(stderr, "gunship-data: cannot make %s\n", to.c_str());
            return 1;
        }
    }
    std::error_code ec;
    fs::remove_all(server, ec);
    fs::create_directories(server, ec);
    if (ec) {
        fprintf(stderr, "gunship-data: cannot create %s: %s\n", server.c_str(), ec.message().c_str());
        return 1;
    }
    // The resource packer the command file names, as the build made it.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "server"))
        if (e.is_regular_file()) files.push_back(e.path());
    files.push_back(packer());
    std::vector<fs::path> lists, commands;
    for (const fs::path& f : files) {
        if (upperExt(f, ".CMD")) {
            commands.push_back(f);
            continue;
        }
        if (upperExt(f, ".LST")) {
            lists.push_back(f);
            continue;
        }
        std::string data;
        const std::string name = f.filename().string();
        if (!tool_ReadHostFile(f, &data) ||
            !writeFile(server / name, tool_SzddCompress(data, name.empty() ? 0 : name.back()))) {
            fprintf(stderr, "gunship-data: cannot make %s\n", (server / name).c_str());
            return 1;
        }
    }
    for (const fs::path& l : lists)
        if (!fillSizes(l, server)) return 1;
    for (const fs::path& c : commands) {
        if (!fillSizes(c, server)) return 1;
        if (tool_WizSign(key, server / c.filename(), server) != 0) return 1;
    }
    return 0;
}
