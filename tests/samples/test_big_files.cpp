// Sound files too big for the reader: sparse files of 2 GB and more, made in the test, cost no
// disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sample_fixture.h"

namespace {

// A mono 16-bit 44100 Hz WAV header whose data runs to the end of a file of `size` bytes; the
// rest of the file is a hole.
std::string sparse_wav(const std::string& name, int64_t size) {
    const std::string dir = ::testing::TempDir() + "/zav_big_files_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    const uint32_t data = static_cast<uint32_t>(std::min<int64_t>(size - 44, 0xFFFFFFFF));
    Bytes head;
    put_id(&head, "RIFF");
    put_u32(&head, data + 36);
    put_id(&head, "WAVE");
    put_bytes(&head, chunk("fmt ", fmt_body(1, 1, 44100, 2, 16)));
    put_id(&head, "data");
    put_u32(&head, data);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    return path;
}

class BigFiles : public SampleTest {};

}  // namespace

TEST_F(BigFiles, AFileOfTwoGigabytesOrMoreIsTooBig) {
    struct Case {
        const char* name;
        int64_t size;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"BIG.WAV", 3000000000LL, kLoadTooBig, "that file is too big."},
        {"EDGE.WAV", 0x80000000LL, kLoadTooBig, "that file is too big."},
        {"BIG.DMC", 3000000000LL, kLoadTooBig, "that file is too big."},
        {"JUST.WAV", 0x7FFFFFFFLL, kLoadTruncated, "JUST.WAV is over 10mb. truncated to 10mb."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = sparse_wav(c.name, c.size);
        char message[kMessageSize];
        EXPECT_EQ(load_into_slot(store, work, 0, path.c_str(), nullptr, message, sizeof message), c.code);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(store->slots[0].frames, c.code == kLoadTruncated ? kMaxLoadFrames : 0u);
        clear_slot(store, 0);
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
}
