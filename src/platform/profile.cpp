#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/file.h"
#include "platform/file_target.h"
#include "platform/folder.h"

// Files are parsed on every call; what is kept is the bytes of the last file read, so that
// reading many keys of one file costs one stat each. The cache is keyed by the path and the
// file's device, inode, size and modification time, and every write here replaces it.

namespace {

constexpr size_t kMaxProfileBytes = 4u << 20;  // larger files read as empty and are never written

struct FileKey {
    dev_t dev;
    ino_t ino;
    off_t size;
    long mtime_sec;
    long mtime_nsec;
};

struct Cache {
    char path[PATH_MAX];
    FileKey key;
    char* data;       // malloc'd, capacity cap
    size_t cap;
    size_t len;
    bool valid;
};

std::mutex g_lock;
Cache g_cache;

FileKey key_of(const struct stat& st) {
    return FileKey{st.st_dev, st.st_ino, st.st_size, static_cast<long>(st.st_mtim.tv_sec),
                   static_cast<long>(st.st_mtim.tv_nsec)};
}

bool same_key(const FileKey& a, const FileKey& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_sec == b.mtime_sec &&
           a.mtime_nsec == b.mtime_nsec;
}

bool reserve_cache(size_t n) {
    if (n + 1 <= g_cache.cap) return true;
    size_t cap = g_cache.cap ? g_cache.cap : 4096;
    while (cap < n + 1) cap *= 2;
    char* p = static_cast<char*>(realloc(g_cache.data, cap));
    if (!p) return false;
    g_cache.data = p;
    g_cache.cap = cap;
    return true;
}

void store_cache_key(const char* path, const FileKey& key, size_t len) {
    size_t n = strlen(path);
    if (n >= sizeof g_cache.path) {
        g_cache.valid = false;
        return;
    }
    memcpy(g_cache.path, path, n + 1);
    g_cache.key = key;
    g_cache.len = len;
    g_cache.data[len] = 0;
    g_cache.valid = true;
}

enum class Load { kOk, kMissing, kFailed };

// Brings the file's bytes into the cache. A missing file (or a missing folder on the way) is
// kMissing and reads as empty; anything unreadable is kFailed.
Load load(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        g_cache.valid = false;
        return (errno == ENOENT || errno == ENOTDIR) ? Load::kMissing : Load::kFailed;
    }
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxProfileBytes) return Load::kFailed;
    FileKey key = key_of(st);
    if (g_cache.valid && same_key(g_cache.key, key) && strcmp(g_cache.path, path) == 0) return Load::kOk;
    g_cache.valid = false;
    size_t size = static_cast<size_t>(st.st_size);
    if (!reserve_cache(size)) return Load::kFailed;
    FileHandle f = file_open_read(path);
    if (f == kNoFile) return errno == ENOENT ? Load::kMissing : Load::kFailed;
    bool ok = size == 0 || file_read(f, g_cache.data, static_cast<uint32_t>(size));
    // The file may have grown between stat and read; what matters is that we got what it held.
    if (ok && file_size(f) != static_cast<int64_t>(size)) ok = false;
    file_close(f);
    if (!ok) return Load::kFailed;
    store_cache_key(path, key, size);
    return Load::kOk;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool same_name(const char* a, size_t an, const char* b, size_t bn) {
    if (an != bn) return false;
    for (size_t i = 0; i < an; i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
bool equal_nocase(const char* a, size_t an, const char* b) { return same_name(a, an, b, strlen(b)); }

// One line of the file: [begin, end) is its text without the line break, next is where the
// following line starts.
struct Line {
    size_t begin, end, next;
};

enum class LineKind { kOther, kSection, kKey };

struct Parsed {
    LineKind kind;
    const char* name;  // section or key name, trimmed
    size_t name_len;
    const char* value;  // key value, trimmed, quotes removed
    size_t value_len;
};

// A line ends at LF, CR LF or a lone CR, so a CR is never part of a line's text.
bool next_line(const char* data, size_t len, size_t pos, Line* line) {
    if (pos >= len) return false;
    size_t e = pos;
    while (e < len && data[e] != '\n' && data[e] != '\r') e++;
    line->begin = pos;
    line->end = e;
    if (e < len && data[e] == '\r' && e + 1 < len && data[e + 1] == '\n') line->next = e + 2;
    else line->next = e < len ? e + 1 : e;
    return true;
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

size_t skip_bom(const char* data, size_t len) {
    return (len >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
}

Parsed parse_line(const char* data, const Line& line) {
    Parsed p{LineKind::kOther, nullptr, 0, nullptr, 0};
    const char* s = data + line.begin;
    const char* e = data + line.end;
    while (s < e && is_blank(*s)) s++;
    while (e > s && is_blank(e[-1])) e--;
    if (s == e || *s == ';') return p;
    if (*s == '[') {
        const char* n = s + 1;
        const char* close = n;
        while (close < e && *close != ']') close++;
        const char* ne = close;
        while (n < ne && is_blank(*n)) n++;
        while (ne > n && is_blank(ne[-1])) ne--;
        p.kind = LineKind::kSection;
        p.name = n;
        p.name_len = static_cast<size_t>(ne - n);
        return p;
    }
    const char* eq = static_cast<const char*>(memchr(s, '=', static_cast<size_t>(e - s)));
    if (!eq) return p;
    const char* ke = eq;
    while (ke > s && is_blank(ke[-1])) ke--;
    const char* v = eq + 1;
    while (v < e && is_blank(*v)) v++;
    if (e - v >= 2 && (*v == '"' || *v == '\'') && e[-1] == *v) {
        v++;
        e--;
    }
    p.kind = LineKind::kKey;
    p.name = s;
    p.name_len = static_cast<size_t>(ke - s);
    p.value = v;
    p.value_len = static_cast<size_t>(e - v);
    return p;
}

// Finds key in the first section named section; returns false when either is missing.
bool find_value(const char* data, size_t len, const char* section, const char* key, const char** value,
                size_t* value_len) {
    bool in_section = false, seen_section = false;
    Line line;
    for (size_t pos = skip_bom(data, len); next_line(data, len, pos, &line); pos = line.next) {
        Parsed p = parse_line(data, line);
        if (p.kind == LineKind::kSection) {
            if (seen_section) return false;  // only the first section of a name counts
            in_section = equal_nocase(p.name, p.name_len, section);
            seen_section = in_section;
        } else if (p.kind == LineKind::kKey && in_section && equal_nocase(p.name, p.name_len, key)) {
            *value = p.value;
            *value_len = p.value_len;
            return true;
        }
    }
    return false;
}

int copy_out(const char* s, size_t n, char* out, int out_size) {
    if (!out || out_size <= 0) return 0;
    if (n > static_cast<size_t>(out_size - 1)) n = static_cast<size_t>(out_size - 1);
    if (n) memcpy(out, s, n);
    out[n] = 0;
    return static_cast<int>(n);
}

// Appends one name to a double-NUL list if it fits with room for the final NUL.
bool append_name(const char* name, size_t n, char* out, int out_size, int* used) {
    if (static_cast<size_t>(*used) + n + 2 > static_cast<size_t>(out_size)) return false;
    memcpy(out + *used, name, n);
    *used += static_cast<int>(n);
    out[(*used)++] = 0;
    out[*used] = 0;
    return true;
}

// Whether the list already holds name (case ignored).
bool list_has(const char* out, int used, const char* name, size_t n) {
    for (int i = 0; i < used;) {
        size_t m = strlen(out + i);
        if (same_name(out + i, m, name, n)) return true;
        i += static_cast<int>(m) + 1;
    }
    return false;
}

// Whether a section of this name (case ignored) starts before offset end.
bool section_before(const char* data, size_t len, size_t end, const char* name, size_t n) {
    Line line;
    for (size_t pos = skip_bom(data, len); pos < end && next_line(data, len, pos, &line); pos = line.next) {
        Parsed p = parse_line(data, line);
        if (p.kind == LineKind::kSection && same_name(p.name, p.name_len, name, n)) return true;
    }
    return false;
}

// Growable output of a rewrite.
struct Builder {
    char* data;
    size_t len, cap;
    bool failed;
};

void put(Builder* b, const char* s, size_t n) {
    if (b->failed || n == 0) return;
    if (b->len + n > b->cap) {
        size_t cap = b->cap ? b->cap : 1024;
        while (cap < b->len + n) cap *= 2;
        char* p = static_cast<char*>(realloc(b->data, cap));
        if (!p) {
            b->failed = true;
            return;
        }
        b->data = p;
        b->cap = cap;
    }
    memcpy(b->data + b->len, s, n);
    b->len += n;
}

void put_str(Builder* b, const char* s) { put(b, s, strlen(s)); }

bool has_line_break(const char* s) { return s && (strchr(s, '\n') || strchr(s, '\r')); }

bool needs_quotes(const char* v) {
    size_t n = strlen(v);
    if (n == 0) return false;
    if (is_blank(v[0]) || is_blank(v[n - 1])) return true;
    return n >= 2 && (v[0] == '"' || v[0] == '\'') && v[n - 1] == v[0];
}

void put_key_line(Builder* b, const char* key, const char* value, const char* eol) {
    put_str(b, key);
    put_str(b, "=");
    if (needs_quotes(value)) {
        put_str(b, "\"");
        put_str(b, value);
        put_str(b, "\"");
    } else {
        put_str(b, value);
    }
    put_str(b, eol);
}

// Names that would change the meaning of the file's lines are refused.
bool valid_section_name(const char* s) {
    return s && *s && !has_line_break(s) && !strchr(s, ']') && !is_blank(s[0]) && !is_blank(s[strlen(s) - 1]);
}

bool valid_key_name(const char* s) {
    return s && *s && !has_line_break(s) && !strchr(s, '=') && s[0] != '[' && s[0] != ';' && !is_blank(s[0]) &&
           !is_blank(s[strlen(s) - 1]);
}

// Where the first section of a name lies and what it holds.
struct SectionSpot {
    bool found;
    size_t body_end;   // start of the next section header, or the end of the data
    bool key_found;
    Line key_line;     // the first line of the key, when found
    size_t insert_at;  // just after the section's last non-empty line
};

SectionSpot find_section(const char* data, size_t len, const char* section, const char* key) {
    SectionSpot spot{false, len, false, Line{0, 0, 0}, 0};
    Line line;
    for (size_t pos = skip_bom(data, len); next_line(data, len, pos, &line); pos = line.next) {
        Parsed p = parse_line(data, line);
        if (p.kind == LineKind::kSection) {
            if (spot.found) {
                spot.body_end = line.begin;
                break;
            }
            if (equal_nocase(p.name, p.name_len, section)) {
                spot.found = true;
                spot.insert_at = line.next;
            }
            continue;
        }
        if (!spot.found) continue;
        if (p.kind == LineKind::kKey && key && !spot.key_found && equal_nocase(p.name, p.name_len, key)) {
            spot.key_found = true;
            spot.key_line = line;
        }
        const char* s = data + line.begin;
        const char* e = data + line.end;
        while (s < e && is_blank(*s)) s++;
        if (s != e) spot.insert_at = line.next;
    }
    return spot;
}

// Removes every section of this name; when count >= 0, puts one section with the given keys
// where the first of them was (or at the end). Returns false when nothing has to change.
bool replace_sections(const char* data, size_t len, const char* section, const char* const* keys,
                      const char* const* values, int count, const char* eol, Builder* b) {
    bool changed = false, skipping = false, placed = count < 0;
    auto place = [&]() {
        if (b->len > 0 && !is_line_break(b->data[b->len - 1])) put_str(b, eol);
        put_str(b, "[");
        put_str(b, section);
        put_str(b, "]");
        put_str(b, eol);
        for (int i = 0; i < count; i++) put_key_line(b, keys[i], values[i], eol);
        placed = true;
        changed = true;
    };
    Line line;
    size_t bom = skip_bom(data, len);
    put(b, data, bom);
    for (size_t pos = bom; next_line(data, len, pos, &line); pos = line.next) {
        Parsed p = parse_line(data, line);
        if (p.kind == LineKind::kSection) {
            skipping = equal_nocase(p.name, p.name_len, section);
            if (skipping && !placed) place();
        }
        if (skipping) {
            changed = true;
            continue;
        }
        put(b, data + line.begin, line.next - line.begin);
    }
    if (!placed) place();
    return changed;
}

// Builds the new text of the file into b; returns false when nothing has to change.
bool rewrite(const char* data, size_t len, const char* section, const char* key, const char* value,
             const char* eol, Builder* b) {
    if (!key) return replace_sections(data, len, section, nullptr, nullptr, -1, eol, b);

    SectionSpot spot = find_section(data, len, section, key);
    if (!value) {  // delete every copy of the key in the first section of this name
        if (!spot.key_found) return false;
        size_t from = spot.key_line.begin;
        put(b, data, from);
        Line line;
        for (size_t pos = from; pos < spot.body_end && next_line(data, len, pos, &line); pos = line.next) {
            Parsed p = parse_line(data, line);
            if (p.kind == LineKind::kKey && equal_nocase(p.name, p.name_len, key)) continue;
            put(b, data + line.begin, line.next - line.begin);
        }
        put(b, data + spot.body_end, len - spot.body_end);
        return true;
    }

    if (spot.key_found) {
        put(b, data, spot.key_line.begin);
        put_key_line(b, key, value, eol);
        put(b, data + spot.key_line.next, len - spot.key_line.next);
        return true;
    }
    if (spot.found) {
        put(b, data, spot.insert_at);
        if (spot.insert_at > 0 && !is_line_break(data[spot.insert_at - 1])) put_str(b, eol);
        put_key_line(b, key, value, eol);
        put(b, data + spot.insert_at, len - spot.insert_at);
        return true;
    }
    put(b, data, len);
    if (len > 0 && !is_line_break(data[len - 1])) put_str(b, eol);
    put_str(b, "[");
    put_str(b, section);
    put_str(b, "]");
    put_str(b, eol);
    put_key_line(b, key, value, eol);
    return true;
}

// Writes bytes to a new file beside path and renames it into place, so that readers see either
// the old or the new file and a failure leaves the old one as it was.
bool replace_file(const char* path, const char* bytes, size_t n) {
    StagedFile staged;
    FileHandle f = stage_open(&staged, path);
    if (f == kNoFile) return false;
    const bool written = file_write(f, bytes, static_cast<uint32_t>(n));
    if (!file_close(f) || !written) {
        stage_discard(&staged);
        return false;
    }
    return stage_commit(&staged);
}

}  // namespace

int profile_read(const char* path, const char* section, const char* key, const char* def, char* out, int out_size) {
    if (!def) def = "";
    if (!path || !section || !key) return copy_out(def, strlen(def), out, out_size);
    std::lock_guard<std::mutex> guard(g_lock);
    const char* v;
    size_t n;
    if (load(path) != Load::kOk || !find_value(g_cache.data, g_cache.len, section, key, &v, &n))
        return copy_out(def, strlen(def), out, out_size);
    return copy_out(v, n, out, out_size);
}

namespace {

// New lines take the line break of the file's first line (LF when it has none).
const char* line_end_of(const char* data, size_t len) {
    Line first;
    if (!next_line(data, len, 0, &first) || first.end == first.next || data[first.end] == '\n') return "\n";
    return first.next - first.end == 2 ? "\r\n" : "\r";
}

// Reads the file, lets edit build its new text and puts that in place. edit(data, len, eol, b)
// returns false when nothing has to change. A missing file is edited as empty when create is set
// and left alone otherwise. Call with the lock held.
template <typename Edit>
bool edit_file(const char* path, bool create, Edit edit) {
    // Write through a symbolic link to the file it names, as an in-place edit would.
    char target[PATH_MAX];
    struct stat lst;
    if (lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (!realpath(path, target)) return false;
        path = target;
    }
    Load l = load(path);
    if (l == Load::kFailed) return false;
    if (l == Load::kMissing && !create) return true;
    const char* data = l == Load::kOk ? g_cache.data : "";
    size_t len = l == Load::kOk ? g_cache.len : 0;

    Builder b{nullptr, 0, 0, false};
    bool changed = edit(data, len, line_end_of(data, len), &b);
    if (b.failed) {
        free(b.data);
        return false;
    }
    if (!changed) {
        free(b.data);
        return true;
    }
    bool ok = replace_file(path, b.data ? b.data : "", b.len);
    g_cache.valid = false;
    if (ok && reserve_cache(b.len)) {
        struct stat nst;
        if (stat(path, &nst) == 0 && static_cast<size_t>(nst.st_size) == b.len) {
            if (b.len) memcpy(g_cache.data, b.data, b.len);
            store_cache_key(path, key_of(nst), b.len);
        }
    }
    free(b.data);
    return ok;
}

}  // namespace

bool profile_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!section) {  // a write of nothing: forget what is cached
        g_cache.valid = false;
        return true;
    }
    if (!valid_section_name(section)) return false;
    if (key && !valid_key_name(key)) return false;
    if (has_line_break(value)) return false;
    return edit_file(path, key && value, [&](const char* data, size_t len, const char* eol, Builder* b) {
        return rewrite(data, len, section, key, value, eol, b);
    });
}

bool profile_write_section(const char* path, const char* section, const char* const* keys,
                           const char* const* values, int count) {
    if (!path || !valid_section_name(section) || count < 0) return false;
    for (int i = 0; i < count; i++)
        if (!valid_key_name(keys[i]) || !values[i] || has_line_break(values[i])) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    return edit_file(path, count > 0, [&](const char* data, size_t len, const char* eol, Builder* b) {
        return replace_sections(data, len, section, keys, values, count > 0 ? count : -1, eol, b);
    });
}

bool profile_flush(const char* path) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!path || strcmp(path, g_cache.path) == 0) g_cache.valid = false;
    return true;
}

int profile_sections(const char* path, char* out, int out_size) {
    if (!out || out_size <= 0) return 0;
    out[0] = 0;
    if (out_size < 2) return 0;
    out[1] = 0;
    if (!path) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    if (load(path) != Load::kOk) return 0;
    int used = 0;
    const char* data = g_cache.data;
    size_t len = g_cache.len;
    Line line;
    for (size_t pos = skip_bom(data, len); next_line(data, len, pos, &line); pos = line.next) {
        Parsed p = parse_line(data, line);
        if (p.kind != LineKind::kSection || list_has(out, used, p.name, p.name_len)) continue;
        if (!append_name(p.name, p.name_len, out, out_size, &used)) break;
    }
    return used;
}

int profile_keys(const char* path, const char* section, char* out, int out_size) {
    if (!out || out_size <= 0) return 0;
    out[0] = 0;
    if (out_size < 2) return 0;
    out[1] = 0;
    if (!path || !section) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    if (load(path) != Load::kOk) return 0;
    int used = 0;
    const char* data = g_cache.data;
    size_t len = g_cache.len;
    bool in_section = false, seen = false;
    Line line;
    for (size_t pos = skip_bom(data, len); next_line(data, len, pos, &line); pos = line.next) {
        Parsed p = parse_line(data, line);
        if (p.kind == LineKind::kSection) {
            if (seen) break;
            in_section = seen = equal_nocase(p.name, p.name_len, section);
        } else if (p.kind == LineKind::kKey && in_section && !list_has(out, used, p.name, p.name_len)) {
            if (!append_name(p.name, p.name_len, out, out_size, &used)) break;
        }
    }
    return used;
}

int profile_section_count(const char* path) {
    if (!path) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    if (load(path) != Load::kOk) return 0;
    const char* data = g_cache.data;
    size_t len = g_cache.len;
    int count = 0;
    Line line;
    for (size_t pos = skip_bom(data, len); next_line(data, len, pos, &line); pos = line.next) {
        Parsed p = parse_line(data, line);
        // Count a name only at its first appearance.
        if (p.kind == LineKind::kSection && !section_before(data, len, line.begin, p.name, p.name_len)) count++;
    }
    return count;
}
