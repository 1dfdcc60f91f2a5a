/*
 * Interprets command lists in guest memory and applies them to the shared mix buses in g_axBus.
 * axRunCommandList follows a chain of lists, while runOneList reads one list word by word and
 * dispatches each command with its operands. The commands fill buses, have the voices mixed into
 * them, exchange them with guest memory and write out 16-bit stereo. Their order matters, because
 * each works on what the earlier ones left in the buses. The voice list address lasts for one list
 * only, so command 2 has to come before command 3 in the same list.
 */
#include "runtime/hw/ax_commands.h"

#include <algorithm>

#include "runtime/core/log.h"
#include "runtime/hw/ax.h"

namespace rt {

namespace {

constexpr u32 kBusBytes = 4 * kAxFrameSamples;
constexpr u32 kLogCap = 5;

// Messages about lists, each kind capped for the whole run of the program (under the DSP lock).
u32 s_unknownLogged = 0;
u32 s_capLogged = 0;

// The slot is a bus's place in the caller's list, not its number: storing {3, 4, 5} puts bus 4 in
// slot 1, 640 bytes after the address.
u32 busWord(u32 addr, u32 slot, u32 k) { return axGuestAddress(addr + slot * kBusBytes + 4 * k); }

// Each bus has a 6-byte record, a 32-bit start in two halves and then a 16-bit step, and is
// overwritten with the ramp they describe. With start 65536 and step 2, the last sample (k = 159)
// is 65854.
void setBuses(u32 table) {
    for (u32 b = 0; b < kAxBuses; ++b) {
        u32 rec = table + 6 * b;
        u32 start = rd16(axGuestAddress(rec)) << 16 | rd16(axGuestAddress(rec + 2));
        u32 delta = lo16s(rd16(axGuestAddress(rec + 4)));
        for (u32 k = 0; k < kAxFrameSamples; ++k) g_axBus[b][k] = static_cast<s32>(start + k * delta);
    }
}

void loadMainFrom(u32 addr) {
    for (u32 k = 0; k < kAxFrameSamples; ++k) {
        s32 v = static_cast<s32>(rd32(axGuestAddress(addr + 4 * k)));
        g_axBus[0][k] = v;
        g_axBus[1][k] = v;
        g_axBus[2][k] = 0;
    }
}

s16 outputSample(s32 v) { return static_cast<s16>(std::clamp(v, -32767, 32767)); }

// 160 stereo frames of big-endian s16: bus 1 first, then bus 0.
void writeOutput(u32 addr) {
    for (u32 k = 0; k < kAxFrameSamples; ++k) {
        wr16(axGuestAddress(addr + 4 * k), static_cast<u16>(outputSample(g_axBus[1][k])));
        wr16(axGuestAddress(addr + 4 * k + 2), static_cast<u16>(outputSample(g_axBus[0][k])));
    }
}

void logCapped(u32& logged, const char* fmt, u32 value) {
    if (logged >= kLogCap) return;
    ++logged;
    logPrintf(fmt, value);
}

// One list; returns true with the next list when it ends by continuing there. budget is
// what is left of the run's command count.
bool runOneList(u32 addr, u32 length, u32& budget, u32& next, u32& nextLength) {
    u32 i = 0;
    auto word = [&]() -> u32 { return rd16(axGuestAddress(addr + 2 * i++)); };
    // The high half is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated.
    auto address = [&]() -> u32 {
        u32 hi = word();
        return hi << 16 | word();
    };
    u32 voices = 0;
    for (u32 n = 0; i < length && n < kAxListCommands; ++n) {
        if (budget == 0) {
            logCapped(s_capLogged, "[ax] command list run passed %u commands; rest skipped\n", kAxRunCommands);
            return false;
        }
        --budget;
        u32 cmd = word();
        switch (cmd) {
            case 0: setBuses(address()); break;
            case 2: voices = address(); break;
            case 3: axProcessVoices(voices); break;
            case 4:
            case 5: {
                // The store comes before the add, so if both addresses name the same area, the
                // auxiliary buses just written are what the main buses receive.
                u32 x = address(), y = address();
                if (cmd == 4) {
                    if (x) axStoreBuses(x, {3, 4, 5});
                } else if (x) {
                    axStoreBuses(x, {6, 7, 8});
                }
                axAddBuses(y, {0, 1, 2});
                break;
            }
            case 6: axStoreBuses(address(), {0, 1, 2}); break;
            case 7: loadMainFrom(address()); break;
            case 9: axAddBuses(address(), {0, 1, 2}); break;
            // The operand is read only to keep the position right; otherwise its words would be
            // taken for commands.
            case 10: address(); break;
            case 13:
                // The caller passes its own addr and length as these outputs. That works because
                // word() reads through this function's by-value copy of addr.
                next = address();
                nextLength = word();
                return true;
            case 14: {
                u32 x = address(), y = address();
                axStoreBuses(x, {2});
                writeOutput(y);
                break;
            }
            case 15: return false;
            default:
                // The operand count of an unknown command is not known, so the next command cannot
                // be found.
                logCapped(s_unknownLogged, "[ax] unknown command %04X; rest of the list skipped\n", cmd);
                return false;
        }
    }
    return false;
}

}  // namespace

void axStoreBuses(u32 addr, std::initializer_list<u32> buses) {
    u32 slot = 0;
    for (u32 b : buses) {
        for (u32 k = 0; k < kAxFrameSamples; ++k) wr32(busWord(addr, slot, k), static_cast<u32>(g_axBus[b][k]));
        ++slot;
    }
}

void axAddBuses(u32 addr, std::initializer_list<u32> buses) {
    u32 slot = 0;
    for (u32 b : buses) {
        for (u32 k = 0; k < kAxFrameSamples; ++k)
            g_axBus[b][k] = static_cast<s32>(static_cast<u32>(g_axBus[b][k]) + rd32(busWord(addr, slot, k)));
        ++slot;
    }
}

void axRunCommandList(u32 addr, u32 length) {
    u32 budget = kAxRunCommands;
    // A continuation is followed in this loop, not by recursion, so a list that continues
    // into itself ends at the jump cap.
    for (u32 jumps = 0; runOneList(addr, length, budget, addr, length);) {
        // The 64th continuation still runs and the 65th is dropped, so a run covers at most 65
        // lists.
        if (++jumps > kAxRunJumps) {
            logCapped(s_capLogged, "[ax] command list continued more than %u times; rest skipped\n", kAxRunJumps);
            return;
        }
    }
}

}  // namespace rt
