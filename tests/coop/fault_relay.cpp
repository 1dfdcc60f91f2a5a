/*
 * Runs the real relay server on a local UDP socket and spoils its traffic on purpose. A thread
 * receives each datagram, notes who sent it and hands it to the server, whose output comes back
 * through a callback that may drop, repeat or delay it. Registrations tell which address is the
 * host and which the joiner, so both must register before traffic can be told apart by side. One
 * mutex covers the addresses, records and fault settings shared with the test's thread.
 */
#include "fault_relay.h"

#include <cstring>

#include "runtime/coop/relay/wire.h"

namespace coop_test {

// Port 0 lets the system choose a free port, which is then read back from the bound socket.
FaultRelay::FaultRelay(relay::Limits limits) : server_(limits) {
    platform::NetAddress a;
    platform::resolveDatagram("127.0.0.1", "0", true, a);
    socket_ = platform::openUdp(false);
    platform::bindSocket(socket_, a);
    platform::localAddress(socket_, a);
    port_ = static_cast<std::uint16_t>(std::stoi(platform::addressText(a).substr(10)));
    thread_ = std::thread(&FaultRelay::run, this);
}

FaultRelay::~FaultRelay() {
    stop_.store(true);
    // Joined before the socket is closed, because the thread still uses it.
    thread_.join();
    platform::closeSocket(socket_);
}

void FaultRelay::setFaults(unsigned seed, double drop, double duplicate, double reorder) {
    std::lock_guard<std::mutex> lock(mutex_);
    random_.seed(seed);
    drop_ = drop, duplicate_ = duplicate, reorder_ = reorder;
}

bool FaultRelay::clientAddress(bool host, platform::NetAddress& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    out = host ? host_ : joiner_;
    // False until that side has registered; the address is then not to be used.
    return host ? hostKnown_ : joinerKnown_;
}

void FaultRelay::inject(bool host, const Bytes& bytes) {
    platform::NetAddress to;
    // Sent straight from the relay's socket, past every fault, so the receiver sees the relay's
    // own address.
    if (clientAddress(host, to)) platform::sendDatagram(socket_, to, bytes.data(), bytes.size());
}

std::vector<Bytes> FaultRelay::sentBy(bool host) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return host ? sentByHost_ : sentByJoiner_;
}

// Called on the relay's thread with the mutex held.
void FaultRelay::deliver(int, const platform::NetAddress& to, const std::uint8_t* bytes, std::size_t length) {
    // The relay's own answers are exempt from the random faults and obey only their own switch.
    if (coop::isRelayAnswer(bytes, length)) {
        if (answering.load()) platform::sendDatagram(socket_, to, bytes, length);
        return;
    }
    const bool toHostSide = hostKnown_ && platform::sameAddress(to, host_);
    if (!(toHostSide ? toHost.load() : toJoiner.load())) return;
    if (toHostSide && dropHellosToHost.load() && length > 4 && bytes[4] == static_cast<std::uint8_t>(coop::Msg::Hello))
        return;
    std::uniform_real_distribution<double> chance(0, 1);
    // A fault set to zero draws no random number, so it doesn't shift the sequence the seed gives
    // the others.
    if (drop_ > 0 && chance(random_) < drop_) return;
    // Holds one frame at most: with A held, B goes out first and A follows. If B is dropped, A
    // waits on.
    if (reorder_ > 0 && held_.empty() && chance(random_) < reorder_) {
        held_.assign(bytes, bytes + length);   // goes out after the next frame
        heldTo_ = to;
        return;
    }
    platform::sendDatagram(socket_, to, bytes, length);
    if (duplicate_ > 0 && chance(random_) < duplicate_) platform::sendDatagram(socket_, to, bytes, length);
    if (!held_.empty()) {
        platform::sendDatagram(socket_, heldTo_, held_.data(), held_.size());
        held_.clear();
    }
}

void FaultRelay::run() {
    std::uint8_t buffer[coop::kReceiveLimit];
    const relay::SendFn send = [this](int s, const platform::NetAddress& to, const std::uint8_t* b, std::size_t n) {
        deliver(s, to, b, n);
    };
    while (!stop_.load()) {
        // The wait is bounded so that the stop flag is looked at even when nothing arrives.
        if (platform::waitReadable(&socket_, 1, 5) != 0) continue;
        platform::NetAddress from;
        const long n = platform::receiveDatagram(socket_, buffer, sizeof buffer, from);
        if (n < 0) continue;
        // Held through the server's handling, so deliver runs under it and must not lock again.
        std::lock_guard<std::mutex> lock(mutex_);
        coop::Registration reg;
        if (coop::parseRegistration(buffer, static_cast<std::size_t>(n), reg)) {
            (reg.host ? host_ : joiner_) = from;
            (reg.host ? hostKnown_ : joinerKnown_) = true;
        } else {
            const bool fromHost = hostKnown_ && platform::sameAddress(from, host_);
            (fromHost ? sentByHost_ : sentByJoiner_).emplace_back(buffer, buffer + n);
        }
        server_.handle(coop::nowSeconds(), 0, from, buffer, static_cast<std::size_t>(n), send);
    }
}

}  // namespace coop_test
