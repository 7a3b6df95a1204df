// The main window's view: the collection of open pictures, the way from the Open dialog's
// answer to a new picture window, and the contact sheet that draws them all.
#pragma once

#include "collection/openstage.h"
#include "image/dib.h"
#include "platform/dialogs/commdlg.h"
#include "platform/framework/framework.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class CImageWnd;
class CMainFrame;

class CTessellaView : public CView, private COpenStage::CClient {
    DECLARE_DYNCREATE(CTessellaView)
public:
    CTessellaView();
    ~CTessellaView() override;

    // Opens what the Open dialog chose: its selection, or every file of its folder. Returns
    // when the open is over; messages are delivered meanwhile, one picture at a time.
    void OpenFiles(CFileDialog* pDlg);
    // Whether an open is running, and ending it after the picture in hand.
    BOOL IsOpening() const { return m_pOpenStage != nullptr ? TRUE : FALSE; }
    void StopOpening();
    // Whether the last open ended before its last picture (Escape, a command, no memory).
    BOOL WasOpenStopped() const { return m_bOpenStopped; }
    // A message for the main frame that must wait until the open is over (Exit, another
    // Open): posted to it then, once however often it is asked for.
    void PostWhenOpened(UINT message, WPARAM wParam);

    // Which of an open's paths are pictures it opens: the names IsPictureName takes.
    static std::vector<bool> WantedPictures(const std::vector<CString>& paths);

    void OnDraw(CDC* pDC) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    void GetSheetRect(RECT* pRect);
    void CenterInCell(RECT* pRect, int cx, int cy);
    CPalette* GetPalette() { return m_pPalette; }

    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    // To a screen reader the sheet is a list of its cells, each named by its picture's path;
    // a cell's default action is what a double-click on it does.
    LRESULT OnGetAccInfo(WPARAM, LPARAM lParam);
    LRESULT OnGetAccItemName(WPARAM wParam, LPARAM lParam);
    LRESULT OnAccDoDefaultAction(WPARAM wParam, LPARAM);

    CImageWnd* m_pLastWnd = nullptr;
    std::vector<PackedDib> m_dibs;
    UINT m_nRows = 0;
    UINT m_nColumns = 0;
    UINT m_nMaxWidth = 0;
    UINT m_nMaxHeight = 0;
    std::vector<CString> m_paths;
    CMainFrame* m_pFrame = nullptr;
    int m_nLastWidth = 1;
    int m_nLastHeight = 1;
    CPalette* m_pPalette = nullptr;
    PackedDib m_hDib = nullptr;

protected:
    void OpenImage(CString strPath);
    void PrepareDib();
    // Decodes as OpenJpegImage does: the image object goes, the block stays. Within
    // OpenFiles the picture comes from the decoders working ahead, its message shown here.
    PackedDib DecodePicture(const CString& path);
    // Only names ending in .jpg or .jpeg, in any letter case, are opened.
    static bool IsPictureName(const CString& path);
    // The client area a picture window may take on the screen: the work area less its frame.
    static CSize PictureRoom();
    void OpenPicture(const CString& path) override { OpenImage(path); }
    void ShowOpened() override;
    COpenStage* m_pOpenStage = nullptr;
    BOOL m_bOpenStopped = FALSE;
    BOOL m_bSheetBehind = FALSE;  // pictures opened that the sheet has not been asked to show
    std::vector<std::pair<UINT, WPARAM>> m_afterOpen;
    CMainFrame* LookUpFrame();

    // A picture shrunk to its cell, kept while the cell keeps its size: a repaint copies it
    // instead of sampling the whole picture again, which with many or large pictures is
    // most of a repaint's time. The pixels are those the stretch itself gives.
    struct CellCopy {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> rows;  // bottom-up, 32 bits a pixel
    };
    void PaintCell(CDC* pDC, CRect dest, PackedDib dib, CRect source, BOOL stretch);
    std::unordered_map<std::uint64_t, CellCopy> m_cellCopies;  // by the block's serial

    DECLARE_MESSAGE_MAP()
};
