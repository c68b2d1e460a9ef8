// The control classes as the shell relies on them: the drop-down list's messages, check boxes
// that leave their state to their owner, and subclassed edit boxes fed by typing.
#include <gtest/gtest.h>

#include <string>

#include "platform/emulation/win32_user.h"
#include "tests/window_layer/win32_test_window.h"

namespace {

using namespace qdr::win32;
using hmor::test::TestWindow;

// For a WS_CHILD window the menu parameter carries the child's identifier, not a menu.
// IsDlgButtonChecked finds the control by it, and it returns in the low word of WM_COMMAND's
// wParam.
HWND lf_child(HWND parent, const wchar_t* className, DWORD style, int id) {
    return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, 10, 10, 100, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}

// The commands the parent received, in order.
std::vector<hmor::test::ReceivedMessage> lf_commands(const TestWindow& parent) {
    std::vector<hmor::test::ReceivedMessage> commands;
    for (const auto& m : parent.received()) {
        if (m.message == WM_COMMAND) commands.push_back(m);
    }
    return commands;
}

LRESULT lf_add(HWND comboBox, const wchar_t* text) {
    return SendMessageW(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

std::wstring lf_itemText(HWND comboBox, int index) {
    const LRESULT length = SendMessageW(comboBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return L"<none>";
    // CB_GETLBTEXT also writes the terminating null, which the length leaves out, so the buffer
    // has one character more. The resize below drops it again, or the comparison with a literal
    // would fail.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(comboBox, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

TEST(Win32Controls, DropDownListEntriesSelectionAndSearch) {
    TestWindow parent;
    HWND combo = lf_child(parent.handle(), L"COMBOBOX", CBS_DROPDOWNLIST, 0x8015);
    EXPECT_EQ(lf_add(combo, L"MSFS 2020"), 0);
    EXPECT_EQ(lf_add(combo, L"MSFS 2024"), 1);
    EXPECT_EQ(lf_add(combo, L"Other"), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(lf_itemText(combo, 1), L"MSFS 2024");
    // Index 3 is one past the last of the three entries.
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 3, 0), CB_ERR);

    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);  // out of range clears
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);

    // CB_SELECTSTRING: the first entry after the start index that begins with the text,
    // compared without case, wrapping round; nothing found leaves the selection alone.
    struct Case {
        WPARAM start;
        const wchar_t* text;
        LRESULT found;
    };
    // A start of -1 begins the search at entry 0. From 0, "msfs" is first tried against entry 1
    // and matches there; from 1, the search tries "Other", wraps round and finds entry 0.
    const Case cases[] = {
        {static_cast<WPARAM>(-1), L"msfs", 0}, {0, L"msfs", 1},      {1, L"MSFS", 0},
        {static_cast<WPARAM>(-1), L"oth", 2}, {static_cast<WPARAM>(-1), L"MSFS 2024", 1},
        {static_cast<WPARAM>(-1), L"x", CB_ERR},
    };
    for (const Case& c : cases) {
        // Entry 2 is selected anew for each case, so a search that finds nothing must read back 2
        // and not what an earlier case selected.
        SendMessageW(combo, CB_SETCURSEL, 2, 0);
        EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, c.start, reinterpret_cast<LPARAM>(c.text)), c.found) << c.start;
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.found == CB_ERR ? 2 : c.found);
    }

    // A drop-down list has no text of its own to set.
    EXPECT_EQ(SendMessageW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"MSFS 2020")), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // The window text of a drop-down list is that of its selected entry. The last case found
    // nothing and WM_SETTEXT was refused, so that is still entry 2.
    wchar_t shown[32] = {};
    GetWindowTextW(combo, shown, 32);
    EXPECT_EQ(std::wstring(shown), L"Other");

    EXPECT_EQ(SendMessageW(combo, CB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST(Win32Controls, ChoosingAnEntryTellsTheParent) {
    TestWindow parent;
    HWND combo = lf_child(parent.handle(), L"ComboBox", CBS_DROPDOWNLIST, 0x8032);
    lf_add(combo, L"10");
    lf_add(combo, L"20");
    // The choice is made as a user would make it, because CB_SETCURSEL sends the parent no
    // CBN_SELCHANGE.
    ASSERT_TRUE(gf_userChooseText(combo, L"20"));
    gf_pumpUntilIdle();
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    const auto commands = lf_commands(parent);
    ASSERT_EQ(commands.size(), 1U);
    // The low word is the control's id and the high word the notification: CBN_SELCHANGE is 1, so
    // wParam is 0x00018032.
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(0x8032, CBN_SELCHANGE));
    // With two entries, index 5 cannot be chosen.
    EXPECT_FALSE(gf_userChoose(combo, 5));
}

TEST(Win32Controls, AClickReportsToTheParentAndOnlyAnAutomaticBoxChecksItself) {
    struct Case {
        DWORD style;
        UINT checkAfterClick;
    };
    // Both styles must report one BN_CLICKED. They differ in the state afterwards: BS_CHECKBOX
    // stays unchecked until its owner sets it, BS_AUTOCHECKBOX toggles itself.
    for (const Case c : {Case{BS_CHECKBOX, BST_UNCHECKED}, Case{BS_AUTOCHECKBOX, BST_CHECKED}}) {
        TestWindow parent;
        HWND box = lf_child(parent.handle(), L"button", c.style, 0x801E);
        ASSERT_TRUE(gf_userClick(box));
        gf_pumpUntilIdle();
        EXPECT_EQ(IsDlgButtonChecked(parent.handle(), 0x801E), c.checkAfterClick);
        const auto commands = lf_commands(parent);
        ASSERT_EQ(commands.size(), 1U);
        EXPECT_EQ(commands[0].wParam, MAKEWPARAM(0x801E, BN_CLICKED));
        EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(box));

        EnableWindow(box, FALSE);
        EXPECT_FALSE(gf_userClick(box)) << "a disabled box cannot be clicked";
    }
}

// The subclass sees every message first: it takes Enter itself and passes the rest on.
WNDPROC previousEditProc = nullptr;
// Kept at namespace scope because a window procedure is a plain function and cannot capture a
// test's locals.
int entersSeen = 0;

LRESULT CALLBACK lf_subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Character 13 is the carriage return. Returning here without the call below keeps it from the
    // edit box's own procedure.
    if (message == WM_CHAR && wParam == 13) {
        ++entersSeen;
        return 0;
    }
    // The earlier procedure is called through CallWindowProcW because Windows may hand out a
    // special handle in place of a plain function address.
    return CallWindowProcW(previousEditProc, window, message, wParam, lParam);
}

TEST(Win32Controls, ASubclassedEditBoxSeesTypingFirst) {
    TestWindow parent;
    HWND edit = lf_child(parent.handle(), L"Edit", WS_BORDER, 0x803C);
    // The swap returns the procedure it replaces. It must be stored before the next message
    // arrives, since lf_subclass forwards through it.
    previousEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(lf_subclass)));
    ASSERT_NE(previousEditProc, nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC)), lf_subclass);

    // The counter outlives the test, so a repeated run in the same process would otherwise start
    // from the old count.
    entersSeen = 0;
    // The backspace removes the X and the 4 follows, which leaves "KLM4", four characters. The
    // final return goes to the subclass and adds nothing to the text.
    ASSERT_TRUE(gf_userType(edit, L"KLMX\b4\r"));
    gf_pumpUntilIdle();
    wchar_t text[16] = {};
    EXPECT_EQ(GetWindowTextW(edit, text, 16), 4);
    EXPECT_EQ(std::wstring(text), L"KLM4");
    EXPECT_EQ(entersSeen, 1);

    EnableWindow(edit, FALSE);
    EXPECT_FALSE(gf_userType(edit, L"x"));
}

}  // namespace
