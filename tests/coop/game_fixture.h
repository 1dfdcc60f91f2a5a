// The game as the co-op hooks meet it, without a disc: the stand-in functions of
// tests/guest/coop at the game's own addresses in a game module record whose table rows
// honour the override flags as translated code does, guest memory with the game's records
// planted by each test, and a partner link the test plays.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ctx.h"
#include "runtime/coop/messages.h"

namespace coop_fixture {

using rt::u32;
using rt::u8;

inline constexpr u32 kTrace = 0x80300000;

// The partner as a test plays it: what the game sent, and what the game will receive.
class TestLink final : public rt::coop::Link {
public:
    bool isConnected = true;
    bool host = true;
    std::string name = "Partner";
    struct Sent {
        u8 type;
        std::vector<u8> bytes;
    };
    std::vector<Sent> sent;
    std::deque<std::pair<u8, std::vector<u8>>> inbox;

    bool connected() const override { return isConnected; }
    bool isHost() const override { return host; }
    std::string partnerName() const override { return name; }
    void send(u8 type, const void* bytes, std::size_t length) override {
        if (!isConnected) return;
        const u8* p = static_cast<const u8*>(bytes);
        sent.push_back({type, std::vector<u8>(p, p + length)});
    }
    bool poll(u8& type, std::vector<u8>& payload) override {
        if (inbox.empty()) return false;
        type = inbox.front().first;
        payload = std::move(inbox.front().second);
        inbox.pop_front();
        return true;
    }
    template <class M>
    void deliver(rt::coop::GameMsg type, const M& m) {
        const u8* p = reinterpret_cast<const u8*>(&m);
        inbox.emplace_back(static_cast<u8>(type), std::vector<u8>(p, p + sizeof m));
    }
    // The messages of one type sent so far.
    std::vector<std::vector<u8>> of(rt::coop::GameMsg type) const;
};

// Address of a stand-in function.
u32 sym(const std::string& name);
// Links or unlinks a REL module of the record with its section-1 base.
void linkRel(u32 id, bool linked, u32 section1Base = 0);

// Fresh guest memory, co-op state, overrides and clock for each test.
class CoopGame : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A player in a slot: data, entity and object records (with the stand-in routines) at
    // addresses of the slot's own, and the character byte.
    void plantPlayer(u32 slot, int character);
    u32 traceWord(u32 offset) const { return rt::rd32(kTrace + offset); }
    // Calls a guest function as guest code does, through its table row.
    void call(u32 address, u32 r3 = 0);

    rt::Ctx c;
    TestLink link;
    double now = 1000;
};

}  // namespace coop_fixture
