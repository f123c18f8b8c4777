// The sample editor: zones under the pointer, the drag rules (region edges, move, new selection,
// fades), the panel driven by scripted mouse and key events through the modal loop, the preview in
// the browser's store, and writing the edit into the sound (PCM with fades, DMC whole bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/voice.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "samples/sample_files.h"
#include "samples/sample_store.h"
#include "ui/help.h"
#include "ui/sample_editor.h"
#include "ui/toolkit/png.h"
#include "ui/ui_context.h"
#include "ui_fixture.h"
#include "support/shots.h"

namespace {

struct EditorRig {
    UiFixture ui;
    Arena arena = {}, work = {};
    SampleStore store = {}, preview = {};
    AudioSide audio = {};
    std::deque<std::function<InputEvent()>> steps;  // made when the modal loop asks
    int shapes = 0;
    CursorId last_shape = kCursorArrow;

    static EditorRig* self;

    EditorRig() {
        self = this;
        arena_reserve(&arena, kGeneralArenaSize);
        arena_reserve(&work, kWorkArenaSize);
        init_store(&store);
        init_store(&preview);
        Engine* engine = engine_create(&arena);
        audio_init(&audio, engine, &store, &preview, &arena, null_audio_device());
        ui.script = [](InputEvent* e) {
            if (self->steps.empty()) return false;
            *e = self->steps.front()();
            self->steps.pop_front();
            return true;
        };
        help_init();
        ui_context().store = &store;
        ui_context().audio = &audio;
    }
    ~EditorRig() {
        ui_context_detach();
        audio_shutdown(&audio);
        release_store(&store);
        release_store(&preview);
        arena_release(&arena);
        arena_release(&work);
        self = nullptr;
    }

    SampleEditorContext context() {
        SampleEditorContext c = {};
        c.work = &work;
        c.user = this;
        c.set_cursor = [](void* u, CursorId id) {
            EditorRig* r = static_cast<EditorRig*>(u);
            r->shapes++;
            r->last_shape = id;
        };
        return c;
    }

    // A PCM sound in slot k: sample i from the function.
    void put_pcm(int k, uint32_t frames, const std::function<int16_t(uint32_t)>& f) {
        SampleSlot* s = reset_scratch(&store);
        int16_t* pcm = static_cast<int16_t*>(scratch_alloc(&store, frames * 2));
        for (uint32_t i = 0; i < frames; ++i) pcm[i] = f(i);
        s->pcm = pcm;
        s->frames = frames;
        s->source_format = kFormatPcm;
        s->source_channels = 1;
        set_slot_string(s->path, "/samples/TONE.WAV");
        set_slot_string(s->name, "TONE.WAV");
        commit_scratch(&store, k);
    }
    // A DMC sound in slot k from raw stream bytes.
    void put_dmc(int k, const std::vector<uint8_t>& bytes) {
        SampleSlot* s = reset_scratch(&store);
        uint32_t n = static_cast<uint32_t>(bytes.size());
        uint8_t* raw = static_cast<uint8_t*>(scratch_alloc(&store, n));
        std::memcpy(raw, bytes.data(), n);
        s->dmc_bytes = raw;
        s->dmc_size = n;
        s->pcm = static_cast<int16_t*>(scratch_alloc(&store, n * 16));
        dmc_decode(raw, n, s->pcm);
        s->frames = 8 * n;
        s->rate = kDmcRate;
        s->is_dmc = 1;
        s->source_format = kFormatDmc;
        s->source_channels = 1;
        set_slot_string(s->path, "/samples/BASS.DMC");
        set_slot_string(s->name, "BASS.DMC");
        commit_scratch(&store, k);
    }

    // Script steps; points are relative to the waveform area as the panel placed it.
    void at_area(InputType t, int x, int y, int button = kButtonLeft, uint16_t mods = 0) {
        steps.push_back([=] {
            const UiRect& a = ui_context().editor.area;
            return mouse(t, a.left + x, a.top + y, button, mods);
        });
    }
    void drag(int from, int to, int y = kEditorHeight / 2) {
        at_area(InputType::MouseDown, from, y);
        at_area(InputType::MouseMove, to, y);
        at_area(InputType::MouseUp, to, y);
    }
    void click_button(int b, int button = kButtonLeft, uint16_t mods = 0) {
        steps.push_back([=] {
            const UiRect& r = widget(ui_context().editor.buttons[b])->hit;
            return mouse(InputType::MouseDown, centre_x(r), centre_y(r), button, mods);
        });
        steps.push_back([=] {
            const UiRect& r = widget(ui_context().editor.buttons[b])->hit;
            return mouse(InputType::MouseUp, centre_x(r), centre_y(r), button, mods);
        });
    }
    void press_key(uint32_t k) {
        steps.push_back([=] { return key(k); });
    }
};
EditorRig* EditorRig::self = nullptr;

// 32800 frames of silence: every frame is a zero crossing, so the region lands exactly on
// N * trim / 328 (100 frames per column).
constexpr uint32_t kFlatFrames = 32800;
int16_t flat(uint32_t) { return 0; }

SampleEditor begin_flat(EditorRig& r, SampleEdit edit = {}, int slot = 0) {
    r.put_pcm(slot, kFlatFrames, flat);
    SampleEditor e;
    EXPECT_TRUE(editor_begin(&e, r.context(), slot, edit, 0, 0));
    return e;
}

SampleEdit edit_of(int ts, int te, int fi = 0, int fo = 0) {
    return {static_cast<uint16_t>(ts), static_cast<uint16_t>(te), static_cast<uint8_t>(fi), static_cast<uint8_t>(fo)};
}

TEST(SampleEditor, RegionEdgesStopFourColumnsApart) {
    struct Case {
        int zone, trim_start, trim_end, x;
        int want_start, want_end;
    };
    static const Case kCases[] = {
        {kZoneStart, 0, 0, 328, 324, 0},     // the start dragged to the very end
        {kZoneStart, 0, 100, 400, 224, 100},  // past the end: 4 columns before it
        {kZoneStart, 50, 0, -20, 0, 0},       // past the left edge
        {kZoneEnd, 100, 0, 0, 100, 224},      // the end dragged onto the start
        {kZoneEnd, 0, 30, 500, 0, 0},         // the end past the right edge
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.x);
        EditorRig r;
        SampleEditor e = begin_flat(r, edit_of(c.trim_start, c.trim_end));
        editor_press(&e, c.zone, c.x);
        editor_drag_to(&e, c.x);
        EXPECT_EQ(e.edit.trim_start, c.want_start);
        EXPECT_EQ(e.edit.trim_end, c.want_end);
        EXPECT_GE(e.region.end - e.region.start, 4u * 100u);
    }
}

TEST(SampleEditor, NewSelectionIsAtLeastFourColumns) {
    struct Case {
        int press, to;
        int want_start, want_end;
    };
    static const Case kCases[] = {
        {100, 101, 100, 224},  // narrower than 4: widened to the right
        {10, 12, 10, 314},
        {200, 150, 150, 128},  // dragged leftwards
        {326, 300, 300, 2},
        {327, 327, 324, 0},    // no room to the right: it ends at column 328
        {328, 328, 324, 0},
        {20, 600, 20, 0},      // the pointer is held to the area
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.press);
        EditorRig r;
        SampleEditor e = begin_flat(r);
        editor_press(&e, kZoneSelect, c.press);
        editor_drag_to(&e, c.to);
        EXPECT_EQ(e.edit.trim_start, c.want_start);
        EXPECT_EQ(e.edit.trim_end, c.want_end);
    }
}

TEST(SampleEditor, MoveKeepsTheRegionsSize) {
    EditorRig r;
    SampleEditor e = begin_flat(r, edit_of(100, 100));
    editor_press(&e, kZoneMove, 150);
    editor_drag_to(&e, 400);
    EXPECT_EQ(e.edit.trim_start, 200);
    EXPECT_EQ(e.edit.trim_end, 0);
    editor_drag_to(&e, -50);
    EXPECT_EQ(e.edit.trim_start, 0);
    EXPECT_EQ(e.edit.trim_end, 200);
    EXPECT_EQ(e.region.start, 0u);
    EXPECT_EQ(e.region.end, 12800u);
}

TEST(SampleEditor, FadesAreLimitedTogetherToTheRegion) {
    EditorRig r;
    SampleEditor e = begin_flat(r, edit_of(0, 0, 0, 20));
    // A quarter of the way: 8200 of 32800 frames is 16.5/64, rounded down.
    editor_press(&e, kZoneFadeIn, 82);
    EXPECT_EQ(e.edit.fade_in, 16);
    editor_drag_to(&e, 300);  // past the fade-out's start
    EXPECT_EQ(e.edit.fade_in, 44);
    editor_drag_to(&e, 1000);
    EXPECT_EQ(e.edit.fade_in, 44);
    e.drag = kZoneNone;
    editor_press(&e, kZoneFadeOut, 0);  // the fade-out dragged to the start: what is left
    EXPECT_EQ(e.edit.fade_out, 20);
    editor_press(&e, kZoneFadeIn, -5);
    EXPECT_EQ(e.edit.fade_in, 0);
    // The frames follow the playback rule: (fade * length) >> 6, within the region.
    // The region's end seeks a crossing inside the sound: frame 32799, the last one.
    EXPECT_EQ(e.region.end, kFlatFrames - 1);
    EXPECT_EQ(e.region.fade_out, (20u * (kFlatFrames - 1)) >> 6);
}

TEST(SampleEditor, ZonesUnderThePointer) {
    EditorRig r;
    SampleEditor wide = begin_flat(r, edit_of(100, 100, 16, 16));  // columns 100..228
    SampleEditor narrow = begin_flat(r, edit_of(100, 224), 1);   // columns 100..104
    SampleEditor whole = begin_flat(r, {}, 4);
    const int mid = kEditorHeight / 2, bottom = kEditorHeight - 3;
    struct Case {
        const SampleEditor* e;
        int x, y, zone;
    };
    const Case kCases[] = {
        {&wide, 100, mid, kZoneStart},
        {&wide, 91, mid, kZoneStart},    // 9 columns before the start
        {&wide, 90, mid, kZoneSelect},   // 10 before it
        {&wide, 109, mid, kZoneStart},
        {&wide, 110, mid, kZoneMove},    // inside a trimmed region
        {&wide, 160, mid, kZoneMove},
        {&wide, 227, mid, kZoneEnd},
        {&wide, 236, mid, kZoneEnd},
        {&wide, 240, mid, kZoneSelect},
        {&whole, 160, mid, kZoneSelect},  // nothing trimmed: no move
        {&whole, 2, mid, kZoneStart},
        {&narrow, 101, mid, kZoneStart},  // equally near both edges: the start
        {&narrow, 102, mid, kZoneEnd},    // nearer the end
        {&narrow, 104, mid, kZoneEnd},
        {&wide, 101, bottom, kZoneStart},  // the trim handles at the bottom edge
        {&wide, 226, bottom, kZoneEnd},
        {&wide, 133, 5, kZoneFadeIn},      // the fade handles at the top edge
        {&wide, 191, 5, kZoneFadeOut},
        {&wide, 160, 5, kZoneMove},        // on the top edge between the handles
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        SampleEditor e = *c.e;
        e.area = {0, 0, kEditorColumns, kEditorHeight};
        EXPECT_EQ(editor_zone_at(e, c.x, c.y), c.zone);
    }
}

TEST(SampleEditor, DmcSoundsHaveNoFadeHandles) {
    EditorRig r;
    r.put_dmc(1, std::vector<uint8_t>(41, 0x5A));
    SampleEditor e;
    ASSERT_TRUE(editor_begin(&e, r.context(), 1, edit_of(100, 100), 0, 0));
    EXPECT_TRUE(e.dmc);
    EXPECT_EQ(e.frames, 328u);
    EXPECT_EQ(editor_zone_at(e, 160, 2), kZoneMove);
    // No zero crossings for DMC: the region is exactly N * trim / 328.
    EXPECT_EQ(e.region.start, 100u);
    EXPECT_EQ(e.region.end, 228u);
}

TEST(SampleEditor, RegionFollowsZeroCrossings) {
    EditorRig r;
    // A square wave of period 40 frames: crossings at multiples of 20. The columns' frames are
    // 33000 * 3 / 328 = 301 and 33000 * 325 / 328 = 32698.
    r.put_pcm(0, 33000, [](uint32_t i) { return static_cast<int16_t>((i / 20) % 2 ? -1000 : 1000); });
    SampleEditor e;
    ASSERT_TRUE(editor_begin(&e, r.context(), 0, edit_of(3, 3), 0, 0));
    EXPECT_EQ(e.region.start, 300u);
    EXPECT_EQ(e.region.end, 32700u);
}

TEST(SampleEditor, OverviewScalesToThePeak) {
    int16_t pcm[656];
    for (int i = 0; i < 656; ++i) pcm[i] = 0;
    pcm[0] = 32000;   // column 0
    pcm[3] = -16000;  // column 1
    pcm[300] = 8000;  // column 150
    int8_t out[kEditorColumns][2];
    editor_overview(pcm, 656, 139, out);  // half height 69
    EXPECT_EQ(out[0][1], 69);
    EXPECT_EQ(out[0][0], 0);
    EXPECT_EQ(out[1][0], -35);  // -34.5 rounds away from zero
    EXPECT_EQ(out[1][1], 0);
    EXPECT_EQ(out[150][1], 17);
    EXPECT_EQ(out[200][0], 0);
    EXPECT_EQ(out[200][1], 0);
}

// ---- the panel ----

TEST(SampleEditorPanel, DragAndAcceptGivesTheNewEdit) {
    EditorRig r;
    r.put_pcm(0, kFlatFrames, flat);
    SampleEdit edit = {};
    r.drag(3, 400);  // the region start, dragged past the end
    r.click_button(0);
    EXPECT_EQ(open_sample_editor(r.context(), 0, &edit), kEditorAccepted);
    EXPECT_EQ(edit.trim_start, 324);
    EXPECT_EQ(edit.trim_end, 0);
    EXPECT_EQ(modal_depth(), 0);
    // The release previewed the region in the browser's store.
    EXPECT_EQ(r.preview.slots[0].frames, 400u);
    EXPECT_EQ(r.audio.browser_preview, 0);  // closing stopped it again
}

TEST(SampleEditorPanel, ClosingWithoutChangeGivesOne) {
    struct Case {
        const char* how;
        int result;
    };
    static const Case kCases[] = {{"escape", kEditorUnchanged}, {"close", kEditorUnchanged}, {"accept same", kEditorUnchanged}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.how);
        EditorRig r;
        r.put_pcm(0, kFlatFrames, flat);
        SampleEdit edit = edit_of(10, 10);
        if (std::string(c.how) == "escape") {
            r.drag(160, 200);  // a change, thrown away
            r.press_key(kKeyEscape);
        } else if (std::string(c.how) == "close") {
            r.drag(160, 200);
            r.click_button(1);
        } else {
            r.click_button(0);
        }
        EXPECT_EQ(open_sample_editor(r.context(), 0, &edit), c.result);
        EXPECT_EQ(edit.trim_start, 10);
        EXPECT_EQ(edit.trim_end, 10);
    }
}

TEST(SampleEditorPanel, RightClickOnAFadeHandleClearsIt) {
    EditorRig r;
    r.put_pcm(0, kFlatFrames, flat);
    SampleEdit edit = edit_of(0, 0, 16, 8);
    // The fade-in handle sits at column 82, inside the region.
    r.at_area(InputType::MouseDown, 84, 4, kButtonRight);
    r.at_area(InputType::MouseUp, 84, 4, kButtonRight);
    r.steps.push_back([] {
        EXPECT_EQ(ui_context().editor.edit.fade_in, 0);
        EXPECT_EQ(EditorRig::self->preview.slots[0].frames, kFlatFrames - 1);  // to the last crossing
        return key(kKeyEnter);  // Enter accepts
    });
    EXPECT_EQ(open_sample_editor(r.context(), 0, &edit), kEditorAccepted);
    EXPECT_EQ(edit.fade_in, 0);
    EXPECT_EQ(edit.fade_out, 8);
}

TEST(SampleEditorPanel, PointerShapesFollowTheZones) {
    EditorRig r;
    r.put_pcm(0, kFlatFrames, flat);
    SampleEdit edit = edit_of(100, 100);
    std::vector<CursorId> seen;
    auto look = [&] {
        r.steps.push_back([&] {
            seen.push_back(r.last_shape);
            return InputEvent{};
        });
    };
    r.at_area(InputType::MouseMove, 160, 60);
    look();
    r.at_area(InputType::MouseMove, 20, 60);
    look();
    r.at_area(InputType::MouseMove, 100, 60);
    look();
    r.press_key(kKeyEscape);
    open_sample_editor(r.context(), 0, &edit);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], kCursorMove);
    EXPECT_EQ(seen[1], kCursorCross);
    EXPECT_EQ(seen[2], kCursorSizeWe);
}

TEST(SampleEditorPanel, EmptyAndSynthSlotsOpenNothing) {
    EditorRig r;
    set_synth(&r.store, 4);
    SampleEdit edit = {};
    EXPECT_EQ(open_sample_editor(r.context(), 4, &edit), kEditorUnchanged);
    EXPECT_EQ(open_sample_editor(r.context(), 5, &edit), kEditorUnchanged);
    EXPECT_EQ(open_sample_editor(r.context(), 7, &edit), kEditorUnchanged);
    EXPECT_EQ(modal_depth(), 0);
}

TEST(SampleEditorPanel, ButtonsCarryTheirTips) {
    EditorRig r;
    r.put_pcm(0, kFlatFrames, flat);
    SampleEdit edit = {};
    std::string first, second;
    r.steps.push_back([&] {
        const UiRect& a = widget(ui_context().editor.buttons[0])->hit;
        const UiRect& b = widget(ui_context().editor.buttons[1])->hit;
        const char* t = help_text_at(centre_x(a), centre_y(a));
        first = t ? t : "";
        t = help_text_at(centre_x(b), centre_y(b));
        second = t ? t : "";
        return key(kKeyEscape);
    });
    open_sample_editor(r.context(), 0, &edit);
    EXPECT_EQ(first, "{L}\twrite the edit as part of the sequence\n{R}\twrite the edited sample to kit. can't be undone");
    EXPECT_EQ(second, "{L} / [ESC]\tclose the sample editor");
}

// ---- writing into the sound ----

TEST(SampleEditorWrite, UneditedSoundIsLeftAlone) {
    EditorRig r;
    r.put_pcm(0, 5000, [](uint32_t i) { return static_cast<int16_t>(i % 100 - 50); });
    const int16_t* before = r.store.slots[0].pcm;
    SampleEdit edit = {};
    r.click_button(0, kButtonRight);
    EXPECT_EQ(open_sample_editor(r.context(), 0, &edit), kEditorUnchanged);
    EXPECT_EQ(r.store.slots[0].pcm, before);
    EXPECT_EQ(r.store.slots[0].frames, 5000u);
}

TEST(SampleEditorWrite, ShiftClickWritesTheFadedRegion) {
    EditorRig r;
    r.put_pcm(2, kFlatFrames, [](uint32_t) { return static_cast<int16_t>(12000); });
    r.store.slots[2].edit = edit_of(82, 82, 16, 0);  // as the engine left it
    SampleEdit edit = edit_of(82, 82, 16, 0);
    r.click_button(0, kButtonLeft, kModShift);
    EXPECT_EQ(open_sample_editor(r.context(), 2, &edit), kEditorWritten);
    const SampleSlot& s = r.store.slots[2];
    // Without crossings in a constant sound the region stays on its columns: 8200..24600.
    EXPECT_EQ(s.frames, 16400u);
    EXPECT_EQ(s.is_dmc, 0);
    EXPECT_NE(s.image, nullptr);  // compact, as a kit stores it
    EXPECT_EQ(s.edit.trim_start, 0);
    EXPECT_EQ(s.region_frames, 0u);
    EXPECT_EQ(s.fade_in_frames, 0u);
    EXPECT_STREQ(s.name, "TONE.WAV");
    EXPECT_EQ(s.pcm[0], 0);                 // the fade starts from silence
    EXPECT_LT(s.pcm[2000], 12000 * 2000 / 4100 + 400);  // halfway up the 4100-frame fade
    EXPECT_GT(s.pcm[2000], 12000 * 2000 / 4100 - 400);
    EXPECT_NEAR(s.pcm[10000], 12000, 300);  // past the fade: the sound as it was
    EXPECT_EQ(r.store.slots[kScratchSlot].pcm, nullptr);
    EXPECT_EQ(edit.trim_start, 82);  // the caller clears the sequence's edit
}

TEST(SampleEditorWrite, DmcKeepsWholeBytes) {
    EditorRig r;
    std::vector<uint8_t> bytes(41);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    r.put_dmc(4, bytes);
    // Frames 13..325 of 328: from the byte holding frame 13 to the byte after frame 324.
    SampleEdit edit = edit_of(13, 3);
    r.click_button(0, kButtonRight);
    EXPECT_EQ(open_sample_editor(r.context(), 4, &edit), kEditorWritten);
    const SampleSlot& s = r.store.slots[4];
    ASSERT_EQ(s.dmc_size, 40u);
    EXPECT_EQ(std::memcmp(s.dmc_bytes, bytes.data() + 1, 40), 0);
    EXPECT_EQ(s.is_dmc, 1);
    EXPECT_EQ(s.rate, kDmcRate);
    ASSERT_EQ(s.frames, 320u);
    int16_t want[320];
    dmc_decode(bytes.data() + 1, 40, want);
    EXPECT_EQ(std::memcmp(s.pcm, want, sizeof want), 0);
}

TEST(SampleEditorWrite, RunningOutOfMemoryLeavesTheSoundAndSaysSo) {
    EditorRig r;
    r.put_pcm(0, 3000000, [](uint32_t i) { return static_cast<int16_t>(i & 0x7FF); });
    const int16_t* before = r.store.slots[0].pcm;
    SampleEditor e;
    ASSERT_TRUE(editor_begin(&e, r.context(), 0, edit_of(0, 0, 0, 10), 0, 0));
    // The compact image of the written region doesn't fit a tiny work arena.
    Arena tiny = {};
    ASSERT_TRUE(arena_reserve(&tiny, 4096));
    e.ctx.work = &tiny;
    EXPECT_EQ(editor_write(&e), kEditorNoMemory);
    EXPECT_EQ(r.store.slots[0].pcm, before);
    EXPECT_EQ(r.store.slots[0].frames, 3000000u);
    EXPECT_EQ(r.store.slots[kScratchSlot].pcm, nullptr);
    arena_release(&tiny);
}

TEST(SampleEditorPreview, PlaysTheEditedSoundInTheBrowserStore) {
    EditorRig r;
    r.put_pcm(0, kFlatFrames, [](uint32_t) { return static_cast<int16_t>(-8000); });
    SampleEditor e;
    ASSERT_TRUE(editor_begin(&e, r.context(), 0, edit_of(0, 164, 0, 64), 0, 0));
    editor_preview(&e);
    const SampleSlot& p = r.preview.slots[0];
    ASSERT_EQ(p.frames, 16400u);
    EXPECT_EQ(p.rate, 44100u);
    EXPECT_EQ(p.is_dmc, 0);
    EXPECT_EQ(r.audio.browser_preview, 1);
    EXPECT_EQ(r.audio.preview_voice.inc, 1u);
    EXPECT_EQ(r.audio.preview_voice.inc_frac, 0u);
    // Fading out over the whole region, less the minimum length the playback rule keeps whole.
    EXPECT_EQ(p.pcm[0], -8000);
    EXPECT_EQ(p.pcm[16399], 0);
    EXPECT_EQ(r.preview.slots[kScratchSlot].pcm, nullptr);  // the build slot is given back
    editor_stop_preview(e.ctx);
    EXPECT_EQ(r.audio.browser_preview, 0);
}

TEST(SampleEditorPreview, DmcPreviewDecodesTheRegionsBytes) {
    EditorRig r;
    std::vector<uint8_t> bytes(41);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - i * 5);
    r.put_dmc(1, bytes);
    SampleEditor e;
    ASSERT_TRUE(editor_begin(&e, r.context(), 1, edit_of(20, 300), 0, 0));  // frames 20..28
    editor_preview(&e);
    const SampleSlot& p = r.preview.slots[0];
    ASSERT_EQ(p.frames, 16u);  // bytes 2 and 3
    EXPECT_EQ(p.is_dmc, 1);
    EXPECT_EQ(p.rate, kDmcRate);
    int16_t want[16];
    dmc_decode(bytes.data() + 2, 2, want);
    EXPECT_EQ(std::memcmp(p.pcm, want, sizeof want), 0);
}

TEST(SampleEditorPanel, Screenshot) {
    EditorRig r;
    r.put_pcm(0, 44100, [](uint32_t i) {
        // A decaying hit: a triangle of 4410 frames under a falling envelope, with a buzz on top.
        int32_t env = 30000 - static_cast<int32_t>(i) * 29000 / 44100;
        int32_t phase = static_cast<int32_t>(i % 4410);
        int32_t tri = (phase < 2205 ? phase : 4410 - phase) * 2 - 2205;  // -2205..2205
        int32_t wave = tri * env / 2205 + ((i / 7) % 2 ? 1500 : -1500);
        return static_cast<int16_t>(wave > 32767 ? 32767 : wave < -32768 ? -32768 : wave);
    });
    SampleEdit edit = edit_of(30, 60, 6, 20);
    bool saved = false;
    fill_rect(0, 0, kSurfaceWidth, kSurfaceHeight, 3);
    r.at_area(InputType::MouseMove, 200, 70);
    r.steps.push_back([&] {
        paint_ui_layer(kRegionSurface);
        std::string dir = shots_folder();
        folder_make(dir.c_str());
        saved = save_surface_png(*back_buffer(), (dir + "/sample-editor.png").c_str());
        return key(kKeyEscape);
    });
    open_sample_editor(r.context(), 0, &edit);
    EXPECT_TRUE(saved);
}

}  // namespace
