// A dialog that records what its controls tell it: their notifications (WM_COMMAND) and a
// trackbar's scroll codes (WM_HSCROLL).
#pragma once

#include "platform/dialogs/dialog.h"

#include <utility>
#include <vector>

namespace fixture {

class ControlHost : public CDialog {
public:
    explicit ControlHost(UINT templateId = 0) : CDialog(templateId) {}

    std::vector<std::pair<int, UINT>> commands;  // control, notification
    std::vector<UINT> scrollCodes;

    // How many times control `id` sent notification `code`.
    int Count(int id, UINT code) const;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

}  // namespace fixture
