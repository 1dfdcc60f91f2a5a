/*
 * Pairs clients that register under the same room and passes datagrams between the two. clients_
 * finds a sender by its address, and rooms_ holds the keys of the host and the joiner. The two
 * must change together: leaveRoom reads the client's room and role, so it runs before these are
 * overwritten or the client is erased. Nothing here locks, so calls must come one at a time.
 */
#include "relay_server.h"

#include <algorithm>
#include <vector>

#include "runtime/coop/relay/wire.h"

namespace relay {

bool RelayServer::allow(Client& c, double now) {
    // Tokens grow with the time since the last datagram, up to the burst: at 400 a second, 0.01
    // seconds add 4.
    c.tokens = std::min(limits_.burst, c.tokens + (now - c.lastSeen) * limits_.ratePerSecond);
    // Updated even when the datagram is refused; otherwise the same time would be credited again.
    c.lastSeen = now;
    if (c.tokens < 1) return false;
    c.tokens -= 1;
    return true;
}

void RelayServer::leaveRoom(const Key& key, const Client& c) {
    auto room = rooms_.find(c.room);
    if (room == rooms_.end()) return;
    Room& r = room->second;
    // The key is compared because a newer client may hold the role by now, and its slot must stay.
    if (c.host && r.hasHost && r.host == key) r.hasHost = false;
    if (!c.host && r.hasJoin && r.join == key) r.hasJoin = false;
    if (!r.hasHost && !r.hasJoin) rooms_.erase(room);
}

void RelayServer::handle(double now, int socket, const platform::NetAddress& from, const std::uint8_t* data,
                         std::size_t length, const SendFn& send) {
    if (length > coop::kReceiveLimit) return;   // a client could not read it
    const Key key = platform::addressKey(from);
    auto it = clients_.find(key);
    coop::Registration reg;
    if (coop::parseRegistration(data, length, reg)) {
        if (it == clients_.end()) {
            // When the server is full, a newcomer gets no answer, but known clients can still
            // register again.
            if (clients_.size() >= limits_.maxClients) return;
            it = clients_.emplace(key, Client{from, socket, {}, false, now, limits_.burst}).first;
        } else {
            if (!allow(it->second, now)) return;
            // The new registration may name another room or role, so the old slot is freed first.
            leaveRoom(key, it->second);
        }
        Client& c = it->second;
        c.room.assign(reg.room);
        c.host = reg.host;
        c.socket = socket;
        // The newest registration of a role takes it: a player who started again comes back
        // from a new port, and the old one is gone.
        Room& room = rooms_[c.room];
        Key& slot = reg.host ? room.host : room.join;
        bool& taken = reg.host ? room.hasHost : room.hasJoin;
        if (taken && !(slot == key)) clients_.erase(slot);
        slot = key;
        taken = true;
        send(socket, from, reinterpret_cast<const std::uint8_t*>(coop::kRelayAnswer.data()), coop::kRelayAnswer.size());
        return;
    }
    // Only registered clients are heard, and only their registered partner is sent to.
    if (it == clients_.end() || !allow(it->second, now)) return;
    auto room = rooms_.find(it->second.room);
    if (room == rooms_.end()) return;
    const Room& r = room->second;
    if (!(it->second.host ? r.hasJoin : r.hasHost)) return;
    auto partner = clients_.find(it->second.host ? r.join : r.host);
    if (partner == clients_.end()) return;
    send(partner->second.socket, partner->second.address, data, length);
}

void RelayServer::expire(double now) {
    // Keys are gathered first, because erasing inside the loop over clients_ would invalidate its
    // iterator.
    std::vector<Key> silent;
    for (const auto& [key, c] : clients_)
        if (now - c.lastSeen > limits_.expireSeconds) silent.push_back(key);
    for (const Key& key : silent) {
        leaveRoom(key, clients_.at(key));
        clients_.erase(key);
    }
}

}  // namespace relay
