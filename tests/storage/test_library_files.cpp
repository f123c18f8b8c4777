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

std::string sequence_text_with_tempo(int32_t tempo) {
    Sequence s;
    init_sequence(&s);
    s.tempo = tempo;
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

