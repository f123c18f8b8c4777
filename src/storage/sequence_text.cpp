/*
 * Packs a sequence into up to thirteen bit-packed sections, prints each as a bracketed letter and
 * a line of hexadecimal, and reads the same form back. Writing works on a normalised copy; reading
 * builds a local sequence from defaults and hands it over only when the whole text was accepted.
 * The write and read functions come in pairs that must take the same bits in the same order, since
 * nothing in a section marks where a field begins.
 */
#include "storage/sequence_text.h"

#include <cstring>

namespace {

// The reader lets in 98 digits, 49 bytes, which fits; put_bits does no bounds check of its own.
constexpr int kSectionBytes = 52;
// The place of a letter is its section index: 3 to 8 are the channels, 9 to 12 are f, w, t and e.
// The index numbers in both conversion functions rely on it.
constexpr char kSectionOrder[] = "vsm123456fwte";
constexpr int kSections = 13;
constexpr int kVersion = 5;

struct BitWriter {
    uint8_t bytes[kSectionBytes];
    int bits;
};

// Lowest bit first, filling each byte from bit 0. Ones are ORed in and zeros only advance the
// position, so the bytes must be cleared beforehand. Putting 5 in 3 bits and then 1 in 2 bits
// gives 5 | 1 << 3 = 13, the byte 0D.
void put_bits(BitWriter* w, uint32_t value, int n) {
    for (int i = 0; i < n; ++i, ++w->bits) {
        if (value >> i & 1) w->bytes[w->bits >> 3] = static_cast<uint8_t>(w->bytes[w->bits >> 3] | (1u << (w->bits & 7)));
    }
}

struct BitReader {
    const uint8_t* bytes;
    int count;  // bytes available
    int bits;   // bits consumed
};

// Bits past the end of the section read as zero.
uint32_t get_bits(BitReader* r, int n) {
    uint32_t v = 0;
    // The position goes on counting past the end, which the length check of the edits section
    // relies on.
    for (int i = 0; i < n; ++i, ++r->bits) {
        int byte = r->bits >> 3;
        if (byte < r->count && (r->bytes[byte] >> (r->bits & 7) & 1)) v |= 1u << i;
    }
    return v;
}

void write_rows(BitWriter* w, const void* record, const FieldSpec* rows, int n) {
    for (int i = 0; i < n; ++i) {
        const FieldSpec& r = rows[i];
        if (r.kind == kFieldReserved) {
            put_bits(w, 0, r.bits);
            continue;
        }
        // Rounds to the nearest step of the quantum: with origin 0 and quantum 10 the value 47 is
        // stored as (47 + 5) / 10 = 5 and reads back as 50.
        int32_t number = (field_get(record, r) - r.origin + r.quantum / 2) / r.quantum;
        // A rotation within 3 bits, undone by the +4 in read_rows: 1 becomes -3 & 7 = 5, and (5 +
        // 4) & 7 is 1 again.
        if (r.kind == kFieldMinus4) number = (number - 4) & 7;
        put_bits(w, static_cast<uint32_t>(number), r.bits);
    }
}

void read_rows(BitReader* rd, void* record, const FieldSpec* rows, int n) {
    for (int i = 0; i < n; ++i) {
        const FieldSpec& r = rows[i];
        uint32_t number = get_bits(rd, r.bits);
        // Tested after get_bits, so that the reserved bits are still stepped over.
        if (r.kind == kFieldReserved) continue;
        if (r.kind == kFieldMinus4) number = (number + 4) & 7;
        // 64 bits wide, since a wide field times its quantum could overflow 32 bits; the clamp
        // then brings it into the row's range.
        int64_t v = static_cast<int64_t>(number) * r.quantum + r.origin;
        v = v < r.min ? r.min : (v > r.max ? r.max : v);
        if (r.kind == kFieldFlag) v = v ? 1 : 0;
        field_set(record, r, static_cast<int32_t>(v));
    }
}

void write_channel(BitWriter* w, const Channel& c) {
    put_bits(w, static_cast<uint32_t>((c.length - 1) | (c.division << 4)), 8);
    write_rows(w, &c, kChannelTable, kChannelRows);
    uint32_t reverse = 0;
    for (int k = 0; k < kSteps; ++k) {
        const Step& st = c.steps[k];
        put_bits(w, st.state, 2);
        put_bits(w, st.send, 2);
        // Each step takes 16 bits. A pitch is kept for states 1 and 2, and for state 0 with
        // pitch_set; 31 stands for no pitch, while -12 is stored as 0 and 7 as 19.
        bool has_pitch = st.state == 1 || st.state == 2 || (st.state == 0 && st.pitch_set);
        put_bits(w, has_pitch ? static_cast<uint32_t>(st.pitch + 12) : 31u, 5);
        put_bits(w, st.retrig - 1u, 3);
        put_bits(w, st.volume - 1u, 3);
        put_bits(w, st.half_cut & 1u, 1);
        // Two bits per step, gathered into one word that follows all the steps: step 3 with
        // reverse 2 adds 2 << 6 = 128.
        reverse |= static_cast<uint32_t>(st.reverse & 3) << (2 * k);
    }
    put_bits(w, reverse, 32);
}

void read_channel(BitReader* rd, Channel* c) {
    uint32_t first = get_bits(rd, 8);
    c->length = static_cast<int32_t>(first & 15) + 1;
    c->division = static_cast<int32_t>(first >> 4);
    read_rows(rd, c, kChannelTable, kChannelRows);
    for (int k = 0; k < kSteps; ++k) {
        Step& st = c->steps[k];
        st.state = static_cast<uint8_t>(get_bits(rd, 2));
        st.send = static_cast<uint8_t>(get_bits(rd, 2));
        uint32_t p = get_bits(rd, 5);
        st.retrig = static_cast<uint8_t>(get_bits(rd, 3) + 1);
        st.volume = static_cast<uint8_t>(get_bits(rd, 3) + 1);
        st.half_cut = static_cast<uint8_t>(get_bits(rd, 1));
        st.pitch = p == 31 ? 0 : static_cast<int8_t>(static_cast<int32_t>(p) - 12);
        st.pitch_set = (st.state == 0 && p != 31) ? 1 : 0;
    }
    uint32_t reverse = get_bits(rd, 32);
    for (int k = 0; k < kSteps; ++k) c->steps[k].reverse = static_cast<uint8_t>(reverse >> (2 * k) & 3);
}

bool edit_nonzero(const SampleEdit& e) { return e.trim_start || e.trim_end || e.fade_in || e.fade_out; }

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

}  // namespace

void sequence_to_text(const Sequence& in, char* out) {
    Sequence s = in;
    // put_bits drops the bits above a field's width, so values have to be in range before they are
    // packed.
    normalise_sequence(&s);
    BitWriter w[kSections];
    std::memset(w, 0, sizeof w);

    put_bits(&w[0], kVersion, 8);
    write_rows(&w[1], &s, kSTable, kSRows);
    write_rows(&w[2], &s, kMTable, kMRows);
    for (int c = 0; c < kChannels; ++c) write_channel(&w[3 + c], s.channels[c]);
    write_rows(&w[9], &s, kFTable, kFRows);

    BitWriter* mw = &w[10];
    put_bits(mw, static_cast<uint32_t>((s.modifier.length - 1) | (s.modifier.loop_type << 4)), 8);
    for (int i = 0; i < 16; ++i) {
        int8_t node = s.modifier.nodes[i];
        // Node 3 with hold is 13 | 128 = 141, the byte 8D; 255 is kept for a position without a
        // node.
        uint32_t b = node == kNoNode ? 255u : static_cast<uint32_t>(node + 10) | (s.modifier.hold[i] ? 128u : 0u);
        put_bits(mw, b, 8);
    }
    for (int r = 0; r < 2; ++r) {
        put_bits(mw, static_cast<uint32_t>(s.routes.destination[r]), 8);
        put_bits(mw, static_cast<uint32_t>(s.routes.amount[r] + 100), 8);
        put_bits(mw, static_cast<uint32_t>(s.routes.cycle[r] - 1), 8);
    }

    if (s.tie_count > 0) {
        put_bits(&w[11], static_cast<uint32_t>(s.tie_count), 8);
        for (int i = 0; i < s.tie_count; ++i) {
            put_bits(&w[11], s.ties[i].first, 8);
            put_bits(&w[11], s.ties[i].second, 8);
        }
    }

    uint32_t mask = 0;
    for (int i = 0; i < kSampleSlots; ++i)
        if (edit_nonzero(s.edits[i])) mask |= 1u << i;
    if (mask) {
        BitWriter* ew = &w[12];
        put_bits(ew, mask, 7);
        for (int i = 0; i < kSampleSlots; ++i) {
            if (!(mask >> i & 1)) continue;
            const SampleEdit& e = s.edits[i];
            const uint32_t fields[4] = {e.trim_start, e.trim_end, e.fade_in, e.fade_out};
            for (int f = 0; f < 4; ++f) {
                put_bits(ew, fields[f] ? 1u : 0u, 1);
                // Zero takes just the flag bit; other values are stored less one, so 9 bits reach
                // 512 and 6 bits reach 64.
                if (fields[f]) put_bits(ew, fields[f] - 1, f < 2 ? 9 : 6);
            }
        }
    }

    static const char kHex[] = "0123456789ABCDEF";
    char* p = out;
    for (int i = 0; i < kSections; ++i) {
        int n = (w[i].bits + 7) / 8;
        if (!n) continue;
        *p++ = '[';
        *p++ = kSectionOrder[i];
        *p++ = ']';
        *p++ = '\r';
        *p++ = '\n';
        for (int b = 0; b < n; ++b) {
            *p++ = kHex[w[i].bytes[b] >> 4];
            *p++ = kHex[w[i].bytes[b] & 15];
        }
        *p++ = '\r';
        *p++ = '\n';
    }
    *p = 0;
}

bool text_to_sequence(const char* text, Sequence* out) {
    uint8_t data[kSections][kSectionBytes];
    int count[kSections];
    bool has_data[kSections];
    std::memset(count, 0, sizeof count);
    std::memset(has_data, 0, sizeof has_data);
    int current = -1;

    const char* p = text;
    while (*p) {
        const char* line = p;
        while (*p && *p != '\r' && *p != '\n') ++p;
        int len = static_cast<int>(p - line);
        if (*p) ++p;
        if (len >= 128) return false;
        if (len > 0 && line[0] == '[') {
            // An unknown header leaves current at -1, so the lines below it are skipped rather
            // than refused.
            current = -1;
            if (len == 3 && line[2] == ']') {
                char ch = line[1];
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                const char* at = ch ? std::strchr(kSectionOrder, ch) : nullptr;
                if (at) current = static_cast<int>(at - kSectionOrder);
            }
            continue;
        }
        if (current < 0 || len == 0 || line[0] == ';' || line[0] == '#') continue;
        if (has_data[current] || (len & 1) || len > 98) return false;
        for (int i = 0; i < len; i += 2) {
            int hi = hex_value(line[i]), lo = hex_value(line[i + 1]);
            if (hi < 0 || lo < 0) return false;
            data[current][i / 2] = static_cast<uint8_t>(hi << 4 | lo);
        }
        count[current] = len / 2;
        has_data[current] = true;
    }

    // data is not cleared; the counts say which bytes are there, so a missing version section
    // gives 0 and is refused.
    int version = count[0] == 1 ? data[0][0] : 0;
    if (version != 5 && !(version == 4 && count[12] == 0)) return false;
    if (count[1] != 6 || count[2] != 22) return false;

    // Sections f, w, t and e may be missing; the values of init_sequence then stand.
    Sequence s;
    init_sequence(&s);
    BitReader rd{data[1], count[1], 0};
    read_rows(&rd, &s, kSTable, kSRows);
    rd = {data[2], count[2], 0};
    read_rows(&rd, &s, kMTable, kMRows);
    for (int c = 0; c < kChannels; ++c) {
        if (count[3 + c] != 45) return false;
        rd = {data[3 + c], 45, 0};
        read_channel(&rd, &s.channels[c]);
    }
    if (has_data[9]) {
        if (count[9] != 7) return false;
        rd = {data[9], 7, 0};
        read_rows(&rd, &s, kFTable, kFRows);
    }
    if (has_data[10]) {
        if (count[10] != 23) return false;
        const uint8_t* b = data[10];
        s.modifier.length = (b[0] & 15) + 1;
        s.modifier.loop_type = b[0] >> 4;
        for (int i = 0; i < 16; ++i) {
            uint8_t c = b[1 + i];
            if (c == 255) {
                s.modifier.nodes[i] = kNoNode;
                s.modifier.hold[i] = 0;
            } else {
                s.modifier.hold[i] = c >> 7;
                s.modifier.nodes[i] = static_cast<int8_t>((c & 127) - 10);
            }
        }
        for (int r = 0; r < 2; ++r) {
            const uint8_t* q = b + 17 + 3 * r;
            s.routes.destination[r] = q[0];
            // Version 4 counts amounts in tens: 15 gives 15 * 10 - 100 = 50, which version 5
            // stores as 150.
            s.routes.amount[r] = version == 5 ? q[1] - 100 : q[1] * 10 - 100;
            s.routes.cycle[r] = q[2] + 1;
            // In version 4 text the destinations 23, 39, 55, 71, 87 and 103 (hex 17 to 67) become
            // 0.
            if (version == 4 && q[0] / 16 >= 1 && q[0] / 16 <= 6 && (q[0] & 15) == 7) s.routes.destination[r] = 0;
        }
    }
    if (has_data[11]) {
        int n = data[11][0];
        if (n > kMaxTies || count[11] != 2 * n + 1) return false;
        s.tie_count = n;
        for (int i = 0; i < n; ++i) {
            s.ties[i].first = data[11][1 + 2 * i];
            s.ties[i].second = data[11][2 + 2 * i];
        }
    }
    if (has_data[12]) {
        rd = {data[12], count[12], 0};
        uint32_t mask = get_bits(&rd, 7);
        if (!mask) return false;
        for (int i = 0; i < kSampleSlots; ++i) {
            if (!(mask >> i & 1)) continue;
            uint32_t fields[4];
            for (int f = 0; f < 4; ++f) fields[f] = get_bits(&rd, 1) ? get_bits(&rd, f < 2 ? 9 : 6) + 1 : 0;
            SampleEdit& e = s.edits[i];
            e.trim_start = static_cast<uint16_t>(fields[0]);
            e.trim_end = static_cast<uint16_t>(fields[1]);
            e.fade_in = static_cast<uint8_t>(fields[2] > 255 ? 255 : fields[2]);
            e.fade_out = static_cast<uint8_t>(fields[3] > 255 ? 255 : fields[3]);
        }
        // Refuses both missing and surplus bytes. One slot with only trim_start set takes 7 + 10 +
        // 3 = 20 bits, so 3 bytes.
        if ((rd.bits + 7) / 8 != count[12]) return false;
    }
    // The checks above are mostly on lengths; values out of range are left to this call, and *out
    // is written only after it.
    normalise_sequence(&s);
    *out = s;
    return true;
}
