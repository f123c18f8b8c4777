// Window titles as written on X11, whatever the C library's locale: SDL's own title call goes
// through the locale's character set. Only the SDL files of the window program use it.
#pragma once

struct SDL_Window;

// Sets _NET_WM_NAME and WM_NAME of an X11 window to the UTF-8 text; nothing on other systems.
void x11_set_title(SDL_Window* window, const char* text);
