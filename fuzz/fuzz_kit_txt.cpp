// "KIT.TXT" reader: any bytes are refused or give seven entries; a kit that reads as sound is
// written back by format_kit_txt into a text that reads to the same entries.
#include <cstring>

#include "fuzz_support.h"
#include "storage/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KitEntries raw;
    bool parsed = parse_kit_txt(size ? data : nullptr, static_cast<uint32_t>(size), &raw);
    KitEntries e;
    bool valid = read_kit_entries(size ? data : nullptr, static_cast<uint32_t>(size), &e);
    FUZZ_CHECK(!valid || parsed);
    if (!parsed) return 0;
    for (const char* entry : raw.entry) {
        size_t n = strnlen(entry, kKitEntrySize);
        FUZZ_CHECK(n > 0 && n < static_cast<size_t>(kKitEntrySize));
    }
    if (!valid) return 0;

    char text[kKitTxtMaxSize];
    int len = format_kit_txt(e, text, sizeof text);
    FUZZ_CHECK(len > 0 && len < kKitTxtMaxSize);
    KitEntries back;
    FUZZ_CHECK(read_kit_entries(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(len), &back));
    for (int i = 0; i < kKitSlots; ++i) FUZZ_CHECK(std::strcmp(back.entry[i], e.entry[i]) == 0);
    return 0;
}
