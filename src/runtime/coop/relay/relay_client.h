// One co-op session's link to the partner through the relay server: a UDP client with a
// worker thread that registers under a room code, finds the partner, keeps the link alive,
// measures the round trip, notices a silent partner and carries game messages both ways.
// Network trouble never throws: it shows as the state and the error text.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/coop/relay/wire.h"

namespace coop {

enum class RelayState : std::int32_t {
    NotConnected = 0,
    ReachingServer = 1,
    WaitingForPartner = 2,
    Connected = 3,
    PartnerNotResponding = 4,
    Failed = 5,
};

// The relay's address as the settings give it.
inline constexpr std::uint16_t kDefaultRelayPort = 8901;
// A build setting (ZPRX_DEFAULT_RELAY_HOST); empty when the product names no relay, and then
// only coop.ini's "relay" gives one.
inline constexpr const char* kDefaultRelayHost = ZPRX_DEFAULT_RELAY_HOST;
struct RelayEndpoint {
    std::string host = kDefaultRelayHost;
    std::uint16_t port = kDefaultRelayPort;
};

// One received game message waiting for the game thread.
struct Packet {
    u8 type = 0;
    std::vector<u8> payload;
};

inline constexpr char kCodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kMaxInbox = 4096;

// The error text when neither the build nor coop.ini names a relay server.
inline constexpr const char* kNoRelayText = "no relay server is set (coop.ini: relay=host:port)";

// The relay server a coop.ini "relay" value names: the host before its first colon, the
// port after it (its leading decimal number modulo 65536); an empty host or a port of 0
// takes the built-in one.
RelayEndpoint relayEndpointOf(const std::string& relay);
// The co-op name offered when coop.ini has none: USERNAME's first kMaxNameBytes bytes, or
// "Player" when it is unset or empty.
std::string defaultName();

const char* stateName(RelayState state);
const char* stateName(std::int32_t state);
std::string newCode();
// The cleaned six-character code, or "" when the text is no valid code.
std::string normalizeCode(const std::string& text);
bool netStartup();
double nowSeconds();
std::uint64_t nowMicros();

class RelayClient {
public:
    // The timers and ping stamps read the clock (seconds); tests hand in one of their own.
    using Clock = std::function<double()>;
    explicit RelayClient(Clock clock = nowSeconds);
    ~RelayClient();
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    void start(bool host, const std::string& code, const std::string& name, const RelayEndpoint& relay);
    void stop();

    RelayState state() const { return state_.load(); }
    int pingMs() const { return ping_.load(); }
    bool isHost() const { return host_; }
    std::string code() const;
    std::string partnerName() const;
    std::string error() const;

    // One game message, only while connected and with at most kMaxPayload bytes.
    void send(u8 type, const void* bytes, std::size_t length);
    // Takes the oldest waiting game message.
    bool poll(u8& type, std::vector<u8>& payload);

private:
    struct Timers;
    void run();
    void handle(const u8* data, std::size_t length, double now, Timers& t);
    void sendRaw(const void* bytes, std::size_t length);
    void sendHello();
    void setError(const std::string& text);
    void fail(const std::string& text);

    Clock clock_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<RelayState> state_{RelayState::NotConnected};
    std::atomic<int> ping_{-1};
    bool host_ = false;
    std::string code_;
    std::string name_;
    RelayEndpoint relay_;
    mutable std::mutex mutex_;
    std::string partnerName_;
    std::string error_;
    std::deque<Packet> inbox_;
    std::atomic<platform::Socket> socket_{platform::kNoSocket};
    std::atomic<int> sending_{0};   // sends between taking the socket and finishing with it
    platform::NetAddress relayAddress_;
};

}  // namespace coop
