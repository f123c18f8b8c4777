/*
 * Wraps the POSIX folder calls and does the path arithmetic, putting results in the caller's
 * buffers and telling failure by the return value. scratch_path writes the names that
 * parse_scratch_name takes apart, so a change of format must be made in both. The program folder
 * is searched for on first request and kept in g_program, unless set_program_folder has filled it
 * before. g_program has no lock, while the scratch counter is atomic.
 */
#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Only A-Z change, so the bytes of UTF-8 sequences pass through as they are and the locale plays
// no part.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_nocase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b)) return false;
    // Both strings must end together: "kit" against "Kit2" stops at NUL against '2' and is no
    // match.
    return *a == *b;
}

bool copy_fit(char* out, int out_size, const char* s) {
    size_t n = strlen(s);
    if (out_size <= 0) return false;
    // n leaves out the NUL, so 260 characters do not fit in 260 bytes. A string that does not fit
    // is refused whole, never cut.
    if (n >= static_cast<size_t>(out_size)) {
        out[0] = 0;
        return false;
    }
    memcpy(out, s, n + 1);
    return true;
}

// Makes path and every missing folder above it.
bool make_all(const char* path) {
    char buf[PATH_MAX];
    if (!copy_fit(buf, sizeof buf, path)) return false;
    // Starting at the second character keeps a leading "/" from becoming an empty path, which
    // folder_make refuses. For "/a/b" the loop makes "/a" and the last call makes "/a/b".
    for (char* p = buf + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        if (!folder_make(buf)) return false;
        *p = '/';
    }
    return folder_make(buf);
}

struct ProgramFolder {
    bool known;
    bool ok;
    char path[kPathSize];
};
ProgramFolder g_program;

// Counts the scratch names this process has handed out.
std::atomic<unsigned long> g_scratch_counter{0};

// Reads decimal digits from *p up to the next '.' (at least one digit, no leading sign).
bool read_number(const char** p, unsigned long* out) {
    const char* s = *p;
    unsigned long v = 0;
    if (*s < '0' || *s > '9') return false;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Stops before the next step could wrap. With 64-bit longs v may be at most
        // 1844674407370955160 here, so the largest number read is 18446744073709551609. On failure
        // neither *p nor *out is changed.
        if (v > (ULONG_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<unsigned long>(*s - '0');
    }
    *p = s;
    *out = v;
    return true;
}

// The folder for the program's files when its own folder cannot be written.
bool data_folder(char* out, size_t out_size) {
    const char* xdg = getenv("XDG_DATA_HOME");
    int n;
    if (xdg && xdg[0] == '/') {  // relative values are to be ignored
        n = snprintf(out, out_size, "%s/zav", xdg);
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') {
            struct passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return false;
        n = snprintf(out, out_size, "%s/.local/share/zav", home);
    }
    // snprintf returns the length the whole text needs, so a result of out_size or more means the
    // path was cut.
    return n > 0 && static_cast<size_t>(n) < out_size;
}

void find_program_folder() {
    // Set before the steps that can fail, so that a failed search is remembered too and
    // program_folder does not repeat it.
    g_program.known = true;
    g_program.ok = false;
    char exe[PATH_MAX];
    // readlink writes no NUL, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = 0;
    char* slash = strrchr(exe, '/');
    if (!slash) return;
    // For an executable directly in the root, "/zav" must become "/"; cutting at the slash would
    // leave an empty path.
    if (slash == exe) slash[1] = 0;
    else *slash = 0;
    char chosen[PATH_MAX];
    if (access(exe, W_OK) == 0) {
        copy_fit(chosen, sizeof chosen, exe);
    } else {
        if (!data_folder(chosen, sizeof chosen)) return;
        if (!make_all(chosen)) return;
    }
    g_program.ok = path_full(chosen, g_program.path);
}

}  // namespace

bool folder_scan_open(FolderScan* scan, const char* path) {
    scan->dir = nullptr;
    scan->fd = -1;
    if (!path) return false;
    DIR* d = opendir(path);
    if (!d) return false;
    scan->dir = d;
    // The descriptor belongs to the stream and closedir closes it, so it must not be closed on its
    // own.
    scan->fd = dirfd(d);
    return true;
}

bool folder_scan_next(FolderScan* scan, FolderEntry* entry) {
    DIR* d = static_cast<DIR*>(scan->dir);
    if (!d) return false;
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(d);
        if (!e) return false;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        size_t n = strlen(e->d_name);
        if (n >= sizeof entry->name) continue;
        memcpy(entry->name, e->d_name, n + 1);
        if (e->d_type == DT_DIR) {
            entry->is_folder = true;
        } else if (e->d_type == DT_REG) {
            entry->is_folder = false;
        } else {  // links and file systems that do not say
            struct stat st;
            // With flags 0 fstatat follows links: a link to a folder counts as a folder, and a
            // dangling link, where the call fails, does not.
            entry->is_folder = fstatat(scan->fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        return true;
    }
}

void folder_scan_close(FolderScan* scan) {
    if (scan->dir) closedir(static_cast<DIR*>(scan->dir));
    scan->dir = nullptr;
    scan->fd = -1;
}

bool folder_make(const char* path) {
    if (!path || !*path) return false;
    if (mkdir(path, 0777) == 0) return true;
    // mkdir reports EEXIST for a file of that name as well, so the kind of entry has to be looked
    // up.
    return errno == EEXIST && path_is_folder(path);
}

bool folder_delete(const char* path) { return path && rmdir(path) == 0; }

bool folder_rename(const char* from, const char* to) {
    if (!from || !to) return false;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as EEXIST for a taken name, end here. They must not reach the plain
    // rename below, which would replace an existing file.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag: check, then move.
    if (path_exists(to)) return false;
    return rename(from, to) == 0;
}

FolderExchange folder_exchange(const char* a, const char* b) {
    if (!a || !b) return kExchangeFailed;
    if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) return kExchangeDone;
    return errno == EINVAL || errno == ENOSYS ? kExchangeUnsupported : kExchangeFailed;
}

void folder_of(const char* path, char* out, size_t size) {
    const char* slash = strrchr(path, '/');
    if (!slash) snprintf(out, size, ".");
    else if (slash == path) snprintf(out, size, "/");
    else snprintf(out, size, "%.*s", static_cast<int>(slash - path), path);
}

bool folder_sync(const char* path) {
    if (!path) return false;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL;  // file systems without it have nothing to push
    close(fd);
    return ok;
}

bool scratch_path(const char* target, const char* tag, char* out) {
    out[0] = 0;
    if (!target || !tag) return false;
    const char* slash = strrchr(target, '/');
    const char* name = slash ? slash + 1 : target;
    // The length includes the slash: for "/a/b.kit" it is 3, so the folder part prints as "/a/"
    // and the hidden dot follows it. Without a slash it is 0 and the scratch lies in the working
    // folder.
    int dir_len = static_cast<int>(name - target);
    if (!*name) return false;
    // The atomic increment gives each caller its own number, also across threads. A call that
    // fails below has still used one up.
    unsigned long counter = ++g_scratch_counter;
    // At most 200 bytes of the entry's name: with the dot, pid, counter and tag the scratch name
    // stays within the 255 an entry's name may have, however long the entry's own.
    int n = snprintf(out, kScratchPathSize, "%.*s.%.200s.%ld.%lu.%s", dir_len, target, name,
                     static_cast<long>(getpid()), counter, tag);
    if (n < 0 || n >= kScratchPathSize || n - dir_len > 255) {  // 255: the longest name of an entry
        out[0] = 0;
        return false;
    }
    return true;
}

bool scratch_sibling(const char* scratch, const char* tag, char* out) {
    out[0] = 0;
    const char* dot = strrchr(scratch, '.');
    if (!dot) return false;
    // Everything before the last dot is kept: "/a/.b.12.3.new" with the tag "old" gives
    // "/a/.b.12.3.old".
    int keep = static_cast<int>(dot - scratch);
    int n = snprintf(out, kScratchPathSize, "%.*s.%s", keep, scratch, tag);
    if (n < 0 || n >= kScratchPathSize) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool parse_scratch_name(const char* name, ScratchName* out) {
    // "." entry "." pid "." counter "." tag, read from the end: the entry may hold dots itself.
    if (!name || name[0] != '.') return false;
    size_t n = strlen(name);
    const char* dots[3];
    int found = 0;
    // For ".my.kit.120.7.tmp" this finds the dots before "tmp", "7" and "120" in that order, which
    // leaves "my.kit" as the entry. The loop ends before index 0, so the leading dot is never
    // taken for a separator.
    for (size_t i = n; i > 1 && found < 3; --i)
        if (name[i - 1] == '.') dots[found++] = name + i - 1;
    if (found < 3) return false;
    const char* tag = dots[0] + 1;
    size_t tag_len = strlen(tag);
    if (tag_len == 0 || tag_len >= kScratchTagSize) return false;
    const char* p = dots[2] + 1;
    unsigned long pid = 0, counter = 0;
    // The number must end exactly at the next dot, which refuses "12x". A pid of 0 is refused
    // because kill would take it for the caller's process group, and the upper limit keeps the
    // later cast to long exact.
    if (!read_number(&p, &pid) || p != dots[1] || pid == 0 || pid > LONG_MAX) return false;
    p = dots[1] + 1;
    if (!read_number(&p, &counter) || p != dots[0]) return false;
    size_t entry_len = static_cast<size_t>(dots[2] - (name + 1));
    if (entry_len == 0 || entry_len >= sizeof out->entry) return false;
    memcpy(out->entry, name + 1, entry_len);
    out->entry[entry_len] = 0;
    out->pid = static_cast<long>(pid);
    out->counter = counter;
    memcpy(out->tag, tag, tag_len + 1);
    return true;
}

bool scratch_in_use(const ScratchName& name) {
    if (name.pid == static_cast<long>(getpid())) return false;
    // Signal 0 delivers nothing and only asks whether the process exists. EPERM means that it does
    // but belongs to another user, so its scratch counts as in use.
    return kill(static_cast<pid_t>(name.pid), 0) == 0 || errno == EPERM;
}

bool folder_make_scratch(const char* target, const char* tag, char* out) {
    for (int tries = 0; tries < 100; ++tries) {
        if (!scratch_path(target, tag, out)) return false;
        if (mkdir(out, 0777) == 0) return true;
        // Only a taken name is worth another try, since scratch_path then brings a new counter;
        // other errors end the loop at once.
        if (errno != EEXIST) break;
    }
    out[0] = 0;
    return false;
}

bool path_exists(const char* path) {
    struct stat st;
    // lstat looks at the link itself, so a dangling link counts as existing and folder_rename's
    // fallback will not replace it.
    return path && lstat(path, &st) == 0;
}

bool path_is_folder(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_resolve_case(const char* path, char* out, int out_size) {
    if (!path || !out || out_size <= 0) return false;
    if (!copy_fit(out, out_size, path)) return false;
    if (path_exists(path)) return true;

    char built[PATH_MAX];
    size_t len = 0;
    const char* p = path;
    if (*p == '/') {
        built[len++] = '/';
        while (*p == '/') p++;
    }
    built[len] = 0;
    bool resolved = true;
    while (*p) {
        const char* e = p;
        while (*e && *e != '/') e++;
        size_t n = static_cast<size_t>(e - p);
        char comp[256];
        if (n >= sizeof comp || len + n + 2 >= sizeof built) return false;
        memcpy(comp, p, n);
        comp[n] = 0;
        bool need_sep = len > 0 && built[len - 1] != '/';
        size_t at = len + (need_sep ? 1 : 0);
        if (need_sep) built[len] = '/';
        memcpy(built + at, comp, n + 1);
        // Once a component has matched nothing, the rest are appended without a lookup, as their
        // parent does not exist. If the disk holds "/a/kits/x.wav", the path "/a/Kits/X.wav" first
        // becomes "/a/kits", and "X.wav" is then looked for in there.
        if (resolved && !path_exists(built)) {
            // Look for the entries of the parent that match ignoring case; of several, the
            // first in byte order, so that the same name always finds the same entry.
            built[len] = 0;
            const char* parent = len ? built : ".";
            FolderScan scan;
            int matches = 0;
            char match[256];
            if (folder_scan_open(&scan, parent)) {
                FolderEntry fe;
                while (folder_scan_next(&scan, &fe))
                    if (equal_nocase(fe.name, comp) && (++matches == 1 || strcmp(fe.name, match) < 0))
                        copy_fit(match, sizeof match, fe.name);
                folder_scan_close(&scan);
            }
            // Cutting built at len to name the parent overwrote the separator, so it is put back
            // before the component.
            if (need_sep) built[len] = '/';
            if (matches > 0) {
                memcpy(built + at, match, strlen(match) + 1);
                n = strlen(match);
            } else {
                resolved = false;
                memcpy(built + at, comp, n + 1);
            }
        }
        len = at + n;
        p = e;
        while (*p == '/') p++;
        if (*e == '/' && !*p && len + 1 < sizeof built) {  // keep a trailing separator
            built[len++] = '/';
            built[len] = 0;
        }
    }
    if (!copy_fit(out, out_size, built)) return false;
    return resolved && path_exists(out);
}

bool path_join(char* out, const char* dir, const char* name) {
    if (!dir || !name) {
        out[0] = 0;
        return false;
    }
    // out may be dir or name itself.
    size_t dn = strlen(dir), nn = strlen(name);
    // No second separator after a dir that ends in one, and none after an empty dir: "/" and "x"
    // give "/x", "" and "x" give "x".
    bool sep = nn > 0 && dn > 0 && dir[dn - 1] != '/';
    size_t total = dn + (sep ? 1 : 0) + nn;
    if (total > static_cast<size_t>(kMaxPath)) {
        out[0] = 0;
        return false;
    }
    char joined[kPathSize];
    memcpy(joined, dir, dn);
    if (sep) joined[dn] = '/';
    memcpy(joined + dn + (sep ? 1 : 0), name, nn);
    joined[total] = 0;
    memcpy(out, joined, total + 1);
    return true;
}

bool path_full(const char* path, char* out) {
    // out may be path itself: path is copied before out is written.
    char src[PATH_MAX * 2];
    bool ok = path && *path;
    if (ok && path[0] == '/') {
        ok = copy_fit(src, sizeof src, path);
    } else if (ok) {
        char cwd[PATH_MAX];
        int n = getcwd(cwd, sizeof cwd) ? snprintf(src, sizeof src, "%s/%s", cwd, path) : -1;
        ok = n >= 0 && static_cast<size_t>(n) < sizeof src;
    }
    out[0] = 0;
    if (!ok) return false;
    char res[PATH_MAX * 2];
    size_t len = 0;
    const char* p = src;
    while (*p) {
        while (*p == '/') p++;
        if (!*p) break;
        const char* e = p;
        while (*e && *e != '/') e++;
        size_t n = static_cast<size_t>(e - p);
        if (n == 1 && p[0] == '.') {
            // nothing
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (len > 0 && res[len - 1] != '/') len--;
            // For "/a/b/.." the loop above leaves "/a/" and this step "/a". At the root len is
            // already 0, so "/.." stays the root.
            if (len > 0) len--;  // the separator before the dropped component
        } else {
            if (len + 1 + n >= sizeof res) return false;
            res[len++] = '/';
            memcpy(res + len, p, n);
            len += n;
        }
        p = e;
    }
    if (len == 0) res[len++] = '/';
    res[len] = 0;
    // Tested only after ".." components are gone, so a longer input that shrinks to 259 characters
    // is accepted.
    if (len > static_cast<size_t>(kMaxPath)) return false;
    memcpy(out, res, len + 1);
    return true;
}

const char* program_folder() {
    if (!g_program.known) find_program_folder();
    // The pointer leads into g_program, so a later set_program_folder changes the text behind a
    // pointer handed out earlier.
    return g_program.ok ? g_program.path : nullptr;
}

bool set_program_folder(const char* path) {
    char full[kPathSize];
    // Worked out in a local buffer, so a refused path leaves the folder in use as it was.
    if (!path_full(path, full)) return false;
    memcpy(g_program.path, full, sizeof full);
    g_program.known = true;
    g_program.ok = true;
    return true;
}

bool user_data_folder(char* out) {
    char chosen[PATH_MAX];
    out[0] = 0;
    return data_folder(chosen, sizeof chosen) && make_all(chosen) && path_full(chosen, out);
}
