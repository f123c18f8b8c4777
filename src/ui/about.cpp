/*
 * Shows the about panel and works out the MD5 digest that its version line carries. md5_init,
 * md5_add and md5_finish run in that order on one Md5, and both md5_hex and md5_file_hex are thin
 * wrappers around the three. open_about_screen builds a panel on its own stack, publishes it in
 * g_about and blocks in run_modal. While it blocks, about_frame_tick moves the phase on and
 * invalidates the strip that paint redraws. g_about lives in the ui context and also holds the
 * cached version text and the file buffer.
 */
#include "ui/about.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/file.h"
#include "ui/main_screen.h"
#include "ui/main_window.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"

namespace {

// ---- MD5 ----

// Per-round shift amounts and the sine-derived constants.
static const uint8_t kMd5Shift[] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
// md5_block reads both tables with an index from 0 to 63, so a missing entry would be read past
// the end.
static_assert(std::size(kMd5Shift) == 64);
static const uint32_t kMd5K[] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
static_assert(std::size(kMd5K) == 64);

// A digest in progress. The first fill bytes of block wait for the rest of their 64; fill is below
// 64 whenever md5_add returns.
struct Md5 {
    uint32_t h[4];
    uint64_t length;  // bytes so far
    uint8_t block[64];
    uint32_t fill;
};

// Clears length and fill as well as setting the four start words, so an Md5 can be used again
// after md5_finish.
void md5_init(Md5* m) {
    *m = {};
    m->h[0] = 0x67452301;
    m->h[1] = 0xefcdab89;
    m->h[2] = 0x98badcfe;
    m->h[3] = 0x10325476;
}

// c must lie between 1 and 31, because a shift by 32 is undefined; the shift table holds 4 to 23.
uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

void md5_block(Md5* m, const uint8_t* p) {
    uint32_t w[16];
    // Words are built from bytes with the lowest first, whatever the byte order of the machine: 01
    // 02 03 04 becomes 0x04030201.
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
               static_cast<uint32_t>(p[4 * i + 2]) << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
    uint32_t a = m->h[0], b = m->h[1], c = m->h[2], d = m->h[3];
    // Four rounds of 16 steps, each with its own mixing function and its own order of reading the
    // block. Step 16 reads word (5 * 16 + 1) % 16 = 1, step 32 reads word 5 and step 48 reads word
    // 0.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The four words move along by one place. t saves d before it is overwritten, and b must
        // change after c has taken its old value.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kMd5K[i] + w[g], kMd5Shift[i]);
        a = t;
    }
    m->h[0] += a;
    m->h[1] += b;
    m->h[2] += c;
    m->h[3] += d;
}

// Splits the input at block borders, so the sizes of the calls do not affect the digest. With fill
// 0, 100 bytes hash one block and leave 36 waiting; n of 0 changes nothing.
void md5_add(Md5* m, const uint8_t* p, uint32_t n) {
    m->length += n;
    while (n > 0) {
        uint32_t take = 64 - m->fill < n ? 64 - m->fill : n;
        std::memcpy(m->block + m->fill, p, take);
        m->fill += take;
        p += take;
        n -= take;
        if (m->fill == 64) {
            md5_block(m, m->block);
            m->fill = 0;
        }
    }
}

void md5_finish(Md5* m, char out[33]) {
    // Taken before the padding, since md5_add counts the padding bytes in length too.
    uint64_t bits = m->length * 8;
    static const uint8_t kOne = 0x80;
    static const uint8_t kZero[64] = {};
    md5_add(m, &kOne, 1);
    // Zeros up to 56 bytes in a block leave exactly 8 for the length. After a 3-byte message and
    // its marker fill is 4, so pad is 52; after 60 bytes it is 61, so pad is 59 and the length
    // lands in the next block. The largest pad is 63, which kZero covers.
    uint32_t pad = m->fill <= 56 ? 56 - m->fill : 120 - m->fill;
    md5_add(m, kZero, pad);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
    md5_add(m, len, 8);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // The digest prints the low byte of each word first, the reverse of how the word reads as
        // a number.
        uint8_t byte = static_cast<uint8_t>(m->h[i / 4] >> (8 * (i % 4)));
        out[2 * i] = kHex[byte >> 4];
        out[2 * i + 1] = kHex[byte & 15];
    }
    out[32] = 0;
}

// ---- the screen ----

struct Credit {
    const char* heading;
    const char* names;
};
//                            heading                           names
static const Credit kCredits[] = {
    {"[ CODE, DESIGN, FACTORY SETS ]", "the zav workshop"},
    {"[ MASCOT DESIGN & ART ]",        "the zav drawing desk"},
    {"[ TESTING & FEEDBACK ]",         "everyone who sent a broken beat back"},
    {"[ ZAV USES & REFERENCES ]",      "SDL2, libpng, IMA ADPCM, the NES delta stream"},
    {"[ THANK YOU ]",                  "for making noise with it"},
    {"[ AND ]",                        "the neighbours, for their patience"},
    {"[ GREETS & RESPECT ]",           "all step sequencer people everywhere"},
};
static_assert(sizeof kCredits / sizeof kCredits[0] == 7);

constexpr int kBars = 32;
constexpr int kStripHeight = 18;
constexpr int kAboutOkButton = 0;


AboutState& g_about = ui_context().about;

// A triangle wave 0..16 over 32 steps.
int wave(uint32_t t) {
    int v = static_cast<int>(t & 31);
    return v < 16 ? v : 32 - v;
}

// Adds no widget; it takes the panel's content corner to place the strip, which paint and
// about_frame_tick then rely on.
void add_widgets(ModalPanel*, int left, int top) {
    g_about.strip = {left, top, left + kAboutWidth - 20, top + kStripHeight};
}

void paint(ModalPanel* p, const UiRect& dirty) {
    const UiRect& s = g_about.strip;
    if (rect_meets(s, dirty)) {
        fill_rect(s.left, s.top, s.right, s.bottom, 18);
        const int w = (s.right - s.left) / kBars;
        for (int i = 0; i < kBars; ++i) {
            // Two waves at different speeds are multiplied, giving 0 to 256. The tallest bar is 2
            // + 256 * 15 / 256 = 17 pixels, which just fits the 18 of the strip above its bottom
            // line.
            int h = 2 + (wave(g_about.phase + 3u * i) * wave(g_about.phase / 2 + 5u * i)) * (kStripHeight - 3) / 256;
            int x = s.left + i * w;
            // One bar in four is highlighted, and the highlight moves a bar to the right every
            // four phases.
            fill_rect(x + 1, s.bottom - 1 - h, x + w - 1, s.bottom - 1, static_cast<uint32_t>(i % 4) == (g_about.phase / 4) % 4 ? 9 : 15);
        }
    }
    int cx = (p->frame.left + p->frame.right) / 2;
    int y = s.bottom + 6;
    for (const Credit& c : kCredits) {
        draw_text_ix(cx, y, c.heading, 15, kAlignCentre);
        draw_text_ix(cx, y + 12, c.names, 6, kAlignCentre);
        y += 26;
    }
}

}  // namespace

void md5_hex(const uint8_t* bytes, uint32_t n, char out[33]) {
    Md5 m;
    md5_init(&m);
    md5_add(&m, bytes, n);
    md5_finish(&m, out);
}

bool md5_file_hex(const char* path, char out[33]) {
    FileHandle f = path ? file_open_read(path) : kNoFile;
    if (f == kNoFile) return false;
    // A reference to the array, so that sizeof gives the whole buffer and not a pointer's size.
    // The buffer is shared, so two digests of files can't run at once.
    uint8_t (&buffer)[sizeof AboutState::file_buffer] = g_about.file_buffer;
    Md5 m;
    md5_init(&m);
    bool ok = true;
    for (;;) {
        int64_t n = file_read_some(f, buffer, sizeof buffer);
        // A negative count is a read error and zero is the end of the file. After an error out is
        // left unwritten.
        if (n < 0) ok = false;
        if (n <= 0) break;
        md5_add(&m, buffer, static_cast<uint32_t>(n));
    }
    file_close(f);
    if (ok) md5_finish(&m, out);
    return ok;
}

bool build_date_text(const char* d, char out[11]) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    if (!d || std::strlen(d) != 11) return false;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(d, kMonths + 3 * i, 3) == 0) month = i + 1;
    // A one-digit day is padded with a space, so " 5" counts as 0 * 10 + 5. The tens character
    // needs no digit check: anything else puts the day outside 1 to 31.
    int day = (d[4] == ' ' ? 0 : d[4] - '0') * 10 + (d[5] - '0');
    if (month < 0 || d[5] < '0' || d[5] > '9' || day < 1 || day > 31) return false;
    for (int i = 7; i < 11; ++i)
        if (d[i] < '0' || d[i] > '9') return false;
    std::snprintf(out, 11, "%.4s.%02d.%02d", d + 7, month, day);
    return true;
}

// Forgets the cached version line and the open panel as well, so call it while the about screen is
// closed.
void about_init(const char* program_file) {
    g_about = {};
    g_about.program_file = program_file;
}

const char* about_version_line() {
    if (g_about.version_made) return g_about.version;
    char date[11] = "";  // stays empty when the date can't be read
    build_date_text(__DATE__, date);
    char digest[33];
    int n = std::snprintf(g_about.version, sizeof g_about.version, "%s  |  %s", kVersionText, date);
    if (md5_file_hex(g_about.program_file, digest))
        std::snprintf(g_about.version + n, sizeof g_about.version - static_cast<size_t>(n), "  |  %s", digest);
    // Set even when the digest could not be made, so a failed read is not tried again until
    // about_init.
    g_about.version_made = true;
    return g_about.version;
}

void open_about_screen() {
    if (g_about.panel) return;
    ModalPanel p = {};
    p.title = "zav";
    p.accent = message_accent(2);
    p.width = kAboutWidth;
    p.extra_height = kAboutExtraHeight;
    p.message = about_version_line();
    p.captions[0] = "ozav";
    p.caption_count = 1;
    p.default_result = kAboutOkButton;
    p.cancel_result = kAboutOkButton;
    p.add_widgets = add_widgets;
    p.paint = paint;
    p.focus_widget = -1;
    // Must be set before run_modal, which returns only after closing: the frame tick looks at it
    // to know that the strip is showing. It points at a local, so it is cleared straight
    // afterwards.
    g_about.panel = &p;
    run_modal(&p);
    g_about.panel = nullptr;
    g_about.strip = {};
}

const ModalPanel* about_screen_panel() { return g_about.panel; }

bool about_input(const InputEvent& e) {
    if (e.type != InputType::MouseDown || e.button != kButtonLeft) return false;
    // The press is left to others while a panel is open or a route is waiting. When it is taken,
    // the return comes only after the about screen has closed.
    if (modal_depth() > 0 || ui_context().screen.waiting_route >= 0 || !rect_contains(kRegionLogo, e.x, e.y)) return false;
    open_about_screen();
    return true;
}

void about_frame_tick(uint32_t now_ms) {
    if (!g_about.panel) return;
    // One step of the strip every 40 ms, whatever the frame rate.
    if (now_ms - g_about.last_ms < 40) return;
    g_about.last_ms = now_ms;
    g_about.phase++;
    invalidate(g_about.strip);
}

UiRect about_animation_rect() { return g_about.panel ? g_about.strip : UiRect{0, 0, 0, 0}; }
