// GDI into surfaces: the edge rules of fills and lines, painting clipped to the update region,
// BitBlt, text with its paint log, and pictures through PNG files.
#include <gtest/gtest.h>

#include "platform/emulation/win32_user.h"
#include "tests/window_layer/win32_test_window.h"
#include "tests/support/test_env.h"

namespace {

using namespace qdr::win32;
using hmor::test::TestWindow;

constexpr COLORREF red = RGB(255, 0, 0);
constexpr COLORREF white = RGB(255, 255, 255);

// A memory device context with a black bitmap selected, released with the object.
class MemorySurface {
public:
    // The bitmap that SelectObject replaces is kept, because the destructor has to put it back.
    MemorySurface(int width, int height) : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateCompatibleBitmap(dc_, width, height)) {
        previous_ = SelectObject(dc_, bitmap_);
    }
    // The order matters: a bitmap still selected into a device context cannot be deleted, so the
    // previous one goes back first, then the bitmap and last the context are released.
    ~MemorySurface() {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }

private:
    // Must stay declared before bitmap_: members are initialised in declaration order, and the
    // bitmap is created from this context.
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_ = nullptr;
};

TEST(Win32Gdi, FillsAndLinesLeaveOutTheirLastEdge) {
    // The inner block ends before the second count, so the surface's destructor has already
    // released its objects when the two counts are compared.
    const std::size_t objectsBefore = gf_gdiObjectCount();
    {
        MemorySurface surface(20, 20);
        HDC dc = surface.dc();
        HBRUSH brush = CreateSolidBrush(red);
        // Right and bottom are exclusive: columns 2 to 4 and rows 3 to 6 are filled, 12 pixels in
        // all.
        const RECT area{2, 3, 5, 7};
        FillRect(dc, &area, brush);
        // FillRect takes the brush as an argument and does not select it, so it can go at once.
        // The pen is selected and has to wait until another takes its place.
        DeleteObject(brush);

        HPEN pen = CreatePen(PS_SOLID, 1, white);
        SelectObject(dc, pen);
        MoveToEx(dc, 0, 10, nullptr);
        LineTo(dc, 6, 10);
        // The first segment stops short of (15,0), but the second starts there and paints it. The
        // second stops short of (15,4), which no further segment paints.
        const POINT corner[] = {{10, 0}, {15, 0}, {15, 4}};
        Polyline(dc, corner, 3);

        struct Pixel {
            int x;
            int y;
            COLORREF color;
        };
        const Pixel expected[] = {
            {2, 3, red},    {4, 6, red},     {5, 6, 0},      {4, 7, 0},      {1, 3, 0},  // fill [2,5) x [3,7)
            {0, 10, white}, {5, 10, white},  {6, 10, 0},                                 // line end left out
            {15, 0, white}, {15, 3, white},  {15, 4, 0},     {10, 0, white},             // only the last point left out
        };
        for (const Pixel& p : expected) EXPECT_EQ(GetPixel(dc, p.x, p.y), p.color) << p.x << "," << p.y;
        // The surface is 20 pixels wide, so column 20 is already outside.
        EXPECT_EQ(GetPixel(dc, 20, 0), CLR_INVALID);
        // A stock pen takes the place of the created one, which can then be deleted; stock objects
        // need no release.
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
    EXPECT_EQ(gf_gdiObjectCount(), objectsBefore);
}

TEST(Win32Gdi, PaintingIsClippedToTheUpdateRegion) {
    TestWindow window(100, 60);
    gf_pumpUntilIdle();  // the first paint: the class background, white
    const RECT strip{0, 40, 100, 50};
    // Rows 40 to 49 become invalid. FALSE asks for no background erase.
    InvalidateRect(window.handle(), &strip, FALSE);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window.handle(), &paint);
    EXPECT_EQ(paint.rcPaint.top, 40);
    EXPECT_EQ(paint.rcPaint.bottom, 50);
    MemorySurface picture(100, 60);
    HBRUSH brush = CreateSolidBrush(red);
    const RECT all{0, 0, 100, 60};
    FillRect(picture.dc(), &all, brush);
    DeleteObject(brush);
    // The copy covers the whole window, yet the clipping must let just the invalid strip through.
    BitBlt(dc, 0, 0, 100, 60, picture.dc(), 0, 0, SRCCOPY);
    EndPaint(window.handle(), &paint);

    HDC windowDc = GetDC(window.handle());
    // Row 45 lies in the strip; 39 and 50 are the rows directly above and below it, where the
    // white of the first paint must remain.
    EXPECT_EQ(GetPixel(windowDc, 50, 45), red);
    EXPECT_EQ(GetPixel(windowDc, 50, 39), white);
    EXPECT_EQ(GetPixel(windowDc, 50, 50), white);
    ReleaseDC(window.handle(), windowDc);
}

TEST(Win32Gdi, TextIsDrawnInItsColourAndLoggedWithThePaint) {
    TestWindow window(100, 40);
    // A null rectangle invalidates the whole client area, so no part of the text is clipped away.
    InvalidateRect(window.handle(), nullptr, FALSE);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window.handle(), &paint);
    // With TRANSPARENT the gaps in the letters keep the background; in OPAQUE mode they would be
    // filled with the background colour.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, red);
    TextOutW(dc, 3, 2, L"Hi", 2);
    EndPaint(window.handle(), &paint);

    const auto texts = gf_lastPaintTexts(window.handle());
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, L"Hi");
    EXPECT_EQ(texts[0].x, 3);
    EXPECT_EQ(texts[0].y, 2);
    EXPECT_EQ(texts[0].color, red);
    // Some pixel of the two letters' cells is red, none outside them.
    const Image image = gf_renderWindow(window.handle());
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const bool cell = x >= 3 && x < 3 + gf_textWidth(L"Hi") && y >= 2 && y < 2 + fontCellHeight;
            // The conditional picks the counter itself, so each red pixel raises exactly one of
            // the two.
            if (image.at(x, y) == red) ++(cell ? inside : outside);
        }
    }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

TEST(Win32Gdi, AColourSurvivesAPngRoundTrip) {
    hmor::test::TempDir folder;
    // Six pixels for 3 by 2. RGB(153, 204, 255) has three different channels, so any swap of
    // channels would show.
    Image image{3, 2, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(153, 204, 255), RGB(50, 205, 50), 0}};
    ASSERT_TRUE(gf_writePng(image, folder / "picture.png"));
    const auto read = gf_readPng(folder / "picture.png");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, 3);
    EXPECT_EQ(read->height, 2);
    EXPECT_EQ(read->pixels, image.pixels);
    // The folder "missing" does not exist, so the write must fail and report it.
    EXPECT_FALSE(gf_writePng(image, folder / "missing" / "picture.png"));
}

}  // namespace
