// Operating-system services the rest of the code uses. One implementation per OS
// (posix/ here); nothing outside this folder calls the OS for these directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// ---- timing ----
std::int64_t steadyNowNs();                 // the steady clock, as std::chrono::steady_clock
void initProcessTiming();                   // timer resolution and power throttling for the process
bool sleepUntilNs(std::int64_t deadlineNs); // one sleep until the absolute steady-clock time; false if it failed
void cpuRelax();                            // one spin-wait hint
bool raiseCurrentThreadPriority(bool timeCritical);  // false when not permitted
std::uint64_t readTimestampCounter();

// ---- threads ----
// An opaque handle of a host thread, for sampling and inspection by other threads.
using ThreadHandle = std::uintptr_t;
ThreadHandle currentThread();

// ---- processes ----
// Full path of the running program file; empty when unknown.
std::string executablePath();
// Runs argv[0] with the arguments, waits, and returns its exit status (-1 if it could not
// be started or did not exit normally). With a log path, its standard output and error go there.
int runProcess(const std::vector<std::string>& argv, const std::string& logPath = {});
// Ends the process at once with the code, after flushing standard output and error.
[[noreturn]] void exitNow(int code);

}  // namespace platform

namespace platform {

// ---- shared libraries ----
// Loads the library at the path; null when it cannot be loaded. Never unloaded.
void* loadLibrary(const std::string& path);
// Address of an exported symbol of a loaded library, or null.
void* findSymbol(void* library, const char* name);

// ---- memory ----
// A zeroed, page-aligned block of at least size bytes that lives as long as the process;
// null when the system has no memory for it.
void* allocPages(std::size_t size);

// ---- environment ----
// Value of an environment variable, or null when it is not set.
const char* getEnv(const char* name);
void setEnv(const char* name, const char* value);

// ---- tool processes ----
// A started child process (a process descriptor here); it, and everything it starts, sits in
// a process group of its own.
using ProcessHandle = std::intptr_t;
inline constexpr ProcessHandle kNoProcess = -1;
// Starts argv[0] (a path) with the arguments in the working folder: standard input empty,
// standard output and error both into the log file (created or truncated), no other
// descriptor inherited, below-normal priority, killed when the starting program ends. False
// with the error text "can't write <log>" or "couldn't start <file name> (error <code>)".
bool startTool(const std::vector<std::string>& argv, const std::string& workDir, const std::string& logPath,
               ProcessHandle& out, std::string& error);
// The Windows command line of a program and its arguments, as the system's argument parser
// reads it back: the program in double quotes, each argument quoted when it is empty or holds
// a blank, a tab or a double quote, with the backslashes before a quote doubled. The Win32
// implementation of startTool starts tools with it.
std::string windowsCommandLine(const std::vector<std::string>& argv);
// Waits until one of the processes ends or the time passes.
void waitAnyProcess(const std::vector<ProcessHandle>& processes, int timeoutMs);
// When the process has ended: true with its exit code (1 if it did not exit normally), and
// the handle is released. Does not wait.
bool processEnded(ProcessHandle process, int& exitCode);
// Kills the process and its group, waits up to 5 s for it and releases the handle.
void killProcess(ProcessHandle process);
// Full path of a program found on the search path, or empty.
std::string findProgram(const std::string& name);
// Hardware threads, and available and total physical memory in bytes (0 when unknown).
unsigned hardwareThreads();
void memoryStatus(std::uint64_t& available, std::uint64_t& total);
// The per-user folder for application data (XDG_DATA_HOME, else ~/.local/share); empty
// when neither is set to an absolute path.
std::string userDataFolder();
// ---- console ----
// Whether standard output is a terminal.
bool stdoutIsTerminal();
// From now on an interrupt from the terminal (Ctrl-C) sets the flag instead of ending the
// program.
void catchInterrupt(volatile int* flag);
// ---- files ----
// Replaces the file at the path with the bytes: written beside it, flushed to the disk and
// renamed over it, so a crash or a full disk leaves either the old file or the new one.
bool writeFileAtomic(const std::string& path, const std::string& bytes);
// Moves an open file's position to a byte offset from its start, past 4 GiB too.
bool seekFile(std::FILE* file, std::int64_t offset);
// ---- audio output ----
// One playback stream on the default device, fed with interleaved signed 16-bit stereo frames
// at a fixed rate; the gain and playback ratio apply to what is put after they are set.
struct AudioStream;
// Starts the audio system; false with the reason.
bool initAudio(std::string& error);
// Opens the stream, paused until resumed; null with the reason.
AudioStream* openAudioStream(int rate, std::string& error);
void resumeAudioStream(AudioStream* stream);
void putAudio(AudioStream* stream, const std::int16_t* frames, std::size_t frameCount);
// Bytes queued and not yet played.
std::size_t queuedAudioBytes(AudioStream* stream);
void setAudioGain(AudioStream* stream, float gain);
// Above 1 plays faster (fewer frames out than in), below 1 slower.
void setAudioRatio(AudioStream* stream, float ratio);

// ---- dialogs ----
// A message box with an information icon, no owner window and only an OK button. This
// build has no window system layer yet, so it shows nothing.
void showMessageBox(const char* title, const char* text);

}  // namespace platform
