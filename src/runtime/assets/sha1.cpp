/*
 * Hashes a stream of bytes with SHA-1 and prints the digest as hexadecimal. Sha1::update joins
 * loose bytes into 64-byte blocks, and hexDigest adds the padding and the bit length. Both pass
 * blocks to the function that sha1Blocks chose on its first use, either the portable rounds or the
 * x86 SHA instructions. The five chaining words in state carry the result from block to block, so
 * blocks must be processed in order.
 */
#include "runtime/assets/sha1.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/assets/sha1_blocks.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define ZPRX_SHA1_X86 1
#endif

namespace launcher {

namespace {

constexpr std::uint32_t rol(std::uint32_t v, int n) { return v << n | v >> (32 - n); }

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// One step of the standard. The five working words stay in place and change roles from step
// to step (a of step t + 1 is e of step t), so no words move; the schedule is a ring of 16.
template <int T>
inline void portableRound(std::uint32_t (&v)[5], std::uint32_t (&w)[16]) {
    // Counting down from 80 keeps the operands positive. Step 0 has a to e at 0 to 4; step 1 has a
    // at 4 and b at 0. As 80 is a multiple of 5, the roles are back in place after the last step.
    constexpr int a = (80 - T) % 5, b = (81 - T) % 5, c = (82 - T) % 5, d = (83 - T) % 5, e = (84 - T) % 5;
    // The slot about to be overwritten still holds the word of step T - 16, the fourth input of
    // the schedule.
    if constexpr (T >= 16) w[T & 15] = rol(w[(T - 3) & 15] ^ w[(T - 8) & 15] ^ w[(T - 14) & 15] ^ w[T & 15], 1);
    std::uint32_t f;
    if constexpr (T < 20) f = (v[d] ^ (v[b] & (v[c] ^ v[d]))) + 0x5A827999;
    else if constexpr (T < 40) f = (v[b] ^ v[c] ^ v[d]) + 0x6ED9EBA1;
    else if constexpr (T < 60) f = ((v[b] & v[c]) | (v[d] & (v[b] | v[c]))) + 0x8F1BBCDC;
    else f = (v[b] ^ v[c] ^ v[d]) + 0xCA62C1D6;
    v[e] += rol(v[a], 5) + f + w[T & 15];
    v[b] = rol(v[b], 30);
}

// A fold over the comma operator runs left to right, which the rounds depend on.
template <int... T>
inline void portableRounds(std::uint32_t (&v)[5], std::uint32_t (&w)[16], std::integer_sequence<int, T...>) {
    (portableRound<T>(v, w), ...);
}

#ifdef ZPRX_SHA1_X86
// Four rounds per instruction; the message schedule runs three groups ahead of the rounds
// (sha1msg1, then xor, then sha1msg2 complete the words of group g + 3, g + 2, g + 1).
template <int G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void shaGroup(__m128i& abcd, __m128i (&e)[2],
                                                                          __m128i (&msg)[4]) {
    __m128i& w = msg[G % 4];
    // The first group adds e as it stands. Later groups hold the abcd of one group earlier, from
    // which sha1nexte takes a, rotated by 30, as the current e.
    if constexpr (G == 0) e[0] = _mm_add_epi32(e[0], w);
    else e[G % 2] = _mm_sha1nexte_epu32(e[G % 2], w);
    // Must be saved before the rounds change abcd, because the next group derives its e from it.
    e[(G + 1) % 2] = abcd;
    if constexpr (G >= 3 && G + 1 < 20) msg[(G + 1) % 4] = _mm_sha1msg2_epu32(msg[(G + 1) % 4], w);
    // G / 5 selects the function and constant, which change every 20 steps, or five groups.
    abcd = _mm_sha1rnds4_epu32(abcd, e[G % 2], G / 5);
    if constexpr (G >= 1 && G + 3 < 20) msg[(G + 3) % 4] = _mm_sha1msg1_epu32(msg[(G + 3) % 4], w);
    if constexpr (G >= 2 && G + 2 < 20) msg[(G + 2) % 4] = _mm_xor_si128(msg[(G + 2) % 4], w);
}

template <int... G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void shaRounds(__m128i& abcd, __m128i (&e)[2],
                                                                           __m128i (&msg)[4],
                                                                           std::integer_sequence<int, G...>) {
    (shaGroup<G>(abcd, e, msg), ...);
}

__attribute__((target("sha,sse4.1"))) void sha1BlocksShaNi(std::uint32_t state[5], const std::uint8_t* data,
                                                           std::size_t blocks) {
    // Reverses all 16 bytes, which makes the words big-endian and puts the earliest in the top
    // lane, where the SHA instructions expect it. The 0x1B shuffles reverse the state words to
    // match.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; blocks; --blocks, data += 64) {
        __m128i abcdSaved = abcd, eSaved = e0;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        // Only e[0] matters here; group 0 overwrites e[1] before it is read.
        __m128i e[2] = {e0, e0};
        shaRounds(abcd, e, msg, std::make_integer_sequence<int, 20>{});
        // Group 19 left the abcd from before the last four rounds in e[0], so this both derives
        // the final e and adds the saved one.
        e0 = _mm_sha1nexte_epu32(e[0], eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = std::uint32_t(_mm_extract_epi32(e0, 3));
}
#endif

}  // namespace

void sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
    for (; blocks; --blocks, data += 64) {
        std::uint32_t w[16], v[5];
        for (int i = 0; i < 16; ++i) w[i] = be32(data + 4 * i);
        std::copy(state, state + 5, v);
        portableRounds(v, w, std::make_integer_sequence<int, 80>{});
        for (int i = 0; i < 5; ++i) state[i] += v[i];
    }
}

Sha1BlocksFn sha1BlocksAccelerated() {
#ifdef ZPRX_SHA1_X86
    // CPUID leaf 7 EBX bit 29: SHA; leaf 1 ECX bits 9 and 19: SSSE3 and SSE4.1.
    unsigned a, b, c, d;
    // When the leaf is not supported the call returns 0, and the && keeps the unset registers from
    // being read.
    bool sha = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b >> 29 & 1);
    bool sse = __get_cpuid(1, &a, &b, &c, &d) && (c >> 9 & 1) && (c >> 19 & 1);
    if (sha && sse) return sha1BlocksShaNi;
#endif
    return nullptr;
}

Sha1BlocksFn sha1Blocks() {
    // A local static is initialised once even with several threads, so CPUID is queried only on
    // the first call.
    static const Sha1BlocksFn fn = [] {
        Sha1BlocksFn fast = sha1BlocksAccelerated();
        return fast ? fast : sha1BlocksPortable;
    }();
    return fn;
}

void Sha1::block(const std::uint8_t* data) { sha1BlocksPortable(state, data, 1); }

void Sha1::update(const void* bytes, std::uint64_t count) {
    if (count == 0) return;  // also for a null pointer, which memcpy may not be given
    const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
    total += count;
    // With 60 bytes buffered and 100 given, 4 complete the block, 64 are hashed in place and 32
    // stay in the buffer.
    if (buffered) {
        std::uint64_t take = count < 64 - buffered ? count : 64 - buffered;
        std::memcpy(buffer + buffered, p, take);
        buffered += take;
        p += take;
        count -= take;
        // Falling through would reach the tail copy, which sets buffered to 0 and loses the
        // partial block.
        if (buffered < 64) return;
        sha1Blocks()(state, buffer, 1);
        buffered = 0;
    }
    if (std::uint64_t whole = count / 64) {
        sha1Blocks()(state, p, whole);
        p += whole * 64;
        count -= whole * 64;
    }
    std::memcpy(buffer, p, count);
    buffered = count;
}

std::string Sha1::hexDigest() {
    std::uint64_t bits = total * 8;
    buffer[buffered++] = 0x80;
    // The length needs bytes 56 to 63. With 55 bytes left over the marker still fits before it;
    // with 56 the length moves to a further block.
    if (buffered > 56) {
        std::memset(buffer + buffered, 0, 64 - buffered);
        sha1Blocks()(state, buffer, 1);
        buffered = 0;
    }
    std::memset(buffer + buffered, 0, 56 - buffered);
    for (int i = 0; i < 8; ++i) buffer[56 + i] = std::uint8_t(bits >> (56 - 8 * i));
    sha1Blocks()(state, buffer, 1);
    buffered = 0;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint32_t word : state)
        for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[word >> shift & 15];
    return text;
}

}  // namespace launcher
