// The picture of a window as a user sees it (its painted surface with the controls drawn over
// it, in a plain flat look) and PNG files of pictures through libpng.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/emulation/win32_internal.h"

namespace qdr::win32 {

using namespace detail;

namespace {

// Builds the picture of an emulated window and moves pictures to and from PNG files.
// gf_renderWindow copies the painted surface, takes a snapshot of the visible child controls and
// passes each to the drawing function for its kind, which paints into the copy through the shared
// fill, frame and text helpers. The PNG half works in three layers: the public function owns the
// file, the libpng structures and the buffers, a guarded function holds the setjmp, and the
// innermost one makes the calls that may jump back to it.
constexpr COLORREF faceColor = RGB(225, 225, 225);
constexpr COLORREF faceDisabledColor = RGB(204, 204, 204);
constexpr COLORREF frameColor = RGB(173, 173, 173);
constexpr COLORREF defaultFrameColor = RGB(0, 120, 215);
constexpr COLORREF boxFrameColor = RGB(51, 51, 51);
constexpr COLORREF editFrameColor = RGB(122, 122, 122);
constexpr COLORREF disabledTextColor = RGB(160, 160, 160);
constexpr COLORREF textColor = RGB(0, 0, 0);
constexpr COLORREF whiteColor = RGB(255, 255, 255);
constexpr COLORREF disabledFieldColor = RGB(240, 240, 240);

// Holds copies rather than pointers into a Window, so drawing can go on after windowMutex is
// released. The rect is used directly as image coordinates. lf_controlsOf fills the fields by
// position, so their order must match its initializer.
struct ControlView {
    ControlKind kind = ControlKind::none;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};
    bool enabled = true;
    UINT check = 0;
    std::wstring text;
};

void lf_drawButton(Image& image, const ControlView& view) {
    const RECT& r = view.rect;
    // The button type is a number in the masked bits, not a set of flags, so it is compared whole:
    // BS_AUTOCHECKBOX is 3 and would pass a bit test for BS_DEFPUSHBUTTON, which is 1. A checkbox
    // returns early and draws no text.
    if ((view.style & BS_TYPEMASK) == BS_CHECKBOX || (view.style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        gf_fillArea(image, r, view.enabled ? whiteColor : disabledFieldColor);
        gf_frameArea(image, r, view.enabled ? boxFrameColor : frameColor);
        // Any check value other than BST_CHECKED leaves the box empty.
        if (view.check == BST_CHECKED) {
            const COLORREF mark = view.enabled ? textColor : disabledTextColor;
            // A tick drawn two pixels thick.
            const POINT tick[] = {{2, 5}, {3, 6}, {4, 7}, {5, 6}, {6, 5}, {7, 4}, {8, 3}};
            for (const POINT& p : tick) {
                image.plot(r.left + p.x, r.top + p.y, mark);
                image.plot(r.left + p.x, r.top + p.y + 1, mark);
            }
        }
        return;
    }
    gf_fillArea(image, r, view.enabled ? faceColor : faceDisabledColor);
    const bool isDefault = (view.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && view.enabled;
    gf_frameArea(image, r, isDefault ? defaultFrameColor : frameColor);
    // Centres the text, taking it as 16 pixels high: a 75 by 23 button with text 30 wide puts it
    // at left + 22, top + 3. Clipping to r keeps longer text from running outside the button.
    const int x = r.left + ((r.right - r.left) - gf_textWidth(view.text)) / 2;
    const int y = r.top + ((r.bottom - r.top) - 16) / 2;
    gf_drawText(image, view.text, x, y, r, view.enabled ? textColor : disabledTextColor);
}

void lf_drawEdit(Image& image, const ControlView& view) {
    const RECT& r = view.rect;
    gf_fillArea(image, r, view.enabled ? whiteColor : disabledFieldColor);
    if ((view.exStyle & WS_EX_CLIENTEDGE) != 0) gf_frameArea(image, r, editFrameColor);
    // The clip leaves out the frame pixels, so long text is cut off before it can overwrite the
    // border.
    const RECT inside{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    gf_drawText(image, view.text, r.left + 3, r.top + ((r.bottom - r.top) - 16) / 2, inside,
                view.enabled ? textColor : disabledTextColor);
}

void lf_drawComboBox(Image& image, const ControlView& view) {
    // A combo box's window rectangle also covers its drop-down list, so the height is replaced by
    // that of the closed box.
    const RECT r{view.rect.left, view.rect.top, view.rect.right, view.rect.top + closedComboHeight};
    gf_fillArea(image, r, view.enabled ? faceColor : faceDisabledColor);
    gf_frameArea(image, r, frameColor);
    const COLORREF ink = view.enabled ? textColor : disabledTextColor;
    // Text stops at right - 15, clear of the arrow, which spans right - 11 to right - 5.
    const RECT inside{r.left + 2, r.top + 1, r.right - 14, r.bottom - 1};
    gf_drawText(image, view.text, r.left + 4, r.top + 2, inside, ink);
    // The drop-down arrow: a small chevron at the right.
    const int ax = r.right - 11;
    const int ay = r.top + 8;
    // Both arms go down one row per step and close in: columns 0 and 6 at i = 0, both at column 3
    // when i = 3, which forms the tip.
    for (int i = 0; i < 4; ++i) {
        image.plot(ax + i, ay + i, ink);
        image.plot(ax + 6 - i, ay + i, ink);
    }
}

// Takes the snapshot in child order, which is also the drawing order, so a later child covers an
// earlier one. An unknown window gives an empty list.
std::vector<ControlView> lf_controlsOf(HWND handle) {
    std::vector<ControlView> views;
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (window == nullptr) return views;
    for (HWND child : window->children) {
        const Window* c = lf_findWindow(child);
        if (c == nullptr || !c->visible) continue;
        ControlView view{c->windowClass->kind, c->style, c->exStyle, c->rect, c->enabled, c->check, c->text};
        if (c->windowClass->kind == ControlKind::comboBox) {
            // A combo box shows its selected item, not its window text; a negative selection means
            // none and shows nothing.
            view.text = c->selection >= 0 ? c->items[static_cast<std::size_t>(c->selection)] : std::wstring();
        }
        views.push_back(std::move(view));
    }
    return views;
}

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose. The
// result of fclose is dropped here, which is why gf_writePng flushes first.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Returns an empty Image when the window is unknown or has no surface yet.
Image gf_renderWindow(HWND handle) {
    std::shared_ptr<Bitmap> surface;
    {
        std::lock_guard lock(windowMutex);
        const Window* window = lf_findWindow(handle);
        if (window == nullptr || !window->surface) return {};
        // The shared pointer keeps the bitmap alive once the lock is gone. The lock's scope must
        // end before lf_controlsOf is called, since that takes windowMutex itself.
        surface = window->surface;
    }
    Image image = lf_copySurface(*surface);
    for (const ControlView& view : lf_controlsOf(handle)) {
        switch (view.kind) {
            case ControlKind::button:
                lf_drawButton(image, view);
                break;
            case ControlKind::edit:
                lf_drawEdit(image, view);
                break;
            case ControlKind::comboBox:
                lf_drawComboBox(image, view);
                break;
            case ControlKind::none:
                break;
        }
    }
    return image;
}

// Right and bottom are exclusive, and the area is cut to the image: {-5, 0, 10, 1} on an image 8
// wide plots x 0 to 7 of row 0. An empty or inverted area plots nothing.
void gf_fillArea(Image& image, const RECT& area, COLORREF color) {
    for (LONG y = std::max<LONG>(0, area.top); y < std::min<LONG>(image.height, area.bottom); ++y) {
        for (LONG x = std::max<LONG>(0, area.left); x < std::min<LONG>(image.width, area.right); ++x) image.plot(x, y, color);
    }
}

// Draws four one-pixel strips inside the area, so a frame never widens a control: {10, 10, 30, 20}
// gets rows 10 and 19 and columns 10 and 29.
void gf_frameArea(Image& image, const RECT& area, COLORREF color) {
    gf_fillArea(image, {area.left, area.top, area.right, area.top + 1}, color);
    gf_fillArea(image, {area.left, area.bottom - 1, area.right, area.bottom}, color);
    gf_fillArea(image, {area.left, area.top, area.left + 1, area.bottom}, color);
    gf_fillArea(image, {area.right - 1, area.top, area.right, area.bottom}, color);
}

// lf_drawText reports each pixel to the callback, which drops those outside clip; a glyph can
// therefore be cut in the middle.
void gf_drawText(Image& image, std::wstring_view text, int x, int y, const RECT& clip, COLORREF color) {
    lf_drawText(text, x, y, [&](int px, int py) {
        if (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom) image.plot(px, py, color);
    });
}

void gf_drawText(Image& image, std::wstring_view text, int x, int y, COLORREF color) {
    gf_drawText(image, text, x, y, RECT{0, 0, image.width, image.height}, color);
}

namespace {

// The libpng steps run in functions of their own: libpng reports errors by longjmp to the
// setjmp of the caller, and no C++ object lives in a function between the two.
[[gnu::noinline]] void lf_writeRows(png_structp png, png_infop info, std::FILE* file, const Image& image,
                                    std::vector<png_byte>& row) {
    // Expects row to hold three bytes per pixel already. It is allocated by gf_writePng, so a jump
    // out of this function skips no destructor.
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const COLORREF c = image.at(x, y);
            // Channels are taken out one by one because PNG wants red, green, blue, while a
            // COLORREF keeps red in its lowest byte.
            row[static_cast<std::size_t>(x) * 3] = GetRValue(c);
            row[static_cast<std::size_t>(x) * 3 + 1] = GetGValue(c);
            row[static_cast<std::size_t>(x) * 3 + 2] = GetBValue(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
}

bool lf_writeGuarded(png_structp png, png_infop info, std::FILE* file, const Image& image, std::vector<png_byte>& row) {
    // setjmp gives 0 on the first pass and non-zero when libpng jumps back after an error. This
    // frame must still be active at that moment, so the setjmp can't move into a helper that
    // returns before the rows are written.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    lf_writeRows(png, info, file, image, row);
    return true;
}

[[gnu::noinline]] void lf_readRows(png_structp png, png_infop info, std::FILE* file, Image& image,
                                   std::vector<png_byte>& row) {
    png_init_io(png, file);
    png_read_info(png, info);
    // These four settings turn palette, grey, 16-bit and transparent pictures into plain 8-bit
    // RGB, which the three-byte steps below rely on. Alpha is dropped without blending. They must
    // come after png_read_info and before png_read_update_info, which applies them to the reported
    // row size.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    // The size is known only after the update. The vector belongs to gf_readPng, so it is still
    // freed if a later call jumps.
    row.resize(png_get_rowbytes(png, info));
    for (int y = 0; y < image.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < image.width; ++x) {
            const auto* p = &row[static_cast<std::size_t>(x) * 3];
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)] =
                RGB(p[0], p[1], p[2]);
        }
    }
}

// After false the image may be partly filled, and gf_readPng discards it.
bool lf_readGuarded(png_structp png, png_infop info, std::FILE* file, Image& image, std::vector<png_byte>& row) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    lf_readRows(png, info, file, image, row);
    return true;
}

}  // namespace

bool gf_writePng(const Image& image, const std::filesystem::path& path) {
    // Checked before fopen, because opening with "wb" would already have emptied an existing file.
    if (image.width <= 0 || image.height <= 0) return false;
    FilePointer file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // A null info covers both failures: no write structure, or no info structure for it.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
    const bool written = lf_writeGuarded(png, info, file.get(), image, row);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail only when they reach the disk, so success also needs the flush.
    // After false, path may hold an incomplete file.
    return written && std::fflush(file.get()) == 0;
}

std::optional<Image> gf_readPng(const std::filesystem::path& path) {
    FilePointer file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    Image image;
    std::vector<png_byte> row;
    const bool read = lf_readGuarded(png, info, file.get(), image, row);
    // Runs on success and failure alike, since the guarded call returns normally in both cases.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) return std::nullopt;
    return image;
}

}  // namespace qdr::win32
