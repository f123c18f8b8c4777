/*
 * Covers the process's dealings with the system: crash reports, detached programs, folder creation
 * and the folder lock. install_crash_handler must run first for a report: it stores the code range
 * and the show callback in globals, which crash_handler reads when a fatal signal arrives and
 * passes on to format_crash_text. That text is built in fixed buffers without the heap. The
 * remaining functions share no state and report failure through their results.
 */
#include "platform/process.h"

#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void fatal_start_text(const char* reason, char out[kFatalTextSize]) {
    std::snprintf(out, kFatalTextSize, "zav couldn't start: %s", reason ? reason : "");
}

namespace {

int find_program(struct dl_phdr_info* info, size_t, void* data) {
    CodeRange* r = static_cast<CodeRange*>(data);
    // the first object listed is the program itself
    r->base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        // Only loaded, executable segments count; start and end grow to span them all, with a
        // start of 0 meaning none seen yet.
        if (p.p_type != PT_LOAD || !(p.p_flags & PF_X)) continue;
        uintptr_t s = info->dlpi_addr + p.p_vaddr, e = s + p.p_memsz;
        if (!r->start || s < r->start) r->start = s;
        if (e > r->end) r->end = e;
    }
    // A nonzero result stops dl_iterate_phdr, so the shared libraries listed later can't overwrite
    // the range.
    return 1;
}

// Appends text, always leaving room for the NUL.
struct Out {
    char* p;
    int size, len;
    void put(const char* s) {
        while (*s && len < size - 1) p[len++] = *s++;
        if (size > 0) p[len] = 0;
    }
    void hex(uintptr_t v) {  // at least 8 upper-case digits
        char buf[2 * sizeof v + 1];
        int n = 0;
        do {
            // Digits come out lowest first, so they are reversed below: 0x1A2B is padded to 8
            // digits and ends as 00001A2B.
            buf[n++] = "0123456789ABCDEF"[v & 15];
            v >>= 4;
        } while (v || n < 8);
        char rev[sizeof buf];
        for (int i = 0; i < n; ++i) rev[i] = buf[n - 1 - i];
        rev[n] = 0;
        put(rev);
    }
};

// The first 4096 bytes after base never count as code, even if the range includes them.
bool in_code(uintptr_t a, const CodeRange& r) { return a >= r.start && a < r.end && a >= r.base + 4096; }
// With base 0x555555554000, a code address of 0x555555556010 is shown as 0x2010.
uintptr_t shown(uintptr_t a, const CodeRange& r) { return in_code(a, r) ? a - r.base : a; }

CodeRange g_code;
void (*g_show)(const char*);
char g_text[kCrashTextSize];
alignas(16) unsigned char g_alt_stack[64 * 1024];
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Takes the interrupted instruction from the saved registers; on other processors, or without a
// context, it falls back to si_addr.
uintptr_t faulting_pc(const siginfo_t* info, void* context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    if (uc) return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    if (uc) return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    if (uc) return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#endif
    (void)uc;
    return reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
}

void crash_handler(int sig, siginfo_t* info, void* context) {
    uintptr_t pc = faulting_pc(info, context);
    void* raw[64];
    int n = backtrace(raw, 64);
    uintptr_t frames[64];
    int first = -1;
    for (int i = 0; i < n; ++i) {
        frames[i] = reinterpret_cast<uintptr_t>(raw[i]);
        // The faulting instruction is already printed after "at", so the list starts with the
        // frame behind it: a match at index 2 gives first = 3.
        if (first < 0 && frames[i] == pc) first = i + 1;
    }
    if (first < 0) first = n < 2 ? n : 2;  // past this handler and the signal return
    int len = format_crash_text(g_text, sizeof g_text, static_cast<unsigned long>(sig), pc, frames + first, n - first,
                                g_code);
    // Goes to stderr before show runs, so the report is out even if show never returns.
    ssize_t ignored = write(STDERR_FILENO, g_text, static_cast<size_t>(len));
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    if (g_show) g_show(g_text);
    // The signal is blocked while its own handler runs, so raise leaves it pending; it ends the
    // process by the default action once the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

CodeRange program_code_range() {
    CodeRange r = {};
    dl_iterate_phdr(find_program, &r);
    return r;
}

int format_crash_text(char* out, int size, unsigned long code, uintptr_t at, const uintptr_t* frames, int count,
                      const CodeRange& code_range) {
    Out o = {out, size, 0};
    if (size > 0) out[0] = 0;
    o.put("zav stopped. code ");
    o.hex(code);
    o.put(" at ");
    o.hex(shown(at, code_range));
    o.put(".\nfrom:");
    int listed = 0;
    for (int i = 0; i < count && listed < kCrashMaxFrames; ++i) {
        // Frames outside the program are skipped without using up one of the kCrashMaxFrames
        // places.
        if (!in_code(frames[i], code_range)) continue;
        o.put(" ");
        o.hex(frames[i] - code_range.base);
        listed++;
    }
    return o.len;
}

void install_crash_handler(void (*show)(const char* text)) {
    // Both globals are set before any handler is installed, because a signal may arrive right
    // after that.
    g_code = program_code_range();
    g_show = show;
    void* warm[4];
    backtrace(warm, 4);  // loads the unwinder now, not inside the handler
    stack_t ss = {};
    ss.ss_sp = g_alt_stack;
    ss.ss_size = sizeof g_alt_stack;
    sigaltstack(&ss, nullptr);  // a stack overflow still gets its report
    struct sigaction sa = {};
    sa.sa_sigaction = crash_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
}

// True means that the second fork worked, not that the program started: a failed execvp ends the
// grandchild with 127, which nobody reads.
bool spawn_detached(const char* const* argv) {
    if (!argv || !argv[0]) return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // the grandchild runs the program; its parent ends at once so nothing waits for it
        pid_t grandchild = fork();
        if (grandchild == 0) {
            // A session of its own detaches the program from this process's terminal.
            setsid();
            execvp(argv[0], const_cast<char* const*>(argv));
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or be written twice.
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool open_folder(const char* path) {
    if (!path || !*path) return false;
    const char* argv[] = {"xdg-open", path, nullptr};
    return spawn_detached(argv);
}

bool make_folder_path(const char* path) {
    char p[4096];
    if (!path || !*path || std::snprintf(p, sizeof p, "%s", path) >= static_cast<int>(sizeof p)) return false;
    struct stat st;
    // Cuts the path at each slash in turn, so "/a/b" makes "/a" and then "/a/b". Starting at the
    // second character keeps a leading slash from leaving an empty path.
    for (char* c = p + 1;; ++c) {
        if (*c != '/' && *c) continue;
        char end = *c;
        *c = 0;
        // An existing name passes here whatever it is; the stat at the end decides whether the
        // result is a folder.
        if (mkdir(p, 0755) != 0 && errno != EEXIST) return false;
        *c = end;
        if (!end) break;
    }
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

FolderLock lock_program_folder(const char* folder) {
    char path[4096];
    if (!folder || std::snprintf(path, sizeof path, "%s/%s", folder, kLockFileName) >= static_cast<int>(sizeof path))
        return kFolderNotLockable;
    int fd;
    // O_NOFOLLOW refuses a symbolic link as the lock file, and O_NONBLOCK keeps the open from
    // waiting if the name is a FIFO.
    do fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // flock needs no write access, so an existing lock file that this user may only read still
        // serves.
        do fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) return kFolderNotLockable;
    int r;
    do r = flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        // Read before close, which may change errno.
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? kFolderInUse : kFolderNotLockable;
    }
    return kFolderLocked;  // fd is never closed: the lock lasts as long as the process
}
