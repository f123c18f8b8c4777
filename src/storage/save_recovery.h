// Interrupted saves: finishing or rolling back a kit save that was cut short, and removing the
// scratch files and folders (platform/folder.h names them) that killed saves of ours left behind.
// Nothing that does not carry one of our scratch names is touched. No allocation.
#pragma once

// Removes a scratch folder of a kit save: its files, then the folder; before_change, when given,
// is called before each removal. True when nothing is left; false when a sub-folder is in the way
// or something could not be removed.
bool remove_scratch_folder(const char* path, void (*before_change)() = nullptr);

// In a folder of kits ("KITS" or one of its folders), for every kit save that is over (its process
// has ended): when nothing stands under the kit's name because the save was cut short between
// moving the old kit aside and moving the new one in, the new kit takes the name (it was complete
// before the old one moved) or, failing that, the old kit goes back; then the save's scratch
// folders are removed. Scratch of a save that may still be running is left alone.
void recover_kit_saves(const char* dir);

// Once at start-up: recover_kit_saves in "KITS" and its folders, and the removal of the scratch
// files of replace-by-rename saves in the program's folder ("STATE.BIN", "ZAV.INI"), in "KITS",
// its folders and their kits, in "SEQS" and its folders and in "THEMES".
void clean_interrupted_saves(const char* program_folder);
