/*
 * Emulates a memory card as a device on a byte-serial bus, with its contents held in image_. After
 * select, the first byte written is the command and the following ones are its address or data;
 * position_ counts them, and readByte answers according to the command. Erases and page writes
 * take effect only in deselect, which changes the image, writes it through to the file and then
 * requests the interrupt. cardOpen builds the card from a file or a fresh image, and cardInit
 * attaches it and the clock to the bus.
 */
#include "runtime/hw/card.h"

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "runtime/core/log.h"
#include "runtime/hw/rtc.h"

namespace rt {

MemoryCard* g_memoryCard = nullptr;

namespace {

// Commands (the first byte after select).
constexpr u8 kIdentify = 0x00, kRead = 0x52, kWritePage = 0xF2, kEraseSector = 0xF1, kEraseCard = 0xF4;
constexpr u8 kInterruptEnable = 0x81, kStatus = 0x83, kClearStatus = 0x89;
constexpr u32 kPage = 128;

void put16(std::vector<u8>& image, u32 at, u32 v) {
    image[at] = static_cast<u8>(v >> 8);
    image[at + 1] = static_cast<u8>(v);
}

// The checksum pair over the big-endian words of [from, to): the sum of the words and the
// sum of their complements, each modulo 65536 with 0xFFFF stored as 0.
void checksum(std::vector<u8>& image, u32 from, u32 to, u32 at) {
    // Example: the first directory of a fresh card has 4093 words of 0xFFFF and one 0, so the sum
    // is 0xF003, while the complements add up to 0xFFFF, which is stored as 0.
    u32 sum = 0, inverse = 0;
    for (u32 i = from; i < to; i += 2) {
        u32 w = static_cast<u32>(image[i]) << 8 | image[i + 1];
        sum += w;
        inverse += w ^ 0xFFFF;
    }
    put16(image, at, (sum & 0xFFFF) == 0xFFFF ? 0 : sum & 0xFFFF);
    put16(image, at + 2, (inverse & 0xFFFF) == 0xFFFF ? 0 : inverse & 0xFFFF);
}

}  // namespace

MemoryCard::MemoryCard(std::vector<u8> image, platform::UpdateFile* file) : file_(file), image_(std::move(image)) {
    // Forces the exact card size, padding with 0xFF or cutting, because the later accesses reduce
    // addresses modulo kCardSize and rely on that many bytes being there.
    image_.resize(kCardSize, 0xFF);
}

MemoryCard::~MemoryCard() { platform::closeUpdateFile(file_); }

// Does nothing for a card without a file. A failed write is only logged, and the image in memory
// keeps the change.
void MemoryCard::persist(u32 offset, u32 size) {
    if (file_ && !platform::writeFileAtDurably(file_, offset, image_.data() + offset, size))
        logPrintf("[card] cannot write %u bytes at %06X to the card file\n", size, offset);
}

void MemoryCard::select() {
    position_ = 0;
    pageLength_ = 0;
}

u32 MemoryCard::writeByte(u32 byte) {
    u32 b = byte & 0xFF;
    if (position_ == 0) {
        command_ = static_cast<u8>(b);
        // Clears bits 3 and 4 of the status and leaves the others.
        if (command_ == kClearStatus) status_ &= 0xE7;
    } else if (command_ == kRead || command_ == kWritePage) {
        // The address arrives in four pieces, highest first. Bytes 01 02 03 04 give 0x20000 |
        // 0x400 | 0x180 | 0x04 = 0x20584. The first piece is assigned rather than OR-ed in, which
        // drops the address of the previous transfer.
        switch (position_) {
            case 1: address_ = (b & 0x3F) << 17; break;
            case 2: address_ |= b << 9; break;
            case 3: address_ |= (b & 3) << 7; break;
            case 4: address_ |= b & 0x7F; break;
            default:
                // Data beyond 128 bytes is dropped, though position_ still advances.
                if (command_ == kWritePage && pageLength_ < kPage) page_[pageLength_++] = static_cast<u8>(b);
                break;
        }
    } else if (command_ == kEraseSector) {
        if (position_ == 1) address_ = (b & 0x7F) << 17;
        if (position_ == 2) address_ |= b << 9;
    } else if (command_ == kInterruptEnable && position_ == 1) {
        irqEnable_ = b & 1;
    }
    return ++position_;
}

u8 MemoryCard::readByte() {
    u32 at = position_++;
    switch (command_) {
        // Position 0 was the command and position 1 reads as 0; positions 2 to 5 then give id_
        // from its highest byte down, here 00 00 00 10.
        case kIdentify: return at >= 2 && at <= 5 ? static_cast<u8>(id_ >> (8 * (5 - at))) : 0;
        case kRead: return image_[address_++ % kCardSize];
        case kStatus: return status_;
        default: return 0xFF;
    }
}

void MemoryCard::dmaRead(u32 addr, u32 length) {
    // Continues from the same address_ as readByte, wrapping at the end of the card. Under a
    // command other than read, the guest buffer is filled with 0xFF.
    for (u32 i = 0; i < length; ++i) wr8(addr + i, command_ == kRead ? image_[address_++ % kCardSize] : 0xFF);
}

void MemoryCard::dmaWrite(u32 addr, u32 length) {
    if (command_ != kWritePage) return;
    // Appends to the same page buffer as writeByte but leaves position_ alone, so the length check
    // in deselect is met by the command and address bytes, not by this data.
    for (u32 i = 0; i < length && pageLength_ < kPage; ++i) page_[pageLength_++] = static_cast<u8>(rd8(addr + i));
}

void MemoryCard::deselect() {
    // Needs the command and both address bytes, so a transfer cut short erases nothing.
    if (command_ == kEraseSector && position_ > 2) {
        u32 sector = (address_ & ~(kCardBlock - 1)) % kCardSize;
        std::fill_n(image_.begin() + sector, kCardBlock, 0xFF);
        persist(sector, kCardBlock);
        requestInterrupt();
    } else if (command_ == kWritePage && position_ >= 5) {
        // The page wraps within its 128 bytes.
        u32 page = (address_ & ~(kPage - 1)) % kCardSize;
        // Data starting at page offset 0x7E with four bytes lands at 0x7E, 0x7F, 0x00 and 0x01.
        // Bytes of the page that were not sent keep their old value.
        for (u32 i = 0; i < pageLength_; ++i) image_[page + ((address_ + i) & (kPage - 1))] = page_[i];
        persist(page, kPage);
        requestInterrupt();
    } else if (command_ == kEraseCard && position_ >= 1) {
        std::fill(image_.begin(), image_.end(), 0xFF);
        persist(0, kCardSize);
        requestInterrupt();
    }
    // Without this, a second deselect with no new command would repeat the erase or write.
    command_ = 0;
}

bool MemoryCard::takeInterrupt() {
    bool request = irqRequest_;
    // Taking the request clears it, so it is reported once; several requests made before that
    // count as one.
    irqRequest_ = 0;
    return request;
}

void cardFormat(std::vector<u8>& image, u32 sizeCode) {
    image.assign(kCardSize, 0xFF);
    // Header.
    std::fill_n(image.begin(), 0x20, 0);
    put16(image, 0x20, 0);
    put16(image, 0x22, sizeCode);
    put16(image, 0x24, 0);
    // Has to follow the header fields above, since the sum covers them.
    checksum(image, 0x0000, 0x01FC, 0x01FC);
    // Directory and its copy: no files.
    for (u32 copy = 0; copy < 2; ++copy) {
        u32 base = (1 + copy) * kCardBlock;
        // The copy number lies inside the summed range, so the two directories differ in their
        // checksums too.
        put16(image, base + 0x1FFA, copy);
        checksum(image, base, base + 0x1FFC, base + 0x1FFC);
    }
    // Block map and its copy: every file block free.
    for (u32 copy = 0; copy < 2; ++copy) {
        u32 base = (3 + copy) * kCardBlock;
        std::fill_n(image.begin() + base, kCardBlock, 0);
        put16(image, base + 4, copy);
        // 256 blocks less the 5 system blocks leaves 251 free.
        put16(image, base + 6, kCardSize / kCardBlock - kCardSystemBlocks);
        put16(image, base + 8, 4);
        // The map keeps its checksum in its first four bytes, so the sum starts after them.
        checksum(image, base + 4, base + kCardBlock, base);
    }
}

MemoryCard* cardOpen(const std::string& path, bool formatted) {
    std::vector<u8> image(kCardSize, 0xFF);
    platform::UpdateFile* file = nullptr;
    switch (platform::openFileForUpdate(path, file)) {
        case platform::UpdateOpen::Opened: platform::readFileAt(file, 0, image.data(), kCardSize); break;
        case platform::UpdateOpen::Refused: {
            // The player's saves stay as they are on the disk: read what can be read, and
            // never write the file this run.
            std::vector<u8> bytes;
            // If fewer bytes are read than the card holds, the rest of the image stays 0xFF.
            if (platform::readFilePrefix(path, kCardSize, bytes)) std::copy(bytes.begin(), bytes.end(), image.begin());
            logPrintf("[card] %s cannot be opened for writing: the card runs in memory and this run's saves are not kept\n",
                      path.c_str());
            break;
        }
        case platform::UpdateOpen::Missing: {
            std::filesystem::path parent = std::filesystem::path(path).parent_path();
            if (!parent.empty()) platform::createFolders(parent.string());
            // Only a newly created card is formatted; without the request it starts as all 0xFF.
            if (formatted) cardFormat(image, kCardSizeCode);
            file = platform::createFileForUpdate(path);
            // Writes the whole image at once, because later updates write only the sector or page
            // that changed.
            if (file && !platform::writeFileAtDurably(file, 0, image.data(), kCardSize))
                logPrintf("[card] cannot write the new card file %s\n", path.c_str());
            break;
        }
    }
    logPrintf("[card] slot A: %s (%u blocks)%s\n", path.c_str(), kCardSize / kCardBlock - kCardSystemBlocks,
              file ? "" : " - CANNOT OPEN");
    return new MemoryCard(std::move(image), file);
}

void cardInit() {
    if (!platform::getEnv("ZPR_NO_CARD")) {
        const char* path = platform::getEnv("ZPR_CARD");
        // An empty ZPR_CARD counts as unset, and for ZPR_CARD_FORMATTED only its presence matters.
        g_memoryCard = cardOpen(path && *path ? path : "saves/MemoryCardA.raw", platform::getEnv("ZPR_CARD_FORMATTED") != nullptr);
        exiAttach(0, 0, g_memoryCard);
    }
    // The clock is attached even when there is no card.
    exiAttach(0, 1, &g_rtc);
}

}  // namespace rt
