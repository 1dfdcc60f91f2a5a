// Operating-system services the rest of the code uses. One implementation per OS
// (posix/ here); nothing outside this folder calls the OS for these directly.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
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
// The calendar fields of a time in seconds since 1970, in the host's local time zone or in
// UTC; false when the host can't represent that time.
bool calendarTime(std::int64_t seconds, bool local, std::tm& fields);
// The seconds since 1970 of calendar fields read as local time; -1 when the host rejects them.
std::int64_t localTimeSeconds(std::tm fields);

// ---- threads ----
// An opaque handle of a host thread, for sampling and inspection by other threads.
using ThreadHandle = std::uintptr_t;
ThreadHandle currentThread();
// Calls fn(arg) as the calling thread ends, the last one asked for first. Per-thread objects
// with a destructor are made this way, not as thread_local objects: under the Windows
// build's emulated thread-locals, a thread_local object's destructor runs after the
// object's storage has been freed.
void atThreadExit(void (*fn)(void*), void* arg);
// A new T the calling thread owns: destroyed as the thread ends. Held in a thread_local
// pointer, for example `thread_local T* const own = platform::newThreadOwned<T>();`.
template <class T>
T* newThreadOwned() {
    T* own = new T();
    atThreadExit([](void* p) { delete static_cast<T*>(p); }, own);
    return own;
}

// ---- processes ----
// This process's id.
unsigned long currentProcessId();
// Full path of the running program file, of any length; empty when unknown.
std::string executablePath();
// Runs argv[0] with the arguments, waits, and returns its exit status (-1 if it could not
// be started or did not exit normally). With a log path, its standard output and error go there.
int runProcess(const std::vector<std::string>& argv, const std::string& logPath = {});
// Ends the process at once with the code, after flushing standard output and error.
[[noreturn]] void exitNow(int code);
// Starts the program as a process of its own with argv (argv[0] included), passed through
// unchanged (a Win32 implementation quotes them with windowsCommandLine), inheriting only the
// standard streams, the environment and the working folder; does not wait. Its process id, or -1 with the system's error code in error.
long startProcess(const std::string& program, const std::vector<std::string>& argv, unsigned long& error);
// The exit code of a run that started itself again as a co-op session, and what a parent
// sees of an exit code here: a POSIX exit status keeps 8 bits (29124 arrives as 196); a
// Windows exit code arrives whole.
inline constexpr int kRestartExitCode = 29124;
#if defined(_WIN32)
constexpr int exitStatusSeen(int code) { return code; }
#else
constexpr int exitStatusSeen(int code) { return code & 0xFF; }
#endif

}  // namespace platform

namespace platform {

// ---- shared libraries ----
// Loads the library at the path; null when it cannot be loaded, also when the file is not a
// whole library of this machine (cut short, or its tables point past its end). Never unloaded.
void* loadLibrary(const std::string& path);
// Address of an exported symbol of a loaded library, or null.
void* findSymbol(void* library, const char* name);
// Address of an exported function of a loaded library; null when there is none or the
// symbol names data.
void* findFunction(void* library, const char* name);
// Keeps every library loaded now in memory until the process ends, whoever unloads it later
// (a graphics driver its loader closes at shut-down), so the leak check at exit can still
// name the code that made each allocation.
void keepLoadedLibraries();

// ---- memory ----
// A zeroed, page-aligned block of at least size bytes that lives as long as the process;
// null when the system has no memory for it.
void* allocPages(std::size_t size);
// What a mirrored block's size and tail are multiples of (Windows maps views at 64 KiB steps).
inline constexpr std::size_t kMirrorGranularity = 64 * 1024;
// One zeroed block of size bytes seen at `views` places in a row from the start of an
// inaccessible reservation of `reserve` bytes, each view size bytes after the last, then its
// first `tail` bytes once more: a write through one view shows in all. size and tail are
// multiples of kMirrorGranularity. Null when the system cannot give it. Lives as long as the
// process. Pages of one view keep their own protection (protectPages).
void* mapMirrored(std::size_t size, std::size_t views, std::size_t tail, std::uint64_t reserve);
// Keeps the memory the process frees for its later allocations instead of handing it back to
// the system at once, so memory freed and taken again every frame (a software GPU driver's
// frame) is not faulted in anew each time. Process-wide.
void keepFreedMemory();

// ---- environment ----
// Value of an environment variable, or null when it is not set.
const char* getEnv(const char* name);
// Sets the variable for this process and the processes it starts. Windows keeps no empty
// variables: there an empty value removes it.
void setEnv(const char* name, const char* value);
void unsetEnv(const char* name);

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
// The same, with standard error into a file of its own (the same file when the paths are equal).
bool startTool(const std::vector<std::string>& argv, const std::string& workDir, const std::string& logPath,
               const std::string& errorLogPath, ProcessHandle& out, std::string& error);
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
// How a process ended: its exit code, or, ended by a signal, 128 + the signal as a shell
// reports it.
struct ProcessExit {
    int code = 0;
    bool bySignal = false;
    unsigned long id = 0;   // the ended process's id
};
// When the process has ended: true with how it ended, and the handle is released. Does not wait.
bool processExited(ProcessHandle process, ProcessExit& exit);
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
// Whether the file system takes names that differ only in ASCII case for one name, as
// Windows' does.
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif
// Replaces the file at the path with the bytes: written beside it, flushed to the disk and
// renamed over it, so a crash or a full disk leaves either the old file or the new one.
bool writeFileAtomic(const std::string& path, const std::string& bytes);
// Moves an open file's position to a byte offset from its start, past 4 GiB too.
bool seekFile(std::FILE* file, std::int64_t offset);
// Opens the file at the UTF-8 path as a C stream in the mode; null when it can't.
std::FILE* openFile(const std::string& path, const char* mode);
// Sets the file's size, cutting it or extending it with zeros; false when that fails.
bool resizeFile(const std::string& path, std::uint64_t size);
// What the file system tells of an item, links followed: a size or time it can't read is
// marked unknown.
struct ItemStatus {
  bool exists = false, folder = false, sizeKnown = false, timeKnown = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;   // the last write, in seconds since 1970
};
ItemStatus itemStatus(const std::string& path);
// The names of a folder's items (without "." and ".."), in the order the system gives them;
// false when the folder can't be listed.
bool listFolder(const std::string& path, std::vector<std::string>& names);
// Creates one folder (no parents); false when it was not created.
bool makeFolder(const std::string& path);
// Removes a file or an empty folder; false when nothing was removed.
bool removeItem(const std::string& path);
// Renames an item; false when the system refused.
bool renameItem(const std::string& from, const std::string& to);
// Copies a file's bytes, replacing a file at `to`; false when that fails.
bool copyItem(const std::string& from, const std::string& to);
// The path made absolute against the working folder, with '/' separators.
std::string absolutePath(const std::string& path);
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

// ---- files updated in place ----
// A file read and written in place, for images that follow a device's contents.
struct UpdateFile;
enum class UpdateOpen { Opened, Missing, Refused };
// Opens an existing file for reading and writing without truncating it. Missing when no
// file is at the path, Refused when one is there but cannot be opened for update.
UpdateOpen openFileForUpdate(const std::string& path, UpdateFile*& file);
// Creates the file for reading and writing; null when it cannot, or when one exists already.
UpdateFile* createFileForUpdate(const std::string& path);
// Reads up to size bytes from the offset; returns the count read.
std::size_t readFileAt(UpdateFile* file, std::uint64_t offset, void* data, std::size_t size);
// Writes the bytes at the offset and flushes them to the disk before returning.
bool writeFileAtDurably(UpdateFile* file, std::uint64_t offset, const void* data, std::size_t size);
void closeUpdateFile(UpdateFile* file);
// Reads up to size bytes from the start of the file at the path; false when it cannot be opened.
bool readFilePrefix(const std::string& path, std::size_t size, std::vector<std::uint8_t>& bytes);
// Creates the folder and its missing parents; errors are ignored.
void createFolders(const std::string& path);
// ---- headless OpenGL ----
// An OpenGL 3.3 core context without a visible window, current on the calling thread until
// destroyed: EGL's surfaceless platform here, a hidden window where the system has no
// surfaceless contexts (Windows). The renderer draws into framebuffer objects of its own.
struct HeadlessGl;
// Null with the reason.
HeadlessGl* createHeadlessGl(std::string& error);
void destroyHeadlessGl(HeadlessGl* context);
// ---- the self-update's files ----
// Renames a file or folder, replacing a file at `to`; a running program's file can be renamed
// too. False with the system's text for the error.
bool renameFile(const std::string& from, const std::string& to, std::string& error);
// Copies a file's bytes and permission bits (the execute bits included), replacing a file at
// `to`. False with the system's text for the error.
bool copyFile(const std::string& from, const std::string& to, std::string& error);
// A file's bytes mapped read-only into memory, so a large file can be read whole without a copy.
struct MappedFile {
  const unsigned char* data = nullptr;
  std::uint64_t size = 0;
};
bool mapFile(const std::string& path, MappedFile& out);
void unmapFile(MappedFile& file);
// Unpacks a zip archive below the folder with the system's unpacker, which refuses entries
// that would land outside it (a "..", an absolute path, a write through a link) and keeps
// the files' execute bits; its messages go to the log file. True when it reported success.
bool unpackArchive(const std::string& archive, const std::string& folder, const std::string& logPath);
// ---- dialogs ----
// A message box with an information icon, no owner window and only an OK button; waits until
// it is closed. Shows nothing when the session has no display.
void showMessageBox(const char* title, const char* text);

}  // namespace platform

namespace platform {

// ---- faults, thread sampling and code symbols ----
// Everything marked "signal-safe" may be called from a fault handler: it neither allocates
// nor takes a lock.

// What a fault handler learns of a fault on its own thread.
struct Fault {
    int signal = 0;                // the POSIX signal number
    const char* name = "";         // "SIGSEGV" ...
    std::uintptr_t pc = 0;         // address of the faulting instruction
    std::uintptr_t sp = 0;         // the thread's stack pointer at the fault
    std::uintptr_t address = 0;    // accessed address, when accessKnown
    bool accessKnown = false;      // a memory access fault with the accessed address
    bool write = false;            // the access was a write
    bool singleStep = false;       // a trap after one instruction (from stepAfterFault)
    void* context = nullptr;       // the thread's saved machine state, for stepOverFault
};

// Crash reporter: runs on the failing thread's alternate stack; when it returns the signal is
// raised again with its default action, so the process ends as killed by that signal.
using CrashReporter = void (*)(const Fault&);
// Access filter, tried before the crash reporter for memory faults and single-step traps:
// true when it took the fault and the thread goes on.
using FaultFilter = bool (*)(const Fault&);

// Installs the crash reporter for the hardware fault signals and the abort handler for the
// abort signal, each on the alternate stack, and gives the calling thread one.
void installFaultHandlers(CrashReporter crash, void (*abortHandler)(int));
void setFaultFilter(FaultFilter filter);
// Gives the calling thread an alternate signal stack (once; freed when the thread ends), so a
// stack overflow is still reported.
void useSignalStack();
// Lets the faulting instruction run once more and then traps into the filter (single step).
void stepAfterFault(const Fault& f);
// Ends the single step the filter was called for: the thread runs on normally.
void endStep(const Fault& f);
// Makes a run of whole pages read-only or read-write again. Signal-safe.
bool protectPages(void* page, std::size_t size, bool writable);
std::size_t pageSize();

// Ends the process at once with the code, flushing nothing (what a handler wrote went out
// with writeUnbuffered). Signal-safe.
[[noreturn]] void exitFromHandler(int code);
// Writes the bytes whole to the file's descriptor, past its stdio buffer. Signal-safe.
void writeUnbuffered(std::FILE* file, const char* text, std::size_t length);
// Up to max (at most 64) code addresses of the calling thread's stack, innermost first, from
// the caller's own return address on; past a signal frame the interrupted instruction's own
// address follows. Signal-safe once captureStack has been called outside a handler (the first
// call loads the unwinder).
int captureStack(std::uintptr_t* frames, int max);
std::uint64_t currentThreadId();

// The mapped file that holds an address: its path and the address its image is based at.
// Signal-safe (reads /proc/self/maps into fixed buffers).
struct CodeModule {
    char path[512] = "";
    std::uintptr_t base = 0;   // load address of the file's start
    std::uintptr_t end = 0;    // end of its last mapping
};
bool findCodeModule(std::uintptr_t address, CodeModule& out);
// Name of the function symbol that holds the address in the module (from its symbol table),
// plain C++ names demangled and anything else as it is stored; false without one.
// Signal-safe.
bool findSymbolName(const CodeModule& module, std::uintptr_t address, char* name, std::size_t size);

// A registered host thread, for sampling by another thread. Records are never freed; a record
// of an ended thread stays and reports ended.
struct ThreadSample {
    std::uintptr_t pc = 0;
    int frames = 0;                  // return addresses in stack, innermost first
    std::uintptr_t stack[64] = {};
};
// Interrupts the thread for one moment and reads its instruction address and, with
// withStack, its call stack; false when it ended or did not answer in time.
bool sampleThread(ThreadHandle thread, ThreadSample& out, bool withStack);
bool threadRunning(ThreadHandle thread);
std::uint64_t threadId(ThreadHandle thread);
// CPU time the thread has used, in ns (an ended thread's whole time); false when unknown.
bool threadCpuNs(ThreadHandle thread, std::uint64_t& ns);

// ---- network: UDP sockets ----
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;
// A socket address of either family (IPv4 or IPv6) as the system gives it.
struct NetAddress {
    unsigned char bytes[28] = {};
    std::uint32_t length = 0;
};
// Starts the system's networking once per process; that result stands for the process.
bool netStartup();
// The first datagram address of the host and port (numeric text), IPv4 only when asked.
bool resolveDatagram(const std::string& host, const std::string& port, bool ipv4Only, NetAddress& out);
bool isIpv6(const NetAddress& a);
// Same family, address and port.
bool sameAddress(const NetAddress& a, const NetAddress& b);
// The family, address and port packed for use as a map key (what sameAddress compares).
struct AddressKey {
    std::uint64_t high = 0, low = 0;
    std::uint32_t scope = 0, familyPort = 0;
    friend bool operator==(const AddressKey&, const AddressKey&) = default;
};
AddressKey addressKey(const NetAddress& a);
// "1.2.3.4:5" or "[::1]:5".
std::string addressText(const NetAddress& a);
// A non-blocking UDP socket of the family (IPv6 sockets take IPv6 only); kNoSocket on failure.
Socket openUdp(bool ipv6);
bool bindSocket(Socket s, const NetAddress& address);
// Asks for receive and send buffers of that size, for a socket that serves many peers.
void setSocketBuffers(Socket s, int bytes);
bool localAddress(Socket s, NetAddress& out);
// One datagram; false when the system did not take it whole.
bool sendDatagram(Socket s, const NetAddress& to, const void* bytes, std::size_t length);
// Waits at most timeoutMs for one of the sockets to have a datagram: its index, or -1.
int waitReadable(const Socket* sockets, std::size_t count, int timeoutMs);
// One waiting datagram: its length, or -1 when none is waiting, reading failed or it was
// larger than the buffer (then it is lost).
long receiveDatagram(Socket s, void* buffer, std::size_t capacity, NetAddress& from);
void closeSocket(Socket s);

// ---- local pipes (a chat client's IPC endpoint) ----
using Pipe = std::intptr_t;
inline constexpr Pipe kNoPipe = -1;
// Opens the existing local pipe of that name for blocking reads and writes: here the Unix
// socket of that name in $XDG_RUNTIME_DIR (else $TMPDIR, $TMP, $TEMP or /tmp).
Pipe openLocalPipe(const std::string& name);
// Writes every byte; false when that failed.
bool writePipe(Pipe p, const void* bytes, std::size_t length);
// Reads what is there, blocking until something is: the byte count, 0 at the end, -1 on failure.
long readPipe(Pipe p, void* buffer, std::size_t capacity);
void closePipe(Pipe p);

}  // namespace platform

namespace platform {

// ---- program names ----
// The file names of the two programs, as this system names them: the launcher starts the
// runtime beside it, and the runtime's messages send the player to the launcher.
// The self-update takes a release whose archive name ends with this platform's suffix and
// whose tree holds both programs.
#ifdef _WIN32
inline constexpr const char* kRuntimeProgram = "zprx.exe";
inline constexpr const char* kLauncherProgram = "ZPRXLauncher.exe";
inline constexpr const char* kReleaseArchiveSuffix = "-windows-x64.zip";
#else
inline constexpr const char* kRuntimeProgram = "zprx";
inline constexpr const char* kLauncherProgram = "ZPRXLauncher";
inline constexpr const char* kReleaseArchiveSuffix = "-linux-x64.zip";
#endif

// ---- the game's process, started and followed by the launcher ----
// Starts the program with argv (argv[0] included) passed through unchanged, in the working
// folder, inheriting only the standard streams and the environment; does not wait. False
// with the system's error code.
bool startChild(const std::string& program, const std::vector<std::string>& argv, const std::string& workDir,
                ProcessHandle& out, unsigned long& error);
// From now on the orphaned descendants of this process become its children (a child
// subreaper), so a program that starts a new copy of itself and ends leaves that copy here.
void adoptOrphans();
// The new process an ended one left behind: the last child it started whose program file has
// that name, also one that has ended already, held from now on like a started one; kNoProcess
// when there is none. Here the ended process's children are this process's adopted ones.
ProcessHandle childLeftBy(unsigned long endedId, const std::string& fileName);
// Reaps the adopted children that have ended, one at a time by their ids.
void reapAdoptedChildren();

// ---- the launcher's window: video, renderer, events and gamepads ----
struct Window;
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};
// Starts the window system's video and gamepad parts; false when it cannot.
bool initWindowSystem();
// Ends the window system, releasing every window, renderer and texture made with it.
void quitWindowSystem();
// Folder of the running program's file, ending in a separator; empty when unknown.
std::string programFolder();
// Height in pixels of the primary display's current mode; 0 when it cannot be read.
int primaryDisplayHeight();
// A resizable, high-pixel-density window with a renderer that waits for vertical sync and
// draws at the logical size, letterboxed into the window; null when either cannot be made.
Window* createWindow(const std::string& title, int width, int height, bool hidden, int logicalWidth,
                     int logicalHeight);
void destroyWindow(Window* window);
void setLogicalSize(Window* window, int width, int height);
void showWindow(Window* window);
void hideWindow(Window* window);
void raiseWindow(Window* window);
bool windowShown(Window* window);
// Text input events while on; the platform's on-screen keyboard or input method with it.
void startTextInput();
void stopTextInput();
// The whole target (letterbox bars too) to opaque black.
void clearWindow(Window* window);
// Normal: blended by alpha; Add: added, by alpha; Copy: replaces what is there.
enum class Blend { Normal, Add, Copy };
// The texture's source rectangle (the whole texture when null) into the destination, its
// colours multiplied by the tint's r, g and b and its alpha by the tint's a (clamped to 0..1).
void drawTexture(Window* window, void* texture, const Rect* source, const Rect& destination, const Colour& tint,
                 Blend blend);
// Two untextured triangles over the rectangle, blended, the colours of its corners (clockwise
// from the top-left) running across it.
void drawGradient(Window* window, const Rect& rect, const std::array<Colour, 4>& corners);
void presentWindow(Window* window);
// A static texture of the window's renderer from pixels of the bytes R, G, B, A (straight
// alpha), blended and scaled linearly; null when it cannot be made.
void* createImageTexture(Window* window, int width, int height, const void* pixels);
// A texture of the window's renderer that drawing can go into (drawInto), cleared to
// transparent, of straight-alpha pixels, blended and scaled linearly; null when it cannot be made.
void* createDrawingTexture(Window* window, int width, int height);
// Sends the drawing that follows into the texture, in its own pixels, or back into the window
// (null); false when the renderer can't.
bool drawInto(Window* window, void* texture);
void destroyTexture(void* texture);
// Reads the whole render target back and saves it as a BMP file; false with the reason.
bool saveWindowPicture(Window* window, const std::string& path, std::string& error);

// DrawingLost: the renderer lost what was drawn into its drawing textures (some systems drop
// it when the display changes); they must be drawn again.
enum class EventKind { Other, Quit, Key, Text, MouseMotion, MouseButton, PadButton, PadAdded, DrawingLost };
enum class Key { Other, Up, Down, Left, Right, Enter, KeypadEnter, Space, Escape, Backspace };
enum class MouseButton { Other, Left, Middle, Right, X1, X2 };
enum class PadButton { Other, South, East, West, North, Start, Back, DpadUp, DpadDown, DpadLeft, DpadRight };
// One input event, mouse positions in the window's logical units.
struct Event {
    EventKind kind = EventKind::Other;
    Key key = Key::Other;            // Key: the key pressed
    bool repeat = false;             // Key: held down and repeated
    std::string text;                // Text: what was typed, UTF-8
    float x = 0, y = 0;              // MouseMotion, MouseButton
    MouseButton mouseButton = MouseButton::Other;
    PadButton padButton = PadButton::Other;  // PadButton: a button pressed
    int device = 0;                  // PadAdded: the device to open
};
// The next waiting event; false when none waits.
bool pollEvent(Event& event);
// Opens a connected gamepad for its buttons and stick; it stays open while connected.
void openGamepad(int device);
// The left stick of every open gamepad, each axis -32768 to 32767, in the system's order.
struct Stick {
    int x = 0, y = 0;
};
std::vector<Stick> gamepadLeftSticks();

}  // namespace platform
