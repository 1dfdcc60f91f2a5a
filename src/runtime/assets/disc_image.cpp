/*
 * Opens a raw disc image and finds, lists and reads the files in it. DiscImage::open must succeed
 * first: it keeps the header and the file table in memory, and later lookups work on these copies
 * while file contents come from the stream on demand. FileTable decodes the table's 12-byte
 * entries and the names behind them; findDiscFile follows a path down through the entries, and
 * listDiscFiles rebuilds the paths from them. The resulting offset and size go to readRange, which
 * checks them against the image's size before it allocates. All reads share one stream and move
 * its position.
 */
#include "runtime/assets/disc_image.h"

#include <algorithm>
#include <array>
#include <limits>

namespace rt {

namespace {

constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kTitleOffset = 0x20, kTitleLength = 0x400 - 0x20;
constexpr std::size_t kDolSections = 18, kDolOffsets = 0x00, kDolSizes = 0x90;

// The file table's entries and the string table behind them, as far as the table holds them.
struct FileTable {
    // Held by reference: the table's bytes must outlive this object and the name views it returns.
    const std::vector<std::uint8_t>& bytes;
    std::uint32_t count = 0;   // word 2 of the root entry

    // False when the table is too short for the root or for the entries it counts.
    bool valid() const { return count != 0 && std::uint64_t(count) * kEntrySize <= bytes.size(); }
    // No bounds check here: valid() must have returned true and i must be below count.
    const std::uint8_t* entry(std::uint32_t i) const { return bytes.data() + std::size_t(i) * kEntrySize; }
    bool isDir(std::uint32_t i) const { return entry(i)[0] != 0; }
    std::uint32_t word1(std::uint32_t i) const { return readBe32(entry(i) + 4); }
    // A file's size in bytes, or for a directory the index of the first entry after its contents.
    std::uint32_t word2(std::uint32_t i) const { return readBe32(entry(i) + 8); }
    // The name up to its NUL or the table's end; empty when its offset is outside the strings.
    std::string_view name(std::uint32_t i) const {
        std::size_t strings = std::size_t(count) * kEntrySize;
        // The top byte of the word is the directory flag, so only the low 24 bits are the name's
        // offset.
        std::size_t offset = readBe32(entry(i)) & 0xFFFFFF;
        if (offset >= bytes.size() - strings) return {};
        const char* p = reinterpret_cast<const char*>(bytes.data() + strings + offset);
        std::size_t room = bytes.size() - strings - offset;
        return {p, std::size_t(std::find(p, p + room, '\0') - p)};
    }
};

FileTable tableOf(const std::vector<std::uint8_t>& bytes) {
    FileTable t{bytes};
    // A table too short for its root keeps count at 0, which valid() rejects.
    if (bytes.size() >= kEntrySize) t.count = readBe32(bytes.data() + 8);
    return t;
}

// The parts are views into the path's own characters. "a//b/" gives "a" and "b".
std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        // Without a further slash, find returns npos and the minimum takes the rest of the path.
        std::size_t slash = std::min(path.find('/'), path.size());
        if (slash) parts.push_back(path.substr(0, slash));
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    return parts;
}

}  // namespace

std::uint32_t readBe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<DiscFile> findDiscFile(const std::vector<std::uint8_t>& fileTable, std::string_view path) {
    FileTable t = tableOf(fileTable);
    // With a count of 1 there is only the root, and the loop below would start past the last
    // entry.
    if (!t.valid() || t.count == 1) return std::nullopt;
    std::vector<std::string_view> parts = pathComponents(path);
    if (parts.empty()) return std::nullopt;
    // Entries are depth-first: a directory that does not match is skipped with its contents.
    std::size_t part = 0;
    // j is the next entry to compare and end the first one past the directory being searched.
    std::uint32_t j = 1, end = t.count;
    for (;;) {
        std::uint32_t e = j++;
        if (!equalsNoCase(t.name(e), parts[part])) {
            // The maximum keeps j from moving backwards when a directory names an end before
            // itself, so the loop must finish.
            if (t.isDir(e)) j = std::max(j, t.word2(e));
            if (j >= end) return std::nullopt;
            continue;
        }
        if (part + 1 == parts.size()) {
            if (t.isDir(e)) return std::nullopt;
            return DiscFile{std::string(path), t.word1(e), t.word2(e)};
        }
        // The first match decides: the search does not go on to a later directory of the same
        // name.
        if (!t.isDir(e)) return std::nullopt;
        // Clamped to the count so that a wrong directory end can't lead to reads past the entries.
        end = std::min(t.word2(e), t.count);
        ++part;
        if (j >= end) return std::nullopt;
    }
}

std::vector<DiscFile> listDiscFiles(const std::vector<std::uint8_t>& fileTable) {
    std::vector<DiscFile> files;
    FileTable t = tableOf(fileTable);
    if (!t.valid()) return files;
    struct Open {
        std::uint32_t end;
        std::string prefix;
    };
    // The directories around the current entry, innermost last. One at entry 1 with end 4 covers
    // entries 2 and 3 and is popped when b reaches 4.
    std::vector<Open> open;
    for (std::uint32_t b = 1; b < t.count; ++b) {
        while (!open.empty() && open.back().end <= b) open.pop_back();
        std::string path = (open.empty() ? std::string() : open.back().prefix) + std::string(t.name(b));
        if (t.isDir(b)) open.push_back({std::max(t.word2(b), b + 1), path + "/"});
        else files.push_back({std::move(path), t.word1(b), t.word2(b)});
    }
    return files;
}

std::optional<std::uint32_t> dolLength(const std::uint8_t* header) {
    // The sum is taken in 64 bits, so a large offset plus size can't wrap to a small length. A
    // section at 0x100 of size 0x2000 gives 0x2100; a slot of size 0 still counts with its offset.
    std::uint64_t total = kDolHeaderBytes;
    for (std::size_t i = 0; i < kDolSections; ++i)
        total = std::max(total, std::uint64_t(readBe32(header + kDolOffsets + 4 * i)) + readBe32(header + kDolSizes + 4 * i));
    if (total > kMaxDiscDolSize) return std::nullopt;
    return std::uint32_t(total);
}

bool DiscImage::open(const std::filesystem::path& path, std::string& error) {
    // Nothing of an image opened before stays: a failed open answers as a new object does.
    ok_ = false;
    header_.clear();
    fileTable_.clear();
    size_ = 0;
    if (file_.is_open()) file_.close();
    file_.clear();
    file_.open(path, std::ios::binary);
    if (file_.is_open()) file_.seekg(0, std::ios::end);
    // A failed seek makes tellg return -1, so the one test below covers that and a file that did
    // not open.
    std::streamoff end = file_.is_open() ? std::streamoff(file_.tellg()) : -1;
    if (end < 0) {
        error = "can't open the file";
        return false;
    }
    // Must be set before the first readRange, which checks its range against it.
    size_ = std::uint64_t(end);
    if (!readRange(0, kDiscHeaderSize, header_)) {
        error = "too small to be a disc image";
        return false;
    }
    if (readBe32(&header_[0x1C]) != kDiscMagic) {
        error = "not a GameCube disc image";
        return false;
    }
    std::uint32_t tableSize = readBe32(&header_[kDiscHeaderFstSize]);
    // The size limits are tested first, so a bad size never reaches the allocation in readRange.
    if (tableSize < kMinFileTableSize || tableSize > kMaxFileTableSize ||
        !readRange(readBe32(&header_[kDiscHeaderFstOffset]), tableSize, fileTable_)) {
        error = "damaged disc image (file table)";
        return false;
    }
    ok_ = true;
    return true;
}

bool DiscImage::read(std::uint64_t offset, void* destination, std::uint64_t length) {
    constexpr std::uint64_t kMax = std::uint64_t(std::numeric_limits<std::streamoff>::max());
    // Both values are converted to signed stream types below, where larger ones would turn
    // negative.
    if (offset > kMax || length > kMax) return false;
    // A short read leaves the stream in a failed state, and without this reset each later seek
    // would fail too.
    file_.clear();
    if (!file_.seekg(std::streamoff(offset))) return false;
    file_.read(static_cast<char*>(destination), std::streamsize(length));
    return std::uint64_t(file_.gcount()) == length;
}

bool DiscImage::readRange(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) {
    // The first test keeps the subtraction from wrapping, and subtracting instead of adding avoids
    // an overflow of offset + length. In a 100-byte image, offset 90 with length 20 fails because
    // 20 > 10.
    if (offset > size_ || length > size_ - offset) return false;
    out.assign(length, 0);
    return read(offset, out.data(), length);
}

std::string DiscImage::gameId() const {
    if (header_.empty()) return {};
    return std::string(header_.begin(), header_.begin() + 6);
}

std::string DiscImage::gameName() const {
    if (header_.empty()) return {};
    const char* p = reinterpret_cast<const char*>(&header_[kTitleOffset]);
    // A title without a NUL ends with its field.
    return std::string(p, std::find(p, p + kTitleLength, '\0'));
}

bool DiscImage::readFile(std::string_view path, std::vector<std::uint8_t>& out) {
    if (!ok_) return false;
    std::optional<DiscFile> file = findDiscFile(fileTable_, path);
    // A missing path or a range outside the image leaves out as it was; a read that fails later
    // has already overwritten it.
    return file && readRange(file->offset, file->size, out);
}

std::vector<DiscFile> DiscImage::listFiles() const {
    if (!ok_) return {};
    return listDiscFiles(fileTable_);
}

bool DiscImage::readDol(std::vector<std::uint8_t>& out) {
    if (!ok_) return false;
    std::uint64_t offset = readBe32(&header_[kDiscHeaderDolOffset]);
    std::array<std::uint8_t, kDolHeaderBytes> header;
    // The header is read alone first because the length of the whole block follows from it;
    // readRange then reads it again with the sections.
    if (!read(offset, header.data(), header.size())) return false;
    std::optional<std::uint32_t> length = dolLength(header.data());
    return length && readRange(offset, *length, out);
}

}  // namespace rt
