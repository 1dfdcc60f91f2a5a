/*
 * Models the EXI registers: an offset is split into channel and register, and the access runs on
 * the bus under one lock. A status write picks the channel's device, and a control write with the
 * start bit carries out the whole transfer with that device before it returns. Interrupts decided
 * on the way collect in irqs_ and are raised once the lock is released.
 */
#include "runtime/hw/exi.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "runtime/hw/card.h"
#include "runtime/hw/deferred_irqs.h"

namespace rt {

namespace {

constexpr u32 kExiBase = 0x6800;
constexpr u32 kChannelBytes = 20;

// Status bits.
constexpr u32 kDeviceIrqMask = 0x001, kDeviceIrq = 0x002, kTransferIrqMask = 0x004, kTransferIrq = 0x008;
// Worked out on each status read from the attached devices; writeStatus masks it out, so it is not
// stored.
constexpr u32 kAttached = 0x1000;
constexpr u32 kAckBits = 0x080A;   // the interrupt bits, cleared by writing 1
constexpr u32 kChipSelectShift = 7;
// Control bits.
constexpr u32 kStart = 1, kDma = 2;
// DMA address and length use bits 5-25; the length is also bounded by main memory.
constexpr u32 kDmaMask = 0x03FFFFE0;

// The values are added into the interrupt number by exiRaise, so they must not be reordered.
enum IrqKind : u32 { kIrqDevice = 0, kIrqTransfer = 1 };

// Gives the index of the lowest chip-select bit set, or -1 for none: status 0x100 gives device 1.
// If several bits are set, the lowest wins.
int chipSelect(u32 status) {
    for (u32 i = 0; i < kExiDevices; ++i)
        if (status & (1u << (kChipSelectShift + i))) return static_cast<int>(i);
    return -1;
}

// The bus: three channels and their devices behind one lock, held for a whole register
// access. The devices appear at the first access (rt::cardInit).
class ExiBus {
  public:
    u32 read(u32 c, u32 reg) {
        std::lock_guard lock(mutex_);
        setUpDevices();
        const ExiChannel& ch = channels_[c];
        switch (reg) {
            case 0: {
                bool attached = c < 2 && ch.devices[0];   // slot A or B; channel 2 has no slot
                return (ch.status & ~kAttached) | (attached ? kAttached : 0);
            }
            case 1: return ch.dmaAddress;
            case 2: return ch.dmaLength;
            case 3: return ch.control;
            default: return ch.data;
        }
    }

    void write(u32 c, u32 reg, u32 value) {
        DeferredIrqs irqs;
        {
            std::lock_guard lock(mutex_);
            setUpDevices();
            ExiChannel& ch = channels_[c];
            switch (reg) {
                case 0: writeStatus(c, value); break;
                case 1: ch.dmaAddress = value; break;
                case 2: ch.dmaLength = value; break;
                case 3:
                    ch.control = value;
                    if (value & kStart) exiTransfer(c);
                    break;
                default: ch.data = value; break;
            }
            // Takes this access's interrupts and leaves irqs_ empty, so a handler that comes back
            // to the registers starts with none pending.
            std::swap(irqs, irqs_);
        }
        irqs.raise();
    }

    // Under the lock, from rt::cardInit.
    void attach(u32 c, u32 chipSelect, Device* device) { channels_[c].devices[chipSelect] = device; }

  private:
    // Call with mutex_ held. cardInit attaches its devices through attach, which must not lock,
    // since std::mutex cannot be taken twice by one thread.
    void setUpDevices() {
        if (devicesReady_) return;
        devicesReady_ = true;
        cardInit();
    }

    // Each channel has three consecutive numbers starting at 9: a transfer on channel 1 raises 9 +
    // 1 + 3 = 13.
    void exiRaise(u32 c, u32 kind) { irqs_.add(9 + kind + 3 * c, nullptr); }

    // The status bit is set even while the interrupt is masked, so that writeStatus can raise it
    // when the guest unmasks it.
    void exiPollDevices(u32 c) {
        ExiChannel& ch = channels_[c];
        for (Device* d : ch.devices) {
            if (!d || !d->takeInterrupt()) continue;
            ch.status |= kDeviceIrq;
            if (ch.status & kDeviceIrqMask) exiRaise(c, kIrqDevice);
        }
    }

    void writeStatus(u32 c, u32 value) {
        ExiChannel& ch = channels_[c];
        u32 old = ch.status;
        // Writing 1 clears an interrupt bit and writing 0 keeps it; other bits take the new value.
        // With 0x000A pending, writing 0x0002 leaves 0x0008.
        ch.status = (old & ~value & kAckBits) | (value & ~(kAckBits | kAttached));
        bool unmasked = (value & kDeviceIrqMask) && !(old & kDeviceIrqMask);
        // Unmasking raises an interrupt that is already pending, unless the same write
        // acknowledges it.
        if (unmasked && (old & kDeviceIrq) && !(value & kDeviceIrq)) exiRaise(c, kIrqDevice);
        int next = chipSelect(ch.status);
        // Rewriting the same selection must not reach the device, because a deselect and select
        // would end its current command.
        if (next == ch.selected) return;
        if (ch.selected >= 0 && ch.devices[ch.selected]) ch.devices[ch.selected]->deselect();
        ch.selected = next;
        if (next >= 0 && ch.devices[next]) ch.devices[next]->select();
        // A deselect commits a card write; its completion shows as a device interrupt now.
        exiPollDevices(c);
    }

    // Moves 1 to 4 bytes, highest byte of the data register first. Control 0x11 means two bytes,
    // so data 0x12345678 sends 0x12 and 0x34. Direction 0 reads, 1 writes, and other values write
    // each byte before reading one back.
    static void immediate(ExiChannel& ch, Device* d, u32 direction) {
        u32 n = ((ch.control >> 4) & 3) + 1;
        u32 result = 0;
        for (u32 i = 0; i < n; ++i) {
            u32 shift = 24 - 8 * i;
            u32 in = 0xFF;   // an empty chip select reads all ones
            if (direction == 1) {
                if (d) d->writeByte(ch.data >> shift & 0xFF);
                continue;
            }
            if (d) {
                if (direction != 0) d->writeByte(ch.data >> shift & 0xFF);
                in = d->readByte();
            }
            result |= in << shift;
        }
        // A pure write leaves the data register alone. Otherwise it is replaced whole, with unread
        // low bytes zero: reading AB and CD gives 0xABCD0000.
        if (direction != 1) ch.data = result;
    }

    void exiTransfer(u32 c) {
        ExiChannel& ch = channels_[c];
        Device* d = ch.selected >= 0 ? ch.devices[ch.selected] : nullptr;
        u32 direction = (ch.control >> 2) & 3;
        if (ch.control & kDma) {
            // Drops the low five bits and maps the address into the guest's main-memory range:
            // 0x0012345F becomes 0x80123440.
            u32 addr = (ch.dmaAddress & kDmaMask) | 0x80000000;
            u32 length = std::min(ch.dmaLength & kDmaMask, kMem1Size);
            // With no device selected, a read fills memory with 0xFF, matching the immediate case,
            // and a write is dropped.
            if (direction == 0) {
                if (d)
                    d->dmaRead(addr, length);
                else
                    for (u32 i = 0; i < length; ++i) wr8(addr + i, 0xFF);
            } else if (d) {
                d->dmaWrite(addr, length);
            }
        } else {
            immediate(ch, d, direction);
        }
        // Done with or without a device, so a guest that polls the start bit or waits for the
        // transfer interrupt does not hang on an empty slot.
        ch.control &= ~kStart;
        ch.status |= kTransferIrq;
        if (ch.status & kTransferIrqMask) exiRaise(c, kIrqTransfer);
    }

    std::mutex mutex_;
    // Selected starts at -1, which agrees with a status of 0, so the first chip select written
    // counts as a change.
    ExiChannel channels_[kExiChannels] = {{0, 0, 0, 0, 0, {}, -1}, {0, 0, 0, 0, 0, {}, -1}, {0, 0, 0, 0, 0, {}, -1}};
    bool devicesReady_ = false;
    DeferredIrqs irqs_;   // raised by the register access once mutex_ is released
};

// The console's one EXI bus.
ExiBus s_bus;

// Offset 0x6820 is 32 bytes in, giving channel 1 and register 3, the control register. An offset
// inside a word selects that word.
bool exiRegister(u32 offset, u32& channel, u32& reg) {
    if (offset < kExiBase || offset >= kExiBase + kExiChannels * kChannelBytes) return false;
    channel = (offset - kExiBase) / kChannelBytes;
    reg = (offset - kExiBase) % kChannelBytes / 4;
    return true;
}

}  // namespace

void exiAttach(u32 channel, u32 chipSelect, Device* device) { s_bus.attach(channel, chipSelect, device); }

u32 exiRead(u32 offset) {
    u32 c, reg;
    return exiRegister(offset, c, reg) ? s_bus.read(c, reg) : 0;
}

void exiWrite(u32 offset, u32 value) {
    u32 c, reg;
    if (exiRegister(offset, c, reg)) s_bus.write(c, reg, value);
}

}  // namespace rt
