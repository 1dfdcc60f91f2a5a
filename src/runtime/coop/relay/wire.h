// Every byte that crosses the relay link: the registration, the relay's answer and the
// partner frames (magic "ZPRC", a type byte, a payload). Pure functions over byte buffers;
// every read is checked against the datagram's length first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace coop {

using u8 = std::uint8_t;

// Partner frame message types; 0 and 5 to 15 are reserved, 16 and up are game messages.
enum class Msg : u8 { Hello = 1, Ping = 2, Pong = 3, Bye = 4 };
inline constexpr u8 kFirstGameMessage = 16;

inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kMaxPayload = 1400;        // largest game-message payload sent
inline constexpr std::size_t kFrameHeader = 5;          // magic and type
inline constexpr std::size_t kMaxFrame = kFrameHeader + kMaxPayload;
inline constexpr std::size_t kReceiveLimit = 4096;      // larger datagrams are lost
inline constexpr std::size_t kMaxNameBytes = 24;
inline constexpr std::size_t kHelloMax = 9 + kMaxNameBytes;
inline constexpr std::size_t kPingSize = 13;
inline constexpr std::string_view kRelayAnswer = "ODYRDY";

// "ODYNPU HOST ZPRX-" or "ODYNPU JOIN ZPRX-" and the code.
std::string registrationText(bool host, std::string_view code);

// A registration as the relay reads it: the role and the room ("ZPRX-" and the code).
struct Registration {
    bool host = false;
    std::string_view room;
};
// False for anything but "ODYNPU ", a role, and a room of 1 to kMaxRoomBytes printable bytes.
inline constexpr std::size_t kMaxRoomBytes = 64;
bool parseRegistration(const u8* data, std::size_t length, Registration& out);

// Exactly the 6 bytes "ODYRDY".
bool isRelayAnswer(const u8* data, std::size_t length);

// Encoders write into the caller's buffer and return the frame's length.
std::size_t encodeHello(u8* out /* kHelloMax */, u8 senderSlot, std::string_view name /* first 24 bytes sent */);
std::size_t encodePing(u8* out /* kPingSize */, std::uint64_t stampMicros);
std::size_t encodeBye(u8* out /* kFrameHeader */);
// The caller keeps length at most kMaxPayload.
std::size_t encodeGameMessage(u8* out /* kMaxFrame */, u8 type, const void* payload, std::size_t length);

// One received datagram read as a partner frame.
struct Frame {
    enum class Kind {
        NotAFrame,   // too short or not the magic: no effect at all
        Hello,
        Ping,
        Pong,
        Bye,
        Game,
        Other,       // reserved types and frames too short for their fields: a sign of life only
    };
    Kind kind = Kind::NotAFrame;
    u8 type = 0;
    std::uint16_t version = 0;    // Hello
    std::string_view name;        // Hello: min(byte 8, bytes present) bytes from byte 9
    std::uint64_t stamp = 0;      // Ping and Pong
    const u8* payload = nullptr;  // Game: bytes 5 to the end
    std::size_t payloadLength = 0;
};
Frame parseFrame(const u8* data, std::size_t length);

// The failed state's text for a partner at another protocol version.
std::string versionErrorText(unsigned version);

}  // namespace coop
