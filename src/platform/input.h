// Input events as the user interface sees them: mouse, wheel, keys, text, timers and window
// requests, already in logical surface coordinates. Plain records; nothing is allocated.
#pragma once
#include <cstdint>

// Modifier keys held during an event (bit set).
constexpr uint16_t kModShift = 1;
constexpr uint16_t kModCtrl = 2;
constexpr uint16_t kModAlt = 4;

// Key codes follow the classic virtual-key numbering: letters are 'A'..'Z', digits '0'..'9',
// and the named keys below. The platform layer translates its own key symbols into these.
enum KeyCode : uint32_t {
    kKeyNone = 0,
    kKeyBackspace = 0x08,
    kKeyTab = 0x09,
    kKeyEnter = 0x0D,
    kKeyShift = 0x10,
    kKeyControl = 0x11,
    kKeyAlt = 0x12,
    kKeyEscape = 0x1B,
    kKeySpace = 0x20,
    kKeyPageUp = 0x21,
    kKeyPageDown = 0x22,
    kKeyEnd = 0x23,
    kKeyHome = 0x24,
    kKeyLeft = 0x25,
    kKeyUp = 0x26,
    kKeyRight = 0x27,
    kKeyDown = 0x28,
    kKeyInsert = 0x2D,
    kKeyDelete = 0x2E,
    kKeyF1 = 0x70,  // F2..F12 follow in order
    kKeySemicolon = 0xBA,
    kKeyEquals = 0xBB,
    kKeyComma = 0xBC,
    kKeyMinus = 0xBD,
    kKeyPeriod = 0xBE,
    kKeySlash = 0xBF,
    kKeyGrave = 0xC0,
    kKeyLeftBracket = 0xDB,
    kKeyBackslash = 0xDC,
    kKeyRightBracket = 0xDD,
    kKeyQuote = 0xDE,
};

enum class InputType : uint8_t {
    None,
    MouseMove,     // x, y
    MouseDown,     // x, y, button, clicks (2 = double click)
    MouseUp,       // x, y, button
    MouseWheel,    // x, y, wheel (120 per notch, positive away from the user)
    CaptureLost,   // the mouse capture went to another window
    KeyDown,       // key, repeat
    KeyUp,         // key
    Text,          // text: one typed character or more, UTF-8 as delivered
    Timer,         // timer_id
    Frame,         // the frame tick
    FocusLost,     // the window lost the keyboard focus
    MouseLeft,     // the cursor left the window
    Close,         // the user asked to close the window
    Quit,          // the program is ending
    SessionEnd,    // the system ends the session: save everything and end without a question
    DisplayChanged,  // the window moved to another display
};

enum MouseButton : uint8_t { kButtonNone = 0, kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 3 };

struct InputEvent {
    InputType type;
    uint8_t button;   // MouseButton
    uint8_t clicks;   // 1 single, 2 double
    uint8_t repeat;   // key auto-repeat
    uint16_t mods;    // kMod* bits held
    int32_t x, y;     // logical pixels (window pixels divided by the zoom)
    int32_t wheel;    // wheel delta
    uint32_t key;     // KeyCode
    int32_t timer_id;
    char text[16];    // NUL-terminated
    uint16_t scancode;  // physical key position (USB usage number), 0 when unknown
};
