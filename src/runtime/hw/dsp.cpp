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

// The DSP as the sound microcode presents it: mailboxes, the start-up handshake and the
// command list each frame's list-address mail runs. The registers themselves live in the
// register mirror.
class Dsp {
  public:
    u16 read16(u32 offset) {
        std::lock_guard lock(mutex_);
        return readLocked(offset);
    }
    void write16(u32 offset, u16 value) {
        locked([&] { writeLocked(offset, value); });
    }
    void sendMail(u32 mail) {
        locked([&] { queueMail(mail); });
    }

  private:
    // One locked step; the interrupts it decided on are raised after the lock is released.
    template <typename Fn>
    void locked(Fn fn) {
        DeferredIrqs irqs;
        {
            std::lock_guard lock(mutex_);
            fn();
            std::swap(irqs, irqs_);
        }
        irqs.raise();
    }

    void queueMail(u32 mail) {
        mailOut_.push_back(mail);
        irqs_.add(kDspInterrupt, dspSetInterrupt);
    }

    void resetMailState() {
        mailOut_.clear();
        ucodeRunning_ = false;
        resetMailGiven_ = false;
        pairFirst_ = 0;
        awaitingList_ = false;
    }

    // Before the microcode runs, its upload arrives as pairs of mails; the pair that starts
    // with 0x80F3D001 starts it.
    void romMail(u32 mail) {
        if (pairFirst_) {
            bool start = pairFirst_ == kUcodeStartPair;
            pairFirst_ = 0;
            if (!start) return;
            ucodeRunning_ = true;
            logPrintf("[dsp] microcode started (entry %04X)\n", mail & 0xFFFF);
            queueMail(kMailStarted);
        } else if ((mail >> 16) == 0x80F3) {
            pairFirst_ = mail;
        }
    }

    void ucodeMail(u32 mail) {
        if (awaitingList_) {
            awaitingList_ = false;
            axRunCommandList(mail, listLength_);
            queueMail(kMailListDone);
        } else if ((mail >> 16) == 0xBABE) {
            listLength_ = mail & 0xFFFF;
            awaitingList_ = true;
        } else if (mail == 0xCDD10000) {
            queueMail(kMailSyncReply);
        } else if (mail == 0xCDD10001 || mail == 0xCDD10002) {
            ucodeRunning_ = false;
            resetMailGiven_ = false;
        } else if (mail != 0xCDD10003) {
            logPrintf("[dsp] unknown mail %08X\n", mail);
        }
    }

    u16 readLocked(u32 offset) {
        switch (offset) {
            case kMailInHi: return hwRead16(offset) & 0x7FFF;   // the DSP has always taken the mail
            case kMailOutHi:
                if (mailOut_.empty() && !ucodeRunning_ && !resetMailGiven_) {
                    resetMailGiven_ = true;
                    mailOut_.push_back(kResetMail);   // no interrupt: the library polls for it
                }
                return mailOut_.empty() ? 0 : static_cast<u16>(mailOut_.front() >> 16 | 0x8000);
            case kMailOutLo: {
                if (mailOut_.empty()) return 0;
                u16 low = static_cast<u16>(mailOut_.front());
                mailOut_.pop_front();
                return low;
            }
            case kControl: return hwRead16(offset) & ~kControlReadHidden;
            default: return hwRead16(offset);
        }
    }

    void writeLocked(u32 offset, u16 value) {
        switch (offset) {
            case kMailInHi:
                pendingHigh_ = value;
                hwWrite16(offset, value | 0x8000);
                break;
            case kMailInLo: {
                hwWrite16(offset, value);
                hwWrite16(kMailInHi, pendingHigh_ & 0x7FFF);
                u32 mail = static_cast<u32>(pendingHigh_) << 16 | value;
                if (ucodeRunning_)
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

    // Guarded by mutex_, held for a whole register access: a command list (and its voice
    // mixing) runs under it.
    std::mutex mutex_;
    std::deque<u32> mailOut_;   // DSP-to-CPU mails, oldest first
    u16 pendingHigh_ = 0;           // CPU-to-DSP high half waiting for its low half
    bool ucodeRunning_ = false;
    bool resetMailGiven_ = false;
    u32 pairFirst_ = 0;             // first mail of an unfinished start-up pair, 0 = none
    bool awaitingList_ = false;     // the next mail is a command list address
    u32 listLength_ = 0;            // in 16-bit words
    DeferredIrqs irqs_;             // raised by the register access once mutex_ is released
};

// The console's one DSP.
Dsp s_dsp;

}  // namespace

u16 dspRead16(u32 offset) { return s_dsp.read16(offset & 0xFFFE); }
void dspWrite16(u32 offset, u16 value) { s_dsp.write16(offset & 0xFFFE, value); }
void dspSendMail(u32 mail) { s_dsp.sendMail(mail); }
void dspSetInterrupt() { hwWrite16(kControl, hwRead16(kControl) | 0x80); }

}  // namespace rt
