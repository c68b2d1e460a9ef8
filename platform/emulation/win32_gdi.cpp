// GDI into RGB surfaces: device contexts of windows and memory, bitmaps, solid brushes and
// pens, the drawing calls with their edge rules (FillRect leaves out the right and bottom edge,
// a line leaves out its last point), text in the built-in font, and BitBlt.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <variant>

#include "platform/emulation/win32_internal.h"

namespace qdr::win32 {

using namespace detail;

namespace {

// Created objects sit in one table keyed by handle and stock objects in a second, fixed one;
// lf_object looks in both. A device context names its selected objects by handle, and a line looks
// its pen up when it is drawn, but the context shares ownership of its surface. Drawing calls lock
// gdiMutex, resolve the context and end in lf_fill, lf_plot or the row copy of BitBlt, which keep
// to the clip and the surface bounds. The helpers in the unnamed namespace take no lock
// themselves, so their callers hold it whenever created objects are involved.
struct Brush {
    COLORREF color = 0;
    bool hollow = false;
};
struct Pen {
    COLORREF color = 0;
    bool hollow = false;
};
struct Font {};

// The part of a context that SaveDC copies and RestoreDC puts back as a whole. The clip is not in
// it, so a restore leaves the clip as it is.
struct DcState {
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ font = nullptr;
    // The pixels that drawing really touches; the bitmap handle above only serves as the return
    // value of SelectObject. Shared ownership keeps the pixels alive after the bitmap's handle is
    // deleted.
    std::shared_ptr<Bitmap> surface;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    POINT position{0, 0};
};

struct DeviceContext {
    // Only a memory context accepts a bitmap in SelectObject; a window's context stays on the
    // surface it was made with.
    bool memory = false;
    std::vector<RECT> clip;  // empty: the whole surface
    DcState state;
    // A stack: the state saved at level n is at index n - 1.
    std::vector<DcState> saved;
};

using GdiObject = std::variant<DeviceContext, std::shared_ptr<Bitmap>, Brush, Pen, Font>;

// Guards the table, the handle counter and the pixels drawn through contexts. It is not recursive,
// so a function that holds it must not call another one that locks it.
std::mutex gdiMutex;
std::map<uintptr_t, GdiObject> gdiObjects;
uintptr_t nextGdiHandle = 0x100000;

// Stock objects live at fixed handles below every created one.
constexpr uintptr_t stockBase = 0x1000;
// Lies past the stock indexes used in the table below, so the default bitmap cannot collide with a
// brush, pen or font.
constexpr uintptr_t stockBitmapHandle = stockBase + 0x40;

HGDIOBJ lf_stockHandle(int index) { return reinterpret_cast<HGDIOBJ>(stockBase + static_cast<uintptr_t>(index)); }

// The table is built once, on the first call, and never changed afterwards, which is why
// GetStockObject can read it without gdiMutex.
const GdiObject* lf_stockObject(uintptr_t handle) {
    static const std::map<uintptr_t, GdiObject> stock = [] {
        std::map<uintptr_t, GdiObject> objects;
        objects[stockBase + WHITE_BRUSH] = Brush{0xFFFFFF, false};
        objects[stockBase + LTGRAY_BRUSH] = Brush{0xC0C0C0, false};
        objects[stockBase + GRAY_BRUSH] = Brush{0x808080, false};
        objects[stockBase + DKGRAY_BRUSH] = Brush{0x404040, false};
        objects[stockBase + BLACK_BRUSH] = Brush{0x000000, false};
        objects[stockBase + NULL_BRUSH] = Brush{0, true};
        objects[stockBase + WHITE_PEN] = Pen{0xFFFFFF, false};
        objects[stockBase + BLACK_PEN] = Pen{0x000000, false};
        objects[stockBase + NULL_PEN] = Pen{0, true};
        objects[stockBase + SYSTEM_FONT] = Font{};
        objects[stockBase + DEFAULT_GUI_FONT] = Font{};
        objects[stockBase + DC_BRUSH] = Brush{0xFFFFFF, false};
        objects[stockBitmapHandle] = std::make_shared<Bitmap>(1, 1);
        return objects;
    }();
    const auto it = stock.find(handle);
    return it == stock.end() ? nullptr : &it->second;
}

// Caller holds gdiMutex.
GdiObject* lf_object(const void* handle) {
    const auto key = reinterpret_cast<uintptr_t>(handle);
    const auto it = gdiObjects.find(key);
    if (it != gdiObjects.end()) return &it->second;
    // The cast only gives both tables one return type. Stock entries are shared by all contexts
    // and must not be written through this pointer.
    return const_cast<GdiObject*>(lf_stockObject(key));
}

// An unknown handle gives a null object, and std::get_if turns a null pointer into null, so one
// check by the caller covers both a missing object and one of another kind.
DeviceContext* lf_dc(HDC handle) { return std::get_if<DeviceContext>(lf_object(handle)); }

template <typename T>
T* lf_as(HGDIOBJ handle) {
    GdiObject* object = lf_object(handle);
    return object == nullptr ? nullptr : std::get_if<T>(object);
}

uintptr_t lf_add(GdiObject object) {
    const uintptr_t handle = nextGdiHandle;
    // The counter only moves on, so a deleted handle is not given to a later object: the first is
    // 0x100000, the next 0x100010, whatever was deleted between.
    nextGdiHandle += 0x10;
    gdiObjects.emplace(handle, std::move(object));
    return handle;
}

DcState lf_defaultState(std::shared_ptr<Bitmap> surface) {
    DcState state;
    // A window's context reports this stock handle too, although its surface is the window's own.
    state.bitmap = reinterpret_cast<HGDIOBJ>(stockBitmapHandle);
    state.brush = lf_stockHandle(WHITE_BRUSH);
    state.pen = lf_stockHandle(BLACK_PEN);
    state.font = lf_stockHandle(SYSTEM_FONT);
    state.surface = std::move(surface);
    return state;
}

// The parts of the surface a drawing may touch: the clip rectangles within its bounds.
template <typename Fn>
void lf_forEachClip(const DeviceContext& dc, const RECT& area, Fn fn) {
    const Bitmap& surface = *dc.state.surface;
    // Cutting to the surface first means that callers may index pixels from the parts they receive
    // without further checks.
    const RECT bounds = lf_intersect(area, RECT{0, 0, surface.width, surface.height});
    if (lf_isEmpty(bounds)) return;
    if (dc.clip.empty()) {
        fn(bounds);
        return;
    }
    // Clip rectangles that overlap make fn see the shared pixels more than once, so fn must give
    // the same result when repeated.
    for (const RECT& clip : dc.clip) {
        const RECT part = lf_intersect(bounds, clip);
        if (!lf_isEmpty(part)) fn(part);
    }
}

// The test for single pixels, with the same rule as lf_forEachClip: an empty clip list admits the
// whole surface, and right and bottom edges are outside.
bool lf_visible(const DeviceContext& dc, int x, int y) {
    const Bitmap& surface = *dc.state.surface;
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return false;
    if (dc.clip.empty()) return true;
    return std::any_of(dc.clip.begin(), dc.clip.end(),
                       [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

void lf_plot(DeviceContext& dc, int x, int y, COLORREF color) {
    if (!lf_visible(dc, x, y)) return;
    Bitmap& surface = *dc.state.surface;
    // Pixels are stored row by row without padding: on a surface 10 wide, the point (3, 2) is at
    // index 2 * 10 + 3 = 23.
    surface.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.width) + static_cast<std::size_t>(x)] =
        color;
}

void lf_fill(DeviceContext& dc, const RECT& area, COLORREF color) {
    Bitmap& surface = *dc.state.surface;
    lf_forEachClip(dc, area, [&](const RECT& part) {
        for (LONG y = part.top; y < part.bottom; ++y) {
            auto row = surface.pixels.begin() + static_cast<std::ptrdiff_t>(y) * surface.width;
            std::fill(row + part.left, row + part.right, color);
        }
    });
}

// A one-pixel line from one point towards another, the end point left out.
void lf_line(DeviceContext& dc, POINT from, POINT to) {
    const Pen* pen = lf_as<Pen>(dc.state.pen);
    // The pen is found by handle at this moment, so a pen deleted while still selected draws
    // nothing, just like a hollow one.
    if (pen == nullptr || pen->hollow) return;
    const int dx = std::abs(to.x - from.x);
    // Kept negative so that one error term can be compared with both distances in the loop.
    const int dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    int x = from.x;
    int y = from.y;
    // Each round steps in x, in y or in both. From (0, 0) to (4, 2), dx is 4, dy is -2 and error
    // starts at 2; the points drawn are (0, 0), (1, 1), (2, 1) and (3, 2). Equal end points draw
    // nothing.
    while (x != to.x || y != to.y) {
        lf_plot(dc, x, y, pen->color);
        // Taken before either step, because both tests must judge the same error value; the first
        // step already changes error.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

}  // namespace

namespace detail {

// Returned by reference so that the paint code can install the log and take it away again. Each
// thread has its own, so it needs no lock.
std::unique_ptr<std::vector<TextOutRecord>>& lf_paintTextLog() {
    thread_local std::unique_ptr<std::vector<TextOutRecord>> log;
    return log;
}

HDC lf_windowDc(HWND /*window*/, std::shared_ptr<Bitmap> surface, std::vector<RECT> clip) {
    DeviceContext dc;
    dc.clip = std::move(clip);
    dc.state = lf_defaultState(std::move(surface));
    // The context is complete before the lock is taken; only the table entry needs it.
    std::lock_guard lock(gdiMutex);
    return reinterpret_cast<HDC>(lf_add(std::move(dc)));
}

}  // namespace detail

HDC GetDC(HWND window) {
    std::shared_ptr<Bitmap> surface;
    {
        std::lock_guard lock(windowMutex);
        const Window* target = lf_findWindow(window);
        // Only a null handle gets past this check without a window, and it then receives a private
        // 1 by 1 surface. A window that has no surface of its own yields no context.
        if (window != nullptr && (target == nullptr || !target->surface)) return nullptr;
        surface = target == nullptr ? std::make_shared<Bitmap>(1, 1) : target->surface;
    }
    return lf_windowDc(window, std::move(surface), {});
}

// GetDC makes a new context on each call, so releasing one means deleting it; otherwise its table
// entry stays and keeps the surface alive.
int ReleaseDC(HWND /*window*/, HDC dc) { return DeleteDC(dc); }

HDC CreateCompatibleDC(HDC /*dc*/) {
    DeviceContext dc;
    dc.memory = true;
    std::lock_guard lock(gdiMutex);
    // Fresh memory contexts all share the one stock bitmap of 1 by 1 pixel until a bitmap is
    // selected into them.
    dc.state = lf_defaultState(std::get<std::shared_ptr<Bitmap>>(*lf_stockObject(stockBitmapHandle)));
    return reinterpret_cast<HDC>(lf_add(std::move(dc)));
}

HBITMAP CreateCompatibleBitmap(HDC /*dc*/, int width, int height) {
    // Refused before the size reaches Bitmap, which would convert a negative number to a huge
    // pixel count.
    if (width <= 0 || height <= 0) return nullptr;
    std::lock_guard lock(gdiMutex);
    return reinterpret_cast<HBITMAP>(lf_add(std::make_shared<Bitmap>(width, height)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    std::lock_guard lock(gdiMutex);
    // The top byte is dropped, so 0x02FF0000 is stored as 0xFF0000.
    return reinterpret_cast<HBRUSH>(lf_add(Brush{color & 0xFFFFFF, false}));
}

HPEN CreatePen(int style, int /*width*/, COLORREF color) {
    std::lock_guard lock(gdiMutex);
    // Style 5 makes a hollow pen, which lf_line skips; other styles draw a solid line one pixel
    // wide, as the width is ignored.
    return reinterpret_cast<HPEN>(lf_add(Pen{color & 0xFFFFFF, style == 5}));
}

HGDIOBJ GetStockObject(int object) { return lf_stockObject(stockBase + static_cast<uintptr_t>(object)) != nullptr ? lf_stockHandle(object) : nullptr; }

// Puts the object in the slot that fits its kind and returns the handle that was there, which the
// caller can select again later to restore it. Null means that nothing changed: an unknown handle,
// a bitmap for a window's context, or a context passed as the object.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    GdiObject* selected = lf_object(object);
    if (dc == nullptr || selected == nullptr) return nullptr;
    HGDIOBJ previous = nullptr;
    if (auto* bitmap = std::get_if<std::shared_ptr<Bitmap>>(selected)) {
        if (!dc->memory) return nullptr;
        previous = dc->state.bitmap;
        dc->state.bitmap = object;
        // Handle and surface must change together, or drawing would go to a bitmap other than the
        // selected one.
        dc->state.surface = *bitmap;
    } else if (std::holds_alternative<Brush>(*selected)) {
        previous = dc->state.brush;
        dc->state.brush = object;
    } else if (std::holds_alternative<Pen>(*selected)) {
        previous = dc->state.pen;
        dc->state.pen = object;
    } else if (std::holds_alternative<Font>(*selected)) {
        previous = dc->state.font;
        dc->state.font = object;
    }
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard lock(gdiMutex);
    const auto it = gdiObjects.find(reinterpret_cast<uintptr_t>(object));
    // Stock objects are not in this table, so deleting one returns FALSE and leaves it usable.
    // Contexts are left to DeleteDC.
    if (it == gdiObjects.end() || std::holds_alternative<DeviceContext>(it->second)) return FALSE;
    gdiObjects.erase(it);
    return TRUE;
}

BOOL DeleteDC(HDC handle) {
    std::lock_guard lock(gdiMutex);
    const auto it = gdiObjects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == gdiObjects.end() || !std::holds_alternative<DeviceContext>(it->second)) return FALSE;
    gdiObjects.erase(it);
    return TRUE;
}

int SaveDC(HDC handle) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    if (dc == nullptr) return 0;
    dc->saved.push_back(dc->state);
    // The new depth is also the level that RestoreDC accepts, so the first save returns 1 and 0 is
    // free to mean failure.
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int savedDc) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    if (dc == nullptr || dc->saved.empty()) return FALSE;
    const int count = static_cast<int>(dc->saved.size());
    // Negative values count back from the newest save: with three saved, -1 gives level 3 and -3
    // gives level 1. Zero stays zero and is refused below.
    const int level = savedDc < 0 ? count + 1 + savedDc : savedDc;
    if (level < 1 || level > count) return FALSE;
    dc->state = dc->saved[static_cast<std::size_t>(level - 1)];
    // Drops the restored level and those above it: restoring level 2 of 3 leaves one saved state.
    // The copy above has to come first, as this destroys its source.
    dc->saved.resize(static_cast<std::size_t>(level - 1));
    return TRUE;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    const Brush* brush = lf_as<Brush>(brushHandle);
    if (dc == nullptr || brush == nullptr || rect == nullptr) return 0;
    // A hollow brush counts as success, it only leaves the pixels alone.
    if (!brush->hollow) lf_fill(*dc, *rect, brush->color);
    return 1;
}

BOOL MoveToEx(HDC handle, int x, int y, LPPOINT previous) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    if (dc == nullptr) return FALSE;
    if (previous != nullptr) *previous = dc->state.position;
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    if (dc == nullptr) return FALSE;
    lf_line(*dc, dc->state.position, POINT{x, y});
    // The position moves even when the pen draws nothing. The next LineTo starts here and so draws
    // the point that this line left out.
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC handle, const POINT* points, int count) {
    if (points == nullptr || count < 2) return FALSE;
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    if (dc == nullptr) return FALSE;
    // Inner points are drawn as the start of the following segment, and only the last point of all
    // stays undrawn. The context's current position is neither used nor moved.
    for (int i = 1; i < count; ++i) lf_line(*dc, points[i - 1], points[i]);
    return TRUE;
}

int SetBkMode(HDC handle, int mode) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    // Zero marks failure, and an unknown mode leaves the current one in place.
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int previous = dc->state.bkMode;
    dc->state.bkMode = mode;
    return previous;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    if (dc == nullptr) return CLR_INVALID;
    const COLORREF previous = dc->state.bkColor;
    // The mask keeps stored colours to 24 bits, so a previous colour returned later cannot be
    // mistaken for CLR_INVALID.
    dc->state.bkColor = color & 0xFFFFFF;
    return previous;
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    if (dc == nullptr) return CLR_INVALID;
    const COLORREF previous = dc->state.textColor;
    dc->state.textColor = color & 0xFFFFFF;
    return previous;
}

COLORREF GetTextColor(HDC handle) {
    std::lock_guard lock(gdiMutex);
    const DeviceContext* dc = lf_dc(handle);
    return dc == nullptr ? CLR_INVALID : dc->state.textColor;
}

BOOL TextOutW(HDC handle, int x, int y, LPCWSTR text, int length) {
    if (text == nullptr || length < 0) return FALSE;
    // The length alone sets the end, so the text needs no terminating zero.
    const std::wstring_view shown(text, static_cast<std::size_t>(length));
    std::lock_guard lock(gdiMutex);
    DeviceContext* dc = lf_dc(handle);
    if (dc == nullptr) return FALSE;
    if (dc->state.bkMode == OPAQUE) {
        // The background must be filled before the glyphs, since it covers their whole cells and
        // would wipe them out.
        lf_fill(*dc, RECT{x, y, x + gf_textWidth(shown), y + fontCellHeight}, dc->state.bkColor);
    }
    const COLORREF color = dc->state.textColor;
    lf_drawText(shown, x, y, [&](int px, int py) { lf_plot(*dc, px, py, color); });
    // The record is made only while this thread has a log installed, and also for text that the
    // clip hides entirely.
    if (auto& log = lf_paintTextLog()) log->push_back(TextOutRecord{x, y, color, std::wstring(shown)});
    return TRUE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    std::lock_guard lock(gdiMutex);
    DeviceContext* to = lf_dc(destination);
    if (to == nullptr) return FALSE;
    const RECT area{x, y, x + width, y + height};
    // These two codes need no source, so they are handled before the source handle is looked at.
    if (rop == BLACKNESS || rop == WHITENESS) {
        lf_fill(*to, area, rop == BLACKNESS ? 0x000000 : 0xFFFFFF);
        return TRUE;
    }
    const DeviceContext* from = lf_dc(source);
    if (from == nullptr || rop != SRCCOPY) return FALSE;
    const Bitmap& in = *from->state.surface;
    Bitmap& out = *to->state.surface;
    // A blit within one surface reads what was there before it began.
    std::vector<COLORREF> copy;
    // Without the copy, a shift within one surface, such as scrolling down by a row, would read
    // rows it had already overwritten.
    if (&in == &out) copy = in.pixels;
    const std::vector<COLORREF>& pixels = &in == &out ? copy : in.pixels;
    // The source bitmap's bounds in destination coordinates. With x 10, sourceX 4 and a source 20
    // wide they run from 6 to 26, so a blit 30 wide covers 10 to 26 instead of 10 to 40.
    // Destination pixels without a source pixel keep their colour.
    const RECT sourceArea = RECT{x + (0 - sourceX), y + (0 - sourceY), x + (in.width - sourceX), y + (in.height - sourceY)};
    lf_forEachClip(*to, lf_intersect(area, sourceArea), [&](const RECT& part) {
        for (LONG row = part.top; row < part.bottom; ++row) {
            // Turns the destination position back into a source index; in the same example, column
            // 10 reads source column 10 - 10 + 4 = 4.
            const auto inRow = static_cast<std::ptrdiff_t>(row - y + sourceY) * in.width + (part.left - x + sourceX);
            const auto outRow = static_cast<std::ptrdiff_t>(row) * out.width + part.left;
            std::copy_n(pixels.begin() + inRow, part.right - part.left, out.pixels.begin() + outRow);
        }
    });
    return TRUE;
}

COLORREF GetPixel(HDC handle, int x, int y) {
    std::lock_guard lock(gdiMutex);
    const DeviceContext* dc = lf_dc(handle);
    // A point outside the clip is reported as invalid too, even when the surface has a pixel
    // there.
    if (dc == nullptr || !lf_visible(*dc, x, y)) return CLR_INVALID;
    const Bitmap& surface = *dc->state.surface;
    return surface.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.width) + static_cast<std::size_t>(x)];
}

int gf_textWidth(std::wstring_view text) { return static_cast<int>(text.size()) * fontCellWidth; }

// Counts contexts as well as bitmaps, brushes and pens, but no stock objects, so a create without
// its delete keeps the number raised.
std::size_t gf_gdiObjectCount() {
    std::lock_guard lock(gdiMutex);
    return gdiObjects.size();
}

namespace detail {

Image lf_copySurface(const Bitmap& surface) {
    // Holding the lock keeps drawing calls out while the pixels are copied, so the image does not
    // show half of one. The caller must not hold gdiMutex already.
    std::lock_guard lock(gdiMutex);
    return Image{surface.width, surface.height, surface.pixels};
}

}  // namespace detail

}  // namespace qdr::win32
