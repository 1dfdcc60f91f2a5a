// The server end of a local pipe, as a chat client offers it for presence: a Windows named
// pipe \\.\pipe\<name>, or a Unix socket of that name in $XDG_RUNTIME_DIR (which the
// constructor points at a new folder of the test's own). One connection at a time.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace zprxtest {

class LocalPipeServer {
public:
    explicit LocalPipeServer(const std::string& name) {
#if defined(_WIN32)
        const std::string path = "\\\\.\\pipe\\" + name;
        pipe_ = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                 4096, 4096, 0, nullptr);
        EXPECT_NE(pipe_, INVALID_HANDLE_VALUE);
#else
        dir_ = std::filesystem::temp_directory_path() / ("zprx-pipe-" + std::to_string(platform::currentProcessId()));
        std::filesystem::create_directories(dir_);
        platform::setEnv("XDG_RUNTIME_DIR", dir_.c_str());
        listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = (dir_ / name).string();
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listen_, 1), 0);
#endif
    }
    ~LocalPipeServer() {
        hangUp();
#if defined(_WIN32)
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
#else
        close(listen_);
        std::filesystem::remove_all(dir_);
#endif
    }
    // Waits for the client to connect.
    bool accept() {
#if defined(_WIN32)
        return ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
#else
        conn_ = ::accept(listen_, nullptr, nullptr);
        return conn_ >= 0;
#endif
    }
    // Reads exactly n bytes; empty when the connection ended first.
    std::string read(std::size_t n) {
        std::string out(n, '\0');
        for (std::size_t done = 0; done < n;) {
#if defined(_WIN32)
            DWORD got = 0;
            if (!ReadFile(pipe_, out.data() + done, static_cast<DWORD>(n - done), &got, nullptr) || got == 0) return {};
#else
            const ssize_t got = ::recv(conn_, out.data() + done, n - done, 0);
            if (got <= 0) return {};
#endif
            done += static_cast<std::size_t>(got);
        }
        return out;
    }
    bool write(const std::string& bytes) {
#if defined(_WIN32)
        DWORD put = 0;
        return WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
#else
        return ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
#endif
    }
    // Ends the connection: the client reads the end.
    void hangUp() {
#if defined(_WIN32)
        if (pipe_ != INVALID_HANDLE_VALUE) {
            FlushFileBuffers(pipe_);
            DisconnectNamedPipe(pipe_);
        }
#else
        if (conn_ >= 0) close(conn_);
        conn_ = -1;
#endif
    }

private:
#if defined(_WIN32)
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
#else
    std::filesystem::path dir_;
    int listen_ = -1, conn_ = -1;
#endif
};

}  // namespace zprxtest
