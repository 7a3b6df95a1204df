// The application object.
#pragma once

#include "platform/framework.h"

class CTessellaApp : public CWinApp {
public:
    CTessellaApp() = default;

    BOOL InitInstance() override;
    void OnHelpAbout();

    DECLARE_MESSAGE_MAP()
};
