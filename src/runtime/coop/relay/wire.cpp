/*
 * Turns messages into datagram bytes and back, in two formats: plain text for registering with the
 * relay, and binary frames between partners, which all begin with the five bytes header() writes.
 * The encoders don't check the buffer's size, so the caller must provide the maximum named beside
 * each declaration. The parsers return views and pointers into the received bytes, not copies, so
 * that buffer must stay unchanged while the result is in use. Nothing here keeps state between
 * calls.
 */
#include "runtime/coop/relay/wire.h"

#include <algorithm>
#include <cstring>

namespace coop {

static constexpr u8 kMagic[4] = {'Z', 'P', 'R', 'C'};
static constexpr std::string_view kRegister = "ODYNPU ";
static constexpr std::string_view kRoomPrefix = "ZPRX-";

std::string registrationText(bool host, std::string_view code) {
    std::string text(kRegister);
    text += host ? "HOST " : "JOIN ";
    text += kRoomPrefix;
    text += code;
    return text;
}

bool parseRegistration(const u8* data, std::size_t length, Registration& out) {
    constexpr std::size_t head = 12;   // keyword and role
    // The first test also keeps length - head from wrapping round in the second. With 12 bytes the
    // room would be empty and is refused; 13 to 76 bytes pass.
    if (length <= head || length - head > kMaxRoomBytes) return false;
    std::string_view text(reinterpret_cast<const char*>(data), length);
    if (text.substr(0, kRegister.size()) != kRegister) return false;
    std::string_view role = text.substr(kRegister.size(), 5);
    if (role != "HOST " && role != "JOIN ") return false;
    // A space is refused too, so a room is always one unbroken word.
    for (char c : text.substr(head))
        if (c <= ' ' || c > '~') return false;
    out.host = role == "HOST ";
    out.room = text.substr(head);
    return true;
}

bool isRelayAnswer(const u8* data, std::size_t length) {
    return length == kRelayAnswer.size() && std::memcmp(data, kRelayAnswer.data(), length) == 0;
}

static std::size_t header(u8* out, u8 type) {
    std::memcpy(out, kMagic, 4);
    out[4] = type;
    return kFrameHeader;
}

std::size_t encodeHello(u8* out, u8 senderSlot, std::string_view name) {
    if (name.size() > kMaxNameBytes) name = name.substr(0, kMaxNameBytes);
    header(out, static_cast<u8>(Msg::Hello));
    out[5] = static_cast<u8>(kProtocolVersion >> 8);
    out[6] = static_cast<u8>(kProtocolVersion);
    out[7] = senderSlot;
    out[8] = static_cast<u8>(name.size());
    std::memcpy(out + 9, name.data(), name.size());
    return 9 + name.size();
}

std::size_t encodePing(u8* out, std::uint64_t stampMicros) {
    header(out, static_cast<u8>(Msg::Ping));
    // Lowest byte first, unlike the version in the hello: a stamp of 0x0102 puts 02 in byte 5 and
    // 01 in byte 6.
    for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<u8>(stampMicros >> (8 * i));
    return kPingSize;
}

std::size_t encodeBye(u8* out) { return header(out, static_cast<u8>(Msg::Bye)); }

std::size_t encodeGameMessage(u8* out, u8 type, const void* payload, std::size_t length) {
    header(out, type);
    if (length) std::memcpy(out + kFrameHeader, payload, length);
    return kFrameHeader + length;
}

Frame parseFrame(const u8* data, std::size_t length) {
    Frame f;
    if (length < kFrameHeader || std::memcmp(data, kMagic, 4) != 0) return f;
    f.type = data[4];
    // Set before the switch so that a known type with too few bytes, such as a 12-byte ping, stays
    // Other and its fields keep their defaults.
    f.kind = Frame::Kind::Other;
    switch (f.type) {
    case static_cast<u8>(Msg::Hello):
        if (length >= 9) {
            f.kind = Frame::Kind::Hello;
            f.version = static_cast<std::uint16_t>(data[5] << 8 | data[6]);
            // Takes the smaller of the claimed and the present length: a length byte of 24 in a
            // 12-byte datagram gives a name of 3 bytes.
            std::size_t n = std::min<std::size_t>(data[8], length - 9);
            f.name = std::string_view(reinterpret_cast<const char*>(data + 9), n);
        }
        break;
    case static_cast<u8>(Msg::Ping):
    case static_cast<u8>(Msg::Pong):
        if (length >= kPingSize) {
            f.kind = f.type == static_cast<u8>(Msg::Ping) ? Frame::Kind::Ping : Frame::Kind::Pong;
            for (int i = 7; i >= 0; --i) f.stamp = f.stamp << 8 | data[5 + i];
        }
        break;
    case static_cast<u8>(Msg::Bye):
        f.kind = Frame::Kind::Bye;
        break;
    default:
        if (f.type >= kFirstGameMessage) {
            f.kind = Frame::Kind::Game;
            f.payload = data + kFrameHeader;
            f.payloadLength = length - kFrameHeader;
        }
        break;
    }
    return f;
}

std::string versionErrorText(unsigned version) {
    return "your partner has another version of the game (protocol " + std::to_string(version) + ", this is " +
           std::to_string(kProtocolVersion) + ")";
}

}  // namespace coop
