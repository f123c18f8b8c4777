// Profile (INI) reader and writer over any file: every read is NUL-terminated within its
// buffer, listings are well formed, writing one key reads back as written while every other
// section's values stay as they were, and a value read can be written back without changing any.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/profile.h"

namespace {

bool same_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// Splits a NUL-separated listing of n characters, checking its form.
std::vector<std::string> names(const char* list, int n, int size) {
    FUZZ_CHECK(n >= 0 && n < size);
    FUZZ_CHECK(list[n] == 0);
    std::vector<std::string> out;
    for (int i = 0; i < n;) {
        std::string s(list + i);
        out.push_back(s);
        i += static_cast<int>(s.size()) + 1;
    }
    return out;
}

struct Value {
    std::string section, key, value;
};

std::vector<Value> snapshot(const char* path) {
    std::vector<Value> out;
    char list[512];
    int n = profile_sections(path, list, sizeof list);
    std::vector<std::string> sections = names(list, n, sizeof list);
    for (size_t i = 0; i < sections.size() && i < 6; ++i) {
        if (same_nocase(sections[i].c_str(), "fz")) continue;
        char keys[512];
        int kn = profile_keys(path, sections[i].c_str(), keys, sizeof keys);
        std::vector<std::string> ks = names(keys, kn, sizeof keys);
        for (size_t j = 0; j < ks.size() && j < 6; ++j) {
            char v[300];
            int len = profile_read(path, sections[i].c_str(), ks[j].c_str(), "\x01", v, sizeof v);
            // A NUL byte inside a value ends the text the caller sees; the count may go past it.
            FUZZ_CHECK(len >= 0 && len < static_cast<int>(sizeof v) && std::strlen(v) <= static_cast<size_t>(len));
            out.push_back({sections[i], ks[j], v});
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = std::string(fuzz_folder()) + "/FUZZ.INI";
    fuzz_write_file(path.c_str(), data, size);
    profile_flush(nullptr);

    // Short buffers are filled to their end and terminated.
    char tiny[4];
    int tn = profile_read(path.c_str(), "zav", "VOL", "", tiny, sizeof tiny);
    FUZZ_CHECK(tn >= 0 && tn < 4 && std::strlen(tiny) <= static_cast<size_t>(tn));
    char list[16];
    int ln = profile_sections(path.c_str(), list, sizeof list);
    FUZZ_CHECK(ln >= 0 && ln < static_cast<int>(sizeof list));
    FUZZ_CHECK(profile_section_count(path.c_str()) >= 0);

    std::vector<Value> before = snapshot(path.c_str());
    FUZZ_CHECK(profile_write(path.c_str(), "fz", "k", "v 1"));
    char v[64];
    profile_read(path.c_str(), "fz", "k", "", v, sizeof v);
    FUZZ_CHECK(std::strcmp(v, "v 1") == 0);
    const char* keys[2] = {"a", "b"};
    const char* values[2] = {" x", "y="};
    FUZZ_CHECK(profile_write_section(path.c_str(), "fz", keys, values, 2));
    profile_read(path.c_str(), "fz", "a", "", v, sizeof v);
    FUZZ_CHECK(std::strcmp(v, " x") == 0);
    profile_read(path.c_str(), "fz", "b", "", v, sizeof v);
    FUZZ_CHECK(std::strcmp(v, "y=") == 0);
    profile_read(path.c_str(), "fz", "k", "gone", v, sizeof v);
    FUZZ_CHECK(std::strcmp(v, "gone") == 0);

    for (const Value& b : before) {
        char now[300];
        profile_read(path.c_str(), b.section.c_str(), b.key.c_str(), "\x01", now, sizeof now);
        FUZZ_CHECK(b.value == now);
    }

    // What was read can be written back as it stands, and then reads the same, as does every other value.
    if (!before.empty()) {
        const Value& w = before[before.size() / 2];
        if (!w.section.empty() && !w.key.empty() && w.value != "\x01") {
            FUZZ_CHECK(profile_write(path.c_str(), w.section.c_str(), w.key.c_str(), w.value.c_str()));
            for (const Value& b : before) {
                char now[300];
                profile_read(path.c_str(), b.section.c_str(), b.key.c_str(), "\x01", now, sizeof now);
                FUZZ_CHECK(b.value == now);
            }
        }
    }
    return 0;
}
