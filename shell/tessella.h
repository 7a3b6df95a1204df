// The application object.
#pragma once

#include "platform/framework/framework.h"

class CTessellaApp : public CWinApp {
public:
    CTessellaApp() = default;

    BOOL InitInstance() override;
    int ExitInstance() override;
    void OnHelpAbout();

private:
    HICON m_hIcon = nullptr;  // the frame's icon; a window does not own the icon it is given

    DECLARE_MESSAGE_MAP()
};
