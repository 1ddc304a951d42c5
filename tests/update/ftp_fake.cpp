/*
 * Plays the server's side of an FTP session for a client under test, either from a script or
 * through a pyftpdlib process. The scripted server binds its port when constructed; start() then
 * runs the script on a thread, which accepts one control connection, reads commands, sends replies
 * and connects back to the port the client named. A step that fails throws, which ends the script,
 * and finish() joins the thread and returns the reason. The command list and the failure text are
 * shared between threads under lock_. The pyftpdlib server is a child process that reports its
 * port through a file.
 */
#include "tests/update/ftp_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/support/testutil.h"

namespace {

// Applies to each wait separately: once for the client to connect, then for every read of command
// bytes. A silent client thus ends the script with a reason instead of hanging the test.
constexpr int kWaitMs = 30000;

struct ScriptFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void failScript(const std::string& why) { throw ScriptFailure(why); }

sockaddr_in loopback(const char* address, u16 port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// Also true when the peer has hung up, as poll reports that too; the recv that follows then tells
// data from an end.
bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

void sendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error return; SIGPIPE would by default
        // end the whole test process. One call may take only part of the bytes, hence the loop.
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) failScript("the client's connection is gone");
        at += static_cast<size_t>(n);
    }
}

void closeReset(int* fd) {
    if (*fd < 0) return;
    // Lingering switched on with a time of zero makes close drop the connection with a reset
    // instead of an orderly end.
    linger l{1, 0};
    setsockopt(*fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(*fd);
    *fd = -1;
}

}  // namespace

// On failure listener_ stays -1 and port_ 0, and the script's thread reports it later through
// finish().
FakeFtp::FakeFtp(const char* address) : address_(address) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(address, 0);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0) {
        close(listener_);
        listener_ = -1;
        return;
    }
    // The bind asked for port 0, so the number the system chose has to be read back.
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

FakeFtp::~FakeFtp() {
    // The thread uses the listener, so it must end before the socket is closed.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

std::string FakeFtp::url() const { return address_ + ":" + std::to_string(port_); }

void FakeFtp::start(std::function<void(FakeFtpSession&)> script) {
    // The script is captured by copy, because the thread goes on using it after start() has
    // returned.
    thread_ = std::thread([this, script] {
        FakeFtpSession s;
        s.server_ = this;
        try {
            if (listener_ < 0) failScript("no listening socket");
            if (!waitReadable(listener_, kWaitMs)) failScript("no client connected");
            s.control_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (s.control_ < 0) failScript("accept failed");
            script(s);
        } catch (const ScriptFailure& e) {
            std::lock_guard<std::mutex> lock(lock_);
            failure_ = e.what();
        }
        // Reached whether the script ran through or failed, so the client sees its connections end
        // either way.
        if (s.data_ >= 0) close(s.data_);
        if (s.control_ >= 0) close(s.control_);
    });
}

std::string FakeFtp::finish() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(lock_);
    return failure_;
}

std::vector<std::string> FakeFtp::commands() const {
    std::lock_guard<std::mutex> lock(lock_);
    return commands_;
}

void FakeFtpSession::send(const std::string& bytes) { sendAll(control_, bytes); }

void FakeFtpSession::pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Takes one line from pending_ and reads more only when no whole line is there. If "USER a\r\nPA"
// arrives, "USER a" is returned and "PA" waits for the next call. The line is recorded before the
// verb is checked, so commands() also shows the one that stopped the script. The comparison is
// case-sensitive.
std::string FakeFtpSession::expect(const char* verb) {
    for (;;) {
        size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            {
                std::lock_guard<std::mutex> lock(server_->lock_);
                server_->commands_.push_back(line);
            }
            if (line.compare(0, strlen(verb), verb) != 0) failScript("expected " + std::string(verb) + ", got " + line);
            if (line.compare(0, 5, "PORT ") == 0) lastPort_ = line.substr(5);
            return line;
        }
        if (!waitReadable(control_, kWaitMs)) failScript(std::string("no ") + verb + " came");
        char buf[4096];
        ssize_t n = recv(control_, buf, sizeof buf, 0);
        if (n <= 0) failScript(std::string("the client hung up before ") + verb);
        pending_.append(buf, static_cast<size_t>(n));
    }
}

void FakeFtpSession::login() {
    send("220 fake server ready\r\n");
    expect("USER");
    send("331 send the password\r\n");
    expect("PASS");
    send("230 logged in\r\n");
}

void FakeFtpSession::dataConnect(const char* from) {
    unsigned h1, h2, h3, h4, p1, p2;
    // Four numbers for the address, then the port's high and low bytes: 127,0,0,1,156,64 means
    // port 156 * 256 + 64 = 40000.
    if (sscanf(lastPort_.c_str(), "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
        failScript("no PORT to connect to: " + lastPort_);
    char host[32];
    snprintf(host, sizeof host, "%u.%u.%u.%u", h1, h2, h3, h4);
    if (data_ >= 0) close(data_);
    data_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding the source address decides where the client sees the connection come from; port 0
    // leaves the port to the system.
    sockaddr_in src = loopback(from ? from : server_->address_.c_str(), 0);
    if (bind(data_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) failScript("cannot bind the data socket");
    sockaddr_in to = loopback(host, static_cast<u16>(p1 * 256 + p2));
    if (connect(data_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        failScript(std::string("cannot open the data connection: ") + strerror(errno));
}

void FakeFtpSession::dataSend(const std::string& bytes) { sendAll(data_, bytes); }

void FakeFtpSession::dataOffer(const std::string& bytes) {
    try {
        sendAll(data_, bytes);
    } catch (const ScriptFailure&) {
    }
}

void FakeFtpSession::dataClose() {
    if (data_ >= 0) close(data_);
    // Marks the socket as closed, so the clean-up at the end of the thread does not close the same
    // number again.
    data_ = -1;
}

void FakeFtpSession::dataReset() { closeReset(&data_); }

bool FakeFtpSession::dataClosedByClient(int ms) {
    if (data_ < 0 || !waitReadable(data_, ms)) return false;
    char c;
    // A reset gives a negative result and counts as closed too. If the client sent data instead,
    // one byte is consumed and the answer is false.
    ssize_t n = recv(data_, &c, 1, 0);
    return n <= 0;
}

void FakeFtpSession::closeControl() {
    if (control_ >= 0) close(control_);
    control_ = -1;
}

// --- pyftpdlib ---

bool test_HavePyFtpdlib() {
    return system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") == 0;
}

PyFtpd::PyFtpd(const std::string& root, int hostNumber, const std::string& password, const std::string& workDir) {
    address_ = "127.0.0." + std::to_string(hostNumber);
    std::string ready = workDir + "/ftpd.ready";
    // A file left by an earlier server in the same folder would be taken for this one's port.
    unlink(ready.c_str());
    pid_t pid = -1;
    std::string script = std::string(GUNSHIP_SOURCE_DIR) + "/scripts/ftpd.py";
    std::string log = workDir + "/ftpd.err";
    if (test_Spawn(&pid, "/usr/bin/python3",
                   {script, root, address_, "--ready", ready, "--user", "gunship:" + password},
                   test_EnvironmentWithout({}), workDir, nullptr, log.c_str()) != 0)
        return;
    pid_ = pid;
    // The server writes the file whole (renamed into place) once it listens; Python's start
    // takes seconds on a loaded machine.
    test_WaitFor(
        [&] {
            std::string text = test_ReadFile(ready);
            if (!text.empty()) {
                port_ = static_cast<u16>(atoi(text.c_str()));
                return true;
            }
            int status;
            // The child ended before it was ready. It is reaped here and pid_ cleared, so the wait
            // stops early, ready() stays false and the destructor signals nothing.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            return false;
        },
        60000);
}

PyFtpd::~PyFtpd() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    // Gives the server about two seconds (100 times 20 ms) to end on SIGTERM before it is killed;
    // the waitpid calls also keep it from staying behind as a zombie.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

// Port 21 goes unsaid, so the default port is what the client takes.
std::string PyFtpd::url() const { return port_ == 21 ? address_ : address_ + ":" + std::to_string(port_); }
