// Writes the seed corpus of every harness into <out>/<harness>/, from files this program's own
// writers produce (sequence text, kit files, compact images, profile files) and a few WAV and DMC
// layouts built byte by byte. Run by fuzz/run before fuzzing; nothing of it is kept in the tree.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <sndfile.h>

#include "model/numeric.h"
#include "model/sequence.h"
#include "platform/folder.h"
#include "platform/profile.h"
#include "samples/sample_files.h"
#include "samples/wav_builder.h"
#include "storage/kit.h"
#include "storage/library.h"
#include "storage/sequence_text.h"
#include "storage/session.h"
#include "support/test_files.h"
#include "model/undo.h"

namespace {

// Root folder of the corpus. main sets it from the command line before any seed function runs, and
// save builds each path from it.
std::string g_out;
// State of the generator behind rnd. It starts from a fixed value and is shared by every
// random_sequence call, so the same build writes the same corpus on each run. An added or moved
// draw changes the sequences drawn after it.
uint32_t g_seed = 12345;

uint32_t rnd(uint32_t n) { return random_below(&g_seed, n); }
// Both ends are included. rnd_range(-12, 12) asks rnd for one of 25 values, 0 to 24, and shifts it
// down by 12. hi must not be below lo.
int32_t rnd_range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rnd(static_cast<uint32_t>(hi - lo + 1))); }

// Any failure ends the whole run with status 1, so a run that finishes has no half-written seed.
// The mkdir result is ignored because the folder is already there from the second file on; a
// folder that really cannot be made shows up as a failed fopen.
void save(const std::string& harness, const std::string& name, const void* bytes, size_t n) {
    std::string dir = g_out + "/" + harness;
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // With n at 0 the fwrite is skipped and an empty file is still a success. fclose is part of
    // the test because buffered bytes may only reach the disk there.
    if (!f || (n && std::fwrite(bytes, 1, n, f) != n) || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}
void save(const std::string& harness, const std::string& name, const Bytes& b) { save(harness, name, b.data(), b.size()); }
void save_text(const std::string& harness, const std::string& name, const std::string& t) {
    save(harness, name, t.data(), t.size());
}

// Fills a record through its field table, each field anywhere in its row's min to max, both
// included. The record is untyped, so the caller must pair the table with the struct it describes.
// Reserved rows keep what init_sequence put there.
void random_rows(void* record, const FieldSpec* rows, int n) {
    for (int i = 0; i < n; ++i)
        if (rows[i].kind != kFieldReserved) field_set(record, rows[i], rnd_range(rows[i].min, rows[i].max));
}

// Starts from a valid default, overwrites it field by field with values drawn inside their ranges,
// and normalises at the end. Fields outside the tables, such as steps, modifier nodes, routes,
// ties and edits, are drawn by hand with literal ranges, which have to follow the model if its
// limits change.
Sequence random_sequence() {
    Sequence s;
    init_sequence(&s);
    random_rows(&s, kSTable, kSRows);
    random_rows(&s, kMTable, kMRows);
    random_rows(&s, kFTable, kFRows);
    for (Channel& c : s.channels) {
        random_rows(&c, kChannelTable, kChannelRows);
        c.length = rnd_range(1, 16);
        c.division = rnd_range(0, 11);
        for (Step& st : c.steps) {
            st.state = static_cast<uint8_t>(rnd(4));
            st.send = static_cast<uint8_t>(rnd(3));
            st.volume = static_cast<uint8_t>(rnd_range(1, 8));
            st.retrig = static_cast<uint8_t>(rnd_range(1, 8));
            st.pitch = static_cast<int8_t>(rnd_range(-12, 12));
            // The value 2 is drawn only for a step whose state is 0; other states get 0 or 1. This
            // line and pitch_set below read st.state, so state must be drawn first.
            st.reverse = static_cast<uint8_t>(rnd(st.state == 0 ? 3 : 2));
            st.half_cut = static_cast<uint8_t>(rnd(2));
            st.pitch_set = st.state == 0 ? static_cast<uint8_t>(rnd(2)) : 0;
        }
    }
    s.modifier.length = rnd_range(1, 16);
    s.modifier.loop_type = rnd_range(0, 2);
    for (int i = 0; i < 16; ++i) {
        // About one node in four is left unset, so texts mix kNoNode with real values from -10 to
        // 10.
        s.modifier.nodes[i] = rnd(4) == 0 ? kNoNode : static_cast<int8_t>(rnd_range(-10, 10));
        s.modifier.hold[i] = static_cast<uint8_t>(rnd(2));
    }
    for (int r = 0; r < 2; ++r) {
        // Half of the ids have a high digit of 1 to 6 and a low digit of 0 to 7, for instance 3 *
        // 16 + 5 = 0x35; the others run from 0x80 to 0x84.
        int id = rnd(2) ? rnd_range(1, 6) * 16 + rnd_range(0, 7) : 0x80 + rnd_range(0, 4);
        s.routes.destination[r] = id;
        s.routes.amount[r] = rnd_range(-100, 100);
        s.routes.cycle[r] = rnd_range(1, 64);
    }
    int ties = rnd_range(0, 6);
    // The two ends are drawn independently, so a pair can be equal, in descending order or a
    // repeat of an earlier one.
    for (int i = 0; i < ties; ++i) add_tie(&s, rnd_range(0, 95), rnd_range(0, 95));
    for (int i = 0; i < kSampleSlots; ++i) {
        // About half of the slots keep the edit values from init_sequence, so default and changed
        // edits occur side by side in one text.
        if (rnd(2)) continue;
        s.edits[i].trim_start = static_cast<uint16_t>(rnd_range(0, 200));
        s.edits[i].trim_end = static_cast<uint16_t>(rnd_range(0, 100));
        s.edits[i].fade_in = static_cast<uint8_t>(rnd_range(0, 30));
        s.edits[i].fade_out = static_cast<uint8_t>(rnd_range(0, 30));
    }
    // Has to come after the last draw, since the fields above were mostly drawn without regard to
    // one another.
    normalise_sequence(&s);
    return s;
}

void sequence_seeds() {
    char text[kSequenceTextSize];
    Sequence s;
    init_sequence(&s);
    sequence_to_text(s, text);
    save_text("sequence_text", "default.txt", text);
    for (int i = 0; i < 12; ++i) {
        sequence_to_text(random_sequence(), text);
        save_text("sequence_text", "random" + std::to_string(i) + ".txt", text);
    }
    // The forms a hand-edited or dropped file may take: comments, lower case, LF only.
    sequence_to_text(random_sequence(), text);
    // t is a copy, so the lower-casing below leaves text intact and lf.txt is made from the same
    // sequence in its original case.
    std::string t = std::string("; a comment\n# another\nnot a header\n") + text;
    for (char& ch : t)
        if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch + 32);
    save_text("sequence_text", "commented.txt", t);
    std::string lf;
    for (const char* p = text; *p; ++p)
        if (*p != '\r') lf += *p;
    save_text("sequence_text", "lf.txt", lf);
}

void kit_seeds() {
    static const char* const kKits[][7] = {
        {"KICK.WAV", "NULL", "SYNTH", "NULL", "NULL", "NULL", "NULL"},
        {"KICK.WAV", "SNARE.WAV", "HAT.DMC", "A~1.WAV", "SNARE_01.WAV", "ABCDEFGH.WAV", "SYNTH"},
        {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
        {"SYNTH", "SYNTH", "SYNTH", "SYNTH", "SYNTH", "SYNTH", "SYNTH"},
    };
    int n = 0;
    for (const auto& kit : kKits) {
        KitEntries e;
        // Clears the bytes behind each short name, which strcpy would leave undefined.
        std::memset(&e, 0, sizeof e);
        for (int i = 0; i < kKitSlots; ++i) std::strcpy(e.entry[i], kit[i]);
        char text[kKitTxtMaxSize];
        int len = format_kit_txt(e, text, sizeof text);
        save("kit_txt", "kit" + std::to_string(n++) + ".txt", text, static_cast<size_t>(len));
    }
    // Mixes CR LF with bare LF, tabs with spaces, and lower with upper case, puts two entries on
    // one line, and ends without a line break.
    save_text("kit_txt", "hand.txt",
              "# made by hand\r\n\r\n[K]\n[C1]\tkick.wav\n;x\n[c2] s.wav\n[c3] SYNTH   null\n[c4] NULL\n[c5] NULL\n[c6] e.dmc");
}

// A random walk with steps of -2000 to 2000, held within 30000 either way so the cast to 16 bits
// cannot overflow. It seeds its own generator from salt, so equal salts give equal samples and the
// draws from g_seed are not disturbed.
std::vector<int16_t> wave(uint32_t n, uint32_t salt) {
    std::vector<int16_t> x(n);
    uint32_t seed = salt;
    int32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        v += static_cast<int32_t>(random_below(&seed, 4001)) - 2000;
        v = clamp_i32(v, -30000, 30000);
        x[i] = static_cast<int16_t>(v);
    }
    return x;
}

// Random ADPCM blocks whose headers stay legal, so that a reader gets past them to the sample
// data. One generator runs through all blocks, so they differ from each other.
Bytes adpcm_blocks(uint32_t channels, uint32_t block_align, uint32_t blocks, bool ms) {
    Bytes d;
    uint32_t seed = 77;
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t i = 0; i < block_align; ++i) {
            uint32_t v = random_next(&seed);
            // An MS block opens with one predictor index per channel, and the format's standard
            // table has seven entries, hence v % 7.
            if (ms) d.push_back(static_cast<uint8_t>(i < channels ? v % 7 : v));
            else d.push_back(static_cast<uint8_t>(i < 4 * channels && i % 4 == 2 ? v % 89 : (i < 4 * channels && i % 4 == 3 ? 0 : v)));
        }
    return d;
}

void wav_seeds(SampleStore* store, Arena* work) {
    std::vector<int16_t> w = wave(300, 1);
    save("wav", "pcm16.wav", pcm16_wav(w));
    save("wav", "pcm16_stereo_96k.wav", pcm16_wav(wave(200, 2), 96000, 2));
    save("wav", "pcm16_22k.wav", pcm16_wav(wave(100, 3), 22050));
    auto [s8, s24, s32, fl] = width_data(wave(64, 4), 0x40);
    save("wav", "pcm8.wav", pcm_wav(1, 11025, 8, s8));
    save("wav", "pcm24.wav", pcm_wav(1, 48000, 24, s24));
    save("wav", "pcm32.wav", pcm_wav(1, 44100, 32, s32));
    save("wav", "float.wav", pcm_wav(1, 44100, 32, fl, 3));
    save("wav", "extensible.wav", riff({chunk("fmt ", extensible_fmt(1, 44100, 32, 3, 32)), chunk("data", fl)}));
    // Puts repeats and odd sizes before the reader: a three-byte LIST ahead of the format, which
    // RIFF pads to an even length, a second fmt that contradicts the first, and an empty data
    // chunk before the filled one.
    save("wav", "chunks.wav",
         riff({chunk("LIST", Bytes{'a', 'b', 'c'}), chunk("fmt ", fmt_body(1, 1, 8000, 2, 16)), fact(10),
               chunk("fmt ", fmt_body(3, 2, 1, 8, 32)), chunk("data", {}), chunk("data", pcm16_data(wave(10, 5)))}));
    // A mono block of 256 bytes holds 4 header bytes and 252 data bytes, which is 1 + 504 = 505
    // samples. Two blocks make 1010, so the fact count of 1000 ends inside the last block.
    save("wav", "ima_mono.wav", riff({chunk("fmt ", ima_fmt(1, 22050, 256)), fact(1000), chunk("data", adpcm_blocks(1, 256, 2, false))}));
    save("wav", "ima_stereo.wav", riff({chunk("fmt ", ima_fmt(2, 44100, 72)), chunk("data", adpcm_blocks(2, 72, 3, false))}));
    // A mono block of 64 bytes gives 2 + 57 * 2 = 116 samples, so a fact count of 200 ends in the
    // second of the three blocks.
    save("wav", "ms_mono.wav", riff({chunk("fmt ", ms_fmt(1, 44100, 64)), fact(200), chunk("data", adpcm_blocks(1, 64, 3, true))}));
    save("wav", "ms_stereo.wav", riff({chunk("fmt ", ms_fmt(2, 32000, 64)), chunk("data", adpcm_blocks(2, 64, 2, true))}));

    // The compact images the program keeps in kits and the session, at each of their rates.
    static const uint32_t kRates[] = {8000, 16000, 44100};
    for (uint32_t rate : kRates) {
        // The sound is built in the scratch slot because encode_compact_image takes a slot. The
        // slot is reset on each pass before new memory is drawn from it.
        SampleSlot* k = reset_scratch(store);
        std::vector<int16_t> x = wave(700, rate);
        k->pcm = static_cast<int16_t*>(scratch_alloc(store, static_cast<uint32_t>(x.size() * 2)));
        std::memcpy(k->pcm, x.data(), x.size() * 2);
        k->frames = static_cast<uint32_t>(x.size());
        k->rate = rate;
        // The image lives in work, so it must be saved before this scope closes at the end of the
        // pass.
        ArenaScope scope(work);
        CompactImage img = encode_compact_image(k, work);
        if (img.bytes) save("wav", "compact" + std::to_string(rate) + ".wav", img.bytes, img.size);
    }
}

// Small sounds in the formats libsndfile reads for us, written by libsndfile itself.
void sound_file_seeds(const std::string& scratch) {
    struct Format {
        const char* name;
        int format, channels, rate;
    };
    static const Format kFormats[] = {
        {"flac16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100},
        {"flac24_stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050},
        {"aiff24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 44100},
        {"caf16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, 44100},
        {"au_ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 1, 8000},
        {"w64_float.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 1, 44100},
        {"wav_alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 44100},
        {"wav_double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 96000},
        {"rf64.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 44100},
    };
    const std::vector<int16_t> w = wave(400, 7);
    for (const Format& f : kFormats) {
        const std::string path = scratch + "/" + f.name;
        SF_INFO info = {};
        info.samplerate = f.rate;
        info.channels = f.channels;
        info.format = f.format;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!out) {
            // sf_open returned no handle, so the reason is asked for with a null one, which gives
            // the error of the last failed open.
            std::fprintf(stderr, "make_seeds: libsndfile cannot write %s: %s\n", f.name, sf_strerror(nullptr));
            std::exit(1);
        }
        std::vector<int16_t> frames;
        for (int16_t v : w)
            for (int c = 0; c < f.channels; ++c) frames.push_back(static_cast<int16_t>(c ? -v : v));
        // The count is in frames, not in single values: a stereo file passes 400 here for 800
        // shorts.
        sf_writef_short(out, frames.data(), static_cast<sf_count_t>(w.size()));
        // Closing completes the header and flushes the data, so it has to come before read_file.
        sf_close(out);
        const std::string bytes = read_file(path);
        save("sound_file", f.name, bytes.data(), bytes.size());
    }
}

// DMC is a stream of one-bit steps, up for 1 and down for 0. All ones and all zeros drive the
// level to its two limits, and a single byte is the shortest sound that is not empty.
void dmc_seeds() {
    Bytes ff(64, 0xFF), zero(64, 0), mixed;
    uint32_t seed = 9;
    for (int i = 0; i < 200; ++i) mixed.push_back(static_cast<uint8_t>(random_next(&seed)));
    save("dmc", "ones.dmc", ff);
    save("dmc", "zeros.dmc", zero);
    save("dmc", "mixed.dmc", mixed);
    save("dmc", "one.dmc", Bytes{0x55});
}

// Profile files as the program writes them: settings, lists, pictures and themes.
void profile_seeds(const std::string& scratch) {
    std::string ini = scratch + "/ZAV.INI";
    profile_write(ini.c_str(), "zav", "VOL", "40");
    // FPS 10 and ZOOM 0 lie below the ranges of 20 to 60 and 1 to 16 that the settings harness
    // checks, so the reader has to deal with them.
    profile_write(ini.c_str(), "zav", "FPS", "10");
    profile_write(ini.c_str(), "zav", "ZOOM", "0");
    profile_write(ini.c_str(), "zav", "FANCYGFX", "1");
    profile_write(ini.c_str(), "zav", "CURSORS", "off");
    profile_write(ini.c_str(), "zav", "KEYBOARD", "Right");
    profile_write(ini.c_str(), "zav", "THEME", "DARK");
    profile_write(ini.c_str(), "zav", "SAMPLEFOLDER", "");
    profile_write(ini.c_str(), "zav", "RENDERFOLDER", " renders ");
    const char* keys[3] = {"1", "2", "3"};
    const char* faves[3] = {"ZAV.INI", "/etc/hostname", "KITS/A/KICK.WAV"};
    profile_write_section(ini.c_str(), "faves", keys, faves, 3);
    // The two names differ only in case, which the harness counts as a duplicate when it checks a
    // list.
    const char* folders[2] = {"SAMPLES", "samples"};
    profile_write_section(ini.c_str(), "folders", keys, folders, 2);
    Bytes zav = read_file_bytes(ini);
    save("settings", "written.ini", zav);
    save("profile", "written.ini", zav);
    // Opens with a UTF-8 byte order mark and holds values out of range or with trailing text. The
    // section name comes twice, in different case, with two values for VOL.
    save_text("settings", "hand.ini",
              "\xEF\xBB\xBF; settings\r\n[ZAV]\r\nVOL = 150 // loud\r\nFPS=5x\r\nZOOM=99\r\nFANCYGFX=yes\r\n"
              "[faves]\r\n1=\"/etc/hostname\"\r\n2=''\r\n[zav]\r\nVOL=1\r\n");
    // Holds a key before any section, an unclosed header, an empty key, a repeated section and
    // key, a line without an equals sign, and a last line without a break.
    save_text("profile", "odd.ini", "no section=1\n[a]\nk=v\n[b\n=x\n[a]\nk=w\nkey only\n[c] trailing\nq='quoted'");
    // Every form of line end: CR LF, LF, a lone CR inside and at the very end (a lone CR once stayed
    // part of the line and became part of the value, or of a section name, when a rewrite added its
    // own line break after it).
    save_text("profile", "lone-cr-end.ini", "[zav]\r\nVOL=40\r\nTHEME=NIGHT\r");
    save_text("profile", "cr-header.ini", "[fZ\r");
    save_text("profile", "line-ends.ini", "[a]\r\nX=1\rY=2\n[b]\rZ=3\r\r\n\n\r[c]\nW=4\r");
    save_text("settings", "lone-cr-end.ini", "[zav]\r\nVOL=40\r\nTHEME=NIGHT\r");

    uint8_t pic[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    write_folder_picture(scratch.c_str(), pic);
    save("folder_ini", "picture.ini", read_file_bytes(scratch + "/FOLDER.INI"));
    // Rows 4 to 7 are missing, row 3 is empty, row 2 is too short and row 8 has text after its
    // eight cells.
    save_text("folder_ini", "hand.ini", "[other]\nx=1\n[icon]\n1=#.#.#.#.\n2=XxX@1\n3=\n8=########tail\n");

    save_text("theme", "full.txt",
              "[tuv]\r\nface=#202830\r\ntext=#e0e0e0\r\nwell=#101418\r\nfill=#3080c0\r\nhandle=#405060\r\n"
              "header=#283038\r\ngap=#000000\r\ngrid=#181c20\r\nnote=#60c0ff\r\naccent=#ff6080\r\nmark=#ffff00\r\n"
              "echo=#00bee0\r\nreverb=#dc10b4\r\ndistortion=#f05e4a\r\nmodulation=#c882ff\r\ngridcontrast=-20\r\n"
              "pulse=50\r\n");
    // Leaves out several of the colours in full.txt, gives a pulse above the limit of 100 that the
    // harness checks, and a grid contrast that is not a number.
    save_text("theme", "light.txt", "[TUV]\nface=#F0F0F0\ntext=#000000\nwell=#ffffff\nfill=#8080ff\ngrid=#ffffff\n"
                                   "note=#0000ff\naccent=#ff0000\nmark=#ff0010\npulse=200\ngridcontrast=abc\n");
}

// Session files written by save_state_file: empty, and with every kind of slot the writer uses
// (synth, DMC, compact image, a sound shared with an earlier slot).
void state_seeds(const std::string& scratch, SampleStore* store, Arena* work) {
    static Sequence entries[kUndoEntries];
    static Sequence live;
    static UndoHistory undo;
    static LoadedIdentity id;
    live = random_sequence();
    undo_init(&undo, entries, live);
    for (int i = 0; i < 3; ++i) undo_record(&undo, random_sequence(), false, 1000u * (i + 1));
    std::memset(&id, 0, sizeof id);
    uint32_t seed = 5;
    // The session holds pointers, so the changes made below to id and the store reach the second
    // save without building it again.
    Session s{&live, &undo, &id, store, work, &seed, nullptr, nullptr};
    // wav_seeds left its last sound in the scratch slot, so the store is emptied before the first
    // save.
    for (int k = 0; k < kSlotCount; ++k) clear_slot(store, k);
    std::string path = scratch + "/STATE.BIN";
    if (save_state_file(path.c_str(), s)) save("state", "empty.bin", read_file_bytes(path));

    std::strcpy(id.kit_name, "KIT1");
    std::strcpy(id.seq_name, "SEQ1");
    sequence_to_text(live, id.seq_text);
    id.from_clipboard = true;
    set_synth(store, 2);
    SampleSlot* k = reset_scratch(store);
    std::vector<int16_t> x = wave(900, 3);
    k->pcm = static_cast<int16_t*>(scratch_alloc(store, static_cast<uint32_t>(x.size() * 2)));
    std::memcpy(k->pcm, x.data(), x.size() * 2);
    k->frames = static_cast<uint32_t>(x.size());
    k->rate = 22050;
    std::strcpy(k->path, "/samples/kick.wav");
    std::strcpy(k->name, "kick.wav");
    // The sound is assembled in scratch, given its compact image there, and only then committed to
    // slot 0. If either step fails, the file is still written with fewer kinds of slot.
    if (make_compact(store, work)) commit_scratch(store, 0);
    // Slot 4 is copied from slot 0 and comes after it, which gives the case of a sound shared with
    // an earlier slot.
    if (copy_to_scratch(store, 0)) commit_scratch(store, 4);
    k = reset_scratch(store);
    Bytes dmc(40);
    for (uint8_t& b : dmc) b = static_cast<uint8_t>(random_next(&seed));
    k->dmc_bytes = static_cast<uint8_t*>(scratch_alloc(store, static_cast<uint32_t>(dmc.size())));
    std::memcpy(k->dmc_bytes, dmc.data(), dmc.size());
    k->dmc_size = static_cast<uint32_t>(dmc.size());
    // Each DMC byte decodes to 8 samples of 2 bytes, hence 16: the 40 bytes here need 640 bytes
    // for 320 samples. The frame count below must match, as the state harness checks it against
    // dmc_size.
    k->pcm = static_cast<int16_t*>(scratch_alloc(store, static_cast<uint32_t>(dmc.size() * 16)));
    dmc_decode(k->dmc_bytes, k->dmc_size, k->pcm);
    k->frames = 8 * k->dmc_size;
    k->rate = kDmcRate;
    k->is_dmc = 1;
    k->source_format = kFormatDmc;
    commit_scratch(store, 5);
    if (save_state_file(path.c_str(), s)) save("state", "full.bin", read_file_bytes(path));
    for (int i = 0; i < kSlotCount; ++i) clear_slot(store, i);
}

}  // namespace

// Song files: every form of an entry, comments and both line ends.
void song_seeds() {
    // Covers entries with and without a folder, an empty folder before the slash, the count and
    // kit parts in both cases, and a comment behind an entry.
    save_text("song_text", "gig.txt", "# a set\r\nSET/INTRO x2\r\nSET/VERSE x4 KIT DUB/DRY # dry\n/BREAK\nEND X1 kit /K\n");
    // The shortest song: one name of one letter, with no line end.
    save_text("song_text", "one.txt", "A");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUT-FOLDER\n");
        return 2;
    }
    g_out = argv[1];
    // mkdir makes one level only, so the output folder must exist before the scratch folder inside
    // it. An existing folder is fine, and files of the same name are overwritten.
    mkdir(g_out.c_str(), 0755);
    std::string scratch = g_out + "/.scratch";
    mkdir(scratch.c_str(), 0755);

    static SampleStore store;
    static Arena work;
    if (!init_store(&store) || !arena_reserve(&work, kWorkArenaSize)) {
        std::fprintf(stderr, "make_seeds: out of memory\n");
        return 1;
    }
    // sequence_seeds and state_seeds both draw from g_seed, so their order decides which sequences
    // each one gets.
    sequence_seeds();
    kit_seeds();
    song_seeds();
    wav_seeds(&store, &work);
    dmc_seeds();
    sound_file_seeds(scratch);
    profile_seeds(scratch);
    state_seeds(scratch, &store, &work);
    return 0;
}
