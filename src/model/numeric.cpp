/*
 * Holds the fixed-point tables and the pitch and filter arithmetic built on them, all in integers.
 * cents_ratio combines the semitone and cent tables into a multiplier and an octave;
 * cents_ratio_q16 packs that pair into one number, and ratio_cents inverts it by search.
 */
#include "model/numeric.h"

#include <iterator>

namespace {
// Adding 50 before the division rounds to nearest: percent(1) is 65586 / 100 = 655.
constexpr int32_t percent(int i) { return (i * 65536 + 50) / 100; }
}  // namespace

#define P10(b) percent(b), percent(b + 1), percent(b + 2), percent(b + 3), percent(b + 4), \
    percent(b + 5), percent(b + 6), percent(b + 7), percent(b + 8), percent(b + 9)
const int32_t kPercentTable[] = {P10(0), P10(10), P10(20), P10(30), P10(40), P10(50),
                                 P10(60), P10(70), P10(80), P10(90), percent(100)};
static_assert(std::size(kPercentTable) == 101);
#undef P10

// 2^30 * 2^(i/12), i = 0..12
const uint32_t kSemitoneTable[] = {
    1073741824u, 1137589835u, 1205234447u, 1276901417u, 1352829926u, 1433273380u,
    1518500250u, 1608794974u, 1704458901u, 1805811301u, 1913190429u, 2026954652u,
    2147483648u,
};
static_assert(std::size(kSemitoneTable) == 13);

// 2^30 * 2^(i/1200), i = 0..100
const uint32_t kCentTable[] = {
    1073741824u, 1074362221u, 1074982976u, 1075604090u, 1076225563u, 1076847394u,
    1077469586u, 1078092136u, 1078715047u, 1079338317u, 1079961947u, 1080585938u,
    1081210289u, 1081835001u, 1082460074u, 1083085508u, 1083711303u, 1084337460u,
    1084963979u, 1085590860u, 1086218103u, 1086845708u, 1087473676u, 1088102007u,
    1088730701u, 1089359758u, 1089989179u, 1090618963u, 1091249112u, 1091879624u,
    1092510500u, 1093141742u, 1093773347u, 1094405318u, 1095037654u, 1095670355u,
    1096303422u, 1096936855u, 1097570653u, 1098204818u, 1098839349u, 1099474247u,
    1100109512u, 1100745144u, 1101381143u, 1102017509u, 1102654243u, 1103291345u,
    1103928816u, 1104566654u, 1105204861u, 1105843437u, 1106482382u, 1107121695u,
    1107761379u, 1108401432u, 1109041854u, 1109682647u, 1110323810u, 1110965344u,
    1111607248u, 1112249523u, 1112892169u, 1113535186u, 1114178575u, 1114822336u,
    1115466468u, 1116110973u, 1116755850u, 1117401100u, 1118046723u, 1118692719u,
    1119339088u, 1119985830u, 1120632946u, 1121280436u, 1121928300u, 1122576538u,
    1123225151u, 1123874139u, 1124523502u, 1125173240u, 1125823353u, 1126473842u,
    1127124707u, 1127775947u, 1128427564u, 1129079558u, 1129731928u, 1130384676u,
    1131037800u, 1131691302u, 1132345181u, 1132999438u, 1133654074u, 1134309087u,
    1134964479u, 1135620249u, 1136276399u, 1136932927u, 1137589835u,
};
static_assert(std::size(kCentTable) == 101);

CentsRatio cents_ratio(int32_t x) {
    if (x < -4915200) x = -4915200;
    if (x > 4915199) x = 4915199;
    // The offset is 16 octaves, which makes y non-negative so that division rounds down on both
    // sides of zero: x = -256 gives cent 19199, that is octave -1 and cent 1199 within it.
    uint32_t y = static_cast<uint32_t>(x + 4915200);
    uint32_t c = y / 256;
    int32_t octave = static_cast<int32_t>(c / 1200) - 16;
    uint32_t w = c % 1200;
    uint32_t s = w / 100, k = w % 100;
    uint64_t m0 = (static_cast<uint64_t>(kSemitoneTable[s]) * kCentTable[k]) >> 30;
    // m1 is the ratio one cent higher; the low 8 bits of y interpolate linearly between the two.
    uint64_t m1 = (static_cast<uint64_t>(kCentTable[1]) * m0) >> 30;
    int64_t m = static_cast<int64_t>(m0) + (static_cast<int64_t>(m1 - m0) * static_cast<int64_t>(y & 255)) / 256;
    return {static_cast<uint32_t>(m), octave};
}

uint32_t cents_ratio_q16(int32_t x) {
    CentsRatio r = cents_ratio(x);
    // Going from 30 to 16 fraction bits first leaves 17 bits, so even the top octave, 15, fits in
    // 32.
    uint64_t v = r.multiplier >> 14;
    if (r.octave > 0) v <<= r.octave;
    else if (r.octave < 0) v >>= -r.octave;
    return static_cast<uint32_t>(v);
}

// Binary search that relies on the ratio never falling as x rises. Negative octaves shift the
// other side up, so the comparison loses no bits. With a = 0 and b above 0 it ends at the lowest
// x, with b = 0 at the highest.
int32_t ratio_cents(uint32_t a, uint32_t b) {
    auto overshoots = [&](int32_t x) {
        CentsRatio r = cents_ratio(x);
        unsigned __int128 lhs = static_cast<unsigned __int128>(r.multiplier) * b;
        unsigned __int128 rhs = static_cast<unsigned __int128>(a) << 30;
        if (r.octave > 0) lhs <<= r.octave;
        else if (r.octave < 0) rhs <<= -r.octave;
        return lhs > rhs;
    };
    int32_t lo = -4915200, hi = 4915199;
    while (lo < hi) {
        // The midpoint rounds up; otherwise lo = mid would loop forever once hi is lo + 1.
        int32_t mid = lo + (hi - lo + 1) / 2;
        if (!overshoots(mid)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

int32_t one_pole_coef(int32_t f, int32_t rate) {
    int32_t fmax = rate * 15 / 32;
    if (f < 0) f = 0;
    if (f > fmax) f = fmax;
    // w is pi * f / rate in 16.16. The rest computes t / (1 + t), where t = w(15 - w^2) / (15 -
    // 6w^2) approximates tan(w); the limit on f keeps 15 - 6w^2 positive. The rate must be above
    // zero.
    int64_t w = (static_cast<int64_t>(f) * 205887 + rate / 2) / rate;
    int64_t w2 = (w * w) >> 16;
    int64_t p = (983040 - w2) * w;
    int64_t den = (p >> 16) + 983040 - 6 * w2;
    return static_cast<int32_t>((p + den / 2) / den);
}
