#pragma once
// A top-level window of the window layer shown on a real X11 display: the window's picture
// (its painted surface with the controls, gf_renderWindow) is drawn whenever it changes or is
// exposed, and the user's mouse clicks, key presses and the close button arrive through the
// layer's user hooks (win32_user.h), as the tests use them. A click on a drop-down list opens
// its entries over the window; a click on an edit box gives it the keyboard.
#include <memory>
#include <stop_token>
#include <string>

#include "platform/emulation/win32.h"
#include "platform/emulation/win32_user.h"

namespace qdr::win32 {

class X11Display {
public:
    X11Display();
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // Opens the display that DISPLAY names and an X window of the window's size and title;
    // false (with the reason in lastError()) when there is none or it cannot show the picture.
    bool open(HWND window);
    const std::string& lastError() const;
    // The X window's id (0 before open succeeded).
    unsigned long windowId() const;
    // Shows the window and feeds the input until it is destroyed or a stop is requested; closes
    // the X window on the way out.
    void run(std::stop_token stop);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A screenshot of an X window: the pixels of the screen where it lies, taken from the display
// that DISPLAY names; an empty picture when it cannot be taken.
Image gf_x11Screenshot(unsigned long windowId);

}  // namespace qdr::win32
