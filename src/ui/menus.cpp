// [SECTION] context and small helpers
// [SECTION] auditions
// [SECTION] slot commands
// [SECTION] library lists
// [SECTION] the sample menu
// [SECTION] routing and painting
#include "ui/menus.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/audio.h"
#include "samples/sample_files.h"
#include "storage/library_ops.h"
#include "storage/settings.h"
#include "ui/file_dialog.h"
#include "ui/library_dialogs.h"
#include "ui/main_screen.h"
#include "ui/queued_play.h"
#include "ui/render_dialog.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/msgbox.h"
#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"
#include "ui/ui_context.h"


// [SECTION] context and small helpers

namespace {

// These references are bound once at static initialisation, so the module keeps no state of its
// own: everything lives in the ui context and ui_context() has to hand back the same object for
// the whole run.
MenuContext& g_ctx = ui_context().menus.ctx;
bool& g_auditioning = ui_context().menus.auditioning;

// May be null, which is why the callers here test it, and often its store, work area or live
// sequence too, before use.
const Session* session() { return ui_context().session; }

// The refresh when the context names none.
void session_refresh_default(void*) {
    if (session()) session_refresh(*session());
}

// Calls through the context without a null check, so menus_init must have run first; it fills in
// session_refresh_default when the caller gave no refresh.
void refresh() { g_ctx.refresh(g_ctx.user); }

// The slots' sample edits changed: the controls hand the sequence to the engine and record an undo step.
void sequence_edited() { screen_sequence_edited(); }

// Null when there is no session or no engine; the hooks below then skip locking altogether.
Lock* engine_lock() { return session() && session()->engine ? session()->engine->lock : nullptr; }

// Scoped lock that tolerates a null pointer, for code that also has to work when there is no audio
// side. The lock is left at the end of the enclosing block, so the braces around its uses set how
// long the audio side is held up.
struct MaybeLock {
    Lock* lock;
    explicit MaybeLock(Lock* l) : lock(l) {
        if (lock) lock_enter(lock);
    }
    ~MaybeLock() {
        if (lock) lock_leave(lock);
    }
    // A copy would leave the same lock twice, so copying is ruled out.
    MaybeLock(const MaybeLock&) = delete;
    MaybeLock& operator=(const MaybeLock&) = delete;
};


void show_settings_result(SettingsResult r) {
    if (r != kSettingsOk) message_box(0, settings_message(r));
}

// A path setting as a full path: relative ones lie in the program's folder.
void setting_folder(const char* setting, char* out) {
    // The result is an empty string when the setting is empty, the program folder is unknown or
    // the joined path can't be built. Callers pass it on unchecked, so empty has to mean "no
    // folder given". out must hold kPathSize bytes.
    out[0] = 0;
    if (!setting || !setting[0]) return;
    if (setting[0] == '/') std::snprintf(out, kPathSize, "%s", setting);
    else if (const char* home = program_folder(); !home || !path_join(out, home, setting)) out[0] = 0;
}

}  // namespace

// Copies the context and fills in the two callbacks that are called without a null check later.
// The open flags are cleared directly instead of through close_menus, so no widget flag, capture
// or repaint is touched here.
void menus_init(const MenuContext& ctx) {
    g_ctx = ctx;
    if (!g_ctx.refresh) g_ctx.refresh = session_refresh_default;
    if (!g_ctx.theme_chosen) g_ctx.theme_chosen = [](void*, const Theme& t) { apply_theme(t, false); };
    ui_context().tree.open = false;
    ui_context().sample_menu.open = false;
    g_auditioning = false;
}

// [SECTION] auditions

bool audition_sample(const char* path) {
    // Auditions need a preview store, a session and its work area. Without one of them nothing is
    // stopped or played and the result is false.
    SampleStore* ps = g_ctx.preview_store;
    const Session* s = session();
    if (!ps || !s || !s->work || !path) return false;
    // The old audition ends before the new file is even opened, so a file that can't be read or
    // decoded leaves silence and not the previous sound.
    stop_audition();
    ByteStream stream;
    if (!open_read(&stream, path)) return false;
    // Decoding goes into the scratch area without the engine lock; the lock is taken further down
    // just for the commit and the voice set-up, so a long file doesn't hold up the audio side
    // while it is decoded.
    LoadResult code = load_file_into_scratch(ps, s->work, &stream, path);
    close(&stream);
    // The result codes are ordered: everything up to and including kLoadTruncated counts as
    // loaded, so a file that was cut short still plays. A new code has to be placed on the right
    // side of that one.
    if (code > kLoadTruncated) return false;
    AudioSide* a = ui_context().audio;
    {
        // Slot 0 of the preview store and the voice that plays it change together under the lock,
        // so the audio side can't mix the new sample with the old voice position.
        MaybeLock hold(a ? a->engine_lock : nullptr);
        commit_scratch(ps, 0);
        if (a) {
            const SampleSlot& slot = ps->slots[0];
            BrowserPreview& v = a->preview_voice;
            uint32_t rate = slot.rate ? slot.rate : 44100;
            v = {};
            // The playing step is a 32.32 fixed-point ratio of the file's rate to 44100: whole
            // part in inc, fraction in inc_frac. A 22050 Hz file gives 0 and 2147483648, which is
            // half a sample per output sample; 44100 gives 1 and 0. A rate of 0 was replaced by
            // 44100 above, and the 64-bit cast keeps the shift from overflowing.
            v.inc = rate / 44100;
            v.inc_frac = static_cast<uint32_t>((static_cast<uint64_t>(rate % 44100) << 32) / 44100);
            a->browser_preview = 1;
        }
    }
    g_auditioning = true;
    // With the engine already running, setting browser_preview was enough. When it is stopped, the
    // audio thread is started just for the preview, after the remains of an earlier thread have
    // been cleared away.
    if (a && a->audio_state.load() == kAudioStopped) {
        audio_stop_thread(a);  // a thread that ended by itself
        if (audio_start(a, kAudioPreviewing)) a->report_errors = 1;
    }
    return true;
}

// Clears the flag under the engine lock and leaves the audio thread as it is. It does no harm when
// nothing is playing, so callers use it freely before loading, editing or closing.
void stop_audition() {
    if (AudioSide* a = ui_context().audio) {
        MaybeLock hold(a->engine_lock);
        a->browser_preview = 0;
    }
    g_auditioning = false;
}

bool auditioning() { return g_auditioning; }

// [SECTION] slot commands

namespace {

// These four hooks are handed to load_into_slot, which then decides itself when to lock, silence
// the slot and warn. The lock and unlock hooks test for the same engine lock, so they stay paired
// as long as the session's engine doesn't change in between.
void hook_lock(void*) {
    if (Lock* l = engine_lock()) lock_enter(l);
}
void hook_unlock(void*) {
    if (Lock* l = engine_lock()) lock_leave(l);
}
void hook_stop_voices(void*, int slot) {
    const Session* s = session();
    if (s && s->engine && s->engine->stop_voices) s->engine->stop_voices(s->engine->context, slot);
}
void hook_warning(void*, const char* text) { message_box(1, text); }

// Puts the slot's edit back to its defaults. Callers do this before sequence_edited, so that the
// sequence handed to the engine and the undo step already hold the cleared edit.
void clear_edit(int slot) {
    if (session() && session()->live && slot >= 0 && slot < kSampleSlots) session()->live->edits[slot] = SampleEdit{};
}

// True for a slot holding sample data: a synth slot or one with zero frames gives false. The menu
// greys out EDIT by this, and edit_slot tests it again.
bool slot_has_sample(int slot) {
    const Session* s = session();
    if (!s || !s->store || slot < 0 || slot >= kKitSlots) return false;
    const SampleSlot& k = s->store->slots[slot];
    return k.frames != 0 && !k.is_synth;
}
bool slot_is_synth(int slot) {
    const Session* s = session();
    return s && s->store && slot >= 0 && slot < kKitSlots && s->store->slots[slot].is_synth;
}

// Playback and audition stop before the editor opens. The editor works on a copy of the slot's
// edit, so leaving it in another way than accepting keeps the live one as it was.
void edit_slot(int slot) {
    const Session* s = session();
    if (!s || !slot_has_sample(slot)) return;
    session_stop_if_playing(*s);
    stop_audition();
    SampleEdit edit = s->live ? s->live->edits[slot] : SampleEdit{};
    // A local copy, so the session's work area filled in as a fallback doesn't stay behind in the
    // shared context.
    SampleEditorContext ec = g_ctx.editor;
    if (!ec.work) ec.work = s->work;
    switch (open_sample_editor(ec, slot, &edit)) {
        case kEditorAccepted:
            if (s->live) s->live->edits[slot] = edit;
            sequence_edited();
            break;
        // The editor has written into the sample itself. The edit is therefore reset, or it would
        // be applied a second time on top of sound that already contains it.
        case kEditorWritten: {
            // The sound is no longer the file it came from.
            {
                EngineLock hold(*s);
                s->store->slots[slot].path[0] = 0;
            }
            clear_edit(slot);
            sequence_edited();
            refresh();
            break;
        }
        case kEditorNoMemory: message_box(0, "i'm sorry... you need more RAM."); break;
        default: break;
    }
}

// Silences the slot and changes it under the engine lock, then drops its edit.
void change_slot(int slot, void (*change)(SampleStore* store, int k)) {
    // Shared by unload_slot and synth_slot, which differ just in the function passed in. Voices
    // are stopped and the slot changed under one hold of the lock, so no voice can start on the
    // slot between the two steps.
    const Session* s = session();
    if (!s || !s->store || slot < 0 || slot >= kKitSlots) return;
    {
        EngineLock hold(*s);
        hook_stop_voices(nullptr, slot);
        change(s->store, slot);
    }
    // Done after the lock is released: handing over the sequence and refreshing the screen are
    // separate steps that shouldn't run inside the block above.
    clear_edit(slot);
    sequence_edited();
    refresh();
}

}  // namespace

// Used by the sample menu and the file dialog alike. On failure it shows the loader's message and
// returns before the edit is cleared, so the slot's edit survives a file that couldn't be read. A
// truncated load counts as success.
bool load_sample_into_slot(int slot, const char* path) {
    const Session* s = session();
    if (!s || !s->store || !s->work || !path || slot < 0 || slot >= kKitSlots) return false;
    SlotCommitHooks hooks = {nullptr, hook_lock, hook_unlock, hook_stop_voices, hook_warning};
    char message[kMessageSize];
    LoadResult code = load_into_slot(s->store, s->work, slot, path, &hooks, message, sizeof message);
    if (code > kLoadTruncated) {
        message_box(0, message);
        return false;
    }
    clear_edit(slot);
    sequence_edited();
    refresh();
    return true;
}

void unload_slot(int slot) { change_slot(slot, clear_slot); }

void synth_slot(int slot) { change_slot(slot, set_synth); }

// Runs the open dialog with the sample extensions and auditions the file the dialog points at; a
// null path from the dialog means nothing is selected and silences. Only an accepted dialog goes
// on to load into the slot.
void browse_for_sample(int slot) {
    FileDialog d;
    file_dialog_init(&d, kFileOpen, "open a sample");
    d.filter_label = "samples (wav, dmc, flac, ogg, opus, mp3, aiff, caf, w64, rf64, au)";
    // Fails the build when the extension list outgrows the dialog's array, since the loop below
    // copies without a check.
    static_assert(kSampleExtensionCount <= static_cast<int>(std::size(d.extensions)));
    for (int i = 0; i < kSampleExtensionCount; ++i) d.extensions[i] = kSampleExtensions[i];
    d.extension_count = kSampleExtensionCount;
    setting_folder(g_settings.sample_folder, d.folder);
    d.audition = [](void*, const char* path) {
        if (path) audition_sample(path);
        else stop_audition();
    };
    d.audio = ui_context().audio;
    if (run_file_dialog(&d)) load_sample_into_slot(slot, d.result);
}

bool add_sample_folder(int* index) {
    // Checked before the dialog opens, so nobody picks a folder just to be told that the list is
    // full.
    if (g_sample_folders.count >= kMaxSampleFolders) {
        show_settings_result(kSettingsFoldersFull);
        return false;
    }
    FileDialog d;
    file_dialog_init(&d, kFilePickFolder, "a folder of samples to add to the list");
    setting_folder(g_settings.sample_folder, d.folder);
    if (!run_file_dialog(&d)) return false;
    SettingsResult r = add_folder(d.result);
    show_settings_result(r);
    // Success is judged by whether the folder is in the list afterwards, not by add_folder's
    // result. A folder that was already listed is found as well, and its index lets the menu open
    // it.
    int i = find_in_list(&g_sample_folders, d.result);
    if (index) *index = i;
    return i >= 0;
}

// [SECTION] library lists

namespace {

// The height inside the one-pixel frame at top and bottom, which is the length the scroll bar's
// thumb travels in.
int tree_track() { return ui_context().tree.rect.bottom - ui_context().tree.rect.top - 2; }
bool tree_bar() { return ui_context().tree.count > ui_context().tree.visible; }

void tree_invalidate() {
    const UiRect& r = ui_context().tree.rect;
    // The three extra pixels to the right and below cover what a popup paints outside its
    // rectangle; without them a closed list would leave traces there.
    invalidate(r.left, r.top, r.right + 3, r.bottom + 3);
}

void tree_clamp_first() {
    // With 30 rows and 20 visible the first row may be 0 to 10. When all rows fit, the limit would
    // be negative and is taken as 0, because std::clamp needs its lower bound not above its upper
    // one.
    int max_first = ui_context().tree.count - ui_context().tree.visible;
    ui_context().tree.first = std::clamp(ui_context().tree.first, 0, max_first < 0 ? 0 : max_first);
}

void tree_scroll_into_view(int row) {
    // Scrolls by the least amount: a row above the view becomes the first one, a row below it the
    // last. With 20 visible and first 0, row 25 gives first 6.
    if (row < ui_context().tree.first) ui_context().tree.first = row;
    if (row >= ui_context().tree.first + ui_context().tree.visible) ui_context().tree.first = row - ui_context().tree.visible + 1;
    tree_clamp_first();
}

// The first row once a thumb taken at drag_first has been dragged dy pixels.
int dragged_first(int count, int visible, int drag_first, int track, int dy) {
    // Pixels are turned into rows by the room the thumb has to move in. With 100 rows, 20 visible,
    // a track of 200 and a thumb of 40, the room is 160, so dragging 16 pixels moves 16 * 80 / 160
    // = 8 rows. The result isn't limited; callers clamp it. A thumb that fills the track gives no
    // movement and avoids a division by zero.
    int top, bottom;
    scroll_thumb(count, visible, drag_first, 0, track, 8, &top, &bottom);
    int room = track - (bottom - top);
    return drag_first + (room > 0 ? dy * (count - visible) / room : 0);
}

const LibraryList* tree_list() { return library_list(ui_context().tree.kind); }

// The songs of the SONGS folder under a folder row of their own at the end of the sequence menu.
constexpr int16_t kSongRows = -2;  // the folder of the song rows
bool& g_songs_open = ui_context().menus.songs_open;

// Appends after the n rows already there and returns the new count. No songs means no SONGS row at
// all; a closed folder adds just its own row. The item field here indexes the song list and not
// the library's items, so row code has to ask is_song_row before using it.
int add_song_rows(int n) {
    const SongList& songs = listed_songs();
    if (songs.count == 0 || n >= kTreeMaxRows) return n;
    ui_context().tree.rows[n++] = {kSongRows, -1, static_cast<uint8_t>(g_songs_open ? kRowFolderOpen : kRowFolderClosed)};
    for (int i = 0; g_songs_open && i < songs.count && n < kTreeMaxRows; ++i)
        ui_context().tree.rows[n++] = {kSongRows, static_cast<int16_t>(i),
                                       static_cast<uint8_t>(i == songs.count - 1 ? kRowLastInFolder : kRowInFolder)};
    return n;
}

bool is_song_row(const TreeRow& r) { return r.folder == kSongRows; }

// Flattens the library into rows: DEFAULT for themes, then each folder that has items, with those
// items if it is open, then items outside folders, then the songs for sequences. Row numbers
// change with each rebuild, so row indices held elsewhere have to be worked out again.
void build_tree_rows() {
    const LibraryList* l = tree_list();
    int n = 0;
    if (ui_context().tree.kind == kLibraryThemes) ui_context().tree.rows[n++] = {-1, -1, kRowPlain};
    if (l) {
        for (int f = 0; f < l->folder_count; ++f) {
            // The last item of the folder is looked up first, for two uses: -1 shows that the
            // folder is empty, and the row of that item gets the kind whose tree line ends there.
            int last = -1;
            for (int i = 0; i < l->item_count; ++i)
                if (l->items[i].folder == f) last = i;
            if (last < 0) continue;  // a folder without items is not shown
            bool open = ui_context().tree.folder_open[f];
            ui_context().tree.rows[n++] = {static_cast<int16_t>(f), -1, static_cast<uint8_t>(open ? kRowFolderOpen : kRowFolderClosed)};
            if (!open) continue;
            for (int i = 0; i < l->item_count; ++i)
                if (l->items[i].folder == f)
                    ui_context().tree.rows[n++] = {static_cast<int16_t>(f), static_cast<int16_t>(i),
                                        static_cast<uint8_t>(i == last ? kRowLastInFolder : kRowInFolder)};
        }
        for (int i = 0; i < l->item_count; ++i)
            if (l->items[i].folder < 0) ui_context().tree.rows[n++] = {-1, static_cast<int16_t>(i), kRowPlain};
    }
    if (ui_context().tree.kind == kLibrarySequences) n = add_song_rows(n);
    ui_context().tree.count = n;
}

// The row of the current kit, sequence or theme; -1 when it isn't listed.
int current_row() {
    const LibraryList* l = tree_list();
    if (ui_context().tree.kind == kLibraryThemes) {
        // An empty theme name stands for the DEFAULT row, which build_tree_rows puts first.
        if (!g_settings.theme[0]) return 0;
        for (int r = 0; r < ui_context().tree.count; ++r)
            if (ui_context().tree.rows[r].item >= 0 && strcasecmp(l->items[ui_context().tree.rows[r].item].name, g_settings.theme) == 0) return r;
        return -1;
    }
    const LoadedIdentity* id = session() ? session()->identity : &g_identity;
    if (!id) id = &g_identity;
    const char* name = ui_context().tree.kind == kLibraryKits ? id->kit_name : id->seq_name;
    const char* folder = ui_context().tree.kind == kLibraryKits ? id->kit_folder : id->seq_folder;
    if (!name[0]) return -1;
    // Name and folder must both match, ignoring case, since the same name may exist in several
    // folders. An entry inside a closed folder has no row and isn't found, which is why
    // open_library_list opens the current folder before it builds the rows.
    for (int r = 0; r < ui_context().tree.count; ++r) {
        const TreeRow& row = ui_context().tree.rows[r];
        if (row.item < 0 || is_song_row(row)) continue;
        const LibraryItem& it = l->items[row.item];
        const char* f = it.folder >= 0 ? l->folders[it.folder].name : "";
        if (strcasecmp(it.name, name) == 0 && strcasecmp(f, folder) == 0) return r;
    }
    return -1;
}

void place_tree() {
    const Widget* o = widget(ui_context().tree.owner);
    UiRect h = o ? o->hit : UiRect{0, 0, 100, 16};
    // The list hangs below its owner widget. If it would run past the surface it goes above,
    // provided it fits there or there is more room above than below; in the second case it is held
    // at the top edge. Without a widget a small rectangle in the corner serves as the anchor.
    ui_context().tree.visible = std::min(ui_context().tree.count, kTreeMaxVisible);
    int height = ui_context().tree.visible * kTreeRowHeight + 2;
    int top = h.bottom;
    if (top + height > kSurfaceHeight) {
        int above = h.top - height;
        if (above >= 0 || kSurfaceHeight - h.bottom < h.top) top = above < 0 ? 0 : above;
    }
    ui_context().tree.rect = {h.left, top, h.right, top + height};
}

void close_tree() {
    // The open flag is cleared first, so a further call during the closing steps returns at once.
    // The row data stays in place, but callers copy what they need before they load or rename, as
    // that may change the library list.
    if (!ui_context().tree.open) return;
    ui_context().tree.open = false;
    ui_context().tree.dragging = false;
    set_flag(ui_context().tree.owner, kWfOn, false);
    tree_invalidate();
    ui_capture(false);
}

// Opens or closes a folder row, keeping the highlight on it.
void toggle_folder(int row) {
    // The rows are rebuilt here, which shifts those below the folder and can change the list's
    // height. So the list is placed again and then scrolled to the folder row, in that order,
    // because scrolling depends on the new visible count.
    int f = ui_context().tree.rows[row].folder;
    if (f == kSongRows) {
        g_songs_open = !g_songs_open;
        build_tree_rows();
        ui_context().tree.current = row;
        ui_context().tree.marked = -1;
        place_tree();
        tree_scroll_into_view(row);
        invalidate(kRegionSurface);
        return;
    }
    if (f < 0) return;
    ui_context().tree.folder_open[f] = !ui_context().tree.folder_open[f];
    // The marked row is remembered by its item index, as its row number is no longer valid after
    // the rebuild.
    int marked_item = ui_context().tree.marked >= 0 ? ui_context().tree.rows[ui_context().tree.marked].item : -1;
    build_tree_rows();
    ui_context().tree.marked = -1;
    for (int r = 0; r < ui_context().tree.count; ++r) {
        if (ui_context().tree.rows[r].item < 0 && ui_context().tree.rows[r].folder == f) ui_context().tree.current = r;
        if (marked_item >= 0 && ui_context().tree.rows[r].item == marked_item) ui_context().tree.marked = r;
    }
    place_tree();
    tree_scroll_into_view(ui_context().tree.current);
    invalidate(kRegionSurface);  // the list may have shrunk
}

void choose_theme(const char* name) {
    // The setting is written first. If that fails, neither the setting in memory nor the look
    // changes, so the screen and the settings file stay in agreement. An empty name selects the
    // default theme.
    if (!write_setting("THEME", name)) {
        message_box(0, settings_message(kSettingsWriteFailed));
        return;
    }
    std::snprintf(g_settings.theme, sizeof g_settings.theme, "%s", name);
    Theme t;
    load_theme(program_folder(), name, &t);
    g_ctx.theme_chosen(g_ctx.user, t);
    refresh();
}

// Acts on a row and closes the list, except for the SONGS folder, which opens or closes in place.
// alternate (shift or the right button) loads the matching kit and sequence through load_matching
// instead of the single entry; for themes it makes no difference.
void tree_choose(int row, bool alternate, uint16_t mods = 0) {
    if (row < 0 || row >= ui_context().tree.count) return;
    TreeRow r = ui_context().tree.rows[row];
    LibraryKind kind = ui_context().tree.kind;
    const LibraryList* l = tree_list();
    if (is_song_row(r)) {
        if (r.item < 0) {
            toggle_folder(row);
            return;
        }
        // Copied by value, because play_song and the closing of the list come before its last use
        // and the song list may be read again meanwhile.
        const SongName song = listed_songs().songs[r.item];
        close_tree();
        play_song(song.folder, song.name);
        refresh();
        return;
    }
    close_tree();
    if (kind == kLibraryThemes) {
        choose_theme(r.item < 0 ? "" : l->items[r.item].name);
        return;
    }
    const Session* s = session();
    if (!s || r.item < 0) return;
    // Copies of the names, since loading may rebuild the library list that they come from.
    char name[kLibraryNameSize], folder[kLibraryNameSize];
    std::snprintf(name, sizeof name, "%s", l->items[r.item].name);
    std::snprintf(folder, sizeof folder, "%s", r.folder >= 0 ? l->folders[r.folder].name : "");
    // A sequence may be queued behind the one that is playing instead of loaded. If queueing isn't
    // wanted or isn't accepted, control falls through to loading at once, after dropping whatever
    // was still waiting.
    if (kind == kLibrarySequences && queue_wanted(mods) && queue_library_sequence(folder, name, alternate)) {
        refresh();
        return;
    }
    if (kind == kLibrarySequences) cancel_queue();  // loaded at once: nothing waits any more
    if (alternate) load_matching(*s, kind, folder, name);
    else if (kind == kLibraryKits) load_kit(*s, folder, name);
    else load_sequence(*s, folder, name);
    refresh();
}

void tree_rename_folder(int row) {
    TreeRow r = ui_context().tree.rows[row];
    LibraryKind kind = ui_context().tree.kind;
    char folder[kLibraryNameSize];
    // The name is copied before the list closes and the dialog runs, as the dialog can change the
    // list it points into.
    std::snprintf(folder, sizeof folder, "%s", tree_list()->folders[r.folder].name);
    close_tree();
    if (session()) run_rename_folder_dialog(*session(), kind, folder);
    refresh();
}

int tree_row_at(int x, int y) {
    const UiRect& r = ui_context().tree.rect;
    // The scroll bar, the frame lines and the space below the last row give -1, so callers can
    // treat each of them as "no row".
    int right = tree_bar() ? r.right - kScrollBarWidth : r.right;
    if (x < r.left || x >= right || y < r.top + 1 || y >= r.bottom - 1) return -1;
    int k = (y - r.top - 1) / kTreeRowHeight;
    if (k >= ui_context().tree.visible) return -1;
    int row = ui_context().tree.first + k;
    return row < ui_context().tree.count ? row : -1;
}

void tree_highlight(int row) {
    // A row of -1 keeps the old highlight, so moving the mouse off the list doesn't lose the place
    // the arrow keys continue from.
    if (row == ui_context().tree.current || row < 0) return;
    ui_context().tree.current = row;
    tree_invalidate();
}

// Moving keys change cur and leave the switch for the clamp at the end; the others act and return.
// Page keys move by the visible count, so with 20 visible rows Page Down from row 5 asks for row
// 25, cut to the last row.
bool tree_key(const InputEvent& e) {
    int cur = ui_context().tree.current < 0 ? 0 : ui_context().tree.current;
    int last = ui_context().tree.count - 1;
    const TreeRow& row = ui_context().tree.rows[cur];
    switch (e.key) {
        case kKeyEscape: close_tree(); return true;
        case kKeyEnter:
            // The SONGS row and the theme list's DEFAULT row have a negative folder, so they go to
            // tree_choose, which toggles the first and applies the second.
            if (row.item < 0 && row.folder >= 0) toggle_folder(cur);
            else tree_choose(cur, (e.mods & kModShift) != 0, e.mods);
            return true;
        case kKeyUp: cur = cur - 1; break;
        case kKeyDown: cur = cur + 1; break;
        case kKeyPageUp: cur = cur - ui_context().tree.visible; break;
        case kKeyPageDown: cur = cur + ui_context().tree.visible; break;
        case kKeyHome: cur = 0; break;
        case kKeyEnd: cur = last; break;
        case kKeyRight:
            if (row.kind == kRowFolderClosed) toggle_folder(cur);
            return true;
        case kKeyLeft:
            if (row.kind == kRowFolderOpen) {
                toggle_folder(cur);
            } else if (row.kind == kRowInFolder || row.kind == kRowLastInFolder) {
                // Left on an item moves the highlight up to its folder row; a second Left then
                // closes the folder. The search runs upwards because a folder row stands above its
                // items.
                for (int r = cur; r >= 0; --r)
                    if (ui_context().tree.rows[r].item < 0 && ui_context().tree.rows[r].folder == row.folder) {
                        ui_context().tree.current = r;
                        break;
                    }
                tree_scroll_into_view(ui_context().tree.current);
                tree_invalidate();
            }
            return true;
        default: return true;  // nothing else runs while the list is open
    }
    // The range is valid because open_library_list doesn't open a list without rows, so last is at
    // least 0.
    ui_context().tree.current = std::clamp(cur, 0, last);
    tree_scroll_into_view(ui_context().tree.current);
    tree_invalidate();
    return true;
}

// While the list is open it takes all mouse, key and text events, even those it has no use for, so
// nothing reaches the widgets beneath. Pressing handles the scroll bar and clicks outside;
// choosing a row happens on release.
bool tree_input(const InputEvent& e) {
    const UiRect& r = ui_context().tree.rect;
    bool inside = rect_contains(r, e.x, e.y);
    switch (e.type) {
        case InputType::MouseMove:
            if (ui_context().tree.dragging) {
                ui_context().tree.first =
                    dragged_first(ui_context().tree.count, ui_context().tree.visible, ui_context().tree.drag_first, tree_track(), e.y - ui_context().tree.drag_y);
                tree_clamp_first();
                tree_invalidate();
            } else {
                tree_highlight(tree_row_at(e.x, e.y));
            }
            return true;
        case InputType::MouseDown:
            if (!inside) {
                // The press that closes the list is used up by it and doesn't also act on what
                // lies under the cursor.
                close_tree();
                return true;
            }
            if (e.button == kButtonLeft && tree_bar() && e.x >= r.right - kScrollBarWidth) {
                int top, bottom;
                scroll_thumb(ui_context().tree.count, ui_context().tree.visible, ui_context().tree.first, r.top + 1, tree_track(), 8, &top, &bottom);
                // A press above or below the thumb moves by one page; on the thumb it starts a
                // drag. The drag keeps the starting row and position, so each move is worked out
                // from the start and rounding doesn't add up.
                if (e.y < top) ui_context().tree.first -= ui_context().tree.visible;
                else if (e.y >= bottom) ui_context().tree.first += ui_context().tree.visible;
                else {
                    ui_context().tree.dragging = true;
                    ui_context().tree.drag_y = e.y;
                    ui_context().tree.drag_first = ui_context().tree.first;
                }
                tree_clamp_first();
                tree_invalidate();
            }
            return true;
        case InputType::MouseUp: {
            // The release that ends a drag must not choose the row that happens to be under the
            // cursor.
            if (ui_context().tree.dragging) {
                ui_context().tree.dragging = false;
                tree_invalidate();
                return true;
            }
            int row = tree_row_at(e.x, e.y);
            if (row < 0) return true;
            const TreeRow& tr = ui_context().tree.rows[row];
            bool folder_row = tr.item < 0 && (tr.folder >= 0 || is_song_row(tr));
            if (e.button == kButtonLeft) {
                if (folder_row) toggle_folder(row);
                else tree_choose(row, (e.mods & kModShift) != 0, e.mods);
            } else if (e.button == kButtonRight) {
                if (folder_row) {
                    if (ui_context().tree.kind != kLibraryThemes && !is_song_row(tr)) tree_rename_folder(row);
                } else {
                    tree_choose(row, true, e.mods);
                }
            }
            return true;
        }
        case InputType::MouseWheel:
            // One notch is 120 units and moves three rows: 240 scrolls up by 6, -120 down by 3.
            // Less than a full notch is dropped and not saved up.
            if (e.wheel / 120 != 0) {
                ui_context().tree.first -= (e.wheel / 120) * 3;
                tree_clamp_first();
                tree_invalidate();
            }
            return true;
        case InputType::CaptureLost: close_tree(); return true;
        case InputType::KeyDown: return tree_key(e);
        case InputType::KeyUp:
        case InputType::Text: return true;
        default: return false;
    }
}

void draw_tree_row(int k) {
    const UiRect& r = ui_context().tree.rect;
    int row = ui_context().tree.first + k;
    const TreeRow& tr = ui_context().tree.rows[row];
    // Leaves the bar's width free when there is one, otherwise just the frame's pixel, so row
    // fill, marking and text clip end at the same edge.
    int right = tree_bar() ? r.right - kScrollBarWidth : r.right - 1;
    int top = r.top + 1 + k * kTreeRowHeight;
    int text = 20;
    const uint32_t* marks = theme_colours().marks;
    bool current = row == ui_context().tree.current;
    if (current) {
        fill_rect_rgb(r.left + 1, top, right, top + kTreeRowHeight, marks[kMarkCurrentRow]);
        text = 18;
    }
    // The frame marks the entry in use, the fill the row under the cursor or keys. One row can
    // have both, and then takes a frame colour that stands out on the fill.
    if (row == ui_context().tree.marked) {
        uint32_t f = marks[current ? kMarkValueFrameCurrent : kMarkValueFrame];
        int bottom = top + kTreeRowHeight;
        fill_rect_rgb(r.left + 1, top, right, top + 1, f);
        fill_rect_rgb(r.left + 1, bottom - 1, right, bottom, f);
        fill_rect_rgb(r.left + 1, top, r.left + 2, bottom, f);
        fill_rect_rgb(right - 1, top, right, bottom, f);
    }
    int x = r.left + 4;
    const LibraryList* l = tree_list();
    if (tr.item < 0 && tr.folder >= 0) {
        const uint8_t* pic = l->folders[tr.folder].picture;
        // A folder picture whose eight bytes are all zero counts as no picture, and a plain folder
        // shape is drawn from two rectangles instead.
        bool any = false;
        for (int i = 0; i < 8; ++i) any = any || pic[i];
        if (any) {
            draw_picture(pic, x, top + 2, 1, text, -1);
        } else {
            fill_rect(x, top + 3, x + 4, top + 4, text);
            fill_rect(x, top + 4, x + 8, top + 10, text);
        }
        draw_text_ix(x + 11, top, tr.kind == kRowFolderOpen ? "-" : "+", text, kAlignLeft);
        x += 19;
    } else if (is_song_row(tr) && tr.item < 0) {
        draw_text_ix(x, top, tr.kind == kRowFolderOpen ? "-" : "+", text, kAlignLeft);
        x += 8;
    } else if (tr.kind == kRowInFolder || tr.kind == kRowLastInFolder) {
        int lx = x + 3;
        uint32_t line = marks[current ? kMarkTreeLineCurrent : kMarkTreeLine];
        // The vertical line runs the full row for an item with others below it and stops at the
        // branch for the last one, so the tree line ends there.
        fill_rect_rgb(lx, top, lx + 1, tr.kind == kRowInFolder ? top + kTreeRowHeight : top + 7, line);
        fill_rect_rgb(lx, top + 6, lx + 6, top + 7, line);
        x += 12;
    }
    char fitted[64];
    fit_text(fitted, static_cast<int>(sizeof fitted), tree_row_text(row), right - x - 2);
    push_clip(r.left + 1, top, right, top + kTreeRowHeight);
    draw_text_ix(x, top, fitted, text, kAlignLeft);
    pop_clip();
}

void paint_tree(const UiRect& dirty) {
    const UiRect& r = ui_context().tree.rect;
    // Nothing is drawn when the popup doesn't meet the dirty area. Otherwise the pop_clip at the
    // end closes the clip that begin_popup opened.
    if (!begin_popup(r, dirty)) return;
    for (int k = 0; k < ui_context().tree.visible; ++k) draw_tree_row(k);
    if (tree_bar()) {
        fill_rect(r.right - kScrollBarWidth, r.top + 1, r.right - 1, r.bottom - 1, 2);
        int top, bottom;
        scroll_thumb(ui_context().tree.count, ui_context().tree.visible, ui_context().tree.first, r.top + 1, tree_track(), 8, &top, &bottom);
        UiRect t = {r.right - kScrollBarWidth, top, r.right - 1, bottom};
        fill_rect(t.left, t.top, t.right, t.bottom, ui_context().tree.dragging ? 26 : 25);
        draw_frame(t, 27, 28, false);
    }
    pop_clip();
}

}  // namespace

const char* tree_row_text(int row) {
    if (row < 0 || row >= ui_context().tree.count) return "";
    const TreeRow& r = ui_context().tree.rows[row];
    const LibraryList* l = tree_list();
    if (is_song_row(r)) {
        if (r.item < 0) return "SONGS";
        // Song rows are put together in one shared buffer, so the returned text holds until the
        // next call for a song row. A song "intro" in folder "live" reads "live/intro"; without a
        // folder there is no slash.
        char* song = ui_context().menus.song_row;
        const SongName& n = listed_songs().songs[r.item];
        std::snprintf(song, sizeof ui_context().menus.song_row, "%s%s%s", n.folder, n.folder[0] ? "/" : "", n.name);
        return song;
    }
    if (r.item >= 0) return l->items[r.item].name;
    if (r.folder >= 0) return l->folders[r.folder].name;
    return "DEFAULT";
}

void open_library_list(int owner_widget, LibraryKind kind) {
    // Both menus close before anything else is set, because there is one capture and the rows are
    // about to be rebuilt. Text entry and the widgets' own list end for the same reason.
    close_menus();
    end_text_entry();
    close_list();
    if (!list_library(kind)) return;
    const LibraryList* l = library_list(kind);
    if (l->overflow) {
        char notice[96];
        library_overflow_notice(kind, notice, sizeof notice);
        message_box(1, notice);
    }
    ui_context().tree.kind = kind;
    ui_context().tree.owner = owner_widget;
    if (kind == kLibrarySequences) {
        refresh_song_list();
        char sf[kLibraryNameSize], sn[kLibraryNameSize];
        int se = 0;
        // The SONGS folder starts open just when current_song reports a song; the choice from the
        // last time the list was open isn't kept.
        g_songs_open = current_song(sf, sn, &se);
    }
    std::memset(ui_context().tree.folder_open, 0, sizeof ui_context().tree.folder_open);
    // Open the folder of the current entry.
    if (kind != kLibraryThemes) {
        const LoadedIdentity* id = session() && session()->identity ? session()->identity : &g_identity;
        const char* folder = kind == kLibraryKits ? id->kit_folder : id->seq_folder;
        for (int f = 0; folder[0] && f < l->folder_count; ++f)
            if (strcasecmp(l->folders[f].name, folder) == 0) ui_context().tree.folder_open[f] = true;
    }
    build_tree_rows();
    // With nothing to show, the list stays closed and no flag or capture has been set that would
    // need undoing.
    if (ui_context().tree.count == 0) return;
    ui_context().tree.marked = current_row();
    ui_context().tree.current = ui_context().tree.marked >= 0 ? ui_context().tree.marked : 0;
    ui_context().tree.dragging = false;
    place_tree();
    // Puts the current row in the middle: row 30 with 20 visible gives first 20, and with 35 rows
    // in all the clamp makes that 15. place_tree has to come first, since it sets the visible
    // count.
    ui_context().tree.first = ui_context().tree.current - ui_context().tree.visible / 2;
    tree_clamp_first();
    ui_context().tree.open = true;
    set_flag(owner_widget, kWfOn, true);
    tree_invalidate();
    ui_capture(true);
}

void rename_current_entry(LibraryKind kind) {
    if (!session()) return;
    close_menus();
    run_rename_entry_dialog(*session(), kind);
    refresh();
}

// [SECTION] the sample menu

namespace {

// Short name for the one sample menu. Column 0 holds the listed folders and the commands; each
// further column shows what the chosen entry of the column to its left contains.
SampleMenu& M = ui_context().sample_menu;

bool has_bar(const SampleColumn& c) { return c.count > M.rows; }

UiRect column_rect(int c) {
    int left = M.rect.left + c * kSampleColumnWidth;
    return {left, M.rect.top, left + kSampleColumnWidth, M.rect.bottom};
}

// Covers the menu and the three pixels its drop shadow reaches to the right and below.
void menu_invalidate() { invalidate(M.rect.left, M.rect.top, M.rect.right + 3, M.rect.bottom + 3); }

void clamp_first(SampleColumn* c) {
    int max_first = c->count - M.rows;
    c->first = std::clamp(c->first, 0, max_first < 0 ? 0 : max_first);
}

void place_menu() {
    // The tallest column sets the height for all of them, at least one row and at most
    // kSampleMenuRows; longer columns scroll. It has to run again whenever a column is added or
    // rebuilt.
    int rows = 1;
    for (int c = 0; c < M.columns; ++c) rows = std::max(rows, M.cols[c].count);
    M.rows = std::min(rows, kSampleMenuRows);
    const Widget* o = widget(M.owner);
    UiRect h = o ? o->hit : UiRect{0, 0, kSampleColumnWidth, 16};
    int width = M.columns * kSampleColumnWidth;
    int left = h.left;
    // Moved left when the columns would pass the right edge, but not beyond the left one.
    if (left + width > kSurfaceWidth) left = kSurfaceWidth - width;
    if (left < 0) left = 0;
    int height = M.rows * kSampleMenuRowHeight + 2;
    bool below_fits = h.bottom + height <= kSurfaceHeight;
    bool above_fits = h.top - height >= 0;
    M.upward = !below_fits && (above_fits || kSurfaceHeight - h.bottom < h.top);
    int top = M.upward ? std::max(0, h.top - height) : h.bottom;
    // The area is marked dirty before and after the rectangle changes, so a menu that shrinks or
    // moves also repaints what it used to cover.
    menu_invalidate();
    M.rect = {left, top, left + width, top + height};
    for (int c = 0; c < M.columns; ++c) clamp_first(&M.cols[c]);
    menu_invalidate();
}

void add_entry(SampleColumn* col, const char* name, uint8_t kind, bool disabled, int ref) {
    // Entries beyond the column's size are dropped without a message. Folder columns are sorted
    // after filling, so which ones are dropped depends on the order of the scan and not on the
    // alphabet.
    if (col->count >= kSampleColumnEntries) return;
    SampleEntry& e = col->entries[col->count++];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.kind = kind;
    e.fave = false;
    e.disabled = disabled;
    e.ref = static_cast<int16_t>(ref);
}

// One row for each listed folder comes first, in list order, then the fixed commands.
// right_click_entry relies on this order to find FAVES at index g_sample_folders.count.
void build_column0() {
    SampleColumn* col = &M.cols[0];
    col->count = 0;
    col->path[0] = 0;
    col->faves = false;
    for (int i = 0; i < g_sample_folders.count; ++i) {
        char full[kPathSize];
        bool ok = list_path_to_full(g_sample_folders.paths[i], full);
        size_t n = std::strlen(full);
        while (n > 1 && full[n - 1] == '/') full[--n] = 0;
        // Nine bytes cut the label to 8 characters: "drumsamples" shows as "drumsamp". The label
        // can't lead back to the folder, so ref carries its index in the folder list.
        char shown[9];
        std::snprintf(shown, sizeof shown, "%s", path_file_name(full));
        // A folder that can't be reached stays in the menu, greyed out. It can't be opened, but a
        // folder on an unplugged drive isn't lost from the list.
        add_entry(col, shown, kEntryFolder, !ok || !path_is_folder(full), i);
    }
    add_entry(col, "FAVES", kEntryFaves, g_faves.count == 0, -1);
    add_entry(col, "EDIT", kEntryEdit, !slot_has_sample(M.slot), -1);
    add_entry(col, "UNLOAD", kEntryUnload, !slot_has_sample(M.slot) && !slot_is_synth(M.slot), -1);
    add_entry(col, "SYNTH", kEntrySynth, slot_is_synth(M.slot), -1);
    add_entry(col, "browse...", kEntryBrowse, false, -1);
    add_entry(col, "add folder...", kEntryAddFolder, false, -1);
}

bool entry_less(const SampleEntry& a, const SampleEntry& b) {
    // Folders come before files, then names ignoring case. Names that differ just in case are
    // settled by strcmp, so "Kick" and "kick" have a fixed order from one opening to the next.
    bool fa = a.kind == kEntryFolder, fb = b.kind == kEntryFolder;
    if (fa != fb) return fa;
    int c = strcasecmp(a.name, b.name);
    return c != 0 ? c < 0 : std::strcmp(a.name, b.name) < 0;
}

void mark_faves(SampleColumn* col) {
    for (int i = 0; i < col->count; ++i) {
        SampleEntry& e = col->entries[i];
        if (e.kind != kEntryFile) continue;
        char full[kPathSize];
        // In the FAVES column the mark needs no lookup. Elsewhere the full path is built and
        // searched for in the list; a path that can't be built counts as not a favourite.
        if (col->faves) e.fave = true;
        else e.fave = path_join(full, col->path, e.name) && find_in_list(&g_faves, full) >= 0;
    }
}

void build_folder_column(int c, const char* path) {
    SampleColumn* col = &M.cols[c];
    col->count = 0;
    col->faves = false;
    col->chosen = -1;
    col->first = 0;
    std::snprintf(col->path, sizeof col->path, "%s", path);
    FolderScan scan = {};
    // A folder that can't be read gives an empty column and no message.
    if (folder_scan_open(&scan, path)) {
        FolderEntry e;
        while (folder_scan_next(&scan, &e)) {
            if (e.name[0] == '.') continue;  // hidden
            if (e.is_folder) {
                // The last column leaves folders out, as there is no further column to open them
                // in.
                if (c + 1 < kSampleColumns) add_entry(col, e.name, kEntryFolder, false, -1);
            } else if (is_sample_file_name(e.name)) {
                add_entry(col, e.name, kEntryFile, false, -1);
            }
        }
        folder_scan_close(&scan);
    }
    std::sort(col->entries, col->entries + col->count, entry_less);
    mark_faves(col);
}

struct FaveOrder {
    bool operator()(const SampleEntry& a, const SampleEntry& b) const {
        // Favourites from different folders may share a file name; their full paths then decide.
        // ref leads back to the stored path, because the entry itself keeps the bare name.
        int c = strcasecmp(a.name, b.name);
        if (c != 0) return c < 0;
        char pa[kPathSize], pb[kPathSize];
        list_path_to_full(g_faves.paths[a.ref], pa);
        list_path_to_full(g_faves.paths[b.ref], pb);
        return strcasecmp(pa, pb) < 0;
    }
};

void build_faves_column(int c) {
    SampleColumn* col = &M.cols[c];
    col->count = 0;
    col->faves = true;
    col->chosen = -1;
    col->first = 0;
    col->path[0] = 0;
    for (int i = 0; i < g_faves.count; ++i) {
        char full[kPathSize];
        if (!list_path_to_full(g_faves.paths[i], full)) continue;
        // ref is the index in the favourites list. It stays right through the sort but not through
        // a change of the list, so the column has to be rebuilt after toggle_fave.
        add_entry(col, path_file_name(full), kEntryFile, false, i);
    }
    std::sort(col->entries, col->entries + col->count, FaveOrder{});
    mark_faves(col);
}

// Makes entry the column's choice and opens what it holds in the next column.
void open_entry(int c, int entry) {
    SampleColumn* col = &M.cols[c];
    // Files, commands, disabled entries and anything in the last column are left alone, so callers
    // may pass an entry without testing it.
    if (entry < 0 || entry >= col->count || c + 1 >= kSampleColumns) return;
    const SampleEntry& e = col->entries[entry];
    if (e.disabled) return;
    char path[kPathSize];
    if (e.kind == kEntryFaves) {
        col->chosen = entry;
        build_faves_column(c + 1);
    } else if (e.kind == kEntryFolder) {
        if (c == 0) {
            // Column 0 goes back to the stored folder path because its label is shortened; the
            // other columns join their own path with the entry's name.
            if (!list_path_to_full(g_sample_folders.paths[e.ref], path)) return;
        } else if (!path_join(path, col->path, e.name)) {
            return;
        }
        col->chosen = entry;
        build_folder_column(c + 1, path);
    } else {
        return;
    }
    // Also drops the columns further right, which belonged to the entry chosen before.
    M.columns = c + 2;
    place_menu();
}

void scroll_to_middle(SampleColumn* col, int entry) {
    col->first = entry - M.rows / 2;
    clamp_first(col);
}

// Walks the columns along the slot's path when it lies in one of the listed folders.
void open_along_path(const char* path) {
    if (!path || !path[0]) return;
    for (int i = 0; i < M.cols[0].count; ++i) {
        const SampleEntry& e = M.cols[0].entries[i];
        if (e.kind != kEntryFolder || e.disabled) continue;
        char folder[kPathSize];
        if (!list_path_to_full(g_sample_folders.paths[e.ref], folder)) continue;
        size_t n = std::strlen(folder);
        while (n > 1 && folder[n - 1] == '/') folder[--n] = 0;
        // The character after the folder must be a slash, so that "/s/kick" doesn't match a sample
        // in "/s/kicks".
        if (std::strncmp(path, folder, n) != 0 || path[n] != '/') continue;
        open_entry(0, i);
        const char* rest = path + n + 1;
        int c = 1;
        // Takes the rest of the path one part at a time. For folder "/s" and sample
        // "/s/kicks/a.wav", column 1 finds "kicks" and opens it, then column 2 finds "a.wav" and
        // makes it the choice. It stops at the first part that isn't listed, leaving open what was
        // found so far.
        while (*rest && c < M.columns) {
            const char* slash = std::strchr(rest, '/');
            size_t len = slash ? static_cast<size_t>(slash - rest) : std::strlen(rest);
            SampleColumn* col = &M.cols[c];
            int found = -1;
            for (int k = 0; k < col->count && found < 0; ++k)
                if (std::strlen(col->entries[k].name) == len && std::strncmp(col->entries[k].name, rest, len) == 0) found = k;
            if (found < 0) break;
            if (slash) {
                if (col->entries[found].kind != kEntryFolder) break;
                open_entry(c, found);
                rest = slash + 1;
                ++c;
            } else {
                col->chosen = found;
                break;
            }
        }
        // Centred after the walk is done, since each opened column can change the number of
        // visible rows that the middle is worked out from.
        for (int k = 0; k < M.columns; ++k)
            if (M.cols[k].chosen >= 0) scroll_to_middle(&M.cols[k], M.cols[k].chosen);
        return;
    }
}

// The highlight moves: a sample file under it is auditioned, anything else silences.
void set_highlight(int c, int entry) {
    // An entry that is disabled or out of range counts as no highlight at all, written as -1 in
    // both column and entry.
    if (c >= 0 && (entry < 0 || entry >= M.cols[c].count || M.cols[c].entries[entry].disabled)) c = entry = -1;
    if (c < 0) entry = -1;
    // Leaving early when nothing changed keeps small mouse moves over one row from starting its
    // sample again and again.
    if (c == M.hover_column && entry == M.hover_entry) return;
    M.hover_column = c;
    M.hover_entry = entry;
    menu_invalidate();
    char path[kPathSize];
    if (c >= 0 && sample_entry_path(c, entry, path)) audition_sample(path);
    else if (auditioning()) stop_audition();
}

void choose_entry(int c, int entry) {
    // Entry, slot, owner and path are all taken before the menu closes, because the commands may
    // open it again and rebuild the columns. Closing first also ends the capture and the audition
    // before a dialog appears.
    const SampleEntry e = M.cols[c].entries[entry];
    int slot = M.slot, owner = M.owner;
    char path[kPathSize];
    bool file = sample_entry_path(c, entry, path);
    close_sample_menu();
    switch (e.kind) {
        case kEntryFile:
            if (file) load_sample_into_slot(slot, path);
            break;
        case kEntryEdit: edit_slot(slot); break;
        case kEntryUnload: unload_slot(slot); break;
        case kEntrySynth: synth_slot(slot); break;
        case kEntryBrowse: browse_for_sample(slot); break;
        case kEntryAddFolder: {
            int index = -1;
            if (add_sample_folder(&index)) {
                // The menu comes back after adding a folder, with the new folder opened; it is
                // found by its index in the folder list, as labels can be alike.
                open_sample_menu(owner, slot);
                for (int i = 0; i < M.cols[0].count; ++i)
                    if (M.cols[0].entries[i].kind == kEntryFolder && M.cols[0].entries[i].ref == index) open_entry(0, i);
            }
            break;
        }
        default: break;
    }
}

void right_click_entry(int c, int entry) {
    const SampleEntry& e = M.cols[c].entries[entry];
    char path[kPathSize];
    if (e.kind == kEntryFile && sample_entry_path(c, entry, path)) {
        show_settings_result(toggle_fave(path));
        // The change can concern several open columns: the FAVES column is rebuilt, while folder
        // columns just get new marks. The earlier choice is kept if its index is still within the
        // rebuilt column.
        for (int k = 0; k < M.columns; ++k) {
            if (M.cols[k].faves) {
                int chosen = M.cols[k].chosen;
                build_faves_column(k);
                M.cols[k].chosen = chosen < M.cols[k].count ? chosen : -1;
            } else if (k > 0) {
                mark_faves(&M.cols[k]);
            }
        }
        M.cols[0].entries[g_sample_folders.count].disabled = g_faves.count == 0;  // "FAVES"
        // Removing a favourite can shorten the column under the highlight, which must then not
        // point past its end.
        if (M.hover_column >= 0 && M.hover_entry >= M.cols[M.hover_column].count) M.hover_column = M.hover_entry = -1;
        place_menu();
        return;
    }
    if (c == 0 && e.kind == kEntryFolder) {
        char question[kMessageSize];
        std::snprintf(question, sizeof question, "remove %s from your samples list?", e.name);
        // Copied because the menu is closed before the question and built anew after it. Answering
        // "nope" leaves it closed.
        int slot = M.slot, owner = M.owner, ref = e.ref;
        close_sample_menu();
        if (!ask(question, "nope", "remove")) return;
        char full[kPathSize];
        if (list_path_to_full(g_sample_folders.paths[ref], full)) show_settings_result(remove_folder(full));
        open_sample_menu(owner, slot);
    }
}

struct MenuHit {
    int column, entry;
    bool bar;
};

// Gives column -1 outside the menu. Over a scroll bar, or below a short column's last entry, the
// column is set and the entry is -1, so a click there neither closes the menu nor chooses
// anything.
MenuHit menu_hit(int x, int y) {
    MenuHit h = {-1, -1, false};
    if (!rect_contains(M.rect, x, y)) return h;
    int c = (x - M.rect.left) / kSampleColumnWidth;
    if (c >= M.columns) return h;
    h.column = c;
    const SampleColumn& col = M.cols[c];
    UiRect r = column_rect(c);
    if (has_bar(col) && x >= r.right - kScrollBarWidth) {
        h.bar = true;
        return h;
    }
    int k = (y - r.top - 1) / kSampleMenuRowHeight;
    if (y < r.top + 1 || k >= M.rows) return h;
    int entry = col.first + k;
    if (entry < col.count) h.entry = entry;
    return h;
}

int track() { return M.rect.bottom - M.rect.top - 2; }

// The entry a key moves to from `from` in direction dir, skipping disabled ones; from itself when
// there is none.
int step_enabled(const SampleColumn& col, int from, int target, int dir) {
    // Looks onward from the target first, then back towards from. With six entries, from 2, target
    // 12 and entry 5 disabled, the target becomes 5, nothing lies beyond it, and the way back
    // finds 4. If nothing is enabled in between, from is returned and the highlight stays.
    target = std::clamp(target, 0, col.count - 1);
    for (int i = target; i >= 0 && i < col.count; i += dir)
        if (!col.entries[i].disabled) return i;
    for (int i = target - dir; i >= 0 && i < col.count && i != from; i -= dir)
        if (!col.entries[i].disabled) return i;
    return from;
}

void key_move(int c, int target, int dir) {
    SampleColumn& col = M.cols[c];
    if (col.count == 0) return;
    int from = M.hover_column == c ? M.hover_entry : -1;
    int e = step_enabled(col, from, target, dir);
    // Negative when nothing was highlighted and each entry is disabled.
    if (e < 0) return;
    if (e < col.first) col.first = e;
    if (e >= col.first + M.rows) col.first = e - M.rows + 1;
    clamp_first(&col);
    set_highlight(c, e);
    // Needed although set_highlight repaints too: that one returns early when the entry is the
    // same, while the scrolling above may still have moved the rows.
    menu_invalidate();
}

bool sample_key(const InputEvent& e) {
    // Without a highlight the keys work on the rightmost column, starting from its chosen entry if
    // it has one. With neither, Up and Down both go to the first entry.
    int c = M.hover_column >= 0 ? M.hover_column : M.columns - 1;
    SampleColumn& col = M.cols[c];
    int cur = M.hover_column >= 0 ? M.hover_entry : (col.chosen >= 0 ? col.chosen : -1);
    switch (e.key) {
        case kKeyEscape: close_sample_menu(); return true;
        case kKeyUp: key_move(c, cur < 0 ? 0 : cur - 1, -1); return true;
        case kKeyDown: key_move(c, cur < 0 ? 0 : cur + 1, 1); return true;
        case kKeyPageUp: key_move(c, (cur < 0 ? 0 : cur) - M.rows, -1); return true;
        case kKeyPageDown: key_move(c, (cur < 0 ? 0 : cur) + M.rows, 1); return true;
        case kKeyHome: key_move(c, 0, 1); return true;
        case kKeyEnd: key_move(c, col.count - 1, -1); return true;
        case kKeyRight:
        case kKeyEnter: {
            if (cur < 0 || cur >= col.count) return true;
            uint8_t kind = col.entries[cur].kind;
            if (kind == kEntryFolder || kind == kEntryFaves) {
                open_entry(c, cur);
                if (M.columns > c + 1) {
                    M.cols[c + 1].first = 0;
                    // The highlight moves into the new column with no entry yet, so key_move sees
                    // no starting point and takes the first enabled one. In an empty folder it
                    // stays at -1, and Left still leads back.
                    M.hover_column = c + 1;
                    M.hover_entry = -1;
                    key_move(c + 1, 0, 1);
                }
            } else if (e.key == kKeyEnter) {
                choose_entry(c, cur);
            }
            return true;
        }
        case kKeyLeft:
            // The columns further right stay open; the highlight just returns to the folder they
            // came from.
            if (c > 0 && M.cols[c - 1].chosen >= 0) set_highlight(c - 1, M.cols[c - 1].chosen);
            return true;
        default: return true;
    }
}

bool sample_input(const InputEvent& e) {
    MenuHit h = menu_hit(e.x, e.y);
    switch (e.type) {
        case InputType::MouseMove:
            if (M.drag_column >= 0) {
                SampleColumn& col = M.cols[M.drag_column];
                col.first = dragged_first(col.count, M.rows, M.drag_first, track(), e.y - M.drag_y);
                clamp_first(&col);
                menu_invalidate();
            } else if (h.column >= 0 && h.entry >= 0) {
                // Highlighting a disabled entry clears the highlight, as set_highlight sees to it.
                // Over a scroll bar the highlight stays, so reaching for the bar doesn't cut off
                // the audition.
                set_highlight(h.column, h.entry);
            } else if (h.column < 0 || !h.bar) {
                set_highlight(-1, -1);
            }
            return true;
        case InputType::MouseDown:
            if (h.column < 0) {
                close_sample_menu();
                return true;
            }
            if (e.button == kButtonLeft && h.bar) {
                SampleColumn& col = M.cols[h.column];
                int top, bottom;
                scroll_thumb(col.count, M.rows, col.first, M.rect.top + 1, track(), 8, &top, &bottom);
                if (e.y < top) col.first -= M.rows;
                else if (e.y >= bottom) col.first += M.rows;
                else {
                    M.drag_column = h.column;
                    M.drag_y = e.y;
                    M.drag_first = col.first;
                }
                clamp_first(&col);
                menu_invalidate();
            }
            return true;
        case InputType::MouseUp:
            if (M.drag_column >= 0) {
                M.drag_column = -1;
                menu_invalidate();
                return true;
            }
            if (h.column < 0 || h.entry < 0 || M.cols[h.column].entries[h.entry].disabled) return true;
            if (e.button == kButtonLeft) {
                uint8_t kind = M.cols[h.column].entries[h.entry].kind;
                if (kind == kEntryFolder || kind == kEntryFaves) open_entry(h.column, h.entry);
                else choose_entry(h.column, h.entry);
            } else if (e.button == kButtonRight) {
                right_click_entry(h.column, h.entry);
            }
            return true;
        case InputType::MouseWheel: {
            int notches = e.wheel / 120;
            if (notches == 0) return true;
            // The wheel scrolls the column under the cursor, or the rightmost one when the cursor
            // is outside the menu.
            int c = h.column >= 0 ? h.column : M.columns - 1;
            M.cols[c].first -= notches * 3;
            clamp_first(&M.cols[c]);
            menu_invalidate();
            return true;
        }
        case InputType::CaptureLost: close_sample_menu(); return true;
        case InputType::KeyDown: return sample_key(e);
        case InputType::KeyUp:
        case InputType::Text: return true;
        default: return false;
    }
}

void draw_column(int c) {
    const SampleColumn& col = M.cols[c];
    UiRect r = column_rect(c);
    fill_rect(r.left, r.top, r.right, r.bottom, 18);
    draw_frame(r, 29, 29, false);
    bool bar = has_bar(col);
    int right = bar ? r.right - kScrollBarWidth : r.right - 1;
    for (int k = 0; k < M.rows; ++k) {
        int i = col.first + k;
        if (i >= col.count) break;
        const SampleEntry& e = col.entries[i];
        int top = r.top + 1 + k * kSampleMenuRowHeight;
        // Greyed text for disabled entries, normal otherwise. The highlighted row switches to the
        // colour made for its fill, which the extension's colour is also chosen by further down.
        int text = e.disabled ? 8 : 20;
        if (c == M.hover_column && i == M.hover_entry) {
            fill_rect(r.left + 1, top, right, top + kSampleMenuRowHeight, 15);
            text = 18;
        } else if (i == col.chosen) {
            fill_rect_rgb(r.left + 1, top, right, top + kSampleMenuRowHeight, theme_colours().marks[kMarkChosenRow]);
        }
        int name_right = right - 2;
        push_clip(r.left + 1, top, right, top + kSampleMenuRowHeight);
        if (e.kind == kEntryFolder || e.kind == kEntryFaves) {
            draw_text_ix(right - 2, top, ">", text, kAlignRight);
            name_right -= 7;
        } else if (e.kind == kEntryFile) {
            const char* dot = std::strrchr(e.name, '.');
            // The extension stands at the right edge in capitals, at most 7 characters, and
            // name_right shrinks so that the name doesn't run into it. "kick.flac" shows "kick"
            // and "FLAC"; WAV files show just "kick".
            if (dot && strcasecmp(dot, ".wav") != 0) {
                char ext[8];
                int n = 0;
                for (const char* p = dot + 1; *p && n < 7; ++p) ext[n++] = static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
                ext[n] = 0;
                draw_text_ix(right - 2, top, ext, text == 18 ? 18 : 8, kAlignRight);
                name_right -= text_width(ext) + 3;
            }
            if (e.fave) {
                fill_rect(r.left + 2, top + 4, r.left + 4, top + 9, 9);
            }
        }
        char shown[260];
        std::snprintf(shown, sizeof shown, "%s", e.name);
        if (e.kind == kEntryFile) {
            // The extension is shown apart (or not at all for WAV files).
            char* dot = std::strrchr(shown, '.');
            // A name that starts with its one dot is kept whole, or the row would be blank.
            if (dot && dot != shown) *dot = 0;
        }
        char fitted[64];
        fit_text(fitted, static_cast<int>(sizeof fitted), shown, name_right - (r.left + 5));
        draw_text_ix(r.left + 5, top, fitted, text, kAlignLeft);
        pop_clip();
    }
    if (bar) {
        fill_rect(r.right - kScrollBarWidth, r.top + 1, r.right - 1, r.bottom - 1, 2);
        int top, bottom;
        scroll_thumb(col.count, M.rows, col.first, r.top + 1, track(), 8, &top, &bottom);
        UiRect t = {r.right - kScrollBarWidth, top, r.right - 1, bottom};
        fill_rect(t.left, t.top, t.right, t.bottom, M.drag_column == c ? 26 : 25);
        draw_frame(t, 27, 28, false);
    }
}

void paint_sample_menu(const UiRect& dirty) {
    const UiRect& r = M.rect;
    if (!rect_meets({r.left, r.top, r.right + 3, r.bottom + 3}, dirty)) return;
    // The columns draw without testing the dirty area themselves, so this clip keeps them and the
    // shadow inside it.
    push_clip(dirty.left, dirty.top, dirty.right, dirty.bottom);
    draw_drop_shadow(r);
    for (int c = 0; c < M.columns; ++c) draw_column(c);
    pop_clip();
}

}  // namespace

bool sample_entry_path(int column, int entry, char* out) {
    // out is emptied before the checks, so it is a valid empty string on those failures. Folders
    // and commands give false, which set_highlight and choose_entry use to tell files from the
    // rest.
    out[0] = 0;
    if (column < 0 || column >= M.columns) return false;
    const SampleColumn& col = M.cols[column];
    if (entry < 0 || entry >= col.count || col.entries[entry].kind != kEntryFile) return false;
    const SampleEntry& e = col.entries[entry];
    // Entries in the FAVES column come from different folders, so the path is taken from the
    // favourites list and not from the column.
    if (col.faves) return e.ref >= 0 && e.ref < g_faves.count && list_path_to_full(g_faves.paths[e.ref], out);
    return path_join(out, col.path, e.name);
}

void open_sample_menu(int owner_widget, int slot) {
    close_menus();
    end_text_entry();
    close_list();
    if (slot < 0 || slot >= kKitSlots) return;
    M.slot = slot;
    M.owner = owner_widget;
    M.columns = 1;
    M.hover_column = M.hover_entry = -1;
    M.drag_column = -1;
    // build_column0 doesn't reset the choice or the scroll position, so both are cleared here; a
    // choice left from the last slot would otherwise be shown and centred.
    M.cols[0].chosen = -1;
    M.cols[0].first = 0;
    build_column0();
    // Emptied so that place_menu's first repaint doesn't cover the place where the menu last
    // stood.
    M.rect = {0, 0, 0, 0};
    place_menu();
    const Session* s = session();
    if (s && s->store) open_along_path(s->store->slots[slot].path);
    M.open = true;
    set_flag(owner_widget, kWfOn, true);
    menu_invalidate();
    ui_capture(true);
}

void close_sample_menu() {
    if (!M.open) return;
    // Cleared first, so a call that arrives during the steps below returns at once. The audition
    // ends with the menu, whichever way it was closed.
    M.open = false;
    M.drag_column = -1;
    set_flag(M.owner, kWfOn, false);
    menu_invalidate();
    ui_capture(false);
    stop_audition();
}

void sample_field_event(int field, int event) {
    const Widget* w = widget(field);
    if (!w) return;
    int slot = widget_index(w->id);
    if (event == kEvClick) {
        // A click on the field whose menu is showing closes it; a click on another field moves the
        // menu there, as open_sample_menu closes the old one first.
        if (M.open && M.owner == field) close_sample_menu();
        else open_sample_menu(field, slot);
    } else if (event == kEvRightClick && session()) {
        close_menus();
        run_rename_sample_dialog(*session(), slot);
    }
}

// [SECTION] routing and painting

bool menus_input(const InputEvent& e) {
    // An open list or menu is asked first and decides whether the event is used up; false lets it
    // go on to the rest of the window. Opening either one closes both beforehand, so the order of
    // the two tests doesn't matter in practice.
    if (ui_context().tree.open) return tree_input(e);
    if (M.open) return sample_input(e);
    return false;
}

void paint_menus(const UiRect& dirty) {
    if (ui_context().tree.open) paint_tree(dirty);
    if (M.open) paint_sample_menu(dirty);
}

bool menus_cursor(int, int, CursorId* out) {
    if (!menu_open()) return false;
    *out = kCursorArrow;
    return true;
}

void close_menus() {
    close_tree();
    close_sample_menu();
}

bool menu_open() { return ui_context().tree.open || M.open; }

// ---- wiring ----

namespace {

// The fixed part of the render command, stored at installation; each render works on a copy and
// adds the current name and folder.
RenderCommand& g_render_base = ui_context().menus.render_base;

void service_sample_event(void*, int widget_row, int event) { sample_field_event(widget_row, event); }
void service_library_list(void*, int kind, int widget_row) {
    // The kind arrives as a plain number and is checked before the cast, since it goes on to
    // select a library list.
    if (kind >= 0 && kind < kLibraryKindCount) open_library_list(widget_row, static_cast<LibraryKind>(kind));
}
void service_save_kit(void*) {
    if (session()) run_save_dialog(*session(), kLibraryKits);
    refresh();
}
void service_save_sequence(void*) {
    if (session()) run_save_dialog(*session(), kLibrarySequences);
    refresh();
}
void service_render(void*) {
    close_menus();
    RenderCommand c = g_render_base;
    const LoadedIdentity* id = session() && session()->identity ? session()->identity : &g_identity;
    // This buffer is lent to the command by pointer, so it has to live until render_command
    // returns. An empty render folder setting passes on an empty string.
    char folder[kPathSize];
    setting_folder(g_settings.render_folder, folder);
    c.name_prefix = id->seq_name;
    c.render_folder = folder;
    render_command(c);
    refresh();
}

}  // namespace

// Fills in just the five services that the menus provide and leaves the others in the structure as
// they are. menus_init is separate and still has to run, as the services use the refresh it sets.
void menus_install_services(ScreenServices* services, const RenderCommand& render) {
    g_render_base = render;
    services->sample_menu_event = service_sample_event;
    services->open_library_list = service_library_list;
    services->save_kit = service_save_kit;
    services->save_sequence = service_save_sequence;
    services->render = service_render;
}
