/*
 * Keeps each notification and scroll code in arrival order, so tests can count or inspect them;
 * commands still go on to CDialog, while scroll messages end here.
 */
#include "tests/support/control_host.h"

#include <algorithm>

namespace fixture {

BEGIN_MESSAGE_MAP(ControlHost, CDialog)
    ON_MESSAGE(WM_HSCROLL, OnHScroll)
END_MESSAGE_MAP()

int ControlHost::Count(int id, UINT code) const
{
    return static_cast<int>(std::count(commands.begin(), commands.end(), std::make_pair(id, code)));
}

BOOL ControlHost::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Recorded first, so the entry exists whatever the base class does.
    commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT ControlHost::OnHScroll(WPARAM wParam, LPARAM)
{
    scrollCodes.push_back(LOWORD(wParam));
    return 0;
}

}  // namespace fixture
