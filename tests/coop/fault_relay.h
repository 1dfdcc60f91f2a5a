// Test harness around the relay's rules: a relay on a loopback socket with a thread of its
// own, and the faults the client's tests need applied to what it sends: answers held back,
// forwarding paused (to both or one side), seeded loss, duplication and reordering, frames
// crafted and injected from the relay's address, and a log of what each client sent.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "relay_server.h"
#include "runtime/coop/relay/relay_client.h"

namespace coop_test {

using Bytes = std::vector<std::uint8_t>;

// A clock for the client: frozen (advanced by hand) or running faster than real time.
class TestClock {
public:
    explicit TestClock(double speed = 0) : speed_(speed), realStart_(coop::nowSeconds()) {}
    double now() const {
        return 1000.0 + offset_.load() + speed_ * (coop::nowSeconds() - realStart_);
    }
    void advance(double seconds) { offset_.store(offset_.load() + seconds); }
    coop::RelayClient::Clock fn() { return [this] { return now(); }; }

private:
    double speed_;
    double realStart_;
    std::atomic<double> offset_{0};
};

class FaultRelay {
public:
    explicit FaultRelay(relay::Limits limits = {});
    ~FaultRelay();

    coop::RelayEndpoint endpoint() const { return {"127.0.0.1", port_}; }

    std::atomic<bool> answering{true};     // relay answers go out
    std::atomic<bool> toHost{true};        // frames forwarded to the hosting client
    std::atomic<bool> toJoiner{true};      // and to the joining one
    std::atomic<bool> dropHellosToHost{false};
    // Seeded faults on forwarded frames, as fractions.
    void setFaults(unsigned seed, double drop, double duplicate, double reorder);

    // The address a client of that role registered from; false before it did.
    bool clientAddress(bool host, platform::NetAddress& out) const;
    // A crafted datagram to the client of that role, from the relay's own address.
    void inject(bool host, const Bytes& bytes);
    // Every partner frame (not registrations) a client of that role sent, in order.
    std::vector<Bytes> sentBy(bool host) const;

private:
    void run();
    void deliver(int socket, const platform::NetAddress& to, const std::uint8_t* bytes, std::size_t length);

    relay::RelayServer server_;
    platform::Socket socket_ = platform::kNoSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    platform::NetAddress host_, joiner_;
    bool hostKnown_ = false, joinerKnown_ = false;
    std::vector<Bytes> sentByHost_, sentByJoiner_;
    std::mt19937 random_;
    double drop_ = 0, duplicate_ = 0, reorder_ = 0;
    Bytes held_;
    platform::NetAddress heldTo_;
    std::thread thread_;
};

// Waits (real time, bounded) until the condition holds; its last value.
template <typename F>
bool eventually(F condition, double seconds = 5) {
    const double end = coop::nowSeconds() + seconds;
    while (!condition()) {
        if (coop::nowSeconds() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets a client's worker run a few passes (each waits at most 20 ms).
inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

}  // namespace coop_test
