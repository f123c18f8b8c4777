// What the library readers do with odd things on disk: a FIFO, folder or device where a file
// should be, names that differ only in letter case, and names the name rule refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "storage/library_ops.h"
#include "storage/song_ops.h"
#include "storage_fixture.h"
#include "support/hang_guard.h"

namespace {

// Seven slot entries of a kit; c1 is the given entry, the rest empty.
std::string kit_txt(const std::string& c1) {
    return "[k]\r\n[c1] " + c1 + "\r\n[c2] NULL\r\n[c3] NULL NULL\r\n[c4] NULL\r\n[c5] NULL\r\n[c6] NULL\r\n";
}

// The text of a default sequence at tempo beats per minute.
std::string sequence_text_with_tempo(int32_t tempo) {
    Sequence s;
    init_sequence(&s);
    s.tempo = tempo * 1000;
    normalise_sequence(&s);
    char t[kSequenceTextSize];
    sequence_to_text(s, t);
    return t;
}

class LibraryFiles : public StorageTest {
protected:
    std::string messages() const {
        std::string s;
        for (const std::string& m : window.messages) s += m + "|";
        return s;
    }
    // "folder/name" of every listed item, in list order.
    std::string items(LibraryKind kind) {
        EXPECT_TRUE(list_library(kind));
        const LibraryList* l = library_list(kind);
        std::string s;
        for (int i = 0; i < l->item_count; i++) {
            const LibraryItem& it = l->items[i];
            if (!s.empty()) s += " ";
            if (it.folder >= 0) s += std::string(l->folders[it.folder].name) + "/";
            s += it.name;
        }
        return s;
    }
    std::string current_kit;  // the kit a case loads
};

enum Special { kFifo, kFolder, kDevice };

// Puts something that is not a regular file at path.
bool make_special(const std::string& path, Special kind) {
    switch (kind) {
        case kFifo: return mkfifo(path.c_str(), 0644) == 0;
        case kFolder: return mkdir(path.c_str(), 0755) == 0;
        case kDevice: return symlink("/dev/zero", path.c_str()) == 0;
    }
    return false;
}

}  // namespace

// Without a non-blocking open a FIFO blocks the window for good; a device or folder must not
// pass for a file either. Each reader refuses them with its message for a file it cannot read.
TEST_F(LibraryFiles, NothingButARegularFileIsReadInPlaceOfALibraryFile) {
    make_dirs(path("KITS/KFIFO"));
    make_dirs(path("KITS/KDIR"));
    make_dirs(path("SEQS/GRP"));
    put_text_file(path("SEQS/GRP/A.TXT"), sequence_text_with_tempo(120));
    for (const char* kit : {"SFIFO", "SDEV", "SDIR"}) {
        make_dirs(path("KITS/") + kit);
        put_text_file(path("KITS/") + kit + "/KIT.TXT", kit_txt("BD.WAV"));
    }
    using Run = std::function<std::string()>;
    struct Case {
        const char* special_path;
        Special kind;
        Run run;
        const char* want;
    };
    const Run kit = [this] {
        // The kit's name is the folder of the special file.
        StorageResult r = load_kit(session, "", current_kit.c_str());
        return std::to_string(r) + " " + messages();
    };
    const Run seq = [this] {
        StorageResult r = load_sequence(session, "", "Q");
        return std::to_string(r) + " " + messages();
    };
    const Run drop = [this] {
        StorageResult r = drop_sequence_file(session, path("drop.txt").c_str());
        return std::to_string(r) + " " + messages();
    };
    const Run sample = [this] {
        char message[kMessageSize];
        int code = load_into_slot(store, &env_->work, 0, path("s.wav").c_str(), nullptr, message,
                                  sizeof message);
        return std::to_string(code) + " " + message;
    };
    const Run picture = [this] {
        EXPECT_TRUE(list_library(kLibrarySequences));
        const LibraryList* l = library_list(kLibrarySequences);
        std::string s;
        for (int i = 0; i < l->folder_count; i++) {
            s += l->folders[i].name;
            for (uint8_t row : l->folders[i].picture) s += row ? "#" : ".";
        }
        return s;
    };
    const Run state = [this] {
        Sequence restored;
        init_sequence(&restored);
        StateResult r = load_state_file(path("STATE.BIN").c_str(), &restored, store, &env_->work);
        return std::string(r == kStateOk ? "read" : "refused");
    };
    const std::string damaged_kit = std::to_string(kStorageKitDamaged) + " the KIT.TXT is damaged.|";
    const std::string damaged_seq = std::to_string(kStorageSequenceDamaged) + " this sequence is damaged.|";
    const std::string unreadable = std::to_string(kLoadUnreadable) + " the file may be in use or gone.";
    const auto kit_sample = [](const char* name) {
        return std::to_string(kStorageSampleFailed) + " " + name + ": BD.WAV:\nthe file may be in use or gone.|";
    };
    const std::string sfifo = kit_sample("SFIFO"), sdev = kit_sample("SDEV"), sdir = kit_sample("SDIR");
    const Case cases[] = {
        {"KITS/KFIFO/KIT.TXT", kFifo, kit, damaged_kit.c_str()},
        {"KITS/KDIR/KIT.TXT", kFolder, kit, damaged_kit.c_str()},
        {"KITS/SFIFO/BD.WAV", kFifo, kit, sfifo.c_str()},
        {"KITS/SDEV/BD.WAV", kDevice, kit, sdev.c_str()},
        {"KITS/SDIR/BD.WAV", kFolder, kit, sdir.c_str()},
        {"SEQS/Q.TXT", kFifo, seq, damaged_seq.c_str()},
        {"drop.txt", kFifo, drop, damaged_seq.c_str()},
        {"s.wav", kFifo, sample, unreadable.c_str()},
        {"s.wav", kDevice, sample, unreadable.c_str()},
        {"SEQS/GRP/FOLDER.INI", kFifo, picture, "GRP........"},
        {"STATE.BIN", kFifo, state, "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.special_path);
        const std::string p = path(c.special_path);
        unlink(p.c_str());
        rmdir(p.c_str());
        ASSERT_TRUE(make_special(p, c.kind)) << p;
        const std::string rel = c.special_path;
        current_kit = rel.rfind("KITS/", 0) == 0 ? rel.substr(5, rel.find('/', 5) - 5) : "";
        window.messages.clear();
        GuardedRun r = run_guarded(c.run);
        EXPECT_TRUE(r.finished) << "the reader blocked or crashed: " << r.output;
        EXPECT_EQ(r.output, c.want);
    }
}

// Files made on systems that ignore letter case can stand side by side under spellings that
// differ only in case. The list shows such sequences once, and every spelling of the name
// loads: the file of exactly that name when there is one, else the first in byte order.
TEST_F(LibraryFiles, SequencesWhoseNamesDifferOnlyInCaseListOnceAndLoad) {
    struct File {
        const char* rel;
        int32_t tempo;
    };
    struct Load {
        const char* folder;
        const char* name;
        int32_t tempo;  // of the file it must open
    };
    struct Case {
        std::vector<File> files;
        const char* listed;
        std::vector<Load> loads;
    };
    const Case cases[] = {
        {{{"one.txt", 100}, {"ONE.TXT", 150}}, "ONE", {{"", "ONE", 150}, {"", "one", 150}, {"", "One", 150}}},
        {{{"one.txt", 100}, {"One.TXT", 150}}, "One", {{"", "One", 150}, {"", "one", 150}}},
        {{{"ONE.txt", 100}, {"one.TXT", 150}}, "ONE", {{"", "ONE", 100}, {"", "one", 150}, {"", "One", 100}}},
        {{{"two.txt", 90}, {"TWO.TXT", 130}, {"GRP/Two.txt", 95}, {"GRP/two.txt", 97}},
         "TWO GRP/Two",
         {{"", "TWO", 130}, {"GRP", "TWO", 95}, {"GRP", "two", 95}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        ASSERT_TRUE(make_empty_dir(path("SEQS")));
        for (const File& f : c.files) {
            if (std::strchr(f.rel, '/')) make_dirs(path("SEQS/GRP"));
            put_text_file(path("SEQS/") + f.rel, sequence_text_with_tempo(f.tempo));
        }
        EXPECT_EQ(items(kLibrarySequences), c.listed);
        for (const Load& l : c.loads) {
            SCOPED_TRACE(std::string(l.folder) + "/" + l.name);
            window.messages.clear();
            live.tempo = 0;
            EXPECT_EQ(load_sequence(session, l.folder, l.name), kStorageOk) << messages();
            EXPECT_EQ(live.tempo, l.tempo * 1000);
        }
    }
}

// A kit made elsewhere may name bd.wav where the folder holds BD.WAV and Bd.wav, or spell its
// KIT.TXT in two ways: it loads, the same files every time.
TEST_F(LibraryFiles, KitFilesWhoseNamesDifferOnlyInCaseLoad) {
    struct Case {
        std::vector<std::pair<const char*, uint32_t>> samples;  // file name, frames
        uint32_t frames;  // of the sound slot 0 must hold
    };
    const Case cases[] = {
        {{{"BD.WAV", 500}, {"Bd.wav", 700}}, 500},
        {{{"Bd.wav", 700}, {"bD.WAV", 800}}, 700},
        {{{"BD.WAV", 500}, {"Bd.wav", 700}, {"bd.wav", 900}}, 900},  // the exact name first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ASSERT_TRUE(make_empty_dir(path("KITS")));
        make_dirs(path("KITS/K"));
        put_text_file(path("KITS/K/KIT.TXT"), kit_txt("bd.wav"));
        for (const auto& s : c.samples) put_file(path("KITS/K/") + s.first, pcm16_wav(saw(s.second)));
        window.messages.clear();
        EXPECT_EQ(load_kit(session, "", "K"), kStorageOk) << messages();
        EXPECT_EQ(store->slots[0].frames, c.frames);
    }

    // Two spellings of KIT.TXT, the damaged one later in byte order.
    ASSERT_TRUE(make_empty_dir(path("KITS")));
    make_dirs(path("KITS/T"));
    put_text_file(path("KITS/T/Kit.txt"), kit_txt("SYNTH"));
    put_text_file(path("KITS/T/kit.TXT"), "damaged");
    EXPECT_EQ(items(kLibraryKits), "T");
    window.messages.clear();
    EXPECT_EQ(load_kit(session, "", "T"), kStorageOk) << messages();
    EXPECT_TRUE(store->slots[0].is_synth);
}

// Loads refuse every name the rule refuses with one message, reserved names too; only the save
// and rename dialogs tell a reserved name apart.
TEST_F(LibraryFiles, LoadsRefuseBadAndReservedNamesAlike) {
    make_dirs(path("KITS/CON"));
    put_text_file(path("KITS/CON/KIT.TXT"), kit_txt("SYNTH"));
    make_dirs(path("SEQS"));
    put_text_file(path("SEQS/COM1.TXT"), sequence_text_with_tempo(120));
    struct Case {
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"", "CON"}, {"", "con"}, {"", "COM1"}, {"", "lpt9"}, {"AUX", "KICKS"}, {"", "KICK-1"}, {"", "ABCDEFGHI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        window.messages.clear();
        EXPECT_EQ(load_kit(session, c.folder, c.name), kStorageBadName);
        EXPECT_EQ(load_sequence(session, c.folder, c.name), kStorageBadName);
        EXPECT_EQ(messages(), "names are up to 8 alphanumeric characters.|names are up to 8 alphanumeric characters.|");
    }
    EXPECT_FALSE(store->slots[0].is_synth);

    // The save dialog keeps "save" disabled for a reserved name and names the reason apart.
    window.messages.clear();
    for (LibraryKind kind : {kLibraryKits, kLibrarySequences}) {
        EXPECT_FALSE(save_names_allowed(kind, "con", ""));
        EXPECT_FALSE(save_names_allowed(kind, "KICK", "nul"));
    }
    EXPECT_EQ(save_sequence(session, "con", ""), kStorageRefused);
    EXPECT_EQ(save_kit(session, "COM1", ""), kStorageRefused);
    EXPECT_EQ(messages(), "");
    EXPECT_STREQ(name_message(check_name("con")), "system reserved name.");
    EXPECT_STREQ(name_message(check_name("KICK-1")), "names are up to 8 alphanumeric characters.");
}

// A kit sample of 3 GB (a sparse file, no disk spent) is too big, not "in use or gone".
TEST_F(LibraryFiles, AKitSampleTooBigToReadSaysSo) {
    make_dirs(path("KITS/K"));
    put_text_file(path("KITS/K/KIT.TXT"), kit_txt("BIG.WAV"));
    put_file(path("KITS/K/BIG.WAV"), pcm16_wav(saw(100)));
    ASSERT_EQ(truncate(path("KITS/K/BIG.WAV").c_str(), 3000000000LL), 0);
    EXPECT_EQ(load_kit(session, "", "K"), kStorageSampleFailed);
    EXPECT_EQ(messages(), "K: BIG.WAV:\nthat file is too big.|");
}
