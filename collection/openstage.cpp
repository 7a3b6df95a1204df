#include "collection/openstage.h"

#include "imagewnd/imagewnd.h"
#include "platform/system/mmtimer.h"
#include "res/resource.h"
#include "shell/mainfrm.h"

#include <algorithm>

COpenStage::COpenStage(CClient* client, CMainFrame* frame, HWND wakeWindow, const std::vector<CString>& paths,
    const std::vector<bool>& wanted, int workers, BOOL maxScreen, CSize room)
    : m_pClient(client), m_pFrame(frame), m_hWakeWindow(wakeWindow), m_paths(paths), m_wanted(wanted), m_bMaxScreen(maxScreen),
      m_room(room)
{
    m_wanted.resize(m_paths.size(), false);
    m_nWanted = static_cast<std::size_t>(std::count(m_wanted.begin(), m_wanted.end(), true));
    m_judged.resize(m_paths.size());
    m_nFreeAtStart = GlobalAvailableBytes();
    CDecodeAhead::Hooks hooks;
    hooks.allocate = &COpenStage::Allocate;
    hooks.decoded = &COpenStage::Decoded;
    hooks.context = this;
    m_pAhead = std::make_unique<CDecodeAhead>(m_paths, m_wanted, workers, &DecodeJpegQuietly, hooks);
}

COpenStage::~COpenStage()
{
    m_pAhead.reset();  // the workers are done with the records below once it is gone
    for (Judged& judged : m_judged) {
        if (judged.windowPromise)
            GlobalWithdrawPromise(judged.windowPromise);
        judged.windowPromise = 0;
    }
}

SIZE_T COpenStage::WindowCost(DWORD width, DWORD height, BOOL maxScreen, CSize room)
{
    BOOL stretch = FALSE;
    const auto clamp = [](DWORD value) { return static_cast<int>(std::min<DWORD>(value, 0x7FFFFFFF)); };
    const CSize shown = CImageWnd::FitToRoom(clamp(width), clamp(height), room.cx, room.cy, maxScreen, &stretch);
    constexpr SIZE_T kBytesPerPixel = 4;
    constexpr SIZE_T kCopies = 2;  // the layer's surface and Qt's backing store
    return static_cast<SIZE_T>(std::max<LONG>(shown.cx, 0)) * static_cast<SIZE_T>(std::max<LONG>(shown.cy, 0)) * kBytesPerPixel * kCopies;
}

BOOL COpenStage::Run()
{
    // A press before the open began is not a wish to stop it.
    GetAsyncKeyState(VK_ESCAPE);
    if (m_pFrame) {
        m_pFrame->GetWindowText(m_strCaption);
        m_strStatus = m_pFrame->GetStatusBar()->GetPaneText(0);
    }
    m_dwShownOpened = timeGetTime();
    std::size_t number = 0;
    for (std::size_t i = 0; i < m_paths.size() && !m_bStopped; ++i) {
        if (m_paths[i].IsEmpty())
            continue;
        if (!m_wanted[i]) {
            m_pClient->OpenPicture(m_paths[i]);  // passed over without a word
            continue;
        }
        // The first picture is taken as soon as it is decoded, without a turn of the loop:
        // nothing can be asked of an open before it shows anything.
        if (number > 0 && !PumpUntilReady(i))
            break;
        ShowProgress(++number);
        Step(i);
        ShowOpened(false);
    }
    ShowOpened(true);
    // The last window's paint, and what the user did meanwhile. A picture opened alone goes
    // to the screen from the caller's loop, with a main window just made in the same batch:
    // given the new main window first, metacity's compositor was seen to leave such a
    // picture window black.
    if (m_nWanted > 1) {
        PumpWaitingMessages();
        if (m_pFrame) {
            m_pFrame->SetWindowText(m_strCaption);
            m_pFrame->GetStatusBar()->SetPaneText(0, m_strStatus);
        }
    }
    return m_bStopped ? FALSE : TRUE;
}

void COpenStage::Step(std::size_t index)
{
    m_nInHand = index;
    m_pClient->OpenPicture(m_paths[index]);
    // A picture that found no window (already open, or no window could be made) keeps no
    // promise.
    if (m_judged[index].windowPromise) {
        GlobalWithdrawPromise(m_judged[index].windowPromise);
        m_judged[index].windowPromise = 0;
    }
    // The first refusal for want of memory ends the open: the pictures after it would only
    // be refused too, each with its box and an empty window.
    if (m_judged[index].exhausted)
        m_bStopped = TRUE;
}

BOOL COpenStage::PumpUntilReady(std::size_t index)
{
    PumpWaitingMessages();
    bool caughtUp = false;
    for (;;) {
        if (GetAsyncKeyState(VK_ESCAPE) & 1)
            m_bStopped = TRUE;
        if (m_bStopped)
            return FALSE;
        // With no workers the picture is decoded by TakePicture itself.
        if (m_pAhead->WorkerCount() == 0 || m_pAhead->IsReady(index))
            return TRUE;
        // Nothing to do until the picture comes: the sheet can catch up meanwhile.
        if (!caughtUp) {
            caughtUp = true;
            ShowOpened(true);
            PumpWaitingMessages();
            continue;
        }
        WaitMessage();
    }
}

void COpenStage::ShowProgress(std::size_t number)
{
    if (!m_pFrame || m_nWanted < 2)
        return;
    CString format;
    format.LoadString(IDS_OPENING_PROGRESS);
    CString text;
    text.Format(format, static_cast<unsigned>(number), static_cast<unsigned>(m_nWanted));
    m_pFrame->SetWindowText(text);
    m_pFrame->GetStatusBar()->SetPaneText(0, text);
}

namespace {

// Redrawn for every picture, the sheet cost as much as the pictures' windows themselves.
std::atomic<DWORD> g_showIntervalMs{250};

}  // namespace

DWORD COpenStage::SetShowIntervalForTesting(DWORD milliseconds)
{
    return g_showIntervalMs.exchange(milliseconds);
}

void COpenStage::ShowOpened(bool now)
{
    const DWORD tick = timeGetTime();
    if (!now && tick - m_dwShownOpened < g_showIntervalMs.load())
        return;
    m_dwShownOpened = tick;
    m_pClient->ShowOpened();
}

PackedDib COpenStage::TakePicture(JpegFailure* failure)
{
    *failure = JpegFailure::kNone;
    return m_pAhead->Take(m_nInHand, failure);
}

SIZE_T COpenStage::TakeWindowPromise()
{
    const SIZE_T promise = m_judged[m_nInHand].windowPromise;
    m_judged[m_nInHand].windowPromise = 0;
    return promise;
}

PackedDib COpenStage::Allocate(void* context, std::size_t index, DWORD width, DWORD height, WORD bitCount)
{
    auto* self = static_cast<COpenStage*>(context);
    Judged& judged = self->m_judged[index];
    if (self->m_bExhausted.load()) {
        judged.exhausted = true;
        return nullptr;
    }
    const SIZE_T block = DibBlockBytes(width, height, bitCount);
    const SIZE_T window = WindowCost(width, height, self->m_bMaxScreen, self->m_room);
    if (block == 0)
        return nullptr;  // a size the format cannot hold: refused as AllocBlankDib refuses it
    // The block and its window are judged together against what is free less every promise
    // of pictures judged before it; the block is judged again as it is made, and is touched
    // at once, so it needs no promise of its own.
    if (!GlobalPromiseMemory(block + window)) {
        // A picture larger than all the memory there was is refused alone, as any block
        // that cannot be made is; otherwise this open has taken what there was.
        if (block + window <= self->m_nFreeAtStart) {
            judged.exhausted = true;
            self->m_bExhausted.store(true);
        }
        return nullptr;
    }
    GlobalWithdrawPromise(block);
    PackedDib dib = AllocBlankDib(width, height, bitCount);
    if (!dib) {
        GlobalWithdrawPromise(window);
        return nullptr;
    }
    judged.windowPromise = window;
    return dib;
}

void COpenStage::Decoded(void* context)
{
    auto* self = static_cast<COpenStage*>(context);
    ::PostMessage(self->m_hWakeWindow, WM_NULL, 0, 0);
}
