// The Options dialog ("Properties", template 131): the slideshow interval in seconds, the
// file-selection mode and the view mode. The frame fills the three members, runs DoModal and
// reads them back after IDOK.
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/dialogs/dialog.h"

class COptionsDlg : public CDialog {
public:
    explicit COptionsDlg(CWnd* pParent = nullptr);
    ~COptionsDlg() override;

    BOOL m_bMaxScreen = FALSE;
    BOOL m_bAllInDirectory = FALSE;
    UINT m_nSeconds = 0;

protected:
    DECLARE_MESSAGE_MAP()
protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Each paint of the trackbar: the box follows the thumb.
    void OnIntervalSliderDraw(NMHDR* pNMHDR, LRESULT* pResult);
};
