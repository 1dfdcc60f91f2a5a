// Writes the seed of the partner-message fuzz target: partner_seeds <file>. The seed is a
// sequence of records: type (1 byte), length (1 byte), payload; one of each game message.
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/coop/messages.h"

namespace {

using namespace rt::coop;
std::vector<rt::u8> s_seed;

// The length field is a single byte, so M must not be larger than 255 bytes: a cut length would
// put the reader out of step for the records behind it.
template <class M>
void record(GameMsg type, const M& m) {
    s_seed.push_back(static_cast<rt::u8>(type));
    s_seed.push_back(static_cast<rt::u8>(sizeof m));
    const auto* p = reinterpret_cast<const rt::u8*>(&m);
    s_seed.insert(s_seed.end(), p, p + sizeof m);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // The sequences rise because the fuzz target demands strictly rising ones in the snapshot
    // ring.
    for (rt::u32 s = 1; s <= 3; ++s) {
        PlayerStateMsg m{};
        m.sequence = s, m.level = 5, m.character = 3, m.pos[0] = 10.0f * s;
        record(GameMsg::PlayerState, m);
    }
    HostPadMsg pad{};
    // 4 is the lowest sequence at which all four slots are real samples, with indices 1 to 4.
    pad.sequence = 4;
    pad.screens[3] = 0x10002003;
    record(GameMsg::HostPad, pad);
    record(GameMsg::Bump, BumpMsg{});
    record(GameMsg::Goal, GoalMsg{5, 0});
    PiecesMsg pieces{};
    pieces.level = 5, pieces.fromHost = 1, pieces.found = 2, pieces.generation = 1;
    record(GameMsg::Pieces, pieces);
    ColoursMsg colours;
    for (auto& c : colours.slots) c = -1;
    colours.slots[0] = 0xFF0000;
    record(GameMsg::Colours, colours);
    record(GameMsg::BossHealth, BossHealthMsg{5, 0, 2.0f});
    ChatMsg chat{};
    std::strcpy(chat.name, "Jo");
    std::strcpy(chat.text, "hello");
    record(GameMsg::Chat, chat);
    // Binary mode matters: text mode on Windows would turn each byte 10 into two bytes and shift
    // the records.
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fwrite(s_seed.data(), 1, s_seed.size(), f);
    std::fclose(f);
    return 0;
}
