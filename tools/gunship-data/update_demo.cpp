// Content build step: the update wizard's demo. content/update/UPDATE.WIZ goes into the
// working folder; content/update/server/ becomes the folder update-server/ beside it,
// which the configuration names as drive U's DIR: each file there SZDD-compressed under
// its own name, and each command file (".CMD") with the sizes it leaves as "*" filled in
// from the files as the server holds them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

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

}  // namespace

int tool_BuildUpdateDemo(const fs::path& src, const fs::path& out) {
    const fs::path dir = src / "update";
    if (!fs::exists(dir)) return 0;
    std::string text;
    if (!tool_ReadHostFile(dir / "UPDATE.WIZ", &text) || !writeFile(out / "UPDATE.WIZ", crlf(text))) {
        fprintf(stderr, "gunship-data: cannot make %s\n", (out / "UPDATE.WIZ").c_str());
        return 1;
    }
    const fs::path server = fs::absolute(out).parent_path() / "update-server";
    std::error_code ec;
    fs::remove_all(server, ec);
    fs::create_directories(server, ec);
    if (ec) {
        fprintf(stderr, "gunship-data: cannot create %s: %s\n", server.c_str(), ec.message().c_str());
        return 1;
    }
    std::vector<fs::path> commands;
    for (const auto& e : fs::directory_iterator(dir / "server")) {
        if (!e.is_regular_file()) continue;
        if (upperExt(e.path(), ".CMD")) {
            commands.push_back(e.path());
            continue;
        }
        std::string data;
        const std::string name = e.path().filename().string();
        if (!tool_ReadHostFile(e.path(), &data) ||
            !writeFile(server / name, tool_SzddCompress(data, name.empty() ? 0 : name.back()))) {
            fprintf(stderr, "gunship-data: cannot make %s\n", (server / name).c_str());
            return 1;
        }
    }
    for (const fs::path& c : commands) {
        if (!tool_ReadHostFile(c, &text)) return 1;
        std::istringstream in(text);
        std::string line, result;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // NAME=file,time,* : the size of the file on the server.
            const size_t eq = line.find('=');
            if (eq != std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, ",*") == 0) {
                const std::string value = line.substr(eq + 1);
                const std::string file = value.substr(0, value.find(','));
                std::error_code sec;
                const auto size = fs::file_size(server / file, sec);
                if (sec) {
                    fprintf(stderr, "gunship-data: %s names %s, which the server does not hold\n", c.c_str(),
                            file.c_str());
                    return 1;
                }
                line = line.substr(0, line.size() - 1) + std::to_string(size);
            }
            result += line + "\r\n";
        }
        if (!writeFile(server / c.filename(), result)) return 1;
    }
    return 0;
}
