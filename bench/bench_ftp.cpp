// A 20 MB file fetched from a local pyftpdlib server by the wizard's FTP client, against
// Python's ftplib fetching the same file in active mode from the same server in the same
// run. Both write the file to disk; the times cover the transfer (RETR to the final
// reply), not the login. The client writes in 1 KB pieces, opening and closing the file
// for each, so that a cancelled download leaves a consistent file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/wmsg/wmsg.h"
#include "update/ftp.h"

namespace fs = std::filesystem;

namespace {

// Downloads one generated file repeatedly through two clients from a server run as a child
// process. The server object writes the file, forks the server and waits for its port; both
// benchmarks skip if no port arrives. The wizard's client is driven by window messages: its events
// reach the window procedure, which passes socket events back to it and raises a flag that the
// message pump waits on. The Python side times itself and prints the seconds.
constexpr size_t kSize = 20u << 20;

bool g_done = false;
LPARAM g_result = 0;

LRESULT proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == FTP_MSG_SOCKET) ftp_OnSocketEvent(w, wp, lp);
    // The end of a transfer arrives as a message whose lp is the result; the benchmark accepts
    // only 1 as success.
    if (msg == FTP_MSG_EVENT && wp == FTP_EV_DONE) {
        g_done = true;
        g_result = lp;
    }
    return DefWindowProc(w, msg, wp, lp);
}

struct Server {
    fs::path dir;
    pid_t pid = -1;
    int port = 0;
    Server() {
        dir = fs::temp_directory_path() / ("gunship-bench-ftp-" + std::to_string(getpid()));
        fs::create_directories(dir / "root");
        {
            std::ofstream f(dir / "root" / "big.bin", std::ios::binary);
            std::string chunk(1 << 20, 0);
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
            for (size_t done = 0; done < kSize; done += chunk.size()) f.write(chunk.data(), chunk.size());
        }
        std::string ready = (dir / "ready").string();
        // The file is closed by the end of the block above, so it is complete on disk before the
        // server starts.
        pid = fork();
        if (pid == 0) {
            // The server prints its port; the benchmark's own output stays clean.
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 1);
            std::string script = std::string(GUNSHIP_SOURCE_DIR) + "/scripts/ftpd.py";
            std::string root = (dir / "root").string();
            // Port 0 lets the system pick a free port, so that parallel runs do not collide; the
            // number comes back through the ready file.
            execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), "127.0.0.1", "--port", "0", "--ready",
                  ready.c_str(), static_cast<char*>(nullptr));
            // Reached only if the exec fails. _exit skips the exit handlers and static destructors
            // that the child inherited from the benchmark.
            _exit(127);
        }
        // Waits at most 200 x 50 ms = 10 seconds. A missing or empty file leaves the port at 0,
        // which keeps the loop going and at the end means failure.
        for (int i = 0; i < 200 && !port; ++i) {
            std::ifstream f(ready);
            if (!(f >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Server() {
        // The test matters because kill with a pid of -1, the value after a failed fork, would
        // signal every process the user may signal. The wait afterwards reaps the child before its
        // folder is deleted.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Server& server() {
    static Server s;
    return s;
}

void pumpUntilDone() {
    MSG m;
    while (!g_done) {
        // GetMessage gives 0 on a quit message and a negative value on an error; either ends the
        // wait.
        if (GetMessage(&m, nullptr, 0, 0) <= 0) break;
        DispatchMessage(&m);
    }
}

void BM_WizardClient(benchmark::State& state) {
    Server& s = server();
    if (!s.port) {
        state.SkipWithError("pyftpdlib did not start");
        return;
    }
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "BenchFtp";
    RegisterClass(&wc);
    HWND w = CreateWindowEx(0, "BenchFtp", "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    fs::path cwd = fs::current_path();
    // The download is saved under a bare name, so it lands in the server's folder and is removed
    // with it.
    fs::current_path(s.dir);
    ftp_Init(w, false);
    std::string url = "127.0.0.1:" + std::to_string(s.port);
    if (ftp_Connect(w, url.c_str(), 0, nullptr, nullptr) != 0) {
        state.SkipWithError(ftp_LastError());
    } else {
        for (auto _ : state) {
            // Cleared before the request: a flag left from the previous fetch would make the pump
            // return at once.
            g_done = false;
            if (ftp_GetFile(w, "big.bin", "fetched.bin", kSize) != 0) {
                state.SkipWithError(ftp_LastError());
                break;
            }
            pumpUntilDone();
            if (g_result != 1) {
                state.SkipWithError(ftp_LastError());
                break;
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
    }
    ftp_Shutdown();
    fs::current_path(cwd);
    DestroyWindow(w);
}

void BM_PythonFtplibActive(benchmark::State& state) {
    Server& s = server();
    if (!s.port) {
        state.SkipWithError("pyftpdlib did not start");
        return;
    }
    std::string out = (s.dir / "py.bin").string();
    // The clock in the script starts after the login and stops once the output file is closed, so
    // interpreter start and connection are not counted.
    std::string cmd = "/usr/bin/python3 -c \"import ftplib,time\n"
                      "f=ftplib.FTP()\nf.connect('127.0.0.1'," + std::to_string(s.port) + ")\nf.login()\n"
                      "f.set_pasv(False)\nout=open('" + out + "','wb')\nt=time.perf_counter()\n"
                      "f.retrbinary('RETR big.bin',out.write)\nout.close()\n"
                      "print(time.perf_counter()-t)\nf.quit()\"";
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        double secs = -1;
        // A failed start and output that is not a number both end as -1, which no real duration
        // can be.
        if (!p || fscanf(p, "%lf", &secs) != 1) secs = -1;
        if (p) pclose(p);
        if (secs < 0) {
            state.SkipWithError("ftplib failed");
            break;
        }
        state.SetIterationTime(secs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

}  // namespace

// Real time is used because a client waiting on sockets spends little processor time. Five
// iterations move 100 MB.
BENCHMARK(BM_WizardClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PythonFtplibActive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
