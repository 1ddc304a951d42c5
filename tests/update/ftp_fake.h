// Servers for the FTP client's tests: a scripted one that does what a real server will not
// (replies cut or run together, failures, a drop in the middle of a file, a data connection
// from another address), and pyftpdlib serving a folder.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/types.h"

class FakeFtpSession;

// Listens on a free port of a loopback address and plays a script, on a thread of its own,
// against the first control connection it accepts.
class FakeFtp {
public:
    explicit FakeFtp(const char* address = "127.0.0.1");
    ~FakeFtp();
    FakeFtp(const FakeFtp&) = delete;
    FakeFtp& operator=(const FakeFtp&) = delete;

    u16 port() const { return port_; }
    // "address:port", as the wizard's URL.
    std::string url() const;
    void start(std::function<void(FakeFtpSession&)> script);
    // Waits for the script's end: empty when it ran through, else what went wrong.
    std::string finish();
    // Every command line received, without its line end.
    std::vector<std::string> commands() const;

private:
    friend class FakeFtpSession;
    std::string address_;
    int listener_ = -1;
    u16 port_ = 0;
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<std::string> commands_;
    std::string failure_;
};

class FakeFtpSession {
public:
    // One send call: on loopback the bytes arrive together.
    void send(const std::string& bytes);
    void pause(int ms);
    // The next command line, which must begin with `verb`; the script stops otherwise.
    std::string expect(const char* verb);
    // Greeting, USER and PASS answered as a server that takes anyone.
    void login();
    // Connects to the address and port of the last PORT command, from `from` (another
    // loopback address) or from the server's own address.
    void dataConnect(const char* from = nullptr);
    void dataSend(const std::string& bytes);
    // Sends as dataSend does, but a client that has closed or reset the connection already
    // (as it may at once with a connection it refuses) is no failure of the script.
    void dataOffer(const std::string& bytes);
    // The data connection ends in order, or is reset.
    void dataClose();
    void dataReset();
    // True when the client closed the data connection (it reads end of file within `ms`).
    bool dataClosedByClient(int ms);
    void closeControl();

private:
    friend class FakeFtp;
    FakeFtp* server_ = nullptr;
    int control_ = -1;
    int data_ = -1;
    std::string pending_;  // received command bytes not yet taken
    std::string lastPort_;
};

// pyftpdlib (Debian's python3-pyftpdlib, run by /usr/bin/python3) serving `root` on
// 127.0.0.N: port 21 where it may be bound, else a free port.
class PyFtpd {
public:
    // anonymous read access, and the user "gunship" with the password given.
    PyFtpd(const std::string& root, int hostNumber, const std::string& password, const std::string& workDir);
    ~PyFtpd();
    bool ready() const { return port_ != 0; }
    std::string url() const;
    u16 port() const { return port_; }

private:
    int pid_ = -1;
    u16 port_ = 0;
    std::string address_;
};

// Whether pyftpdlib can be run here.
bool test_HavePyFtpdlib();
