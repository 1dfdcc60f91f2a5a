#include "runtime/core/guest_printf.h"

#include <algorithm>
#include <cstdio>

namespace rt {

namespace {

constexpr u32 kMaxFormat = 4096;   // a format without its zero byte ends here
constexpr u32 kMaxPiece = 511;     // each formatted piece is cut to this
constexpr u32 kMaxString = 4096;   // bytes read of a %s argument

// The arguments of one call in the order the guest's calling convention passes them.
struct Args {
    Ctx& c;
    u32 g;
    u32 fp;
    u32 stack = 0;   // next word of the stack area, shared by integers and doubles

    u32 stackWord() { return rd32(c.r[1] + 8 + 4 * stack++); }
    u32 next32() { return g <= 10 ? c.r[g++] : stackWord(); }
    u64 next64() {
        g |= 1;
        u64 hi, lo;
        if (g <= 10) {
            hi = c.r[g];
            lo = c.r[g + 1];
            g += 2;
        } else {
            hi = stackWord();
            lo = stackWord();
        }
        return hi << 32 | lo;
    }
    double nextDouble() {
        if (fp <= 8) return c.f[fp++];
        stack = (stack + 1) & ~1u;
        u64 hi = stackWord();
        u64 lo = stackWord();
        return dbl(hi << 32 | lo);
    }
};

// A guest text read byte by byte through the masked host mapping, bounded.
std::string guestString(u32 a) {
    std::string s;
    for (u32 i = 0; i < kMaxString; ++i) {
        u8 b = *hostp(a + i);
        if (!b) break;
        s += static_cast<char>(b);
    }
    return s;
}

template <typename... T>
void appendFormatted(std::string& out, const std::string& conv, T... value) {
    char buf[kMaxPiece + 1];
    int n = std::snprintf(buf, sizeof buf, conv.c_str(), value...);
    if (n > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(n), kMaxPiece));
}

bool isFlag(char ch) { return ch == ' ' || ch == '#' || ch == '+' || ch == '-' || ch == '0'; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Wider fields print the same first characters (a piece keeps 511, a string argument has at
// most 4096) and would only keep the host formatter busy with padding for seconds.
constexpr s32 kMaxField = 8192;
s32 clampField(s32 v) { return std::clamp(v, -kMaxField, kMaxField); }

// The decimal digits at the format position, as text, clamped to kMaxField; empty when none.
template <typename Peek>
std::string digitsClamped(const Peek& peek, u32& pos) {
    s32 v = -1;
    for (; isDigit(peek()); ++pos) v = std::min((v < 0 ? 0 : v) * 10 + (peek() - '0'), kMaxField);
    return v < 0 ? std::string() : std::to_string(v);
}

}  // namespace

std::string guestPrintf(Ctx& c, u32 fmt, u32 g, u32 fp) {
    Args args{c, g, fp};
    std::string out;
    u32 pos = 0;
    auto peek = [&]() -> char { return pos < kMaxFormat ? static_cast<char>(*hostp(fmt + pos)) : '\0'; };
    for (char ch; (ch = peek()) != '\0';) {
        ++pos;
        if (ch != '%') {
            out += ch;
            continue;
        }
        std::string conv = "%";
        while (isFlag(peek())) conv += peek(), ++pos;
        if (peek() == '*') {
            ++pos;
            conv += std::to_string(clampField(static_cast<s32>(args.next32())));   // a negative width is the '-' flag
        }
        conv += digitsClamped(peek, pos);
        const std::string flagsAndWidth = conv;   // %c takes no precision
        if (peek() == '.') {
            ++pos;
            std::string precision = ".";
            if (peek() == '*') {
                ++pos;
                s32 p = static_cast<s32>(args.next32());
                // A negative precision counts as none, as in C; "%.-1d" would be undefined.
                if (p < 0) precision.clear();
                else precision += std::to_string(clampField(p));
            }
            std::string digits = digitsClamped(peek, pos);
            if (!precision.empty()) precision += digits;
            conv += precision;
        }
        u32 longs = 0;
        for (char m; (m = peek()) == 'h' || m == 'l'; ++pos) longs += m == 'l';
        char conversion = peek();
        if (conversion == '\0') break;
        ++pos;
        switch (conversion) {
        case '%':
            out += '%';
            break;
        case 'e': case 'f': case 'g': case 'E': case 'F': case 'G':
            appendFormatted(out, conv + conversion, args.nextDouble());
            break;
        case 'c': {
            // A character takes its argument as any integer does but always prints as %c.
            u32 v = longs >= 2 ? static_cast<u32>(args.next64()) : args.next32();
            appendFormatted(out, flagsAndWidth + 'c', static_cast<int>(v & 0xFF));
            break;
        }
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
            if (longs >= 2) appendFormatted(out, conv + "ll" + conversion, static_cast<unsigned long long>(args.next64()));
            else appendFormatted(out, conv + conversion, static_cast<unsigned>(args.next32()));
            break;
        case 'p':
            appendFormatted(out, "%08X", static_cast<unsigned>(args.next32()));
            break;
        case 's': {
            u32 a = args.next32();
            if (a == 0) out += "(null)";
            else appendFormatted(out, conv + 's', guestString(a).c_str());
            break;
        }
        default:
            out += conv;
            out += conversion;
        }
    }
    return out;
}

}  // namespace rt
