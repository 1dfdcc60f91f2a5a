// Relay forwarding under load (not a test): the zprx-relay program on loopback with 500
// pairs of clients, each client sending 60 partner frames a second to its partner for a
// bounded time. Reports frames lost, the one-way latency through the relay (p50, p99)
// beside the same traffic sent directly between the sockets, and the relay's CPU time.
//   bench_relay <path of zprx-relay> [pairs] [seconds]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Times the same paced UDP traffic twice over one set of loopback sockets, first straight to the
// partner's address and then to the relay's, so the difference between the two is the relay's
// cost. main opens the sockets, measures the baseline, spawns the relay and registers each socket
// with it before the second pass. In run the calling thread sends while a second thread drains the
// sockets and records latencies. Both ends read one monotonic clock in one process, so the one-way
// times need no clock matching. The relay's CPU time is known only once that child has ended.
extern char** environ;

namespace {

std::int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Packed to 20 bytes: the receiver counts a datagram only when recv returns exactly this size.
struct Frame {
    char magic[4] = {'Z', 'P', 'R', 'C'};
    std::uint8_t type = 16;
    std::uint8_t pad[3] = {};
    std::int64_t sentNs = 0;
    std::uint32_t from = 0;
} __attribute__((packed));

struct Result {
    std::uint64_t sent = 0, received = 0;
    std::vector<double> latencyUs;
};

// Every client sends 60 frames a second, spread evenly over the period; each to `to[i]`.
Result run(const std::vector<int>& socks, const std::vector<sockaddr_in>& to, double seconds) {
    const std::size_t n = socks.size();
    int ep = epoll_create1(0);
    for (std::size_t i = 0; i < n; ++i) {
        // The event carries the socket's index. Epoll is level-triggered here, so a socket left
        // with data is reported again by the next wait.
        epoll_event e{EPOLLIN, {.u64 = i}};
        epoll_ctl(ep, EPOLL_CTL_ADD, socks[i], &e);
    }
    std::atomic<bool> sending{true};
    // Shared without a lock: the sender writes only sent, the receiver only received and
    // latencyUs, and the caller reads them after the join.
    Result r;
    std::thread receiver([&] {
        epoll_event events[256];
        Frame f;
        while (true) {
            const int k = epoll_wait(ep, events, 256, 300);
            // Ends only when sending is over and a 300 ms wait brought nothing, so frames still on
            // their way are counted rather than reported as lost.
            if (k <= 0 && !sending.load()) break;
            for (int j = 0; j < k; ++j) {
                while (recv(socks[events[j].data.u64], &f, sizeof f, MSG_DONTWAIT) == sizeof f) {
                    r.latencyUs.push_back(static_cast<double>(nowNs() - f.sentNs) / 1000.0);
                    ++r.received;
                }
            }
        }
    });
    const std::int64_t period = 1'000'000'000LL / 60, start = nowNs(), end = start + static_cast<std::int64_t>(seconds * 1e9);
    const std::int64_t step = 250'000;   // a batch every 0.25 ms
    for (std::int64_t t = start; t < end; t += step) {
        timespec ts{static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
        // An absolute deadline keeps a slow batch from shifting the later ones; a deadline already
        // past returns at once, so the loop catches up.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        // The clients whose phase falls in this batch.
        const std::int64_t from = (t - start) % period, until = from + step;
        for (std::size_t i = 0; i < n; ++i) {
            // With 1,000 sockets, client 500 has phase 8,333,333 ns and falls in the batch from
            // 8,250,000 to 8,500,000.
            const std::int64_t phase = static_cast<std::int64_t>(i) * period / static_cast<std::int64_t>(n);
            if (phase < from || phase >= until) continue;
            Frame f;
            f.from = static_cast<std::uint32_t>(i);
            f.sentNs = nowNs();
            if (sendto(socks[i], &f, sizeof f, 0, reinterpret_cast<const sockaddr*>(&to[i]), sizeof to[i]) == sizeof f) ++r.sent;
        }
    }
    sending = false;
    receiver.join();
    // Only after the join, since the receiver waits on this descriptor. The sockets stay open for
    // the next run.
    close(ep);
    return r;
}

// Takes the element at the rounded-down rank: 1,000 values at 0.99 give index 989. It reorders v,
// which is why report needs a mutable Result.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::size_t k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

void report(const char* what, Result& r) {
    std::printf("%-16s sent %8llu  lost %6llu  p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", what,
                static_cast<unsigned long long>(r.sent), static_cast<unsigned long long>(r.sent - r.received),
                percentile(r.latencyUs, 0.5), percentile(r.latencyUs, 0.99),
                r.latencyUs.empty() ? 0 : *std::max_element(r.latencyUs.begin(), r.latencyUs.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_relay <zprx-relay> [pairs] [seconds]\n");
        return 2;
    }
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 500;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10;
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    // 500 pairs need 1,000 sockets at once, close to a common soft limit of 1,024. The spawned
    // relay inherits the raised limit.
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    std::vector<int> socks;
    std::vector<sockaddr_in> self;
    for (int i = 0; i < 2 * pairs; ++i) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        int size = 1 << 20;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a = loopback(0);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        // Port 0 let the kernel choose, so the real port must be read back for the direct run.
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        socks.push_back(s);
        self.push_back(a);
    }

    // Baseline: the same traffic straight to the partner's socket.
    std::vector<sockaddr_in> direct(socks.size());
    // Flipping the lowest bit pairs neighbours: 6 goes to 7 and 7 to 6.
    for (std::size_t i = 0; i < socks.size(); ++i) direct[i] = self[i ^ 1];
    Result base = run(socks, direct, seconds);

    const int port = 20000 + getpid() % 20000;
    const std::string portText = std::to_string(port), runFor = std::to_string(static_cast<int>(seconds + 4));
    std::vector<std::string> args = {argv[1], "--listen", "127.0.0.1", "--port", portText, "--run-for", runFor};
    std::vector<char*> cargs;
    // These pointers reach into args, which must stay unchanged until the spawn.
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t relay = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&relay, argv[1], &fa, nullptr, cargs.data(), environ) != 0) return 1;
    // Time for the relay to open its socket; an earlier datagram would be lost and its answer
    // never come.
    usleep(300000);
    const sockaddr_in relayAddr = loopback(port);
    for (std::size_t i = 0; i < socks.size(); ++i) {
        char code[24];
        std::snprintf(code, sizeof code, "%06zu", i / 2);
        // Both sockets of a pair send the same code: 6 and 7 give ZPRX-000003, the even one first
        // as HOST.
        std::string reg = std::string("ODYNPU ") + (i % 2 ? "JOIN " : "HOST ") + "ZPRX-" + code;
        sendto(socks[i], reg.data(), reg.size(), 0, reinterpret_cast<const sockaddr*>(&relayAddr), sizeof relayAddr);
        char answer[16];
        if (recv(socks[i], answer, sizeof answer, 0) != 6) return 1;   // blocking: each answer in turn
    }
    std::vector<sockaddr_in> via(socks.size(), relayAddr);
    Result relayed = run(socks, via, seconds);
    int status = 0;
    rusage usage{};
    wait4(relay, &status, 0, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

    std::printf("%d pairs, 60 frames/s per client, %.0f s each\n", pairs, seconds);
    report("direct", base);
    report("through relay", relayed);
    // Divides by the loaded seconds, not the whole run: 1.5 s of CPU over 10 s prints 15.0 %.
    std::printf("relay CPU %.2f s over %.0f s of its run (%.1f %% of one core while loaded)\n", cpu, seconds + 4,
                100.0 * cpu / seconds);
    return 0;
}
