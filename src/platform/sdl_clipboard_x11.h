// The clipboard after the window has gone, on X11: the text zav copied is handed to the desktop's
// clipboard manager at exit (the CLIPBOARD_MANAGER / SAVE_TARGETS handshake), so that it still
// pastes. Only the SDL files of the window program use it; nothing on other systems.
#pragma once

struct SDL_Window;

// After each copy that SDL took: remembers the text (up to 1023 bytes) and which window owns the
// clipboard now, so that the hand-over at exit can tell whether the clipboard is still zav's.
void x11_clipboard_copied(SDL_Window* window, const char* text);
// Before the window goes: when the clipboard still holds zav's copy and a clipboard manager runs,
// offers the manager the text and waits for it to take it (at most two seconds). Without a
// manager nothing happens, and the text goes with the window as it does for every X11 program.
// True when a manager took the text.
bool x11_clipboard_hand_over(SDL_Window* window);
