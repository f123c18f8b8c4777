// The main screen's parts of the frame: a route waiting for a slider, dropped sequence and sample
// files, dragging samples between channels and the aura display's refresh on the frame tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "samples/wav_builder.h"
#include "screen_rig.h"
#include "storage/sequence_text.h"
#include "ui/step_grid.h"
#include "ui/toolkit/theme.h"
#include "ui/ui_context.h"

namespace {

using R = ScreenRig;

// Stands in for a file dropped on the window. The path and the point are stored before
// drop_waiting is raised. The event of type None carries no input of its own and just gives the
// window a pass in which it can pick the drop up.
void drop(R& rig, const std::string& path, int x, int y) {
    std::snprintf(rig.nw.drop, sizeof rig.nw.drop, "%s", path.c_str());
    rig.nw.drop_x = x;
    rig.nw.drop_y = y;
    rig.nw.drop_waiting = true;
    rig.send(R::ev(InputType::None));
}

// A mono 16-bit PCM WAV of a rising ramp.
std::string write_wav(const std::string& folder, const char* name, int frames) {
    // The whole file is built in memory first, so both size fields can be worked out from the
    // frame count instead of being patched afterwards.
    std::vector<uint8_t> b;
    // Low byte first, as RIFF wants it: 44100 is 0xAC44 and goes out as 44 AC 00 00.
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Copies exactly four characters without the terminator, which is why the format tag is
    // spelled with its trailing space.
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 2000 frames give 36 + 4000 = 4036 in
    // a file of 4044 bytes.
    u32(36 + 2 * frames);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    // Format 1 is plain PCM, and the 1 after it is the channel count. The byte rate below follows
    // from both: 44100 frames of 2 bytes make 88200.
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    tag("data");
    u32(2 * frames);
    // Values stay between 1000 and 20999, so they fit 16 bits and no sample is silent. The ramp
    // starts over when i * 37 passes 20000: frame 540 is 20980, frame 541 is 1017.
    for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(1000 + (i * 37) % 20000)));
    std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
    // that returns a string. The check below then keeps a null file from being written to.
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    return path;
}

// Finds the widget and gives the middle of its hit box. A widget that isn't there fails the test
// but still yields the point 0,0, so the caller goes on instead of reading a widget at a negative
// index.
Point centre_of_widget(R& rig, int code, int index = 0, int channel = 0) {
    int i = rig.find(code, index, channel);
    EXPECT_GE(i, 0);
    return i >= 0 ? centre_of(widget(i)->hit) : Point{0, 0};
}

// ---- a route waiting for a slider ----

TEST(ScreenRouteAssign, ClickingASliderSetsTheDestination) {
    R rig;
    // The index picks the route, so this click starts the wait for route 1, and waiting_route then
    // holds that number. It is -1 while no route waits.
    rig.click_widget(rig.find(kCtlRouteDest, 1));
    ASSERT_EQ(ui_context().screen.waiting_route, 1);
    EXPECT_TRUE(widget(rig.find(kCtlRouteDest, 1))->flags & kWfOn);
    // Everything else is swallowed: the play button does nothing, the space bar neither.
    rig.click_widget(rig.find(kCtlPlay));
    // Space is the keyboard's way to start playing, so it has to be held back as well as the click
    // on the button.
    rig.key(kKeySpace);
    EXPECT_FALSE(is_playing(&rig.audio));
    // A slider without a destination ("acc") keeps the wait.
    rig.click_widget(rig.find(kCtlRowSlider, 8));
    EXPECT_EQ(ui_context().screen.waiting_route, 1);
    // The click was used up by the wait, so the accent slider itself hasn't moved either.
    EXPECT_EQ(rig.live.accent_boost, 200);
    // Channel 3's pan.
    dirty_list()->count = 0;
    rig.click_widget(rig.find(kCtlRowSlider, 1, 2));
    EXPECT_EQ(ui_context().screen.waiting_route, -1);
    // The high digit is the channel counted from one and the low digit the slider's index: channel
    // index 2 and slider 1 give 0x31.
    EXPECT_EQ(rig.live.routes.destination[1], 0x31);
    EXPECT_EQ(rig.live.channels[2].pan, 0);  // the press did not move the slider
    EXPECT_STREQ(widget(rig.find(kCtlRouteDest, 1))->label, "ch3 pan");
    EXPECT_FALSE(widget(rig.find(kCtlRouteDest, 1))->flags & kWfOn);
    // The engine works on its own copy of the sequence, so the new destination has to arrive there
    // too and not just in the edited one.
    EXPECT_EQ(rig.audio.engine->live.routes.destination[1], 0x31);
    // Assigning a destination is one undo step. Undoing it brings back 0, which stands for no
    // destination.
    rig.key('Z', kModCtrl);
    EXPECT_EQ(rig.live.routes.destination[1], 0);
}

TEST(ScreenRouteAssign, EscapeAndRightPressCancel) {
    // Both ways out run on a rig of their own, so the second pass doesn't start from what the
    // first one left behind.
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape);
        R rig;
        rig.click_widget(rig.find(kCtlRouteDest, 0));
        ASSERT_EQ(ui_context().screen.waiting_route, 0);
        // While a route waits, the screen reports itself busy through its hook.
        EXPECT_TRUE(rig.mw.screen.busy(rig.mw.screen.user));
        if (escape) rig.key(kKeyEscape);
        else rig.click_widget(rig.find(kCtlRowSlider, 0, 0), kButtonRight);
        EXPECT_EQ(ui_context().screen.waiting_route, -1);
        // Cancelling leaves the route without a destination, although the right press landed on a
        // slider that could have become one.
        EXPECT_EQ(rig.live.routes.destination[0], 0);
        EXPECT_EQ(rig.live.channels[0].volume, 80);
    }
}

TEST(ScreenRouteAssign, AuraSlidersOnlyInAuraMode) {
    R rig;
    // Sliders 26 to 28 belong to the effect. 28 can be assigned with aura off as well, while 26
    // needs aura mode.
    int decay = rig.find(kCtlRowSlider, 26), mix = rig.find(kCtlRowSlider, 28);
    int dest = 0;
    EXPECT_FALSE(assignable_slider(decay, &dest));
    EXPECT_TRUE(assignable_slider(mix, &dest));
    // The effect's sliders use 0xB as their high digit, where a channel slider has its channel
    // number. The low digit isn't the slider's index here: 28 is 0xB0, 26 is 0xB1 and 27 is 0xB2.
    EXPECT_EQ(dest, 0xB0);
    EXPECT_FALSE(assignable_slider(rig.find(kCtlVolume), &dest));
    EXPECT_FALSE(assignable_slider(rig.find(kCtlRowSlider, 9), &dest));
    EXPECT_TRUE(assignable_slider(rig.find(kCtlRowSlider, 6, 5), &dest));
    // Channel index 5 counts as 6 and the slider is number 6, hence 0x66.
    EXPECT_EQ(dest, 0x66);
    EXPECT_FALSE(assignable_slider(rig.find(kCtlRowSlider, 22), &dest));  // hidden while bandpass is off
    rig.live.aura = 1;
    // The live sequence was changed behind the widgets' back, so they must be refreshed before
    // aura mode shows in them.
    refresh_widgets();
    // Looked up afresh, so the check doesn't lean on a widget index found before the refresh.
    EXPECT_TRUE(assignable_slider(rig.find(kCtlRowSlider, 26), &dest));
    EXPECT_EQ(dest, 0xB1);
    rig.click_widget(rig.find(kCtlRouteDest, 0));
    rig.click_widget(rig.find(kCtlRowSlider, 27));
    EXPECT_EQ(rig.live.routes.destination[0], 0xB2);
    EXPECT_STREQ(widget(rig.find(kCtlRouteDest, 0))->label, "aura dur");
}

TEST(ScreenRouteAssign, CursorHighlightAndOverlay) {
    R rig;
    rig.click_widget(rig.find(kCtlRouteDest, 0));
    int vol = rig.find(kCtlRowSlider, 0, 1);
    Point p = centre_of(widget(vol)->hit);
    CursorId c = kCursorArrow;
    // The hook returns true when it decides the shape itself. During a wait it does so over
    // sliders that can't be assigned too, where it answers with the plain arrow.
    ASSERT_TRUE(rig.mw.screen.cursor(rig.mw.screen.user, p.x, p.y, &c));
    EXPECT_EQ(c, kCursorHand);
    Point acc = centre_of_widget(rig, kCtlRowSlider, 8);
    ASSERT_TRUE(rig.mw.screen.cursor(rig.mw.screen.user, acc.x, acc.y, &c));
    EXPECT_EQ(c, kCursorArrow);
    rig.move(p.x, p.y);
    // The highlight is kept as a widget index and follows the pointer's moves, so the overlay can
    // frame that slider differently.
    EXPECT_EQ(ui_context().frame.highlighted, vol);
    // Painted over the screen: the label box is black with the label in white, framed in 27 for
    // the highlighted slider and 23 for the others; a slider without destination gets no box.
    invalidate(kRegionSurface);
    // The order matters: presenting paints the screen into the back buffer, and the overlay then
    // goes on top. The other way round the labels would be painted over.
    main_window_present(&rig.mw);
    screen_paint_over(kRegionSurface);
    const Surface* bb = back_buffer();
    // Rows are stride pixels apart, which needn't equal the width, so the offset is worked out
    // from the stride.
    auto px = [&](int x, int y) { return bb->pixels[y * bb->stride + x]; };
    UiRect box = assign_label_box(vol);
    // Sampled on the box's left edge, five rows below its top corner.
    EXPECT_EQ(px(box.left, box.top + 5), pixel_from_colour(palette_colour(27)));
    // Two pixels in from the left edge and near the bottom, so the point lies inside the frame on
    // the black ground.
    EXPECT_EQ(px(box.left + 2, box.bottom - 2), 0u);
    UiRect other = assign_label_box(rig.find(kCtlRowSlider, 0, 2));
    EXPECT_EQ(px(other.left, other.top + 5), pixel_from_colour(palette_colour(23)));
    // One white pixel anywhere in the box is enough. The test thus doesn't depend on where the
    // label's glyphs fall.
    bool white = false;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) white = white || px(x, y) == 0xFFFFFFu;
    EXPECT_TRUE(white);
    rig.key(kKeyEscape);
    // Ending the wait drops the highlight as well, otherwise the slider would stay marked with
    // nothing waiting.
    EXPECT_EQ(ui_context().frame.highlighted, -1);
}

// ---- dropped files ----

TEST(ScreenDrops, SequenceFileAnywhere) {
    R rig;
    Sequence s;
    // Starts from a default sequence and changes just two values, a tempo and one step deep in the
    // channels, so that a loaded file can be told from an untouched screen.
    init_sequence(&s);
    s.tempo = 97000;
    s.channels[5].steps[3].state = kStepAccent;
    char text[kSequenceTextSize];
    sequence_to_text(s, text);
    std::string path = rig.folder + "/SONG.TXT";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
    drop(rig, path, 700, 300);  // over the effect panel
    // Tempo is held in thousandths of a beat per minute: 97000 is shown as 97.000 in the field.
    EXPECT_EQ(rig.live.tempo, 97000);
    EXPECT_EQ(rig.live.channels[5].steps[3].state, kStepAccent);
    // The name field shows [CLIP] after the drop and not the name of the file.
    EXPECT_STREQ(rig.text_of(kCtlSeqName), "[CLIP]");
    EXPECT_STREQ(rig.text_of(kCtlTempo), "97.000");
}

TEST(ScreenDrops, SampleOntoAChannel) {
    R rig;
    std::string wav = write_wav(rig.folder, "KICK.WAV", 2000);
    // A leftover edit on the target slot, there so that its reset can be seen after the load.
    rig.live.edits[5].trim_start = 10;
    // Between the fields of channel 5's strip: its first slot (5).
    drop(rig, wav, 200, kChannelTop0 + kChannelPitch * 4 + 50);
    // The strip's index 4 is channel 5. A drop on the strip beside its name fields goes to the
    // first slot of the channel.
    EXPECT_GT(rig.store.slots[5].frames, 0u);
    EXPECT_STREQ(rig.text_of(kCtlSampleName, 5, 4), "KICK.WAV");
    EXPECT_EQ(rig.live.edits[5].trim_start, 0);  // the new sound starts unedited
    // On channel 3's second field: slot 2.
    Point p = centre_of_widget(rig, kCtlSampleName, 2, 2);
    // Dropped right on a name field, the file goes to that field's own slot, and the channel's
    // other slot stays empty.
    drop(rig, wav, p.x, p.y);
    EXPECT_GT(rig.store.slots[2].frames, 0u);
    EXPECT_EQ(rig.store.slots[3].frames, 0u);
    // Outside the strips nothing is loaded; a broken file shows its message and changes nothing.
    drop(rig, wav, 400, 100);
    EXPECT_EQ(rig.store.slots[1].frames, 0u);
    std::string bad = rig.folder + "/BAD.WAV";
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a wave", f);
    std::fclose(f);
    // Queued before the drop, because the error box runs its own event loop inside that call and
    // takes its input from the script. Nothing after the call could close it.
    rig.script.push_back(R::key_ev(kKeyEnter));
    drop(rig, bad, 200, kChannelTop0 + kChannelPitch * 4 + 50);
    // The slot is the one loaded above, so the failed load must have left the earlier sound and
    // its name in place.
    EXPECT_STREQ(rig.text_of(kCtlSampleName, 5, 4), "KICK.WAV");
    EXPECT_TRUE(rig.script.empty());  // the message box was shown and closed
}

TEST(ScreenDrops, ASoundOfAnotherFormatOntoAChannel) {
    R rig;
    std::vector<int32_t> ramp;
    // Runs from -15000 at i = 0 to 14985 at i = 1999, so the sound has both signs.
    for (int i = 0; i < 2000; ++i) ramp.push_back(i * 15 - 15000);
    // Two channels at 24 bits, unlike the mono 16-bit WAV of the other tests.
    const Bytes bytes = aiff(2, 44100, 24, ramp);
    const std::string path = rig.folder + "/PAD.AIFF";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    drop(rig, path, 200, kChannelTop0 + 30);  // slot 0
    EXPECT_GT(rig.store.slots[0].frames, 0u);
    EXPECT_STREQ(rig.text_of(kCtlSampleName, 0, 0), "PAD.AIFF");
}

// ---- dragging samples between channels ----

void drag(R& rig, Point from, Point to, uint16_t mods = 0) {
    // Plays a whole drag as the window would see it: pointer to the source, press, a short move, a
    // long move, release. Frame ticks in between give the drag the chance to start and to follow
    // the pointer.
    rig.move(from.x, from.y);
    rig.send(R::mouse_ev(InputType::MouseDown, from.x, from.y));
    // A short first move of 6 and 2 pixels, still near the press, so the drag gets under way
    // before the pointer reaches its target.
    rig.send(R::mouse_ev(InputType::MouseMove, from.x + 6, from.y + 2));
    rig.send(R::ev(InputType::Frame));
    rig.send(R::mouse_ev(InputType::MouseMove, to.x, to.y));
    rig.send(R::ev(InputType::Frame));
    // The modifier keys travel with the release alone, so whether Shift copies the settings too is
    // decided at the moment of dropping.
    rig.send(R::mouse_ev(InputType::MouseUp, to.x, to.y, kButtonLeft, mods));
}

TEST(ScreenSampleDrag, CopiesTheSoundToAnotherSlot) {
    R rig;
    std::string wav = write_wav(rig.folder, "SNARE.WAV", 3000);
    drop(rig, wav, 200, kChannelTop0 + 30);  // slot 0
    ASSERT_GT(rig.store.slots[0].frames, 0u);
    // Source values that differ from the defaults, and an edit on the target slot, so that each
    // thing copied, kept or cleared shows up below.
    rig.live.channels[0].volume = 33;
    rig.live.channels[0].tune = 5;
    rig.live.edits[0].fade_in = 7;
    rig.live.edits[4].fade_out = 9;
    refresh_widgets();

    drag(rig, centre_of_widget(rig, kCtlSampleName, 0, 0), centre_of_widget(rig, kCtlSampleName, 4, 3));
    EXPECT_TRUE(slots_equal(&rig.store.slots[0], &rig.store.slots[4]));
    EXPECT_STREQ(rig.text_of(kCtlSampleName, 4, 3), "SNARE.WAV");
    EXPECT_EQ(rig.live.channels[3].volume, 80);  // settings stay without Shift
    // The target's earlier fade-out of 9 belonged to the sound that was replaced and goes with it.
    EXPECT_EQ(rig.live.edits[4].fade_out, 0);
    EXPECT_FALSE(ui_context().frame.drag.pressed);
    // The release at the end of a drag must not count as a click on a name field, which would open
    // the sample menu.
    EXPECT_TRUE(rig.sample_menu.empty());

    drag(rig, centre_of_widget(rig, kCtlSampleName, 0, 0), centre_of_widget(rig, kCtlSampleName, 6, 5), kModShift);
    EXPECT_TRUE(slots_equal(&rig.store.slots[0], &rig.store.slots[6]));
    // With Shift, the settings of channel index 0 come along with the sound: volume 33 and tune 5
    // replace those of channel index 5.
    EXPECT_EQ(rig.live.channels[5].volume, 33);
    EXPECT_EQ(rig.live.channels[5].tune, 5);
    EXPECT_EQ(rig.live.edits[6].fade_in, 7);
    EXPECT_EQ(rig.live.channels[5].length, 16);  // only the first eight settings
}

TEST(ScreenSampleDrag, SynthAndEmptySlots) {
    R rig;
    // A synth slot holds no sample frames of its own to compare, so its copy is recognised by
    // is_synth.
    set_synth(&rig.store, 1);
    refresh_widgets();
    drag(rig, centre_of_widget(rig, kCtlSampleName, 1, 1), centre_of_widget(rig, kCtlSampleName, 3, 2));
    EXPECT_TRUE(rig.store.slots[3].is_synth);
    EXPECT_STREQ(widget(rig.find(kCtlToggle, kToggleChoke, 2))->label, "sq");  // channel 3 is a synth now
    // An empty slot never starts dragging: the release elsewhere does nothing.
    drag(rig, centre_of_widget(rig, kCtlSampleName, 0, 0), centre_of_widget(rig, kCtlSampleName, 5, 4));
    EXPECT_FALSE(rig.store.slots[5].is_synth);
    EXPECT_EQ(rig.store.slots[5].frames, 0u);
    EXPECT_TRUE(rig.sample_menu.empty());
}

TEST(ScreenSampleDrag, ClickOpensTheSampleMenuAndEscapeCancels) {
    R rig;
    set_synth(&rig.store, 0);
    refresh_widgets();
    int field = rig.find(kCtlSampleName, 0, 0);
    rig.click_widget(field);
    ASSERT_EQ(rig.sample_menu.size(), 1u);
    // The rig records each call of the sample menu as the widget's index and the event that caused
    // it.
    EXPECT_EQ(rig.sample_menu[0], std::make_pair(field, static_cast<int>(kEvClick)));
    // Escape during a drag cancels it: the release copies nothing.
    Point from = centre_of(widget(field)->hit), to = centre_of_widget(rig, kCtlSampleName, 1, 1);
    rig.move(from.x, from.y);
    rig.send(R::mouse_ev(InputType::MouseDown, from.x, from.y));
    rig.send(R::mouse_ev(InputType::MouseMove, to.x, to.y));
    rig.send(R::ev(InputType::Frame));
    // One move and one frame tick are enough to turn the press into a drag. Without this check the
    // Escape below could pass with nothing to cancel.
    EXPECT_TRUE(ui_context().frame.drag.dragging);
    CursorId c = kCursorArrow;
    ASSERT_TRUE(rig.mw.screen.cursor(rig.mw.screen.user, to.x, to.y, &c));
    EXPECT_EQ(c, kCursorHand);
    // Away from the sample fields there is nowhere to drop, and the cursor says so.
    ASSERT_TRUE(rig.mw.screen.cursor(rig.mw.screen.user, 700, 200, &c));
    EXPECT_EQ(c, kCursorNo);
    rig.key(kKeyEscape);
    rig.send(R::mouse_ev(InputType::MouseUp, to.x, to.y));
    EXPECT_FALSE(rig.store.slots[1].is_synth);
    // The release after Escape neither copies nor counts as a click, so the menu has still been
    // opened just once.
    EXPECT_EQ(rig.sample_menu.size(), 1u);
    // A right click still reaches the sample menu (renaming).
    rig.click_widget(field, kButtonRight);
    ASSERT_EQ(rig.sample_menu.size(), 2u);
    EXPECT_EQ(rig.sample_menu[1].second, static_cast<int>(kEvRightClick));
}

// The window's cursor follows a drag although the drag holds the mouse: "no" over a step cell or
// the source field, the hand over another channel's sample field, and the point's own shape again
// once it is released.
TEST(ScreenSampleDrag, TheWindowCursorFollowsTheDrag) {
    R rig;
    rig.nw.inside = true;
    set_synth(&rig.store, 0);
    refresh_widgets();
    Point from = centre_of_widget(rig, kCtlSampleName, 0, 0), other = centre_of_widget(rig, kCtlSampleName, 1, 1);
    // The middle of the fourth step column, since columns count from zero, and 30 pixels below the
    // grid's top edge.
    Point cell = {kGridLeft + 3 * kCellWidth + kCellWidth / 2, kGridTop + 30};
    rig.move(from.x, from.y);
    rig.send(R::mouse_ev(InputType::MouseDown, from.x, from.y));
    rig.send(R::mouse_ev(InputType::MouseMove, from.x + 8, from.y));
    rig.send(R::ev(InputType::Frame));
    ASSERT_TRUE(ui_context().frame.drag.dragging);
    // The drag holds the mouse. The cursor therefore has to be updated by the drag's own moves,
    // which the next steps go through one by one.
    ASSERT_TRUE(rig.nw.capture);
    EXPECT_EQ(rig.nw.cursor, kCursorNo);  // still over its own field
    rig.move(cell.x, cell.y);
    EXPECT_EQ(rig.nw.cursor, kCursorNo);
    rig.move(other.x, other.y);
    EXPECT_EQ(rig.nw.cursor, kCursorHand);
    rig.move(cell.x, cell.y);
    EXPECT_EQ(rig.nw.cursor, kCursorNo);
    rig.send(R::mouse_ev(InputType::MouseUp, cell.x, cell.y));
    EXPECT_FALSE(rig.nw.capture);
    CursorId own = kCursorArrow;  // what the point shows without a drag
    // The screen's hook is asked first, and where it gives no answer the widget under the point
    // decides. The expected shape is taken that way instead of being fixed here.
    if (!rig.mw.screen.cursor(rig.mw.screen.user, cell.x, cell.y, &own)) own = widget_cursor(cell.x, cell.y);
    EXPECT_EQ(rig.nw.cursor, own);
}

// ---- the aura display on the frame tick ----

TEST(ScreenAuraDisplay, ChangedColumnsAreRedrawn) {
    R rig;
    rig.live.aura = 1;
    refresh_widgets();
    // Hands the sequence with aura switched on to the engine, whose aura buffer is then filled by
    // hand below.
    push_sequence(&rig.audio, rig.live);
    UiRect box = aura_display_rect();
    ASSERT_FALSE(rect_empty(box));
    Aura& aura = rig.audio.engine->aura;
    std::memset(aura.overview, 0, sizeof aura.overview);
    aura.take_length = 0;
    aura.read_position = 0;
    aura.overview_origin = 0;
    // A first frame lets the screen take over the empty picture. The next tick is then compared
    // with known zeros, so that columns 10 and 20 are the whole difference.
    rig.send(R::ev(InputType::Frame));
    dirty_list()->count = 0;
    aura.overview[10] = 200;
    aura.overview[20] = 255;
    // Moves the rig's clock on, so the next tick doesn't fall on the same moment as the frame
    // before.
    rig.now += 17;
    // The tick reads the picture under the lock and asks for columns 10 to 20 only.
    dirty_list()->count = 0;
    frame_tick(&rig.mw);
    // The tick may ask for other parts of the screen too, so the list is searched for the one
    // rectangle that matters.
    bool found = false;
    for (int i = 0; i < dirty_list()->count; ++i) {
        const UiRect& r = dirty_list()->rects[i].r;
        // The picture starts one pixel inside the frame and the right edge is exclusive: columns
        // 10 to 20 span box.left + 11 up to, but not including, box.left + 22.
        if (r.left == box.left + 1 + 10 && r.right == box.left + 1 + 21 && r.top == box.top + 1 && r.bottom == box.bottom - 1)
            found = true;
    }
    EXPECT_TRUE(found);
    // The picture last drawn is remembered, and the next tick compares against it. If it weren't
    // updated, the same columns would be asked for again on each tick.
    EXPECT_EQ(ui_context().screen.aura_drawn.levels[20], 255);
    // Nothing changed: nothing more is asked.
    dirty_list()->count = 0;
    frame_tick(&rig.mw);
    for (int i = 0; i < dirty_list()->count; ++i) EXPECT_FALSE(rect_meets(dirty_list()->rects[i].r, box));
}

TEST(ScreenAuraDisplay, Painting) {
    R rig;
    rig.live.aura = 1;
    refresh_widgets();
    AuraPicture pic = {};
    pic.levels[0] = 255;
    pic.levels[50] = 255;
    pic.filled = 40;
    pic.read_cell = 30;
    // Set straight into the screen's state, so the painting is tested without the engine or a
    // tick.
    ui_context().screen.aura_drawn = pic;
    invalidate(kRegionSurface);
    main_window_present(&rig.mw);
    const Surface* bb = back_buffer();
    auto px = [&](int x, int y) { return bb->pixels[y * bb->stride + x]; };
    const BufferColours& bc = theme_colours().buffer;
    UiRect box = aura_display_rect();
    // The levels are drawn inside a frame one pixel wide, and each bar is measured around the
    // middle row.
    int top = box.top + 1, bottom = box.bottom - 1, centre = top + (bottom - top) / 2;
    EXPECT_EQ(px(box.left, box.top), pixel_from_colour(palette_colour(28)));
    // Level 255 fills the whole height, so even the top row has the bar's colour. Column 0 lies in
    // the filled part, which covers columns 0 to 39.
    EXPECT_EQ(px(box.left + 1, top), pixel_from_colour(bc.filled_level));         // full bar, filled part
    EXPECT_EQ(px(box.left + 2, centre), pixel_from_colour(bc.filled_background));  // silent column
    EXPECT_EQ(px(box.left + 1 + 50, centre), pixel_from_colour(bc.empty_level));   // beyond the filled part
    EXPECT_EQ(px(box.left + 1 + 60, centre), pixel_from_colour(bc.empty_background));
    // The read position is a line over the full height, so both its top and its bottom pixel are
    // checked.
    EXPECT_EQ(px(box.left + 1 + 30, top), pixel_from_colour(bc.position));
    EXPECT_EQ(px(box.left + 1 + 30, bottom - 1), pixel_from_colour(bc.position));
}

TEST(ScreenAuraDisplay, ChangedSpan) {
    R rig;
    rig.live.aura = 1;
    refresh_widgets();
    UiRect box = aura_display_rect();
    AuraPicture a = {}, b = {};
    // Two equal pictures give an empty rectangle, which means nothing to redraw.
    EXPECT_TRUE(rect_empty(aura_changed_span(a, b)));
    b.filled = 3;  // cells 0-2 change their colours
    b.read_cell = 0;
    a.read_cell = 5;
    UiRect r = aura_changed_span(a, b);
    EXPECT_EQ(r.left, box.left + 1);
    // The span covers both kinds of change: the filled part touches cells 0 to 2, the read line
    // leaves cell 5 and enters cell 0. Cells 0 to 5 end at an exclusive right edge of 6.
    EXPECT_EQ(r.right, box.left + 1 + 6);
    rig.live.aura = 0;
    refresh_widgets();
    // With aura off there is no display to redraw, so even differing pictures give an empty span.
    EXPECT_TRUE(rect_empty(aura_changed_span(a, b)));
}

}  // namespace
