#include "runtime/coop/relay/relay_client.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace coop {

namespace {

constexpr double kRegisterEvery = 1.0;          // until the relay first answers
constexpr double kRegisterEveryAnswered = 10.0;
constexpr double kServerTimeout = 15.0;
constexpr double kHelloEvery = 0.5;
constexpr double kPingEvery = 1.0;
constexpr double kPartnerSilence = 10.0;
constexpr int kWaitMs = 20;

}  // namespace

// The worker's timers (seconds of the client's clock) and what it has seen.
struct RelayClient::Timers {
    double lastRegistration = -100, lastHello = -100, lastPing = -100, lastPartner = 0;
    bool answered = false;   // the relay has answered at least once
    bool seen = false;       // a Hello of our version arrived since the last loss of the partner
    int hellosUnanswered = 0;   // Hellos taken while connected since our own last Hello
};

const char* stateName(std::int32_t state) {
    static constexpr const char* names[] = {"Not connected", "Reaching the server", "Waiting for your partner",
                                            "Connected", "Partner not responding", "Failed"};
    return state >= 0 && state < 6 ? names[state] : "";
}

const char* stateName(RelayState state) { return stateName(static_cast<std::int32_t>(state)); }

RelayEndpoint relayEndpointOf(const std::string& relay) {
    RelayEndpoint e;
    if (relay.empty()) return e;
    const std::size_t colon = relay.find(':');
    if (colon > 0) e.host = relay.substr(0, colon);
    if (colon == std::string::npos) return e;
    // Blanks and a sign, then digits, each step kept to 16 bits so no length overflows.
    std::size_t i = relay.find_first_not_of(" \t\n\v\f\r", colon + 1);
    bool negative = false;
    if (i != std::string::npos && (relay[i] == '+' || relay[i] == '-')) negative = relay[i++] == '-';
    std::uint32_t port = 0;
    for (; i < relay.size() && relay[i] >= '0' && relay[i] <= '9'; ++i) port = (port * 10 + (relay[i] - '0')) & 0xFFFF;
    if (negative) port = (0x10000 - port) & 0xFFFF;
    if (port != 0) e.port = static_cast<std::uint16_t>(port);
    return e;
}

std::string defaultName() {
    const char* user = platform::getEnv("USERNAME");
    if (user && *user) return std::string(user).substr(0, kMaxNameBytes);
    return "Player";
}

std::string newCode() {
    std::random_device random;
    std::string code(6, ' ');
    for (char& c : code) c = kCodeAlphabet[random() & 31];
    return code;
}

std::string normalizeCode(const std::string& text) {
    std::string code;
    for (char c : text) {
        if (c == '\t' || c == ' ' || c == '-') continue;
        code += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (code.size() < 4) return {};
    if (code.size() == 10 && code.compare(0, 4, "ZPRX") == 0) code.erase(0, 4);
    if (code.size() != 6) return {};
    for (char c : code)
        if (!std::memchr(kCodeAlphabet, c, sizeof kCodeAlphabet - 1)) return {};
    return code;
}

bool netStartup() {
    static const bool ok = platform::netStartup();
    return ok;
}

double nowSeconds() { return static_cast<double>(platform::steadyNowNs()) / 1e9; }

std::uint64_t nowMicros() { return static_cast<std::uint64_t>(nowSeconds() * 1e6); }

RelayClient::RelayClient(Clock clock) : clock_(std::move(clock)) {}

RelayClient::~RelayClient() { stop(); }

void RelayClient::start(bool host, const std::string& code, const std::string& name, const RelayEndpoint& relay) {
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        host_ = host;
        code_ = code;
        name_ = name.substr(0, kMaxNameBytes);
        relay_ = relay;
        partnerName_.clear();
        error_.clear();
        inbox_.clear();
    }
    ping_.store(-1);
    stop_.store(false);
    state_.store(RelayState::ReachingServer);
    worker_ = std::thread(&RelayClient::run, this);
}

void RelayClient::stop() {
    if (!worker_.joinable()) return;
    stop_.store(true);
    worker_.join();
    state_.store(RelayState::NotConnected);
}

std::string RelayClient::code() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return code_;
}

std::string RelayClient::partnerName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return partnerName_;
}

std::string RelayClient::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void RelayClient::setError(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = text;
}

// The error text first, so a reader that sees the failed state finds its text.
void RelayClient::fail(const std::string& text) {
    setError(text);
    state_.store(RelayState::Failed);
}

void RelayClient::send(u8 type, const void* bytes, std::size_t length) {
    if (state_.load() != RelayState::Connected || length > kMaxPayload) return;
    u8 frame[kMaxFrame];
    sendRaw(frame, encodeGameMessage(frame, type, bytes, length));
}

// Any thread may send while the worker closes the socket: the worker withdraws the handle,
// then waits for sends that took it before, so none goes out on a closed or reused handle.
void RelayClient::sendRaw(const void* bytes, std::size_t length) {
    sending_.fetch_add(1);
    platform::Socket s = socket_.load();
    if (s != platform::kNoSocket) platform::sendDatagram(s, relayAddress_, bytes, length);
    sending_.fetch_sub(1);
}

void RelayClient::sendHello() {
    u8 hello[kHelloMax];
    sendRaw(hello, encodeHello(hello, host_ ? 0 : 1, name_));
}

bool RelayClient::poll(u8& type, std::vector<u8>& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inbox_.empty()) return false;
    type = inbox_.front().type;
    payload = std::move(inbox_.front().payload);
    inbox_.pop_front();
    return true;
}

void RelayClient::run() {
    if (!netStartup()) return fail("networking is not available");
    if (relay_.host.empty()) return fail(kNoRelayText);
    if (!platform::resolveDatagram(relay_.host, std::to_string(relay_.port), true, relayAddress_))
        return fail("can't find the server " + relay_.host);
    const platform::Socket s = platform::openUdp(false);
    if (s == platform::kNoSocket) return fail("can't open a network socket");
    // Room for a burst of the partner's messages while this worker waits for the processor.
    platform::setSocketBuffers(s, 1 << 20);
    socket_.store(s);
    const std::string registration = registrationText(host_, code_);
    const double t0 = clock_();
    Timers t;
    u8 buffer[kReceiveLimit];
    for (;;) {
        if (stop_.load()) {
            u8 bye[kFrameHeader];
            sendRaw(bye, encodeBye(bye));
            socket_.store(platform::kNoSocket);
            while (sending_.load() != 0) std::this_thread::yield();
            platform::closeSocket(s);
            return;
        }
        const double now = clock_();
        if (now - t.lastRegistration > (t.answered ? kRegisterEveryAnswered : kRegisterEvery)) {
            sendRaw(registration.data(), registration.size());
            t.lastRegistration = now;
        }
        if (!t.answered && now - t0 > kServerTimeout) fail("no answer from the server (" + relay_.host + ")");
        const RelayState state = state_.load();
        if (t.answered && state != RelayState::Connected) {
            if (now - t.lastHello > kHelloEvery) {
                sendHello();
                t.lastHello = now;
            }
        } else if (state == RelayState::Connected) {
            if (now - t.lastPing > kPingEvery) {
                u8 ping[kPingSize];
                sendRaw(ping, encodePing(ping, static_cast<std::uint64_t>(clock_() * 1e6)));
                t.lastPing = now;
            }
            if (now - t.lastPartner > kPartnerSilence) {
                state_.store(RelayState::PartnerNotResponding);
                t.seen = false;
            }
        }
        if (platform::waitReadable(&s, 1, kWaitMs) != 0) continue;
        platform::NetAddress from;
        const long n = platform::receiveDatagram(s, buffer, sizeof buffer, from);
        if (n >= 0 && platform::sameAddress(from, relayAddress_)) handle(buffer, static_cast<std::size_t>(n), now, t);
    }
}

void RelayClient::handle(const u8* data, std::size_t length, double now, Timers& t) {
    if (isRelayAnswer(data, length)) {
        t.answered = true;
        const RelayState state = state_.load();
        if (state == RelayState::ReachingServer || state == RelayState::Failed) {
            setError({});
            state_.store(RelayState::WaitingForPartner);
        }
        return;
    }
    const Frame f = parseFrame(data, length);
    if (f.kind == Frame::Kind::NotAFrame) return;
    t.lastPartner = now;
    const bool otherVersion = f.kind == Frame::Kind::Hello && f.version != kProtocolVersion;
    // Any datagram of a partner that is not leaving shows it is back; waiting for its Hello
    // alone could last for ever, since a connected partner sends none.
    if (f.kind != Frame::Kind::Bye && !otherVersion && state_.load() == RelayState::PartnerNotResponding)
        state_.store(RelayState::Connected);
    switch (f.kind) {
    case Frame::Kind::Hello:
        if (otherVersion) {
            fail(versionErrorText(f.version));
            t.seen = false;
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            partnerName_.assign(f.name);
        }
        // The first Hello is answered at once. A connected side answers again when Hellos
        // keep coming (its answer was lost, or the partner started over), at most every
        // 0.5 s; a single Hello, the partner's own answer, is not answered, so two
        // connected sides never trade Hellos for ever.
        if (!t.seen || (t.hellosUnanswered >= 1 && now - t.lastHello > kHelloEvery)) {
            sendHello();
            t.lastHello = now;
            t.hellosUnanswered = 0;
        } else {
            ++t.hellosUnanswered;
        }
        state_.store(RelayState::Connected);
        t.seen = true;
        break;
    case Frame::Kind::Ping: {
        u8 pong[kPingSize];
        std::memcpy(pong, data, kPingSize);
        pong[4] = static_cast<u8>(Msg::Pong);
        sendRaw(pong, kPingSize);
        break;
    }
    case Frame::Kind::Pong: {
        // A stamp from the future would make the round trip negative, which reads as "not
        // measured"; a very old one is held where the smoothing cannot overflow.
        const auto sent = static_cast<std::int64_t>(f.stamp);
        const auto nowUs = static_cast<std::int64_t>(clock_() * 1e6);
        const int rtt = nowUs > sent ? static_cast<int>(std::min<std::int64_t>((nowUs - sent) / 1000, 1 << 28)) : 0;
        const int old = ping_.load();
        ping_.store(old == -1 ? rtt : (3 * old + rtt) / 4);
        break;
    }
    case Frame::Kind::Bye:
        {
            std::lock_guard<std::mutex> lock(mutex_);
            partnerName_.clear();
        }
        state_.store(RelayState::WaitingForPartner);
        t.seen = false;
        break;
    case Frame::Kind::Game: {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inbox_.size() < kMaxInbox) inbox_.push_back({f.type, std::vector<u8>(f.payload, f.payload + f.payloadLength)});
        break;
    }
    default:
        break;
    }
}

}  // namespace coop
