// The process: the fatal start-up message, the crash report for fatal signals, starting other
// programs (opening a folder with the desktop's file manager) without a shell, and the window
// process's hold on its program folder. Static storage only.
#pragma once
#include <cstdint>

constexpr int kFatalTextSize = 128;  // "zav couldn't start: " and the reason, 127 characters at most
constexpr int kCrashTextSize = 256;
constexpr int kCrashMaxFrames = 12;  // return addresses listed after "from:"

// "zav couldn't start: " followed by reason, cut to 127 characters.
void fatal_start_text(const char* reason, char out[kFatalTextSize]);

// The program's own machine code in memory, found once at start-up.
struct CodeRange {
    uintptr_t base;   // where the program file is loaded
    uintptr_t start;  // first byte of its code
    uintptr_t end;    // one past its code
};
CodeRange program_code_range();

// The crash text: "zav stopped. code %08lX at %08lX." with the signal number and the faulting
// instruction, then "\nfrom:" and " %08lX" for each of the first 12 frames that lie in the
// program's code. Addresses inside the program are given as offsets into the program file (what
// addr2line takes); others as they are. Safe inside a signal handler. Returns the length.
int format_crash_text(char* out, int size, unsigned long code, uintptr_t at, const uintptr_t* frames, int count,
                      const CodeRange& code_range);

// Installs the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: it writes the crash text and
// a line end to stderr, calls show(text) when given (from the handler: only async-signal-safe work),
// and ends the process by the same signal.
void install_crash_handler(void (*show)(const char* text));

// Starts argv[0] (looked up in PATH) with the arguments as given, no shell, detached: nothing is
// waited for and no zombie stays behind. False when no process could be made.
bool spawn_detached(const char* const* argv);
// Opens a folder in the desktop's file manager ("xdg-open folder").
bool open_folder(const char* path);

// Makes path and every missing folder above it (mode 0755); true when path is a folder afterwards.
bool make_folder_path(const char* path);

// One window process per program folder: an exclusive lock (flock) on kLockFileName in the folder,
// taken without waiting and held while the process lives (the descriptor stays open and is closed
// on exec). A folder where no lock file can be made or opened (read-only) is not lockable. Each
// call takes a lock of its own: a second call on the same folder finds it in use.
constexpr char kLockFileName[] = "ZAV.LOCK";
enum FolderLock { kFolderLocked = 0, kFolderInUse = 1, kFolderNotLockable = 2 };
FolderLock lock_program_folder(const char* folder);
