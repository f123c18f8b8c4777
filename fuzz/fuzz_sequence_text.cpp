// Sequence text reader: any text is either refused, leaving the record untouched, or decodes to
// a normalised sequence whose own text reads back to the same text.
#include <cstring>

#include "fuzz_support.h"
#include "storage/sequence_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fuzz_text(data, size);
    Sequence s;
    std::memset(&s, 0xA5, sizeof s);
    Sequence before = s;
    if (!text_to_sequence(text.c_str(), &s)) {
        FUZZ_CHECK(std::memcmp(&s, &before, sizeof s) == 0);
        return 0;
    }
    char first[kSequenceTextSize + 64];
    std::memset(first, 0x5A, sizeof first);
    sequence_to_text(s, first);
    size_t n = strnlen(first, sizeof first);
    FUZZ_CHECK(n < static_cast<size_t>(kSequenceTextSize));
    FUZZ_CHECK(static_cast<uint8_t>(first[kSequenceTextSize]) == 0x5A);

    Sequence again;
    FUZZ_CHECK(text_to_sequence(first, &again));
    char second[kSequenceTextSize];
    sequence_to_text(again, second);
    FUZZ_CHECK(std::strcmp(first, second) == 0);
    return 0;
}
