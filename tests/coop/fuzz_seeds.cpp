// Writes the seed datagrams of the relay fuzz target with the wire format's own encoders:
// fuzz_seeds <folder>. Each seed is a sequence of records: sender (1 byte), length (1 byte),
// datagram; the target replays them against the relay's rules and the frame reader.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/coop/relay/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void record(Bytes& seed, std::uint8_t sender, const Bytes& datagram) {
    seed.push_back(sender);
    seed.push_back(static_cast<std::uint8_t>(datagram.size()));
    seed.insert(seed.end(), datagram.begin(), datagram.end());
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes encoded(std::size_t (*encode)(std::uint8_t*)) {
    Bytes b(coop::kMaxFrame);
    b.resize(encode(b.data()));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Bytes hello(coop::kHelloMax), ping(coop::kPingSize), game(coop::kMaxFrame);
    hello.resize(coop::encodeHello(hello.data(), 0, "Hana"));
    ping.resize(coop::encodePing(ping.data(), 123456789));
    const std::uint8_t payload[4] = {1, 2, 3, 4};
    game.resize(coop::encodeGameMessage(game.data(), 16, payload, 4));
    Bytes pairing, answer;
    record(pairing, 0, text(coop::registrationText(true, "ABC234")));
    record(pairing, 1, text(coop::registrationText(false, "ABC234")));
    record(pairing, 0, hello);
    record(pairing, 1, ping);
    record(pairing, 0, game);
    record(pairing, 1, encoded(coop::encodeBye));
    record(answer, 2, text(std::string(coop::kRelayAnswer)));
    record(answer, 3, game);
    const std::pair<const char*, const Bytes*> seeds[] = {{"pairing", &pairing}, {"stranger", &answer}};
    for (auto [name, bytes] : seeds) {
        std::FILE* f = std::fopen((std::string(argv[1]) + "/" + name).c_str(), "wb");
        if (!f) return 1;
        std::fwrite(bytes->data(), 1, bytes->size(), f);
        std::fclose(f);
    }
    return 0;
}
