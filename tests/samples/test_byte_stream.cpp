/*
 * Checks the byte stream over a memory block and over a file, the file layer, and the texts for
 * load results. A stream keeps its position between calls, and a failed write leaves an error that
 * stays set until close reports it. File writes may wait in a buffer, so the tests close a stream
 * before they compare what reached the disk. The file tests work in the test temp folder, and
 * several of them read their results back through a second path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"
#include "samples/byte_stream.h"
#include "samples/sample_files.h"
#include "support/test_files.h"
#include "wav_builder.h"

namespace {

std::string temp_path(const char* name) { return ::testing::TempDir() + "/" + name; }

TEST(ByteStream, MemoryReadSeekAndSize) {
    uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    ByteStream s;
    open_memory(&s, block, sizeof block);
    uint32_t n = 0;
    ASSERT_TRUE(size(&s, &n));
    EXPECT_EQ(n, 6u);
    uint8_t got[4] = {};
    ASSERT_TRUE(read(&s, got, 4));
    EXPECT_EQ(got[3], 4);
    // A read that asks for too much takes nothing: the position stays at 4, so the next read still
    // gets 5 and 6.
    EXPECT_FALSE(read(&s, got, 3));  // only 2 remain
    EXPECT_TRUE(read(&s, got, 2));
    EXPECT_EQ(got[1], 6);
    // The position just past the last byte is valid, one further is not.
    EXPECT_TRUE(seek(&s, 6));
    EXPECT_FALSE(seek(&s, 7));
    EXPECT_TRUE(seek(&s, 1));
    ASSERT_TRUE(read(&s, got, 1));
    EXPECT_EQ(got[0], 2);
    // Close still succeeds here, because the refused read and seek do not count as stream errors.
    EXPECT_TRUE(close(&s));
}

TEST(ByteStream, MemoryWritePastTheEndSetsErrorAndLeavesTheRestAlone) {
    uint8_t block[12];
    std::memset(block, 0xAA, sizeof block);
    ByteStream s;
    // The stream is told of 8 bytes out of 12, so the last four 0xAA bytes reveal a write past its
    // end.
    open_memory(&s, block, 8);
    write_u32(&s, 0x04030201);
    write_u16(&s, 0x0605);
    EXPECT_EQ(s.error, 0);
    write_u32(&s, 0x0A090807);  // 2 bytes left: refused whole
    EXPECT_EQ(s.error, 1);
    write_u16(&s, 0x0807);      // still fits, but the error stays
    EXPECT_EQ(s.error, 1);
    // The 7 and 8 come from the two-byte write after the failure, which shows that the refused
    // write did not move the position. Values are stored low byte first.
    const uint8_t want[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, std::memcmp(block, want, sizeof want));
    EXPECT_FALSE(close(&s));
}

TEST(ByteStream, FileWritesBufferedAndDirectComeOutInOrder) {
    std::string path = temp_path("stream_write.bin");
    ByteStream s;
    ASSERT_TRUE(open_write(&s, path.c_str()));
    Bytes expect;
    // small pieces, a piece that overflows the buffer, one longer than the buffer, small again
    std::vector<uint32_t> pieces = {3, 1000, 30, 2048, 1, 1023, 1024, 5};
    // The counter runs on from piece to piece and wraps after 255, so a piece that lands in the
    // wrong place breaks the sequence.
    uint8_t v = 0;
    for (uint32_t n : pieces) {
        Bytes p(n);
        for (auto& b : p) b = v++;
        write(&s, p.data(), n);
        put_bytes(&expect, p);
    }
    write_u16(&s, 0xBEEF);
    write_u32(&s, 0x12345678);
    put_u16(&expect, 0xBEEF);
    put_u32(&expect, 0x12345678);
    EXPECT_TRUE(close(&s));
    EXPECT_EQ(read_file_bytes(path), expect);
}

TEST(ByteStream, SeekWritesOutTheBufferAndTruncateCuts) {
    std::string path = temp_path("stream_seek.bin");
    ByteStream s;
    ASSERT_TRUE(open_write(&s, path.c_str()));
    write(&s, "abcdefgh", 8);
    // The eight letters must reach the file before the position moves, or they would land at
    // offset 2. XY then replaces cd, and the cut at 6 drops gh.
    ASSERT_TRUE(seek(&s, 2));
    write(&s, "XY", 2);
    truncate_at(&s, 6);
    EXPECT_EQ(s.error, 0);
    EXPECT_TRUE(close(&s));
    Bytes got = read_file_bytes(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abXYef");

    ByteStream r;
    ASSERT_TRUE(open_read(&r, path.c_str()));
    uint32_t n = 0;
    ASSERT_TRUE(size(&r, &n));
    EXPECT_EQ(n, 6u);
    char buf[8] = {};
    EXPECT_FALSE(read(&r, buf, 7));
    // After the refused read, an absolute seek puts the position at a known place.
    ASSERT_TRUE(seek(&r, 4));
    ASSERT_TRUE(read(&r, buf, 2));
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_TRUE(close(&r));
}

TEST(ByteStream, OpeningAMissingFileFails) {
    ByteStream s;
    EXPECT_FALSE(open_read(&s, temp_path("no_such_file.wav").c_str()));
    EXPECT_FALSE(open_write(&s, temp_path("no_such_dir/x.bin").c_str()));
    // A stream whose open failed must still accept a write and a close without crashing, and close
    // has to report the failure.
    write(&s, "x", 1);
    EXPECT_FALSE(close(&s));
}

TEST(ByteStream, PcmHeaderBytes) {
    uint8_t h[44];
    ByteStream s;
    open_memory(&s, h, sizeof h);
    write_pcm_header(&s, 1000);
    ASSERT_TRUE(close(&s));
    EXPECT_EQ(0, std::memcmp(h, "RIFF", 4));
    // 1000 stereo 16-bit frames are 4000 bytes of data; the RIFF size adds 36, as it leaves out
    // its own first 8 bytes of the 44-byte header.
    EXPECT_EQ(get_u32(h + 4), 4036u);
    EXPECT_EQ(0, std::memcmp(h + 8, "WAVEfmt ", 8));
    EXPECT_EQ(get_u32(h + 16), 16u);
    EXPECT_EQ(get_u16(h + 20), 1u);
    EXPECT_EQ(get_u16(h + 22), 2u);
    EXPECT_EQ(get_u32(h + 24), 44100u);
    // 44100 frames x 4 bytes a frame.
    EXPECT_EQ(get_u32(h + 28), 176400u);
    EXPECT_EQ(get_u16(h + 32), 4u);
    EXPECT_EQ(get_u16(h + 34), 16u);
    EXPECT_EQ(0, std::memcmp(h + 36, "data", 4));
    EXPECT_EQ(get_u32(h + 40), 4000u);
}

TEST(FileLayer, RenameReplacesDeleteRemovesExistsSees) {
    std::string a = temp_path("file_a.bin"), b = temp_path("file_b.bin");
    FileHandle f = file_open_write(a.c_str());
    ASSERT_NE(f, kNoFile);
    ASSERT_TRUE(file_write(f, "new", 3));
    EXPECT_EQ(file_tell(f), 3);
    EXPECT_TRUE(file_sync(f));
    // Truncating can also lengthen a file: 3 bytes become 10.
    EXPECT_TRUE(file_truncate(f, 10));
    EXPECT_EQ(file_size(f), 10);
    EXPECT_TRUE(file_close(f));
    f = file_open_write(b.c_str());
    ASSERT_TRUE(file_write(f, "old file", 8));
    ASSERT_TRUE(file_close(f));

    // The target already exists with 8 bytes, so the size of 10 and the text "new" below prove
    // that it was replaced.
    ASSERT_TRUE(file_rename(a.c_str(), b.c_str()));
    EXPECT_FALSE(file_exists(a.c_str()));
    EXPECT_TRUE(file_exists(b.c_str()));
    f = file_open_read(b.c_str());
    ASSERT_NE(f, kNoFile);
    EXPECT_EQ(file_size(f), 10);
    char buf[3];
    ASSERT_TRUE(file_read(f, buf, 3));
    EXPECT_EQ(std::string(buf, 3), "new");
    // One byte is left at offset 9. file_read_some returns the short count 1, then 0 at the end,
    // without treating either as a failure.
    EXPECT_TRUE(file_seek(f, 9));
    EXPECT_EQ(file_read_some(f, buf, 3), 1);
    EXPECT_EQ(file_read_some(f, buf, 3), 0);
    EXPECT_TRUE(file_close(f));
    EXPECT_TRUE(file_delete(b.c_str()));
    EXPECT_FALSE(file_exists(b.c_str()));
    EXPECT_FALSE(file_delete(b.c_str()));
    // POSIX lets a folder be opened for reading, so the file layer has to refuse it itself.
    EXPECT_EQ(file_open_read(::testing::TempDir().c_str()), kNoFile);  // a folder is not a file
}

TEST(LoadMessages, EveryCodeHasItsText) {
    struct Case {
        int code;
        const char* text;
    };
    // Success and the unknown code 8 both give an empty text, so a caller gets a valid string for
    // either.
    static const Case kCases[] = {
        {0, ""},
        {1, "BD.WAV is over 10mb. truncated to 10mb."},
        {2, "the file may be in use or gone."},
        {3, "BD.WAV is damaged or isn't even a wav."},
        {4, "zav can't read this format of wav."},
        {5, "i'm sorry... you need more RAM."},
        {6, "that file is too big."},
        {7, "BD.WAV is empty."},
        {8, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        char out[kMessageSize];
        format_load_message(c.code, "BD.WAV", out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    // Six bytes hold five characters and the terminator, so a long message is cut but still ends
    // properly.
    char tiny[6];
    format_load_message(3, "BD.WAV", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "BD.WA");
}

}  // namespace
