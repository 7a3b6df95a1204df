#include "collection/openstage.h"

#include "image/confined.h"
#include "imagewnd/imagewnd.h"
#include "platform/system/mmtimer.h"
#include "platform/system/startupphases.h"
#include "res/resource.h"
#include "shell/mainfrm.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

// The decoding side of one open: its pictures decoded ahead and the memory each is judged to
// need. Made by its stage, or before it, at start-up, with the room not known yet.
class COpenStage::CDecodes {
public:
    // Early, nothing is known of the screen and nobody is to be woken until Attach.
    CDecodes(const std::vector<CString>& paths, const std::vector<bool>& wanted, int workers, bool early, HWND wakeWindow = nullptr,
        BOOL maxScreen = FALSE, CSize room = CSize())
        : m_paths(paths), m_wanted(wanted), m_hWakeWindow(wakeWindow), m_bRoomKnown(!early), m_bMaxScreen(maxScreen), m_room(room)
    {
        m_judged.resize(m_paths.size());
        m_nFreeAtStart = GlobalAvailableBytes();
        CDecodeAhead::Hooks hooks;
        hooks.allocate = &CDecodes::Allocate;
        hooks.decoded = &CDecodes::Decoded;
        hooks.context = this;
        // Nobody takes a picture yet: a worker starts on the first one too.
        hooks.startFirst = early;
        m_pAhead = std::make_unique<CDecodeAhead>(m_paths, m_wanted, workers, &DecodeJpegQuietly, hooks);
    }

    // Frees every block decoded and not taken, and withdraws what is still promised for them.
    ~CDecodes()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bAbandoned = true;
        }
        m_roomChanged.notify_all();
        m_pAhead.reset();  // the workers are done with the records below once it is gone
        for (Judged& judged : m_judged) {
            if (judged.windowPromise)
                GlobalWithdrawPromise(judged.windowPromise);
            judged.windowPromise = 0;
        }
    }

    bool Serves(const std::vector<CString>& paths, const std::vector<bool>& wanted, BOOL maxScreen) const
    {
        // Started for the view mode the program starts in, whose windows never exceed their
        // pictures: what the estimates were made for.
        return !maxScreen && paths == m_paths && wanted == m_wanted;
    }

    // The screen is known: the pictures judged on an estimate keep the promise of their real
    // window, and those refused on one are judged again.
    void Attach(HWND wakeWindow, BOOL maxScreen, CSize room)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bMaxScreen = maxScreen;
        m_room = room;
        m_bRoomKnown = true;
        for (Judged& judged : m_judged) {
            if (!judged.estimated)
                continue;
            judged.estimated = false;
            const SIZE_T window = WindowCost(judged.width, judged.height, maxScreen, room);
            if (window < judged.windowPromise) {
                GlobalWithdrawPromise(judged.windowPromise - window);
                judged.windowPromise = window;
            }
        }
        m_hWakeWindow.store(wakeWindow);
        m_roomChanged.notify_all();
    }

    CDecodeAhead& Ahead() { return *m_pAhead; }

    // Written, under the lock, by the thread that makes the picture's block, in file order,
    // and by Attach; read by the flow once the decode has been taken, which the decoders'
    // lock orders after it.
    struct Judged {
        SIZE_T windowPromise = 0;
        bool exhausted = false;  // refused because this open had taken the memory there was
        bool estimated = false;  // promised for a window at the picture's own size
        DWORD width = 0;
        DWORD height = 0;
    };
    std::vector<Judged> m_judged;

private:
    static PackedDib Allocate(void* context, std::size_t index, DWORD width, DWORD height, WORD bitCount);
    static void Decoded(void* context);

    std::vector<CString> m_paths;
    std::vector<bool> m_wanted;
    SIZE_T m_nFreeAtStart = 0;
    std::atomic<bool> m_bExhausted{false};
    std::atomic<HWND> m_hWakeWindow;

    std::mutex m_mutex;  // guards the room and the records' promises while they may change
    std::condition_variable m_roomChanged;
    bool m_bRoomKnown;
    bool m_bAbandoned = false;
    BOOL m_bMaxScreen;
    CSize m_room;

    std::unique_ptr<CDecodeAhead> m_pAhead;
};

namespace {

// How often a picture refused while decoders hold copies looks again: their copies come out
// within a decode's time, and nothing tells of it.
constexpr int kCopiesLookMs = 5;

std::mutex g_earlyMutex;
std::unique_ptr<COpenStage::CDecodes> g_early;

std::atomic<void (*)(std::size_t)> g_beforeBlock{nullptr};

}  // namespace

void COpenStage::SetBeforeBlockForTesting(void (*hook)(std::size_t index))
{
    g_beforeBlock.store(hook);
}

void COpenStage::StartEarly(const std::vector<CString>& paths, const std::vector<bool>& wanted, int workers)
{
    auto decodes = std::make_unique<CDecodes>(paths, wanted, workers, true);
    std::unique_ptr<CDecodes> previous;
    std::lock_guard<std::mutex> lock(g_earlyMutex);
    previous.swap(g_early);
    g_early = std::move(decodes);
}

void COpenStage::EndEarly()
{
    std::unique_ptr<CDecodes> early;
    {
        std::lock_guard<std::mutex> lock(g_earlyMutex);
        early.swap(g_early);
    }
}

bool COpenStage::IsStartedEarly()
{
    std::lock_guard<std::mutex> lock(g_earlyMutex);
    return g_early != nullptr;
}

COpenStage::COpenStage(CClient* client, CMainFrame* frame, HWND wakeWindow, const std::vector<CString>& paths,
    const std::vector<bool>& wanted, int workers, BOOL maxScreen, CSize room)
    : m_pClient(client), m_pFrame(frame), m_paths(paths), m_wanted(wanted)
{
    m_wanted.resize(m_paths.size(), false);
    m_nWanted = static_cast<std::size_t>(std::count(m_wanted.begin(), m_wanted.end(), true));
    // Decodes started early are this open's or nobody's.
    {
        std::lock_guard<std::mutex> lock(g_earlyMutex);
        m_pDecodes.swap(g_early);
    }
    if (m_pDecodes && !m_pDecodes->Serves(m_paths, m_wanted, maxScreen))
        m_pDecodes.reset();
    if (m_pDecodes)
        m_pDecodes->Attach(wakeWindow, maxScreen, room);
    else
        m_pDecodes = std::make_unique<CDecodes>(m_paths, m_wanted, workers, false, wakeWindow, maxScreen, room);
}

COpenStage::~COpenStage() = default;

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
        // The first picture too is waited for in the loop: a main window just made (at
        // start-up, with the decode begun before it) is painted and answers its window manager
        // meanwhile, which would otherwise keep the picture's window waiting for its frame.
        if (!PumpUntilReady(i))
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
    static bool noted = false;
    if (StartupPhasesNoted() && !noted) {
        noted = true;
        NoteStartupPhase("first picture window made");
    }
    // A picture that found no window (already open, or no window could be made) keeps no
    // promise.
    if (m_pDecodes->m_judged[index].windowPromise) {
        GlobalWithdrawPromise(m_pDecodes->m_judged[index].windowPromise);
        m_pDecodes->m_judged[index].windowPromise = 0;
    }
    // The first refusal for want of memory ends the open: the pictures after it would only
    // be refused too, each with its box and an empty window.
    if (m_pDecodes->m_judged[index].exhausted)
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
        if (m_pDecodes->Ahead().WorkerCount() == 0 || m_pDecodes->Ahead().IsReady(index))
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
    return m_pDecodes->Ahead().Take(m_nInHand, failure);
}

SIZE_T COpenStage::TakeWindowPromise()
{
    const SIZE_T promise = m_pDecodes->m_judged[m_nInHand].windowPromise;
    m_pDecodes->m_judged[m_nInHand].windowPromise = 0;
    return promise;
}

PackedDib COpenStage::CDecodes::Allocate(void* context, std::size_t index, DWORD width, DWORD height, WORD bitCount)
{
    auto* self = static_cast<CDecodes*>(context);
    const SIZE_T block = DibBlockBytes(width, height, bitCount);
    if (block == 0)
        return nullptr;  // a size the format cannot hold: refused as AllocBlankDib refuses it
    std::unique_lock<std::mutex> lock(self->m_mutex);
    Judged& judged = self->m_judged[index];
    judged.width = width;
    judged.height = height;
    SIZE_T window = 0;
    // The block and its window are judged together against what is free less every promise
    // of pictures judged before it; the block is judged again as it is made, and is touched
    // at once, so it needs no promise of its own.
    for (;;) {
        if (self->m_bExhausted.load()) {
            judged.exhausted = true;
            return nullptr;
        }
        // Before the screen is known, the window is taken at the picture's own size, as large
        // as it can be in the mode the program starts in: fitted to a room without bounds.
        window = self->m_bRoomKnown ? WindowCost(width, height, self->m_bMaxScreen, self->m_room)
                                    : WindowCost(width, height, FALSE, CSize(INT_MAX, INT_MAX));
        if (GlobalPromiseMemory(block + window))
            break;
        if (self->m_bAbandoned)
            return nullptr;
        // Refused on an estimate: judged again once the stage knows the window's real size.
        if (!self->m_bRoomKnown) {
            self->m_roomChanged.wait(lock);
            continue;
        }
        // Refused while pictures before it are still held twice, in their decoders and in
        // their blocks: judged again once they are copied out, which gives the second back.
        // Blocks are made in file order, so none of those copies waits for this picture.
        if (JpegDecoderCopiesPromised() > 0) {
            self->m_roomChanged.wait_for(lock, std::chrono::milliseconds(kCopiesLookMs));
            continue;
        }
        // A picture larger than all the memory there was is refused alone, as any block
        // that cannot be made is; otherwise this open has taken what there was.
        if (block + window <= self->m_nFreeAtStart) {
            judged.exhausted = true;
            self->m_bExhausted.store(true);
        }
        return nullptr;
    }
    judged.windowPromise = window;
    judged.estimated = !self->m_bRoomKnown;
    lock.unlock();
    GlobalWithdrawPromise(block);
    if (auto hook = g_beforeBlock.load())
        hook(index);
    PackedDib dib = AllocBlankDib(width, height, bitCount);
    if (!dib) {
        lock.lock();
        GlobalWithdrawPromise(judged.windowPromise);
        judged.windowPromise = 0;
        judged.estimated = false;
        // Judged to fit, and refused as it was made: another program has taken the memory
        // meanwhile, and this open has what there is, as when refused on judgement.
        if (block + window <= self->m_nFreeAtStart) {
            judged.exhausted = true;
            self->m_bExhausted.store(true);
        }
    }
    return dib;
}

void COpenStage::CDecodes::Decoded(void* context)
{
    static std::atomic<bool> noted{false};
    if (StartupPhasesNoted() && !noted.exchange(true))
        NoteStartupPhase("first picture decoded");
    auto* self = static_cast<CDecodes*>(context);
    if (HWND wake = self->m_hWakeWindow.load())
        ::PostMessage(wake, WM_NULL, 0, 0);
}
