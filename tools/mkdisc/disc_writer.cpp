/*
 * Builds a disc image from a tree of DiscNodes. addDiscFile and addHostFolder grow the tree and
 * refuse clashing names; buildDiscImage then flattens it through TableWriter into 12-byte entries
 * and a block of names. File offsets depend on the size of the finished table, so entries are
 * written with offset 0 first and patched once the layout is known. The image is allocated after
 * the total size has been checked, and then filled in.
 */
#include "mkdisc/disc_writer.h"

#include <algorithm>
#include <filesystem>

#include "common/elf32.h"

namespace fixture {

namespace {

constexpr std::uint32_t kMagic = 0xC2339F3D;
// The name starts at 0x20 and its field is 0x3E0 bytes, so it ends at 0x400, before the offsets
// written from 0x420.
constexpr std::size_t kHeaderSize = 0x440, kNameField = 0x3E0;

DiscNode* childNamed(DiscNode& dir, const std::string& name) {
    for (DiscNode& c : dir.children)
        if (c.name == name) return &c;
    return nullptr;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t align4(std::size_t v) { return (v + 3) & ~std::size_t(3); }

// The file table in depth-first order: each directory directly followed by its contents.
struct TableWriter {
    // An entry is three big-endian words. For a directory the last two are the parent's index and
    // the index after its contents; for a file they are the data offset and the size. Names are
    // zero-terminated and found by their offset in the names block.
    std::vector<std::uint8_t> entries, names;
    std::vector<const DiscNode*> files;   // in table order, for placing the data
    std::vector<std::size_t> fileEntries; // the entry index of each of them

    std::uint32_t count() const { return std::uint32_t(entries.size() / 12); }

    std::uint32_t addName(const std::string& name) {
        std::uint32_t offset = std::uint32_t(names.size());
        names.insert(names.end(), name.begin(), name.end());
        names.push_back(0);
        return offset;
    }
    // Returns an index, not a pointer, because a later resize may move the entries.
    std::size_t addEntry(bool dir, std::uint32_t nameOffset, std::uint32_t word1, std::uint32_t word2) {
        std::size_t index = count();
        entries.resize(entries.size() + 12);
        std::uint8_t* e = &entries[index * 12];
        // The top byte marks a directory with 1, and the lower 24 bits hold the name offset.
        putBe32(e, (dir ? 0x01000000u : 0) | (nameOffset & 0xFFFFFF));
        putBe32(e + 4, word1);
        putBe32(e + 8, word2);
        return index;
    }
    // Recurses before moving on to the next sibling. For a root holding directory d with file f,
    // then file g, the indices are root 0, d 1, f 2, g 3; d's last word is patched to 3, where a
    // reader skipping d continues.
    void addChildren(const DiscNode& dir, std::uint32_t parent) {
        for (const DiscNode& c : dir.children) {
            std::uint32_t name = addName(c.name);
            if (c.isDir) {
                std::size_t index = addEntry(true, name, parent, 0);
                addChildren(c, std::uint32_t(index));
                putBe32(&entries[index * 12 + 8], count());   // first entry after its contents
            } else {
                // The offset stays 0 until buildDiscImage patches it. fileEntries and files are
                // pushed together, so the same position in both means the same file.
                fileEntries.push_back(addEntry(false, name, 0, std::uint32_t(c.data.size())));
                files.push_back(&c);
            }
        }
    }
};

}  // namespace

bool addDiscFile(DiscNode& root, const std::string& path, std::vector<std::uint8_t> data, std::string& error) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        // find gives npos after the last slash, and min turns that into the path's end. Empty
        // parts are dropped, so "/a//b" gives a and b.
        std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty()) {
        error = "empty disc path \"" + path + "\"";
        return false;
    }
    // dir can be kept as a pointer while the tree grows: the loop appends to dir's own children,
    // which doesn't move dir itself. Errors leave the tree unchanged, because below a newly made
    // directory nothing exists to clash with.
    DiscNode* dir = &root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        DiscNode* next = childNamed(*dir, parts[i]);
        if (!next) {
            dir->children.push_back({parts[i], true, {}, {}});
            next = &dir->children.back();
        } else if (!next->isDir) {
            error = "\"" + path + "\" runs through the file \"" + parts[i] + "\"";
            return false;
        }
        dir = next;
    }
    if (childNamed(*dir, parts.back())) {
        error = "\"" + path + "\" is already on the disc";
        return false;
    }
    dir->children.push_back({parts.back(), false, std::move(data), {}});
    return true;
}

bool addHostFolder(DiscNode& dir, const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) {
        error = "can't list " + folder + ": " + ec.message();
        return false;
    }
    // Directory iteration has no specified order; sorting makes the same folder give the same file
    // table on each run.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        std::string name = p.filename().string();
        if (fs::is_directory(p, ec)) {
            // A directory already on the disc is merged with the host folder, so several folders
            // can be laid over one another. A file of the same name as an existing entry is still
            // refused by addDiscFile. What was added before an error stays in the tree.
            DiscNode* sub = childNamed(dir, name);
            if (!sub) {
                dir.children.push_back({name, true, {}, {}});
                sub = &dir.children.back();
            } else if (!sub->isDir) {
                error = "\"" + name + "\" is already on the disc as a file";
                return false;
            }
            if (!addHostFolder(*sub, p.string(), error)) return false;
        } else {
            std::vector<std::uint8_t> data;
            if (!readFileBytes(p.string(), data)) {
                error = "can't read " + p.string();
                return false;
            }
            if (!addDiscFile(dir, name, std::move(data), error)) return false;
        }
    }
    return true;
}

bool buildDiscImage(const DiscContent& content, std::vector<std::uint8_t>& image, std::string& error) {
    if (content.id.size() != 6) {
        error = "the game ID must be 6 characters";
        return false;
    }
    // At most 991 bytes are accepted, which leaves at least one zero byte after the name in its
    // 992-byte field.
    if (content.name.size() >= kNameField) {
        error = "the game name must be shorter than 992 bytes";
        return false;
    }
    TableWriter table;
    table.addName("");
    table.addEntry(true, 0, 0, 0);
    table.addChildren(content.root, 0);
    // The root's last word is the total entry count, known once the whole tree has been added.
    putBe32(&table.entries[8], table.count());

    std::size_t fstOffset = align4(kDiscDolOffset + content.dol.size());
    std::size_t fstSize = table.entries.size() + table.names.size();
    std::size_t end = align4(fstOffset + fstSize);
    std::vector<std::size_t> fileOffsets;
    for (const DiscNode* f : table.files) {
        fileOffsets.push_back(end);
        end = align4(end + f->data.size());
    }
    // Offsets and sizes are stored in 32 bits. This check comes before the casts below are used,
    // and it also rejects a file whose size was cut short in addEntry.
    if (end > 0xFFFFFFFFu) {
        error = "the image would pass 4 GiB";
        return false;
    }
    for (std::size_t i = 0; i < table.files.size(); ++i)
        putBe32(&table.entries[table.fileEntries[i] * 12 + 4], std::uint32_t(fileOffsets[i]));

    image.assign(end, 0);
    std::copy(content.id.begin(), content.id.end(), image.begin());
    putBe32(&image[0x1C], kMagic);
    std::copy(content.name.begin(), content.name.end(), image.begin() + 0x20);
    putBe32(&image[0x420], kDiscDolOffset);
    putBe32(&image[0x424], std::uint32_t(fstOffset));
    putBe32(&image[0x428], std::uint32_t(fstSize));
    putBe32(&image[0x42C], std::uint32_t(fstSize));   // the largest table of any disc of the set
    static_assert(kDiscDolOffset >= kHeaderSize);
    std::copy(content.dol.begin(), content.dol.end(), image.begin() + kDiscDolOffset);
    std::copy(table.entries.begin(), table.entries.end(), image.begin() + fstOffset);
    std::copy(table.names.begin(), table.names.end(), image.begin() + fstOffset + table.entries.size());
    for (std::size_t i = 0; i < table.files.size(); ++i)
        std::copy(table.files[i]->data.begin(), table.files[i]->data.end(), image.begin() + fileOffsets[i]);
    return true;
}

}  // namespace fixture
