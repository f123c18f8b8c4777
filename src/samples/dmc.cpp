// DMC streams: the 1-bit delta counter of the NES sound chip through a model of its output
// stage (a 21.2 Hz high-pass made from a slow average, then a 15.4 kHz low-pass), 4x oversampled.
#include "model/numeric.h"
#include "samples/sample_files.h"

namespace {

constexpr int64_t kOversampledRate = 4 * kDmcRate;  // 16728 Hz
constexpr int64_t kHighPassTenths = 212;           // 21.2 Hz
constexpr int64_t kLowPassTenths = 154000;         // 15400 Hz

struct DmcFilters {
    int64_t level[128];
    int64_t a1_q24;
    int64_t a2_q24;
};

DmcFilters make_filters() {
    DmcFilters f{};
    for (int c = 0; c < 128; ++c) f.level[c] = dmc_level(c);
    f.a1_q24 = dmc_pole_q24(kHighPassTenths, kOversampledRate);
    f.a2_q24 = dmc_pole_q24(kLowPassTenths, kOversampledRate);
    return f;
}

}  // namespace

int64_t dmc_level(int c) { return (2 * static_cast<int64_t>(c) - 128) * 30448549888LL / (100 * c + 22638); }

int64_t dmc_pole_q24(int64_t f_tenths, int64_t rate) {
    constexpr int64_t kTwoPiTenthQ30 = 674651910;
    int64_t d = (f_tenths * kTwoPiTenthQ30 + rate / 2) / rate;
    if (d >= 6 * (int64_t{1} << 32)) return int64_t{1} << 24;
    int k = 0;
    while (d > (int64_t{1} << 27)) {
        d >>= 1;
        ++k;
    }
    // (2,2) Pade approximant of e^-x in Q30
    int64_t s = ((d * d) >> 30) + 6 * (d + (int64_t{1} << 31));
    int64_t z = (s / 2 + 3 * d * (int64_t{1} << 32)) / s;
    int64_t r = (int64_t{1} << 30) - z;
    for (int i = 0; i < k; ++i) r = (r * r + (int64_t{1} << 29)) >> 30;
    return ((int64_t{1} << 30) + 32 - r) >> 6;
}

void dmc_decode(const uint8_t* bytes, uint32_t n, int16_t* out) {
    static const DmcFilters kFilters = make_filters();
    int c = 64;
    int64_t s1 = 0, s2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            if ((byte >> bit) & 1) {
                if (c <= 125) c += 2;
            } else if (c >= 2) {
                c -= 2;
            }
            int64_t v = kFilters.level[c];
            int64_t sum = 0;
            for (int j = 0; j < 4; ++j) {
                s1 += (v - s1) * kFilters.a1_q24 / (int64_t{1} << 24);
                s2 += (v - s2 - s1) * kFilters.a2_q24 / (int64_t{1} << 24);
                sum += s2;
            }
            *out++ = saturate16(clamp_i32(sum / 16384, -32768, 32767));
        }
    }
}
