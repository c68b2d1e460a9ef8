#pragma once
// The painter of the main window: the whole 880 x 516 picture drawn off screen and copied to
// the window in one step. It only reads state; the writers invalidate what they change.
#include <string_view>

#include "app/win32_api.h"

namespace qdr {

// Text colours (COLORREF).
inline constexpr COLORREF blackText = 0x000000;
inline constexpr COLORREF limeText = 0x32CD32;
inline constexpr COLORREF yellowText = 0x00FFFF;
inline constexpr COLORREF redText = 0x0000FF;
inline constexpr COLORREF greyText = 0xA0A0A0;

// Paints the main window into the paint device context (between BeginPaint and EndPaint).
void gf_paintMainWindow(HDC paintDc);

// Draws a UTF-8 text in a colour, leaving the context's text colour as it was. A text that
// cannot be converted is logged and skipped.
void gf_textOut(HDC dc, int x, int y, std::string_view utf8Text, COLORREF color);

}  // namespace qdr
