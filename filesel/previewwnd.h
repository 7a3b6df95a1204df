// CPreviewWnd: the Open dialog's picture pane. It takes over the dialog's owner-drawn
// "Preview" button, decodes the JPEG file selected in the dialog and paints it as large as
// the pane allows with its proportions kept, pinned to the top-left corner.
#pragma once

#include "image/dib.h"
#include "platform/controls/controls.h"

class CPreviewWnd : public CButton {
public:
    CPreviewWnd() = default;
    ~CPreviewWnd() override;

    // Decodes the file, a name the current folder resolves, when the name ends in ".jpg" or
    // ".jpeg" (any case); other names leave the picture as it is. Does not repaint.
    void SetFile(CString strFile);
    // The picture shown, possibly null; the pane keeps it.
    PackedDib GetDib() const { return m_hPreviewDib; }

    void OnPaint();

protected:
    RECT m_rcWindow{};
    PackedDib m_hPreviewDib = nullptr;  // owned; null when there is nothing to show

    DECLARE_MESSAGE_MAP()
};
