// Opening a list of pictures as a stage of its own. One picture a step, run from a message
// loop of its own, so that each window reaches the screen as soon as it is made and the
// program answers its user meanwhile; later pictures are decoded ahead on the other cores; the
// main window's caption and status bar count the pictures; Escape ends the open after the
// picture in hand; and each picture's memory, its block and its window's surfaces, is judged
// before anything of it is taken.
#pragma once

#include "collection/decodeahead.h"
#include "image/jpeg.h"
#include "platform/base/cstring.h"
#include "platform/afx/afxwin.h"

#include <cstddef>
#include <memory>
#include <vector>

class CMainFrame;

class COpenStage {
public:
    // Told of each picture in turn, in the order of the paths; opens it (the view's
    // OpenImage), taking its block from the stage with TakePicture.
    class CClient {
    public:
        virtual void OpenPicture(const CString& path) = 0;
        // Brings up to date what shows every picture opened so far (the contact sheet),
        // which the stage asks for a few times a second, before it waits, and at its end.
        virtual void ShowOpened() = 0;

    protected:
        ~CClient() = default;
    };

    // The frame's caption and status bar show the progress; wakeWindow is told (WM_NULL)
    // when a picture decoded ahead is ready, to end the loop's wait. The room is the client
    // size a fitted picture window may take (the work area less a window's frame).
    COpenStage(CClient* client, CMainFrame* frame, HWND wakeWindow, const std::vector<CString>& paths, const std::vector<bool>& wanted,
        int workers, BOOL maxScreen, CSize room);
    // Frees every block decoded and not taken, and withdraws what is still promised for them.
    ~COpenStage();

    COpenStage(const COpenStage&) = delete;
    COpenStage& operator=(const COpenStage&) = delete;

    // Runs the open to its end, or until it is stopped; FALSE when it was stopped.
    BOOL Run();
    // Ends the open after the picture in hand.
    void Stop() { m_bStopped = TRUE; }
    BOOL IsStopped() const { return m_bStopped; }

    // The block of the picture in hand (the caller owns it, null when there is none) and the
    // message its decode owes.
    PackedDib TakePicture(JpegFailure* failure);
    // The memory promised for the window of the picture in hand; whoever takes it withdraws
    // it (the window, once it has painted). What nobody takes the stage withdraws itself.
    SIZE_T TakeWindowPromise();

    // What a picture window's surfaces cost at the size the window will show the picture:
    // the layer's surface and Qt's backing store, four bytes a pixel each.
    static SIZE_T WindowCost(DWORD width, DWORD height, BOOL maxScreen, CSize room);
    // Starts decoding the pictures of an open that is sure to come, those named on the
    // command line, before the window system is set up: the stage made later for the same
    // paths, in the view mode the program starts in ("Original Size"), takes the decodes
    // over, and any other stage ends them. The screen is not known yet, so each picture's
    // window is judged at the picture's own size until the stage brings the real room; a
    // picture refused on that estimate waits for the stage to be judged again.
    static void StartEarly(const std::vector<CString>& paths, const std::vector<bool>& wanted, int workers);
    // Ends decodes started early that no stage took.
    static void EndEarly();
    // Whether decodes started early are waiting for their stage.
    static bool IsStartedEarly();
    // How long the client's sheet may lag the pictures opened (250 ms); returns the old value.
    static DWORD SetShowIntervalForTesting(DWORD milliseconds);
    // Tests: called with the picture's index once its block and window have been judged to
    // fit, before the block is made (where another program may take the memory meanwhile).
    static void SetBeforeBlockForTesting(void (*hook)(std::size_t index));

    class CDecodes;

private:
    void Step(std::size_t index);
    // Delivers the messages waiting, waiting for more while the picture at index is not
    // ready; stops on Escape. FALSE when the open was stopped meanwhile.
    BOOL PumpUntilReady(std::size_t index);
    void ShowProgress(std::size_t number);
    // Asks the client to show what was opened, at once or when the last time is long enough ago.
    void ShowOpened(bool now);

    CClient* m_pClient;
    CMainFrame* m_pFrame;
    std::vector<CString> m_paths;
    std::vector<bool> m_wanted;
    std::size_t m_nWanted = 0;
    std::unique_ptr<CDecodes> m_pDecodes;
    std::size_t m_nInHand = 0;
    BOOL m_bStopped = FALSE;
    DWORD m_dwShownOpened = 0;
    CString m_strCaption;
    CString m_strStatus;
};
