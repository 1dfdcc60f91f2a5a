#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#else
#error "the machine of this build's shared libraries"
#endif

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

bool readAt(int fd, void* out, std::uint64_t size, std::uint64_t offset) {
    return pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// A range of the file, checked without overflow.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return size <= fileSize && offset <= fileSize - size;
}

// dlopen maps the program headers' ranges of the file: one that runs past the end of a file
// cut short (an interrupted build, a full disk) faults inside the loader. The whole file is
// checked first: a shared object of this machine whose header tables and segments all lie
// within it.
bool wholeLibraryFile(const std::string& path) {
    Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    Elf64_Ehdr h;
    if (!readAt(file.fd, &h, sizeof h, 0)) return false;
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
        h.e_ident[EI_DATA] != ELFDATA2LSB || h.e_type != ET_DYN || h.e_machine != kMachine ||
        h.e_phentsize != sizeof(Elf64_Phdr) || h.e_phnum == 0)
        return false;
    if (!fits(h.e_phoff, std::uint64_t(h.e_phnum) * sizeof(Elf64_Phdr), size)) return false;
    if (h.e_shoff != 0 && !fits(h.e_shoff, std::uint64_t(h.e_shnum) * h.e_shentsize, size)) return false;
    std::vector<Elf64_Phdr> phdrs(h.e_phnum);
    if (!readAt(file.fd, phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr), h.e_phoff)) return false;
    for (const Elf64_Phdr& p : phdrs)
        if (!fits(p.p_offset, p.p_filesz, size)) return false;
    return true;
}

}  // namespace

void* loadLibrary(const std::string& path) {
    if (!wholeLibraryFile(path)) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void* findFunction(void* library, const char* name) {
    void* address = dlsym(library, name);
    Dl_info info;
    void* entry = nullptr;
    if (!address || !dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !entry) return nullptr;
    return ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(entry)->st_info) == STT_FUNC ? address : nullptr;
}

void keepLoadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    // A second reference that is never closed; RTLD_NOLOAD only finds what is loaded.
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace platform
