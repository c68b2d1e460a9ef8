// hmor_screenshot WINDOW_ID OUT.png
// A screenshot of one X window (the screen where it lies) on the display DISPLAY names, as PNG;
// the README's picture of the real window is taken this way under Xvfb.
#include <cstdio>
#include <cstdlib>

#include "platform/emulation/x11_display.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW_ID OUT.png  (the id as xdotool prints it)\n", argv[0]);
        return 2;
    }
    const unsigned long id = std::strtoul(argv[1], nullptr, 0);
    const auto image = qdr::win32::gf_x11Screenshot(id);
    if (image.width == 0 || !qdr::win32::gf_writePng(image, argv[2])) {
        std::fprintf(stderr, "hmor_screenshot: no picture of window %s\n", argv[1]);
        return 1;
    }
    return 0;
}
