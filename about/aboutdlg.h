// The About box (template 100): the program's icon, name and version, a notice, and a link
// that opens a mail to the maker.
#pragma once

#include "about/staticlink.h"
#include "platform/dialogs/dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    DECLARE_MESSAGE_MAP()
protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    CStaticLink m_wndLink;

private:
    // The title-bar icon; the window only shows it, so the box releases it when it goes.
    HICON m_hIcon = nullptr;
};
