// The relay's rules, apart from its sockets: pairs a HOST and a JOIN registration of one
// room, answers registrations, forwards partner frames unchanged between the pair, expires
// silent clients and caps the number of clients and each client's datagram rate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/platform.h"

namespace relay {

struct Limits {
    std::size_t maxClients = 4096;
    double expireSeconds = 30;       // a client that sent nothing for this long is forgotten
    double ratePerSecond = 400;      // datagrams a client may send, on average
    double burst = 800;              // and at once
};

// Where a datagram goes: the socket it leaves by (the one its receiver registered through).
using SendFn = std::function<void(int socket, const platform::NetAddress& to, const std::uint8_t* bytes, std::size_t length)>;

class RelayServer {
public:
    explicit RelayServer(Limits limits = {}) : limits_(limits) {}
    // One datagram that arrived through the socket from the sender, at time now (seconds).
    void handle(double now, int socket, const platform::NetAddress& from, const std::uint8_t* data, std::size_t length,
                const SendFn& send);
    // Forgets the clients silent for longer than the limit.
    void expire(double now);
    std::size_t clients() const { return clients_.size(); }

private:
    struct Client {
        platform::NetAddress address;
        int socket = 0;
        std::string room;
        bool host = false;
        double lastSeen = 0;
        double tokens = 0;
    };
    using Key = platform::AddressKey;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()(k.high * 0x9E3779B97F4A7C15ull ^ k.low ^
                                              (static_cast<std::uint64_t>(k.familyPort) << 32 | k.scope));
        }
    };
    struct Room {
        Key host, join;
        bool hasHost = false, hasJoin = false;
    };
    bool allow(Client& c, double now);
    void leaveRoom(const Key& key, const Client& c);

    Limits limits_;
    std::unordered_map<Key, Client, KeyHash> clients_;   // by sender address
    std::unordered_map<std::string, Room> rooms_;
};

}  // namespace relay
