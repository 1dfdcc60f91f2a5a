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
