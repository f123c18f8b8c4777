// "FOLDER.INI" folder pictures: any file reads as eight rows; a picture written over it reads
// back exactly.
#include "fuzz_support.h"
#include "platform/profile.h"
#include "storage/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string file = std::string(fuzz_folder()) + "/FOLDER.INI";
    fuzz_write_file(file.c_str(), data, size);
    profile_flush(nullptr);
    uint8_t picture[8];
    read_folder_picture(fuzz_folder(), picture);

    uint8_t drawn[8];
    for (int r = 0; r < 8; ++r) drawn[r] = static_cast<uint8_t>(size > static_cast<size_t>(r) ? data[r] : picture[r]);
    FUZZ_CHECK(write_folder_picture(fuzz_folder(), drawn));
    uint8_t back[8];
    read_folder_picture(fuzz_folder(), back);
    FUZZ_CHECK(std::memcmp(back, drawn, 8) == 0);
    return 0;
}
