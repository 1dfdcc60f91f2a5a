#include "runtime/hw/dsp.h"

#include <deque>
#include <mutex>
#include <utility>

#include "runtime/core/log.h"
#include "runtime/core/mmio.h"
#include "runtime/hw/ax_commands.h"
#include "runtime/hw/deferred_irqs.h"

namespace rt {

namespace {

constexpr u32 kMailInHi = 0x5000, kMailInLo = 0x5002, kMailOutHi = 0x5004, kMailOutLo = 0x5006;
constexpr u32 kControl = 0x500A;
constexpr u16 kControlReset = 0x0001;
constexpr u16 kControlAckBits = 0x00A8;   // AI, ARAM and DSP interrupt: cleared by writing 1
constexpr u16 kControlWritable = 0xFF57;
constexpr u16 kControlReadHidden = 0x0801;
constexpr u32 kDspInterrupt = 7;

constexpr u32 kResetMail = 0x8071FEED;
constexpr u32 kUcodeStartPair = 0x80F3D001;
constexpr u32 kMailStarted = 0xDCD10000, kMailSyncReply = 0xDCD10001, kMailListDone = 0xDCD10002;

// Everything below is guarded by s_mutex, held for a whole register access; a command list
// (and its voice mixing) runs under it.
std::mutex s_mutex;
std::deque<u32> g_dspMailOut;   // DSP-to-CPU mails, oldest first
u16 s_pendingHigh = 0;          // CPU-to-DSP high half waiting for its low half
bool s_ucodeRunning = false;
bool s_resetMailGiven = false;
u32 s_pairFirst = 0;            // first mail of an unfinished start-up pair, 0 = none
bool s_awaitingList = false;    // the next mail is a command list address
u32 s_listLength = 0;           // in 16-bit words
DeferredIrqs s_irqs;            // raised by the register access once s_mutex is released

void sendMail(u32 mail) {
    g_dspMailOut.push_back(mail);
    s_irqs.add(kDspInterrupt, dspSetInterrupt);
}

void resetMailState() {
    g_dspMailOut.clear();
    s_ucodeRunning = false;
    s_resetMailGiven = false;
    s_pairFirst = 0;
    s_awaitingList = false;
}

// Before the microcode runs, its upload arrives as pairs of mails; the pair that starts
// with 0x80F3D001 starts it.
void romMail(u32 mail) {
    if (s_pairFirst) {
        bool start = s_pairFirst == kUcodeStartPair;
        s_pairFirst = 0;
        if (!start) return;
        s_ucodeRunning = true;
        logPrintf("[dsp] microcode started (entry %04X)\n", mail & 0xFFFF);
        sendMail(kMailStarted);
    } else if ((mail >> 16) == 0x80F3) {
        s_pairFirst = mail;
    }
}

void ucodeMail(u32 mail) {
    if (s_awaitingList) {
        s_awaitingList = false;
        axRunCommandList(mail, s_listLength);
        sendMail(kMailListDone);
    } else if ((mail >> 16) == 0xBABE) {
        s_listLength = mail & 0xFFFF;
        s_awaitingList = true;
    } else if (mail == 0xCDD10000) {
        sendMail(kMailSyncReply);
    } else if (mail == 0xCDD10001 || mail == 0xCDD10002) {
        s_ucodeRunning = false;
        s_resetMailGiven = false;
    } else if (mail != 0xCDD10003) {
        logPrintf("[dsp] unknown mail %08X\n", mail);
    }
}

u16 readLocked(u32 offset) {
    switch (offset) {
        case kMailInHi: return hwRead16(offset) & 0x7FFF;   // the DSP has always taken the mail
        case kMailOutHi:
            if (g_dspMailOut.empty() && !s_ucodeRunning && !s_resetMailGiven) {
                s_resetMailGiven = true;
                g_dspMailOut.push_back(kResetMail);   // no interrupt: the library polls for it
            }
            return g_dspMailOut.empty() ? 0 : static_cast<u16>(g_dspMailOut.front() >> 16 | 0x8000);
        case kMailOutLo: {
            if (g_dspMailOut.empty()) return 0;
            u16 low = static_cast<u16>(g_dspMailOut.front());
            g_dspMailOut.pop_front();
            return low;
        }
        case kControl: return hwRead16(offset) & ~kControlReadHidden;
        default: return hwRead16(offset);
    }
}

void writeLocked(u32 offset, u16 value) {
    switch (offset) {
        case kMailInHi:
            s_pendingHigh = value;
            hwWrite16(offset, value | 0x8000);
            break;
        case kMailInLo: {
            hwWrite16(offset, value);
            hwWrite16(kMailInHi, s_pendingHigh & 0x7FFF);
            u32 mail = static_cast<u32>(s_pendingHigh) << 16 | value;
            if (s_ucodeRunning)
                ucodeMail(mail);
            else
                romMail(mail);
            break;
        }
        case kControl: {
            u16 next = static_cast<u16>((hwRead16(offset) & kControlAckBits & ~value) | (value & kControlWritable));
            if (value & kControlReset) {
                resetMailState();
                next &= ~kControlReset;
            }
            hwWrite16(offset, next);
            break;
        }
        default: hwWrite16(offset, value); break;
    }
}

// One locked step of the DSP; the interrupts it decided on are raised after the lock is released.
template <typename Fn>
void locked(Fn fn) {
    DeferredIrqs irqs;
    {
        std::lock_guard lock(s_mutex);
        fn();
        std::swap(irqs, s_irqs);
    }
    irqs.raise();
}

}  // namespace

u16 dspRead16(u32 offset) {
    std::lock_guard lock(s_mutex);
    return readLocked(offset & 0xFFFE);
}

void dspWrite16(u32 offset, u16 value) {
    locked([=] { writeLocked(offset & 0xFFFE, value); });
}

void dspSendMail(u32 mail) {
    locked([=] { sendMail(mail); });
}

void dspSetInterrupt() { hwWrite16(kControl, hwRead16(kControl) | 0x80); }

}  // namespace rt
