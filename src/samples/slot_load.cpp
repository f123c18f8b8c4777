// The load result messages and the loading of a file into a channel slot.
#include "model/message.h"
#include "samples/sample_files.h"

namespace {

// code, message ("%s" = the file-name part of the path)
const char* const kLoadMessages[] = {
    nullptr,                                  // kLoadOk
    "%s is over 10mb. truncated to 10mb.",    // kLoadTruncated
    "the file may be in use or gone.",        // kLoadUnreadable
    "%s is damaged or isn't even a wav.",     // kLoadDamaged
    "zav can't read this format of wav.",     // kLoadUnsupported
    "i'm sorry... you need more RAM.",        // kLoadNoMemory
    "that file is too big.",                  // kLoadTooBig
    "%s is empty.",                           // kLoadEmpty
};
// The table is indexed by result code, so a new LoadResult needs its row at the same position.
static_assert(sizeof kLoadMessages / sizeof kLoadMessages[0] == kLoadResultCount);

void call(void (*fn)(void*), void* context) {
    if (fn) fn(context);
}

}  // namespace

const char* load_message(int code) {
    return code >= 0 && code < kLoadResultCount ? kLoadMessages[code] : nullptr;
}

void format_load_message(int code, const char* file_name, char* out, uint32_t out_size) {
    format_message(load_message(code), file_name, out, out_size);
}

// All reading and converting happens in the scratch slot, so a failure at any step returns before
// slot k is touched. The engine lock is held just for the final exchange.
LoadResult load_into_slot(SampleStore* store, Arena* work, int k, const char* path, const SlotCommitHooks* hooks,
                          char* message, uint32_t message_size) {
    if (message && message_size) message[0] = 0;
    const char* name = path_file_name(path);
    LoadResult code;
    ByteStream stream;
    if (!open_read(&stream, path)) {
        // Leaves scratch cleared, as the other failing codes do.
        clear_slot(store, kScratchSlot);
        code = kLoadUnreadable;
    } else {
        code = load_file_into_scratch(store, work, &stream, path);
        close(&stream);
    }
    if (code > kLoadTruncated) {
        format_load_message(code, name, message, message_size);
        return code;
    }
    // Trimming comes before compacting, because the image is encoded from whatever samples scratch
    // holds at that point.
    trim_leading_silence(store);
    bool cut = false;
    if (!make_compact(store, work, &cut)) {
        format_load_message(kLoadNoMemory, name, message, message_size);
        return kLoadNoMemory;
    }
    // A sound raised to a higher rate by compacting can pass the 10 MB limit: say so.
    if (cut) code = kLoadTruncated;
    if (code == kLoadTruncated) {
        format_load_message(code, name, message, message_size);
        if (hooks && hooks->show_message) {
            // A separate buffer gives the hook its text even when the caller passed no message or
            // a short one. The warning is shown before the lock is taken, so the engine is not
            // held up by it.
            char text[kMessageSize];
            format_load_message(code, name, text, sizeof text);
            hooks->show_message(hooks->context, text);
        }
    }
    void* context = hooks ? hooks->context : nullptr;
    // Voices reading slot k must stop before the commit, which empties the memory they play from.
    // Both happen under one lock, so the engine cannot start a new voice on the old samples in
    // between.
    if (hooks) call(hooks->lock, context);
    if (hooks && hooks->stop_voices) hooks->stop_voices(context, k);
    commit_scratch(store, k);
    if (hooks) call(hooks->unlock, context);
    return code;
}
