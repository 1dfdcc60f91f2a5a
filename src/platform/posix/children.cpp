// Orphans adopted as a child subreaper: a process that ends leaves its children to this one,
// where the launcher finds the new copy of the runtime by its program file's name.
#include "platform/posix/children.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

namespace {

// Owner of the set of own children; held while one is started, so a scan never meets a
// child between its start and its entry here.
std::mutex g_ownMutex;
std::set<pid_t> g_own;

}  // namespace

pid_t startOwnChild(const std::function<pid_t()>& start) {
    std::lock_guard<std::mutex> lock(g_ownMutex);
    const pid_t pid = start();
    if (pid > 0) g_own.insert(pid);
    return pid;
}

void forgetOwnChild(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_ownMutex);
    g_own.erase(pid);
}

}  // namespace platform::posix

namespace platform {

namespace {

struct Child {
    pid_t pid = 0;
    bool ended = false;      // a zombie waiting to be reaped
    std::string fileName;    // of its program file; for an ended one its short name (15 bytes)
};

// The kernel keeps a process's name to this many bytes.
constexpr std::size_t kShortNameBytes = 15;

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads /proc/<pid>/stat: false unless the process is a child of this one.
bool readChild(pid_t pid, pid_t self, Child& out) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char text[512];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so it ends at the last ')'.
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    if (!open || !close || close < open) return false;
    char state = 0;
    int parent = 0;
    if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2 || parent != self) return false;
    out.pid = pid;
    out.ended = state == 'Z' || state == 'X';
    std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
    char exe[4096];
    const ssize_t len = readlink(path, exe, sizeof exe - 1);
    if (len > 0) {
        out.fileName = baseName(std::string(exe, static_cast<std::size_t>(len)));
        // A program file replaced while it runs reads " (deleted)" after its name.
        const std::string deleted = " (deleted)";
        if (out.fileName.size() > deleted.size() &&
            out.fileName.compare(out.fileName.size() - deleted.size(), deleted.size(), deleted) == 0)
            out.fileName.resize(out.fileName.size() - deleted.size());
    } else {
        out.fileName.assign(open + 1, close);   // an ended process has no program file any more
    }
    return true;
}

// This process's adopted children, in the system's order; the caller holds the own-children lock.
std::vector<Child> adoptedChildren() {
    std::vector<Child> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || posix::g_own.count(static_cast<pid_t>(pid))) continue;
        Child child;
        if (readChild(static_cast<pid_t>(pid), self, child)) children.push_back(child);
    }
    closedir(proc);
    return children;
}

bool sameProgram(const Child& child, const std::string& fileName) {
    if (!child.ended) return child.fileName == fileName;
    return child.fileName == fileName.substr(0, kShortNameBytes);
}

}  // namespace

void adoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Orphans come to this process as soon as their parent ends, so the ended one's children are
// the adopted ones here; the id it had is no longer anyone's parent.
ProcessHandle childLeftBy(unsigned long, const std::string& fileName) {
    std::lock_guard<std::mutex> lock(posix::g_ownMutex);
    pid_t last = 0;
    for (const Child& child : adoptedChildren())
        if (sameProgram(child, fileName)) last = child.pid;
    const int pidfd = last > 0 ? static_cast<int>(syscall(SYS_pidfd_open, last, 0)) : -1;
    if (pidfd < 0) return kNoProcess;
    posix::g_own.insert(last);
    return pidfd;
}

void reapAdoptedChildren() {
    std::lock_guard<std::mutex> lock(posix::g_ownMutex);
    for (const Child& child : adoptedChildren()) {
        if (!child.ended) continue;
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG);
    }
}

}  // namespace platform
