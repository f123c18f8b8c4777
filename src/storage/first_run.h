// The first start: the factory library of an installed program copied into the program's folder,
// and the factory kit and demo loaded when there is no session to restore. No allocation.
#pragma once

#include "storage/library_ops.h"
#include "storage/session.h"

// The kit and the sequence a first start loads: library folder "FACTORY", name "BASIC".
extern const char kFirstRunFolder[];
extern const char kFirstRunName[];

// Where an installed program keeps its factory library: exe_folder/../share/zav, made full, when
// that holds a "KITS", "SEQS" or "THEMES" folder. False otherwise (a build tree, or a path that is
// too long); out (kPathSize bytes) is then empty.
bool factory_share_folder(const char* exe_folder, char* out);

// The program's folder of an installed program (one whose factory_share_folder exists): the
// user's data folder ($XDG_DATA_HOME/zav or ~/.local/share/zav, made when needed) in out, so that
// settings, session and library never land among the installed files, even where the user could
// write there (a prefix in the home folder). False for a program that is not installed, which
// keeps its files in its own folder, or when the data folder cannot be had.
bool installed_program_folder(const char* exe_folder, char* out);

enum FactoryCopyResult {
    kFactoryCopied = 0,       // every missing file was copied (or nothing was missing)
    kFactoryNotNeeded,        // no installed library, a session exists already, or nothing to copy from
    kFactoryCopyFailed,       // some file or folder could not be made; what was copied stays
    kFactoryCopyResultCount
};

// Copies the library folders "KITS", "SEQS" and "THEMES" of from into to, file by file and folder
// by folder, three levels deep at most (KITS/FOLDER/KIT/FILE). Entries that are already in to
// (names compared ignoring the case of A-Z) are kept untouched, so nothing of the user's is ever
// replaced. Each file is written beside its place and renamed into it when whole, so an
// interrupted copy leaves no half file under a library name.
FactoryCopyResult copy_factory_library(const char* from, const char* to);

// At start-up, before the settings are read: when the program's folder has no "STATE.BIN" and
// the program is an installed one (factory_share_folder of exe_folder), copies the factory
// library into the program's folder. Shows nothing.
FactoryCopyResult install_factory_library(const char* exe_folder);

// Whether the library holds the first start's kit (its "KIT.TXT") and sequence.
bool first_run_content_present();

// After restore_state found no "STATE.BIN" and nothing was named on the command line: loads the
// kit and then the sequence FACTORY/BASIC, as the command line "FACTORY BASIC" would. When the
// library does not hold both, nothing is loaded or shown and the result is kStorageCancelled.
StorageResult load_first_run(const Session& s);
