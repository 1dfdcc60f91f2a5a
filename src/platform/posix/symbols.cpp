// Code addresses to module files and function names, from /proc/self/maps and the files' own
// ELF symbol tables. No allocation and no lock, so crash reports can name what crashed.
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

namespace {

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct MapLine {
    std::uintptr_t start = 0, end = 0, offset = 0;
    const char* path = nullptr;   // points into the line buffer; empty for anonymous maps
};

// Stops at the first character that isn't a lowercase hex digit and leaves p there, so the caller
// can check the separator. Without any digit the result is 0.
std::uintptr_t parseHex(const char*& p) {
    std::uintptr_t v = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else return v;
    }
}

// Moves past the spaces, the field and the spaces after it.
void skipField(const char*& p) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
}

// For "1000-3000 r-xp 2000 08:01 42   /lib/a.so" this gives start 0x1000, end 0x3000, offset
// 0x2000 and path "/lib/a.so". An anonymous mapping leaves path at the terminating zero.
bool parseMapLine(const char* line, MapLine& out) {
    const char* p = line;
    out.start = parseHex(p);
    if (*p++ != '-') return false;
    out.end = parseHex(p);
    skipField(p);   // permissions
    out.offset = parseHex(p);
    skipField(p);   // device
    skipField(p);   // inode
    out.path = p;
    return true;
}

// Calls visit(line) for every line of /proc/self/maps until it returns true.
template <typename Visit> bool forEachMapping(Visit visit) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    char line[1024];
    // Kept across reads, because a read can end in the middle of a line.
    std::size_t used = 0;
    bool found = false;
    for (ssize_t n; !found && (n = read(fd, buf, sizeof buf)) > 0;) {
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (buf[i] != '\n') {
                // Text beyond 1023 characters is dropped, but scanning goes on to the newline, so
                // the next line still starts in the right place.
                if (used < sizeof line - 1) line[used++] = buf[i];
                continue;
            }
            line[used] = 0;
            used = 0;
            MapLine m;
            // Only paths from the root count, which leaves out anonymous mappings and names such
            // as [stack]. The path points into line, so visit must copy what it wants to keep.
            if (parseMapLine(line, m) && *m.path == '/') found = visit(m);
        }
    }
    close(fd);
    return found;
}

// Cuts the text to fit and ends it with a zero: "abcdef" into 4 bytes becomes "abc". With size 0
// nothing is written.
void copyText(char* out, std::size_t size, const char* text, std::size_t length) {
    if (size == 0) return;
    if (length > size - 1) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

// Appends the source name of "<length><identifier>" at p (advancing p) to out; false when p
// does not hold one.
bool takeIdentifier(const char*& p, char* out, std::size_t size, std::size_t& used) {
    if (*p < '1' || *p > '9') return false;
    std::size_t n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<std::size_t>(*p++ - '0');
    // A length that runs past the end of the string is refused before anything is copied.
    if (std::strlen(p) < n) return false;
    const char* id = p;
    std::size_t idLen = n;
    p += n;
    static constexpr char kAnonymous[] = "_GLOBAL__N_1";
    if (idLen == sizeof kAnonymous - 1 && std::memcmp(id, kAnonymous, idLen) == 0) {
        id = "(anonymous namespace)";
        idLen = std::strlen(id);
    }
    // Leaves room for the terminating zero, which the caller writes.
    if (used + idLen + 2 >= size) return false;
    std::memcpy(out + used, id, idLen);
    used += idLen;
    return true;
}

// The plain forms of the C++ mangling: "_Z<name>" and "_ZN<name>...E" of identifiers (with
// constructors and destructors), parameters left out. Anything else is not handled.
bool demangleSimple(const char* mangled, char* out, std::size_t size) {
    // "_ZN8platform8copyTextEv" becomes "platform::copyText". Templates, operators and
    // substitutions fail in takeIdentifier, which wants a digit first. On false, out may hold an
    // unterminated part of a name, so the caller must overwrite it.
    const char* p = mangled;
    if (std::strncmp(p, "_Z", 2) != 0) return false;
    p += 2;
    if (*p == 'L') ++p;   // internal linkage
    std::size_t used = 0;
    if (*p != 'N') {
        if (!takeIdentifier(p, out, size, used)) return false;
        out[used] = 0;
        return true;
    }
    ++p;
    while (*p == 'K' || *p == 'V' || *p == 'r') ++p;   // qualifiers of a member function
    const char* lastId = nullptr;
    std::size_t lastLen = 0;
    while (*p != 'E') {
        if (used > 0) {
            if (used + 2 >= size) return false;
            out[used++] = ':';
            out[used++] = ':';
        }
        // A constructor or destructor has no name of its own and repeats the class name before it:
        // "_ZN3FooD1Ev" becomes "Foo::~Foo". lastId points into out, where that name already
        // stands.
        if ((p[0] == 'C' || p[0] == 'D') && p[1] >= '0' && p[1] <= '5' && lastId) {
            bool dtor = p[0] == 'D';
            if (used + lastLen + 2 >= size) return false;
            if (dtor) out[used++] = '~';
            std::memcpy(out + used, lastId, lastLen);
            used += lastLen;
            p += 2;
            continue;
        }
        if (*p == 'L') ++p;  // internal linkage in a namespace
        std::size_t before = used;
        if (!takeIdentifier(p, out, size, used)) return false;
        lastId = out + before;
        lastLen = used - before;
    }
    out[used] = 0;
    return used > 0;
}

}  // namespace

bool findCodeModule(std::uintptr_t address, CodeModule& out) {
    // First pass: find the one mapping that holds the address, its end being exclusive, and take
    // its file path.
    bool inFile = forEachMapping([&](const MapLine& m) {
        if (address < m.start || address >= m.end) return false;
        copyText(out.path, sizeof out.path, m.path, std::strlen(m.path));
        return true;
    });
    if (!inFile) return false;
    out.base = ~std::uintptr_t{0};
    out.end = 0;
    // Second pass: a module is mapped in several pieces, so the visitor returns false each time to
    // see them all. The base is the lowest start among pieces mapped from file offset 0, the end
    // is the highest end.
    forEachMapping([&](const MapLine& m) {
        if (std::strcmp(m.path, out.path) != 0) return false;
        if (m.offset == 0 && m.start < out.base) out.base = m.start;
        if (m.end > out.end) out.end = m.end;
        return false;
    });
    if (out.base == ~std::uintptr_t{0}) out.base = 0;
    return true;
}

// Maps the module's file, turns the address into the file's own virtual address and looks for the
// function symbol around it. The name is copied out before the file is unmapped, so the result
// doesn't depend on the mapping.
bool findSymbolName(const CodeModule& module, std::uintptr_t address, char* name, std::size_t size) {
    int fd = open(module.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        close(fd);
        return false;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    void* map = mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    const auto* bytes = static_cast<const unsigned char*>(map);
    // Written as a subtraction so that a huge offset or length from the file can't overflow the
    // sum.
    auto fits = [&](std::uint64_t off, std::uint64_t len) { return off <= fileSize && len <= fileSize - off; };
    bool found = false;
    const auto* eh = static_cast<const Elf64_Ehdr*>(map);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
        fits(eh->e_phoff, std::uint64_t{eh->e_phnum} * sizeof(Elf64_Phdr)) &&
        fits(eh->e_shoff, std::uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr))) {
        // The first loaded segment sits at the module's base.
        std::uint64_t firstVaddr = ~std::uint64_t{0};
        const auto* ph = reinterpret_cast<const Elf64_Phdr*>(bytes + eh->e_phoff);
        for (unsigned i = 0; i < eh->e_phnum; ++i)
            if (ph[i].p_type == PT_LOAD && ph[i].p_vaddr < firstVaddr) firstVaddr = ph[i].p_vaddr;
        // With base 0x555000, address 0x556234 and a first segment at 0x400000 this gives
        // 0x401234. The segment address is rounded down to its page, because mappings start on
        // page boundaries.
        const std::uint64_t vaddr = address - module.base + (firstVaddr & ~std::uint64_t{0xFFF});
        const auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes + eh->e_shoff);
        // The full table when the file has one, else the dynamic symbols.
        const Elf64_Shdr* table = nullptr;
        for (unsigned i = 0; i < eh->e_shnum; ++i)
            if (sh[i].sh_type == SHT_SYMTAB || (sh[i].sh_type == SHT_DYNSYM && !table)) table = &sh[i];
        if (table && table->sh_link < eh->e_shnum && fits(table->sh_offset, table->sh_size)) {
            // A symbol table's sh_link is the index of the section that holds its names.
            const Elf64_Shdr& strings = sh[table->sh_link];
            const auto* syms = reinterpret_cast<const Elf64_Sym*>(bytes + table->sh_offset);
            const std::uint64_t count = table->sh_size / sizeof(Elf64_Sym);
            const Elf64_Sym* best = nullptr;
            for (std::uint64_t i = 0; i < count; ++i) {
                const Elf64_Sym& s = syms[i];
                // Undefined symbols are imports, whose code lies in another module.
                if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF) continue;
                // The first test keeps the subtraction from wrapping. A symbol of size 0 matches
                // only its exact address, and the first match wins.
                if (vaddr >= s.st_value && vaddr - s.st_value < (s.st_size ? s.st_size : 1)) {
                    best = &s;
                    break;
                }
            }
            if (best && fits(strings.sh_offset, strings.sh_size) && best->st_name < strings.sh_size) {
                const char* text = reinterpret_cast<const char*>(bytes + strings.sh_offset + best->st_name);
                // The search for the terminating zero stops at the end of the string table.
                std::size_t len = strnlen(text, strings.sh_size - best->st_name);
                char mangled[512];
                copyText(mangled, sizeof mangled, text, len);
                // A name too complex for the simple demangler is given in its mangled form.
                if (!demangleSimple(mangled, name, size)) copyText(name, size, mangled, std::strlen(mangled));
                found = true;
            }
        }
    }
    munmap(map, fileSize);
    return found;
}

}  // namespace platform
