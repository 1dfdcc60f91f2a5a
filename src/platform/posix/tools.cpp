// Tool processes for the launcher's build: fork and exec with only async-signal-safe calls in
// the child, a process descriptor to wait on, one process group per tool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/children.h"

namespace platform {

namespace {

constexpr int kBelowNormalNice = 10;

int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The pid behind a process descriptor, from /proc/self/fdinfo.
pid_t pidOf(int pidfd) {
  // The kernel lists the process of a descriptor there on a line starting "Pid:". The result stays
  // -1 when the file or the line can't be read.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[128];
  pid_t pid = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "Pid:", 4) == 0) pid = static_cast<pid_t>(std::atoi(line + 4));
  std::fclose(f);
  return pid;
}

std::string fileName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The child's side: everything here is a plain system call. Reports errno on the pipe when
// exec fails.
[[noreturn]] void execTool(char* const* argv, const char* workDir, int logFd, int errorLogFd, int errPipe, pid_t parent) {
  // Kills the tool when the thread that started it ends, so no tool outlives the launcher.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the launcher ended before the flag was set
  // The tool leads its own group, which lets killProcess reach the processes it starts as well.
  setpgid(0, 0);
  setpriority(PRIO_PROCESS, 0, kBelowNormalNice);
  const int nullFd = open("/dev/null", O_RDONLY);
  if (nullFd >= 0) dup2(nullFd, 0);
  dup2(logFd, 1);
  dup2(errorLogFd, 2);
  // Numbered 3 or higher, so it stays clear of the standard descriptors. Close-on-exec makes a
  // successful exec close it, which the parent reads as end of file.
  const int errCopy = fcntl(errPipe, F_DUPFD_CLOEXEC, 3);
  if (errCopy < 0) _exit(127);
  // Nothing but the three standard descriptors (and the close-on-exec error pipe) survives.
  for (int fd = 3; fd < errCopy; ++fd) close(fd);
  syscall(SYS_close_range, static_cast<unsigned>(errCopy) + 1, ~0U, 0);
  int err = 0;
  // A failed chdir skips the exec and reports its errno the same way.
  if (chdir(workDir) == 0) execv(argv[0], argv);
  err = errno;
  ssize_t ignored = write(errCopy, &err, sizeof err);
  (void)ignored;
  // Unlike exit, this runs no exit handlers and flushes no buffers copied from the parent.
  _exit(127);
}

}  // namespace

bool startTool(const std::vector<std::string>& argv, const std::string& workDir, const std::string& logPath,
               ProcessHandle& out, std::string& error) {
  return startTool(argv, workDir, logPath, logPath, out, error);
}

bool startTool(const std::vector<std::string>& argv, const std::string& workDir, const std::string& logPath,
               const std::string& errorLogPath, ProcessHandle& out, std::string& error) {
  const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (logFd < 0) {
    error = "can't write " + logPath;
    return false;
  }
  // With one path for both, the streams share a descriptor and so a file position, and neither
  // overwrites the other's output.
  const int errorLogFd =
      errorLogPath == logPath ? logFd : open(errorLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (errorLogFd < 0) {
    close(logFd);
    error = "can't write " + errorLogPath;
    return false;
  }
  auto closeLogs = [&] {
    close(logFd);
    if (errorLogFd != logFd) close(errorLogFd);
  };
  // Built before the fork, since the child must not allocate. The pointers lead into argv's
  // strings, which outlive the call.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int errPipe[2];
  if (argv.empty() || pipe2(errPipe, O_CLOEXEC) != 0) {
    closeLogs();
    error = "couldn't start " + (argv.empty() ? std::string() : fileName(argv[0])) + " (error " +
            std::to_string(argv.empty() ? ENOENT : errno) + ")";
    return false;
  }
  const pid_t parent = getpid();
  int forkErr = 0;
  const pid_t pid = posix::startOwnChild([&] {
    const pid_t child = fork();
    if (child == 0) execTool(args.data(), workDir.c_str(), logFd, errorLogFd, errPipe[1], parent);
    // Only the parent gets here, as execTool never returns. errno is saved before later calls can
    // change it.
    forkErr = errno;
    return child;
  });
  closeLogs();
  // While the parent held this end open, the read below would never see end of file.
  close(errPipe[1]);
  int execErr = pid < 0 ? forkErr : 0;
  if (pid > 0) {
    ssize_t n;
    // Blocks until the child either execs, which gives 0 bytes, or writes the errno of its
    // failure.
    do n = read(errPipe[0], &execErr, sizeof execErr);
    while (n < 0 && errno == EINTR);
    if (n != sizeof execErr) execErr = 0;
  }
  close(errPipe[0]);
  if (pid > 0 && execErr == 0) {
    const int pidfd = openPidfd(pid);
    if (pidfd >= 0) {
      out = pidfd;
      return true;
    }
    execErr = errno;
    // Without a descriptor the caller couldn't wait for the tool, so it is stopped and then reaped
    // below.
    kill(pid, SIGKILL);
  }
  if (pid > 0) {
    waitpid(pid, nullptr, 0);
    posix::forgetOwnChild(pid);
  }
  error = "couldn't start " + fileName(argv[0]) + " (error " + std::to_string(execErr) + ")";
  return false;
}

void waitAnyProcess(const std::vector<ProcessHandle>& processes, int timeoutMs) {
  std::vector<pollfd> fds;
  for (ProcessHandle p : processes) fds.push_back({static_cast<int>(p), POLLIN, 0});
  // With nothing to wait for, the timeout still passes, so a polling caller doesn't spin.
  if (fds.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return;
  }
  while (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno == EINTR) {
  }
}

// Returns false while the process runs and leaves the handle open. On true the process has been
// reaped and the handle closed, so it must not be used again.
bool processExited(ProcessHandle process, ProcessExit& exit) {
  const int pidfd = static_cast<int>(process);
  siginfo_t info{};
  if (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0) {
    exit = {1, false};
    close(pidfd);
    return true;
  }
  // With WNOHANG, waitid also succeeds when nothing has ended yet; si_pid then keeps its zero.
  if (info.si_pid == 0) return false;
  const unsigned long id = static_cast<unsigned long>(info.si_pid);
  // A signal is reported as a shell does it: SIGKILL, number 9, gives 128 + 9 = 137 with bySignal
  // set.
  if (info.si_code == CLD_EXITED) exit = {info.si_status, false, id};
  else exit = {128 + info.si_status, true, id};
  posix::forgetOwnChild(info.si_pid);
  close(pidfd);
  return true;
}

bool processEnded(ProcessHandle process, int& exitCode) {
  ProcessExit exit;
  if (!processExited(process, exit)) return false;
  exitCode = exit.bySignal ? 1 : exit.code;
  return true;
}

// Ends the tool's group, then the tool itself through its descriptor, which works even when the
// pid couldn't be read. It waits up to 5 seconds for the end, then reaps the process and closes
// the handle.
void killProcess(ProcessHandle process) {
  const int pidfd = static_cast<int>(process);
  // Read before reaping: until then the pid can't pass to another process, so the group kill hits
  // the right one.
  const pid_t pid = pidOf(pidfd);
  if (pid > 0) kill(-pid, SIGKILL);
  syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  pollfd fd{pidfd, POLLIN, 0};
  while (poll(&fd, 1, 5000) < 0 && errno == EINTR) {
  }
  siginfo_t info{};
  waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
  if (pid > 0) posix::forgetOwnChild(pid);
  close(pidfd);
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Takes bare names only; a name with a slash is already a path and finds nothing.
  if (!path || name.empty() || name.find('/') != std::string::npos) return {};
  std::string dirs = path;
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // Empty and relative entries would depend on the current folder and are skipped:
    // "/usr/bin::bin:/bin" searches /usr/bin and /bin.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

unsigned hardwareThreads() { return std::thread::hardware_concurrency(); }

// A figure that can't be found out stays 0.
void memoryStatus(std::uint64_t& available, std::uint64_t& total) {
  available = total = 0;
  const long pages = sysconf(_SC_PHYS_PAGES), avail = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) total = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
  // MemAvailable counts reclaimable cache, as the system's own "available" figure does.
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "MemAvailable:", 13) == 0) available = std::strtoull(line + 13, nullptr, 10) * 1024;
    std::fclose(f);
  }
  // Fallback when the file gave no figure: free pages alone, without reclaimable cache.
  if (available == 0 && avail > 0 && size > 0)
    available = static_cast<std::uint64_t>(avail) * static_cast<std::uint64_t>(size);
}

// Relative values are ignored in both variables. The result is empty when neither holds an
// absolute path.
std::string userDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share";
  return {};
}

}  // namespace platform
