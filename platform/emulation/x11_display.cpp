/*
 * Shows one emulated window in an X11 window and turns the mouse and keys of X into a user's
 * actions on its controls. After a successful open, a single loop in run follows the window's
 * visibility, handles the waiting X events and redraws when the window's version or the front
 * end's own overlay has changed. The overlay, a caret and an open drop-down list, exists only here
 * and is painted over the rendered picture; input changes it and sets overlayChanged, which makes
 * the next pass draw. A separate function reads an X window's pixels back from the screen.
 */
#include "platform/emulation/x11_display.h"

#include <poll.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/emulation/win32_internal.h"
#include "platform/emulation/win32_user.h"

// After the layer's headers: Xlib defines macros such as None, Bool and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qdr::win32 {

namespace {

// The longest the loop sleeps: changes to the window come without an X event, so they and a stop
// request are noticed after at most about this long.
constexpr int pollMilliseconds = 30;
constexpr int itemHeight = fontCellHeight;
constexpr int wheelStep = 3;

constexpr COLORREF listBackground = RGB(255, 255, 255);
constexpr COLORREF listFrame = RGB(100, 100, 100);
constexpr COLORREF listText = RGB(0, 0, 0);
constexpr COLORREF chosenBackground = RGB(0, 120, 215);
constexpr COLORREF chosenText = RGB(255, 255, 255);
constexpr COLORREF caretColor = RGB(0, 0, 0);

// What the front end needs of a control: its kind, where it is, what it shows.
struct ControlState {
    detail::ControlKind kind = detail::ControlKind::none;
    RECT rect{};  // parent client coordinates, as created (a combo box with its list's height)
    bool usable = false;
    std::wstring text;
    std::vector<std::wstring> items;
    int selection = -1;
};

// Copies everything under the lock, so the front end holds no pointer into a window that its owner
// may change or destroy. An unknown or null control gives kind none and usable false.
ControlState lf_controlState(HWND control) {
    std::lock_guard lock(detail::windowMutex);
    ControlState state;
    const detail::Window* window = detail::lf_findWindow(control);
    if (window == nullptr) return state;
    state.kind = window->windowClass->kind;
    state.rect = window->rect;
    state.usable = window->visible && window->enabled;
    state.text = window->text;
    state.items = window->items;
    state.selection = window->selection;
    return state;
}

// The open list of a drop-down box, drawn over the window.
struct OpenList {
    HWND combo = nullptr;
    std::vector<std::wstring> items;
    RECT box{};  // client coordinates, frame included
    int first = 0;
    int rows = 0;
    int selection = -1;
    int hover = -1;

    // The entry under a client point; -1 when none.
    int entryAt(int x, int y) const {
        // The one-pixel frame above and below is not part of any entry. With box.top 100 and first
        // 2, y = 133 gives (133 - 100 - 1) / 16 = 2 rows down, entry 4.
        if (x < box.left || x >= box.right || y < box.top + 1 || y >= box.bottom - 1) return -1;
        const int index = first + (y - box.top - 1) / itemHeight;
        return index < static_cast<int>(items.size()) ? index : -1;
    }
    void scroll(int by) {
        // Ten entries in four rows allow first to go from 0 to 6. The inner max keeps the upper
        // bound from falling below 0, which std::clamp does not allow.
        first = std::clamp(first + by, 0, std::max(0, static_cast<int>(items.size()) - rows));
    }
};

// The list's box: below the closed box when it fits, else above it, as tall as the control's
// own (open) height allows and the window has room for.
OpenList lf_openList(HWND combo, const ControlState& state, int clientHeight) {
    OpenList list;
    list.combo = combo;
    list.items = state.items;
    list.selection = state.selection;
    const int count = static_cast<int>(list.items.size());
    const int closedBottom = state.rect.top + detail::closedComboHeight;
    // Whole rows that fit the height the control was created with, less two pixels of frame, but
    // no more than there are entries: 100 pixels under the closed box give 98 / 16 = 6 rows. At
    // least one row is kept however low the control is.
    const int wanted = std::max(1, std::min(count, (state.rect.bottom - closedBottom - 2) / itemHeight));
    const int roomBelow = (clientHeight - closedBottom - 2) / itemHeight;
    const int roomAbove = (state.rect.top - 2) / itemHeight;
    // Below wins when all wanted rows fit there or when above has no more room. With 6 wanted,
    // room for 3 below and 8 above, the list opens above with 6 rows.
    const bool below = roomBelow >= wanted || roomBelow >= roomAbove;
    list.rows = std::max(1, std::min(wanted, below ? roomBelow : roomAbove));
    const int height = list.rows * itemHeight + 2;
    const int top = below ? closedBottom : state.rect.top - height;
    list.box = RECT{state.rect.left, top, state.rect.right, top + height};
    list.first = 0;
    // Puts the selection near the middle: entry 5 of 20 in 6 rows gives first = 2. Without a
    // selection the value is negative and scroll brings it back to 0.
    list.scroll(list.selection - list.rows / 2);
    return list;
}

void lf_drawList(Image& image, const OpenList& list) {
    gf_fillArea(image, list.box, listBackground);
    gf_frameArea(image, list.box, listFrame);
    for (int row = 0; row < list.rows && list.first + row < static_cast<int>(list.items.size()); ++row) {
        const int index = list.first + row;
        const RECT line{list.box.left + 1, list.box.top + 1 + row * itemHeight, list.box.right - 1,
                        list.box.top + 1 + (row + 1) * itemHeight};
        // The entry under the pointer takes the mark from the selection, so one entry at most is
        // highlighted.
        const bool marked = index == (list.hover >= 0 ? list.hover : list.selection);
        if (marked) gf_fillArea(image, line, chosenBackground);
        const RECT clip{line.left + 2, line.top, line.right - 2, line.bottom};
        gf_drawText(image, list.items[static_cast<std::size_t>(index)], line.left + 4, line.top, clip,
                    marked ? chosenText : listText);
    }
}

void lf_drawCaret(Image& image, const ControlState& edit) {
    const RECT& r = edit.rect;
    // The caret stands after the last character, and stops three pixels short of the right edge
    // when the text is longer than the box.
    const int x = std::min<int>(r.left + 3 + gf_textWidth(edit.text), r.right - 3);
    gf_fillArea(image, RECT{x, r.top + 3, x + 1, r.bottom - 3}, caretColor);
}

// The text a key press types: Enter and Backspace as gf_userType takes them, printable
// characters as they are; nothing for other keys.
std::wstring lf_typedText(XKeyEvent& event) {
    char bytes[16] = {};
    KeySym key = NoSymbol;
    const int length = XLookupString(&event, bytes, sizeof(bytes), &key, nullptr);
    // Tested by key, before the bytes: the control characters these keys produce would be dropped
    // by the filter below.
    if (key == XK_Return || key == XK_KP_Enter) return L"\r";
    if (key == XK_BackSpace) return L"\b";
    std::wstring text;
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);  // Latin-1
        if (c >= 0x20 && c != 0x7F) text.push_back(static_cast<wchar_t>(c));
    }
    return text;
}

// Position of the lowest set bit of a colour mask: 0xFF0000 gives 16. A zero mask gives 0 instead
// of looping for ever.
int lf_shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

struct X11Display::Impl {
    Display* display = nullptr;
    ::Window xwindow = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    // The pixel memory of `image`, which holds a bare pointer to it; it must not be resized while
    // the image exists.
    std::vector<uint32_t> buffer;
    Atom deleteAtom = 0;
    HWND window = nullptr;
    int width = 0;
    int height = 0;
    int redShift = 0, greenShift = 0, blueShift = 0;
    std::string error;

    bool mapped = false;
    uint64_t shownVersion = 0;
    bool overlayChanged = true;
    HWND focusedEdit = nullptr;
    std::optional<OpenList> list;

    ~Impl() { close(); }

    // May run several times, after run, on a failed open and in the destructor, so each handle is
    // cleared once it is released. The connection goes last because the other releases need it.
    void close() {
        if (image != nullptr) {
            image->data = nullptr;  // the buffer is ours
            XDestroyImage(image);
            image = nullptr;
        }
        if (gc != nullptr) XFreeGC(display, gc);
        gc = nullptr;
        if (xwindow != 0) XDestroyWindow(display, xwindow);
        xwindow = 0;
        if (display != nullptr) XCloseDisplay(display);
        display = nullptr;
    }

    bool fail(std::string reason) {
        error = std::move(reason);
        close();
        return false;
    }

    bool open(HWND shown) {
        window = shown;
        RECT client{};
        if (!GetClientRect(shown, &client)) return fail("the window does not exist");
        width = client.right - client.left;
        height = client.bottom - client.top;
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == 0) return fail("no display is named (DISPLAY is not set)");
        display = XOpenDisplay(name);
        if (display == nullptr) return fail(std::string("the display ") + name + " cannot be opened");
        const int screen = DefaultScreen(display);
        Visual* visual = DefaultVisual(display, screen);
        const int depth = DefaultDepth(display, screen);
        // draw shifts whole 8-bit values into place through the masks, which needs a visual with
        // fixed masks and eight bits a colour.
        if (visual->c_class != TrueColor || depth < 24) return fail("the display has no true-colour visual of 24 bits");
        redShift = lf_shiftOf(visual->red_mask);
        greenShift = lf_shiftOf(visual->green_mask);
        blueShift = lf_shiftOf(visual->blue_mask);

        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display, screen);
        attributes.event_mask = ExposureMask | ButtonPressMask | PointerMotionMask | LeaveWindowMask | KeyPressMask |
                                StructureNotifyMask;
        xwindow = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, depth, InputOutput, visual, CWBackPixel | CWEventMask,
                                &attributes);
        setTitle();
        XSizeHints* hints = XAllocSizeHints();
        // Equal minimum and maximum ask the window manager to keep the size, since draw shows only
        // a picture of exactly the size taken at open.
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display, xwindow, hints);
        XFree(hints);
        // With this protocol the window manager sends a ClientMessage for the close button instead
        // of cutting the connection, and handle passes it on as gf_userClose.
        deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, xwindow, &deleteAtom, 1);
        gc = XCreateGC(display, xwindow, 0, nullptr);
        buffer.assign(static_cast<std::size_t>(width) * height, 0);
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, reinterpret_cast<char*>(buffer.data()),
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (image == nullptr) return fail("no picture of the window's size can be made");
        XFlush(display);
        return true;
    }

    void setTitle() {
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        std::string narrow;
        for (const wchar_t* c = title; *c != 0; ++c) narrow.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        XStoreName(display, xwindow, narrow.c_str());
    }

    // The window's picture with the front end's own parts over it: the caret, the open list.
    void draw() {
        Image picture = gf_renderWindow(window);
        if (picture.width != width || picture.height != height) return;
        if (focusedEdit != nullptr) {
            // An edit box that was destroyed, hidden or disabled since the click loses the focus
            // here.
            const ControlState edit = lf_controlState(focusedEdit);
            if (edit.kind == detail::ControlKind::edit && edit.usable)
                lf_drawCaret(picture, edit);
            else
                focusedEdit = nullptr;
        }
        if (list) lf_drawList(picture, *list);
        // Pixels of 32 bits in this machine's byte order are written straight into the buffer.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const COLORREF c = picture.at(x, y);
                // With shifts 16, 8 and 0 the colour RGB(0, 120, 215) becomes 0x0078D7.
                const uint32_t pixel = (static_cast<uint32_t>(GetRValue(c)) << redShift) |
                                       (static_cast<uint32_t>(GetGValue(c)) << greenShift) |
                                       (static_cast<uint32_t>(GetBValue(c)) << blueShift);
                if (direct)
                    buffer[static_cast<std::size_t>(y) * width + x] = pixel;
                else
                    XPutPixel(image, x, y, pixel);
            }
        }
        XPutImage(display, xwindow, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(display);
    }

    void redrawWhenChanged() {
        // Read before drawing: a change that comes while draw runs raises the counter past the
        // noted value, and the next pass draws again. While unmapped nothing is noted, so no
        // change is lost.
        const uint64_t version = gf_windowVersion(window);
        if (!mapped || (version == shownVersion && !overlayChanged)) return;
        shownVersion = version;
        overlayChanged = false;
        draw();
    }

    void followVisibility() {
        const bool visible = IsWindowVisible(window) != FALSE;
        if (visible == mapped) return;
        if (visible)
            XMapWindow(display, xwindow);
        else
            XUnmapWindow(display, xwindow);
        mapped = visible;
        overlayChanged = true;
        XFlush(display);
    }

    void press(const XButtonEvent& event) {
        XSetInputFocus(display, xwindow, RevertToParent, CurrentTime);
        if (list) {
            // X reports the wheel as presses of buttons 4 and 5; they scroll and leave the list
            // open.
            if (event.button == Button4 || event.button == Button5) {
                list->scroll(event.button == Button4 ? -wheelStep : wheelStep);
                overlayChanged = true;
                return;
            }
            // A click closes the list; on an entry it also chooses it.
            const int index = list->entryAt(event.x, event.y);
            if (event.button == Button1 && index >= 0) gf_userChoose(list->combo, index);
            // Any other press ends here too: it closes the list and does not reach the control
            // under it.
            list.reset();
            overlayChanged = true;
            return;
        }
        if (event.button != Button1) return;
        HWND control = gf_controlAt(window, POINT{event.x, event.y});
        const ControlState state = lf_controlState(control);
        if (control == nullptr || !state.usable) return;
        switch (state.kind) {
            case detail::ControlKind::button:
                gf_userClick(control);
                break;
            case detail::ControlKind::edit:
                // Focus is the front end's own idea: it decides where typed text goes and where
                // the caret is drawn, and a click on another kind of control leaves it.
                focusedEdit = control;
                overlayChanged = true;
                break;
            case detail::ControlKind::comboBox:
                if (!state.items.empty()) list = lf_openList(control, state, height);
                overlayChanged = true;
                break;
            case detail::ControlKind::none:
                break;
        }
    }

    void hover(int x, int y) {
        if (!list) return;
        const int index = list->entryAt(x, y);
        if (index == list->hover) return;
        list->hover = index;
        overlayChanged = true;
    }

    void key(XKeyEvent& event) {
        if (list) {
            // While the list is open keys do not reach the edit box; Escape closes the list
            // without choosing.
            if (XLookupKeysym(&event, 0) == XK_Escape) {
                list.reset();
                overlayChanged = true;
            }
            return;
        }
        const std::wstring text = lf_typedText(event);
        if (focusedEdit != nullptr && !text.empty()) gf_userType(focusedEdit, text);
    }

    void handle(XEvent& event) {
        switch (event.type) {
            case Expose:
                // count is the number of Expose events still to follow; the whole picture is drawn
                // once, after the last.
                if (event.xexpose.count == 0) overlayChanged = true;
                break;
            case ButtonPress:
                press(event.xbutton);
                break;
            case MotionNotify:
                hover(event.xmotion.x, event.xmotion.y);
                break;
            case LeaveNotify:
                hover(-1, -1);
                break;
            case KeyPress:
                key(event.xkey);
                break;
            case ClientMessage:
                // This only asks: the loop ends when the window's procedure lets it be destroyed
                // and IsWindow turns false.
                if (static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom) gf_userClose(window);
                break;
            default:
                break;
        }
    }

    void run(std::stop_token stop) {
        while (!stop.stop_requested() && IsWindow(window)) {
            followVisibility();
            // Everything waiting is handled before one redraw, so a burst of motion costs a single
            // picture. It must also be drained before poll: events Xlib has already read from the
            // connection would not wake it.
            while (XPending(display) > 0) {
                XEvent event{};
                XNextEvent(display, &event);
                handle(event);
            }
            redrawWhenChanged();
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, pollMilliseconds);
        }
        close();
    }
};

Image gf_x11Screenshot(unsigned long windowId) {
    Image image;
    // Uses its own connection. A failure at any step gives an empty picture of width 0, not an
    // error.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return image;
    XWindowAttributes attributes{};
    ::Window child = 0;
    int x = 0, y = 0;
    const ::Window root = DefaultRootWindow(display);
    if (XGetWindowAttributes(display, windowId, &attributes) != 0 &&
        XTranslateCoordinates(display, windowId, root, 0, 0, &x, &y, &child) != 0) {
        // Reads from the root window at the place of the wanted one, so the result is what the
        // screen shows there, including other windows that lie over it.
        if (XImage* shot = XGetImage(display, root, x, y, static_cast<unsigned>(attributes.width),
                                     static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
            const int r = lf_shiftOf(shot->red_mask), g = lf_shiftOf(shot->green_mask), b = lf_shiftOf(shot->blue_mask);
            image.width = attributes.width;
            image.height = attributes.height;
            image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
            for (int row = 0; row < image.height; ++row)
                for (int column = 0; column < image.width; ++column) {
                    const unsigned long pixel = XGetPixel(shot, column, row);
                    // The reverse of the packing in draw: after the shift the cast keeps the low
                    // eight bits, so 0x0078D7 shifted by 8 gives 0x78.
                    image.pixels.push_back(RGB(static_cast<BYTE>(pixel >> r), static_cast<BYTE>(pixel >> g), static_cast<BYTE>(pixel >> b)));
                }
            XDestroyImage(shot);
        }
    }
    XCloseDisplay(display);
    return image;
}

X11Display::X11Display() : impl_(std::make_unique<Impl>()) {}
X11Display::~X11Display() = default;

bool X11Display::open(HWND window) { return impl_->open(window); }
const std::string& X11Display::lastError() const { return impl_->error; }
unsigned long X11Display::windowId() const { return impl_->xwindow; }
void X11Display::run(std::stop_token stop) {
    // Does nothing after a failed open or a second time, since close has cleared the display.
    if (impl_->display != nullptr) impl_->run(stop);
}

}  // namespace qdr::win32
