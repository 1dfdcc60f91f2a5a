// The memory card in slot A (EXI channel 0, device 0): a 2 MiB card driven by the SDK's own
// card code at the byte level, backed by an image file that every erase and write updates
// at once and flushes to the disk before the command completes.
#pragma once
#include <string>
#include <vector>

#include "runtime/hw/exi.h"

namespace platform {
struct UpdateFile;
}

namespace rt {

inline constexpr u32 kCardSize = 0x200000;      // 256 blocks of 8 KiB
inline constexpr u32 kCardBlock = 0x2000;
inline constexpr u32 kCardSystemBlocks = 5;
inline constexpr u32 kCardSizeCode = 16;        // megabits

class MemoryCard : public Device {
  public:
    // A card with this image; changes go through to the file when there is one (the card
    // takes it over).
    MemoryCard(std::vector<u8> image, platform::UpdateFile* file);
    ~MemoryCard() override;
    MemoryCard(const MemoryCard&) = delete;
    MemoryCard& operator=(const MemoryCard&) = delete;

    void select() override;
    void deselect() override;
    u32 writeByte(u32 byte) override;
    u8 readByte() override;
    void dmaRead(u32 addr, u32 length) override;
    void dmaWrite(u32 addr, u32 length) override;
    bool takeInterrupt() override;

    const std::vector<u8>& image() const { return image_; }
    bool persistent() const { return file_ != nullptr; }

  private:
    // Writes the image bytes at the offset through to the file.
    void persist(u32 offset, u32 size);
    void requestInterrupt() { if (irqEnable_) irqRequest_ = 1; }

    platform::UpdateFile* file_;
    std::vector<u8> image_;
    u32 id_ = 0x00000010;
    u8 command_ = 0;      // 0 between transfers
    u8 status_ = 0x41;
    u32 position_ = 0;    // bytes exchanged since select
    u32 address_ = 0;
    u8 irqEnable_ = 0;
    u8 irqRequest_ = 0;
    u8 page_[128] = {};
    u32 pageLength_ = 0;
};

// The slot A card, null without one (ZPR_NO_CARD); set up by rt::cardInit and kept until
// the process ends (every change has reached its file by then).
extern MemoryCard* g_memoryCard;

// Sets up the bus devices from the environment: the card of ZPR_CARD (default
// "saves/MemoryCardA.raw"; absent with ZPR_NO_CARD; a new one formatted with
// ZPR_CARD_FORMATTED) and the clock. Called once, under the bus lock, at the first access.
void cardInit();
// Opens the card image at the path: an existing file is read and updated in place, never
// truncated or recreated; a missing one is created (formatted when asked). When neither
// works the card runs in memory and the log says so.
MemoryCard* cardOpen(const std::string& path, bool formatted);
// Formats an image in memory: header, two directories, two block maps.
void cardFormat(std::vector<u8>& image, u32 sizeCode);

}  // namespace rt
