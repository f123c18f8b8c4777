// Theme files: any "THEMES/<name>.TXT" loads as the default or as a derived theme, never more.
#include <string>

#include "fuzz_support.h"
#include "platform/profile.h"
#include "ui/toolkit/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string file = [] {
        std::string dir = std::string(fuzz_folder()) + "/THEMES";
        mkdir(dir.c_str(), 0700);
        return dir + "/FUZZ.TXT";
    }();
    fuzz_write_file(file.c_str(), data, size);
    profile_flush(nullptr);
    Theme t;
    bool used = load_theme(fuzz_folder(), "fuzz", &t);
    FUZZ_CHECK(t.valid == (used ? 1u : 0u));
    FUZZ_CHECK(t.light <= 1 && t.pulse <= 100);
    Theme again;
    FUZZ_CHECK(load_theme(fuzz_folder(), "FUZZ", &again) == used);
    FUZZ_CHECK(std::memcmp(&t, &again, sizeof t) == 0);
    return 0;
}
