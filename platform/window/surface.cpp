// The surface a window paints on: a retained 32-bit image per window, the invalid area, and
// BeginPaint/EndPaint over it. Large surfaces live in their own mappings (huge pages) and a
// large top-level window gives its surface back once Qt's backing store holds what it shows.
#include "platform/window/window_internal.h"

#include "platform/window/accessible_internal.h"
#include "platform/base/rect_internal.h"
#include "platform/base/split_internal.h"
#include "platform/qt/convert_internal.h"
#include "platform/system/memory.h"
#include "platform/system/memory_internal.h"

#include <QBackingStore>
#include <QPainter>
#include <QTimer>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------------------
// The surface area

namespace {

// The rectangle around what of `needed` lies outside `held`: the strips a larger or moved
// area uncovers (two strips on adjacent sides make the rectangle around both).
RECT Uncovered(const RECT& held, const RECT& needed)
{
    if (IsEmpty(held))
        return needed;
    RECT uncovered{};
    if (needed.left < held.left)
        uncovered = Union(uncovered, RECT{needed.left, needed.top, held.left, needed.bottom});
    if (needed.right > held.right)
        uncovered = Union(uncovered, RECT{held.right, needed.top, needed.right, needed.bottom});
    if (needed.top < held.top)
        uncovered = Union(uncovered, RECT{needed.left, needed.top, needed.right, held.top});
    if (needed.bottom > held.bottom)
        uncovered = Union(uncovered, RECT{needed.left, held.bottom, needed.right, needed.bottom});
    return uncovered;
}


RECT ClientBounds(WindowRecord* record)
{
    RECT client{};
    GetClientRect(record, &client);
    return client;
}

// Windows never paints what is off the screen. A top-level window without children can do
// the same here: no control reads its pixels from behind.
bool ClipsSurfaceToScreen(const WindowRecord* record)
{
    return IsTopLevel(const_cast<HWND>(record)) && record->children.empty();
}

// The part of the client area that the window's surface must hold, in client coordinates:
// all of it, or for a window clipped to the screen what of it lies on the desktop (nothing
// before it is first shown).
RECT SurfaceArea(WindowRecord* record)
{
    const RECT client = ClientBounds(record);
    if (!ClipsSurfaceToScreen(record))
        return RECT{0, 0, std::max<int>(client.right, 1), std::max<int>(client.bottom, 1)};
    if (!record->shownOnScreen || record->measuring)
        return RECT{};
    const RECT onScreen = ClientArea(record);
    const RECT visible = Intersect(onScreen, DesktopArea());
    if (IsEmpty(visible))
        return RECT{};
    return RECT{visible.left - onScreen.left, visible.top - onScreen.top, visible.right - onScreen.left, visible.bottom - onScreen.top};
}

RECT SurfaceRect(const WindowRecord* record)
{
    const POINT o = record->surfaceOrigin;
    return RECT{o.x, o.y, o.x + record->surface.width(), o.y + record->surface.height()};
}

}  // namespace

// A large surface's mapping; every image over it holds a reference.
struct SurfaceMemory {
    SurfaceMemory(void* memory, SIZE_T length) : memory(memory), length(length) {}
    SurfaceMemory(const SurfaceMemory&) = delete;
    SurfaceMemory& operator=(const SurfaceMemory&) = delete;
    ~SurfaceMemory() { UnmapLargeMemory(memory, length); }
    void* memory;
    SIZE_T length;
};

namespace {

void ReleaseSurfaceReference(void* info)
{
    delete static_cast<std::shared_ptr<SurfaceMemory>*>(info);
}

QImage ImageOver(const std::shared_ptr<SurfaceMemory>& owner, int width, int height)
{
    return QImage(static_cast<uchar*>(owner->memory), width, height, width * 4, QImage::Format_RGB32,
        ReleaseSurfaceReference, new std::shared_ptr<SurfaceMemory>(owner));
}

// The mapping of the surface a window gave back last, for the next window that paints: a
// folder of pictures opening then has the kernel zero one surface's pages, not one per window.
std::shared_ptr<SurfaceMemory> g_spareSurface;

std::shared_ptr<SurfaceMemory> TakeSpareSurface(SIZE_T bytes)
{
    if (!g_spareSurface || g_spareSurface->length < bytes)
        return nullptr;
    return std::move(g_spareSurface);
}

void KeepSpareSurface(std::shared_ptr<SurfaceMemory> memory)
{
    if (memory && memory.use_count() == 1 && (!g_spareSurface || memory->length > g_spareSurface->length))
        g_spareSurface = std::move(memory);
}

// Moves the kept corner of a surface to a new row length within the same memory. Rows go
// top-down when they shrink and bottom-up when they grow, so none is overwritten unread.
void MoveRowsInPlace(uchar* base, qsizetype oldStride, qsizetype newStride, int rows, qsizetype rowBytes)
{
    if (newStride == oldStride)
        return;
    if (newStride < oldStride) {
        for (int y = 0; y < rows; ++y)
            std::memmove(base + y * newStride, base + y * oldStride, rowBytes);
    } else {
        for (int y = rows - 1; y >= 0; --y)
            std::memmove(base + y * newStride, base + y * oldStride, rowBytes);
    }
}

// A window's surface for its surface area (the client area, or what of it can be on the
// screen). Memory that holds the new size is reused (the window's own, or for a window without
// a mapping of its own the spare surface); beyond it a new mapping is made (huge pages) and
// the pages a smaller surface no longer uses are given back. A window whose class
// asks for no redraw on resize keeps its pixels where the old and new client areas overlap,
// and only the uncovered strips become invalid, as on Windows (growing both ways invalidates
// the rectangle around both strips, which is the whole window); any other window, and one
// whose surface starts elsewhere in its client area, is painted whole, erased first. Returns
// whether pixels were kept.
bool EnsureSurface(WindowRecord* record)
{
    const RECT area = SurfaceArea(record);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const bool sameOrigin = record->surfaceOrigin.x == area.left && record->surfaceOrigin.y == area.top;
    if (IsEmpty(area)) {
        // Nothing of the window can be seen: nothing is kept for it.
        record->surface = QImage();
        KeepSpareSurface(std::move(record->surfaceMemory));
        record->surfaceOrigin = POINT{};
        record->heldArea = RECT{};
        return false;
    }
    const QImage old = record->surface;
    if (old.width() == width && old.height() == height && sameOrigin)
        return false;
    const bool keep = !old.isNull() && !RedrawsWhenResized(record) && sameOrigin;
    const int keptRows = keep ? std::min(old.height(), height) : 0;
    const qsizetype keptBytes = keep ? static_cast<qsizetype>(std::min(old.width(), width)) * 4 : 0;
    const SIZE_T bytes = static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height) * 4;

    QImage surface;
    std::shared_ptr<SurfaceMemory> memory = record->surfaceMemory;
    if (!memory && bytes >= kGlobalLargeBlockBytes)
        memory = TakeSpareSurface(bytes);
    // The kept pixels move within the window's own memory; into any other they are copied
    // from the old image (a spare surface holds the pixels of the window that gave it back).
    bool moved = false;
    if (memory && bytes <= memory->length) {
        if (memory == record->surfaceMemory) {
            MoveRowsInPlace(static_cast<uchar*>(memory->memory), old.bytesPerLine(), static_cast<qsizetype>(width) * 4, keptRows, keptBytes);
            moved = true;
        }
        const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
        const SIZE_T used = (bytes + page - 1) / page * page;
        if (used < memory->length)
            madvise(static_cast<char*>(memory->memory) + used, memory->length - used, MADV_DONTNEED);
        surface = ImageOver(memory, width, height);
    } else {
        memory.reset();
        if (bytes >= kGlobalLargeBlockBytes) {
            SIZE_T length = 0;
            if (void* mapped = MapLargeMemory(bytes, &length)) {
                memory = std::make_shared<SurfaceMemory>(mapped, length);
                surface = ImageOver(memory, width, height);
            }
        }
        if (surface.isNull())
            surface = QImage(width, height, QImage::Format_RGB32);
    }
    if (!moved) {
        for (int y = 0; y < keptRows; ++y)
            std::memcpy(surface.scanLine(y), old.constScanLine(y), keptBytes);
    }
    record->surface = std::move(surface);
    record->surfaceMemory = std::move(memory);
    record->surfaceOrigin = POINT{area.left, area.top};
    record->heldArea = area;
    record->largestSurface = std::max(record->largestSurface, static_cast<long long>(width) * height);

    if (!keep) {
        record->invalid = area;
        record->eraseNeeded = true;
        return false;
    }
    // The origin is unchanged, so the kept pixels are the area's top-left corner.
    const RECT uncovered = Uncovered(RECT{area.left, area.top, area.left + old.width(), area.top + old.height()}, area);
    if (!IsEmpty(uncovered))
        record->eraseNeeded = true;
    record->invalid = Union(Intersect(record->invalid, area), uncovered);
    return true;
}

// Once a large top-level window has painted, what it shows is all in Qt's backing store,
// which keeps it for the screen; the window's own surface then only doubles that memory and
// is given back, at once unless a delay is set for tests that read pixels back. The next
// paint starts from a new surface and paints the window whole, as Windows repaints a window
// whose pixels it did not keep. Windows with children keep theirs: a control may draw the
// parent's pixels behind it.
std::atomic<int> g_surfaceIdleMs{0};

constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14 and later

bool SurfaceBusy(const WindowRecord* record)
{
    return record->painting || record->inBeginPaint || !IsEmpty(record->invalid) || !IsEmpty(record->pendingFlush);
}

void DropSurface(WindowRecord* record)
{
    record->surfaceReleasePending = false;
    if (record->children.empty()) {
        record->surface = QImage();
        KeepSpareSurface(std::move(record->surfaceMemory));
        record->surfaceOrigin = POINT{};
    }
}

void TryReleaseSurface(HWND window, std::uint64_t serial)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || record->serial != serial)
        return;
    const auto wanted = std::chrono::milliseconds(g_surfaceIdleMs.load());
    const auto idle = std::chrono::steady_clock::now() - record->lastPainted;
    if (idle < wanted || SurfaceBusy(record)) {
        const auto wait = std::max(std::chrono::milliseconds(50), std::chrono::duration_cast<std::chrono::milliseconds>(wanted - idle));
        QTimer::singleShot(wait, PumpObject(), [window, serial] { TryReleaseSurface(window, serial); });
        return;
    }
    DropSurface(record);
}

void ReleaseSurfaceWhenIdle(WindowRecord* record)
{
    record->lastPainted = std::chrono::steady_clock::now();
    if (record->surfaceReleasePending || !record->surfaceMemory || !IsTopLevel(record) || !record->children.empty())
        return;
    if (g_surfaceIdleMs.load() == 0 && !SurfaceBusy(record)) {
        DropSurface(record);
        return;
    }
    record->surfaceReleasePending = true;
    HWND window = record;
    const std::uint64_t serial = record->serial;
    QTimer::singleShot(g_surfaceIdleMs.load(), PumpObject(), [window, serial] { TryReleaseSurface(window, serial); });
}

// Sends WM_PAINT and validates the window; false when the paint destroyed it. A paint that
// marks itself as painting holds back the geometry changes it makes until it is over (Qt
// cannot resize a widget from inside its own paint, nor repaint it there).
bool SendPaint(WindowRecord* record, bool painting)
{
    HWND window = record;
    record->painting = painting;
    SendMessage(window, WM_PAINT, 0, 0);
    if (!LiveRecord(window))
        return false;
    record->painting = false;
    record->invalid = RECT{};
    record->eraseNeeded = false;
    AccessibleWindowPainted(window);
    return true;
}

// A window's backing store in Qt is fresh memory when the window is new or has a new size;
// the copy of the surface into it would then take one page fault per page. The kernel backs
// the rows about to be written in one call instead, which a virtual machine, where a fault is
// dear, does several times faster. Where it cannot, the copy faults the pages in as before.
void PopulateForWriting(const uchar* begin, const uchar* end)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), reinterpret_cast<std::uintptr_t>(end) - first, kPopulateWrite);
}

// Copies the surface's pixels into the image a top-level window paints into (its backing
// store), a large area in two halves on two threads: the time goes to the first touch of
// each page of a fresh store, which a virtual machine makes dear and which two cores do side
// by side. False when the image is not one the surface's pixels fit as they are.
bool CopyToBackStore(QImage* image, const QImage& surface, const QRect& shown, const QPoint& surfaceOrigin, double ratio)
{
    // The store holds device pixels at the screen's ratio, as the surface does: 1:1.
    if (!image || image->isNull() || image->devicePixelRatio() != ratio || surface.devicePixelRatio() != 1.0)
        return false;
    // An opaque surface's pixels are the same words in either format.
    const bool sameWords = image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied;
    if (!sameWords || surface.format() != QImage::Format_RGB32 || !image->rect().contains(shown))
        return false;
    const QRect from = shown.translated(-surfaceOrigin);
    if (!surface.rect().contains(from))
        return false;
    // Both threads work from plain pointers: the images' accessors are not for two threads.
    uchar* const to = image->bits() + static_cast<qsizetype>(shown.top()) * image->bytesPerLine() + static_cast<qsizetype>(shown.left()) * 4;
    const uchar* const source = surface.constBits() + static_cast<qsizetype>(from.top()) * surface.bytesPerLine() + static_cast<qsizetype>(from.left()) * 4;
    const qsizetype toStride = image->bytesPerLine();
    const qsizetype sourceStride = surface.bytesPerLine();
    const std::size_t rowBytes = static_cast<std::size_t>(shown.width()) * 4;
    auto copyRows = [=](int first, int end) {
        if (first >= end)
            return;
        PopulateForWriting(to + first * toStride, to + (end - 1) * toStride + rowBytes);
        for (int y = first; y < end; ++y)
            std::memcpy(to + y * toStride, source + y * sourceStride, rowBytes);
    };
    const int rows = shown.height();
    constexpr qsizetype kWorthASecondThread = 1 << 20;
    SplitRows(rows, static_cast<qsizetype>(rowBytes) * rows >= kWorthASecondThread, copyRows);
    return true;
}

}  // namespace

// Draws device pixels of the surface with a painter on the widget (whose coordinates are
// logical): at the widget's own ratio they land 1:1, never scaled by Qt.
void DrawDevicePixels(QWidget* widget, const QImage& surface, const QRect& shown, const QPoint& surfaceOrigin, double ratio)
{
    QPainter painter(widget);
    if (ratio != 1.0)
        painter.setWorldTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    painter.drawImage(shown.topLeft(), surface, shown.translated(-surfaceOrigin));
}

// What Qt shows of the widget beyond the client area a fractional ratio could not make exactly
// (a pixel at most along the right and bottom) takes the class's background, never what the
// store held before.
void FillBeyondClient(WindowRecord* record, QWidget* widget, const QImage* target, const RECT& exposed, double ratio)
{
    const RECT client = ClientBounds(record);
    // The store, where there is one, is as large as the window really is; the window manager
    // may have had its say about the size.
    const RECT modelled = ToDeviceGeometry(QRect(QPoint(0, 0), widget->size()), ratio);
    const RECT shown = target && !target->isNull()
        ? RECT{0, 0, std::max<LONG>(modelled.right, target->width()), std::max<LONG>(modelled.bottom, target->height())}
        : modelled;
    const RECT strips[] = {Intersect(exposed, RECT{client.right, 0, shown.right, shown.bottom}),
        Intersect(exposed, RECT{0, client.bottom, client.right, shown.bottom})};
    if (IsEmpty(strips[0]) && IsEmpty(strips[1]))
        return;
    const bool brush = record->windowClass && record->windowClass->hasBackground;
    const QColor colour = QColorFromColorRef(brush ? record->windowClass->background : 0);
    QPainter painter(widget);
    painter.setWorldTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    for (const RECT& strip : strips) {
        if (!IsEmpty(strip))
            painter.fillRect(ToQRect(strip), colour);
    }
}

void PaintFromEvent(WindowRecord* record, QWidget* widget, const QRect& area, QImage* target)
{
    const double ratio = DevicePixelRatio();
    RECT exposed = DeviceArea(area, ratio);
    bool flushOnly = IsEmpty(record->invalid) && Contains(record->pendingFlush, exposed);
    record->pendingFlush = RECT{};
    if (!flushOnly && !record->painting) {
        // Qt asks for areas Windows would have invalidated itself (a window shown or grown),
        // except after a resize that kept the window's pixels.
        if (!EnsureSurface(record)) {
            if (!Contains(record->invalid, exposed))
                record->eraseNeeded = true;
            record->invalid = Union(record->invalid, exposed);
        }
        if (!IsEmpty(record->invalid) && !SendPaint(record, true))
            return;
    }
    if (record->surface.isNull())
        return;
    // A window that took a new size while it painted is painted again at that size as soon
    // as the paint is over; the old size's pixels would only be copied to be thrown away.
    const RECT client = ClientBounds(record);
    if (record->geometryPending && (LogicalSizeOf(record, client.right) != widget->width() || LogicalSizeOf(record, client.bottom) != widget->height()))
        return;
    // What lies beyond the surface is off the screen.
    const QRect held(QPoint(record->surfaceOrigin.x, record->surfaceOrigin.y), record->surface.size());
    const QRect shown = ToQRect(exposed) & held;
    if (!shown.isEmpty()) {
        if (!ClipsSurfaceToScreen(record) || !CopyToBackStore(target, record->surface, shown, held.topLeft(), ratio))
            DrawDevicePixels(widget, record->surface, shown, held.topLeft(), ratio);
    }
    if (ratio != 1.0)
        FillBeyondClient(record, widget, target, exposed, ratio);
    ReleaseSurfaceWhenIdle(record);
}

// A window clipped to the screen that moves so that more of it can be seen than its last
// paint held is painted again, as Windows paints what a move uncovers.
void RevealMoved(WindowRecord* record)
{
    if (!ClipsSurfaceToScreen(record) || !record->shownOnScreen || record->measuring || record->iconic)
        return;
    const RECT needed = SurfaceArea(record);
    if (IsEmpty(needed) || Contains(record->heldArea, needed))
        return;
    const RECT uncovered = Uncovered(record->heldArea, needed);
    InvalidateRect(record, &uncovered, TRUE);
}

bool SizesItselfAsItPaints(const WindowRecord* record)
{
    return ClipsSurfaceToScreen(record);
}

bool MeasureBeforeShown(WindowRecord* record)
{
    if (!ClipsSurfaceToScreen(record) || record->painting)
        return true;
    // A window that sizes itself as it paints takes its size now, so that neither its surface
    // nor Qt's backing store is ever made at the size it was created with. Nothing is drawn;
    // the paint that follows draws it all.
    record->measuring = true;
    record->invalid = ClientBounds(record);
    EnsureSurface(record);
    if (!SendPaint(record, false))
        return false;
    record->measuring = false;
    return true;
}

namespace {

// Memory about to be written for the first time.
struct FreshPages {
    const uchar* begin;
    const uchar* end;
};

void PrepareSurfaces(WindowRecord* record, std::vector<FreshPages>* fresh)
{
    for (HWND child : record->children) {
        WindowRecord* window = LiveRecord(child);
        if (!window || !window->visible || !window->widget || IsTopLevel(window))
            continue;
        // Only a window without a surface yet: one it holds keeps its pixels.
        if (window->surface.isNull() && !window->painting && !window->inBeginPaint && !IsEmpty(SurfaceArea(window))) {
            EnsureSurface(window);
            const QImage& surface = window->surface;
            if (!surface.isNull())
                fresh->push_back({surface.constBits(), surface.constBits() + surface.sizeInBytes()});
        }
        PrepareSurfaces(window, fresh);
    }
}

// Qt's backing store for the top-level window, which its first paint would make: made now at
// the window's size (Qt keeps a store of the size it asks for).
void PrepareBackingStore(QWidget* top, std::vector<FreshPages>* fresh)
{
    QBackingStore* store = top->backingStore();
    if (!store || !store->size().isEmpty())
        return;
    store->resize(top->size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto* image = static_cast<const QImage*>(device);
    if (!image->isNull())
        fresh->push_back({image->constBits(), image->constBits() + image->sizeInBytes()});
}

// Backs the pages on helpers, each area on its own, while this thread goes back to the loop.
// Backing pages changes no byte of them, so a paint that meets an area first only takes the
// faults itself, and an area gone meanwhile is only refused by the kernel.
void BackPagesAside(const std::vector<FreshPages>& fresh)
{
    for (const FreshPages& pages : fresh) {
        try {
            std::thread([pages] { PopulateForWriting(pages.begin, pages.end); }).detach();
        } catch (const std::system_error&) {
            PopulateForWriting(pages.begin, pages.end);
        }
    }
}

}  // namespace

void PrepareSurfacesWhileMapped(WindowRecord* top)
{
    if (!IsTopLevel(top) || top->children.empty())
        return;
    HWND window = top;
    const std::uint64_t serial = top->serial;
    QTimer::singleShot(0, PumpObject(), [window, serial] {
        WindowRecord* record = LiveRecord(window);
        if (!record || record->serial != serial || !record->visible || record->shownOnScreen || record->iconic)
            return;
        std::vector<FreshPages> fresh;
        PrepareSurfaces(record, &fresh);
        if (record->top)
            PrepareBackingStore(record->top, &fresh);
        BackPagesAside(fresh);
    });
}

void OnExposed(WindowRecord* record, bool shown)
{
    TakeRealFrame(record);
    if (shown && record->top)
        GiveBackMaximize(record->top->windowHandle());
    if (!shown || record->shownOnScreen || record->painting)
        return;
    if (!MeasureBeforeShown(record))
        return;
    record->shownOnScreen = true;
}

namespace {

// Sends WM_PAINT for the window's invalid area outside a Qt paint event.
void PaintNow(WindowRecord* record)
{
    EnsureSurface(record);
    SendPaint(record, true);
}

}  // namespace

void EraseWithClassBrush(WindowRecord* record, HDC dc)
{
    if (!record->windowClass || !record->windowClass->hasBackground || !dc || !dc->bits)
        return;
    const std::uint32_t pixel = PixelFromColor(record->windowClass->background);
    const RECT area = Intersect(dc->clip, RECT{0, 0, dc->width, dc->height});
    if (IsEmpty(area))
        return;
    const auto fillRows = [&](int first, int end) {
        for (int y = area.top + first; y < area.top + end; ++y)
            std::fill(dc->bits + static_cast<std::size_t>(y) * dc->rowPixels + area.left, dc->bits + static_cast<std::size_t>(y) * dc->rowPixels + area.right, pixel);
    };
    // A photo's window is erased whole before each first paint: a second thread halves it.
    constexpr long long kWorthASecondThread = 1 << 18;
    const int rows = area.bottom - area.top;
    SplitRows(rows, static_cast<long long>(rows) * (area.right - area.left) >= kWorthASecondThread, fillRows);
}

int SetSurfaceReleaseDelayForTesting(int milliseconds)
{
    return g_surfaceIdleMs.exchange(milliseconds);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    RECT client = ClientBounds(record);
    RECT area = rect ? Intersect(*rect, client) : client;
    if (IsEmpty(area))
        return TRUE;
    record->invalid = Union(record->invalid, area);
    if (erase)
        record->eraseNeeded = true;
    if (record->widget)
        record->widget->update(LogicalArea(area));
    // Without WS_CLIPCHILDREN the children share the parent's invalid area.
    if (!(record->style & WS_CLIPCHILDREN)) {
        for (HWND child : record->children) {
            RECT childArea = Intersect(area, child->rect);
            if (!IsEmpty(childArea)) {
                RECT local{childArea.left - child->rect.left, childArea.top - child->rect.top, childArea.right - child->rect.left, childArea.bottom - child->rect.top};
                InvalidateRect(child, &local, erase);
            }
        }
    }
    return TRUE;
}

BOOL InvalidateRgn(HWND window, void* region, BOOL erase)
{
    (void)region;  // only the whole window is ever invalidated this way
    return InvalidateRect(window, nullptr, erase);
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    if (!rect || Contains(*rect, record->invalid)) {
        record->invalid = RECT{};
        record->eraseNeeded = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    if (rect)
        *rect = record->invalid;
    return IsEmpty(record->invalid) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND window)
{
    WindowRecord* record = LiveRecord(window);
    if (!record)
        return FALSE;
    if (IsEmpty(record->invalid) || record->painting || !record->widget || !record->widget->isVisible())
        return TRUE;
    record->widget->repaint(LogicalArea(record->invalid));
    if (LiveRecord(window) && !IsEmpty(record->invalid) && !record->painting) {
        // Qt declined to paint (no display surface yet): run the paint all the same, so
        // that the window procedure sees WM_PAINT now, as UpdateWindow promises.
        PaintNow(record);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !paint)
        return nullptr;
    EnsureSurface(record);
    DeviceContext& dc = record->dc;
    dc = DeviceContext{};
    if (!record->surface.isNull()) {
        dc.bits = reinterpret_cast<std::uint32_t*>(record->surface.bits());
        dc.width = record->surface.width();
        dc.height = record->surface.height();
        dc.rowPixels = static_cast<int>(record->surface.bytesPerLine() / 4);
    }
    // Client coordinates for the window procedure; the surface may start further in.
    const POINT o = record->surfaceOrigin;
    dc.origin = POINT{-o.x, -o.y};
    RECT area = Intersect(record->invalid, SurfaceRect(record));
    dc.clip = IsEmpty(area) ? RECT{} : RECT{area.left - o.x, area.top - o.y, area.right - o.x, area.bottom - o.y};
    paint->hdc = &dc;
    paint->rcPaint = area;
    paint->fErase = TRUE;
    if (record->eraseNeeded) {
        record->eraseNeeded = false;
        if (SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0))
            paint->fErase = FALSE;
    } else {
        paint->fErase = FALSE;
    }
    record->invalid = RECT{};
    record->inBeginPaint = true;
    return &dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    WindowRecord* record = LiveRecord(window);
    if (!record || !paint)
        return FALSE;
    record->inBeginPaint = false;
    if (!record->painting && record->widget) {
        // Painted outside a paint event (a message sent by hand): show it all the same.
        // Qt is asked for the logical area around it, and reports that area back.
        const QRect logical = LogicalArea(paint->rcPaint);
        record->pendingFlush = Union(record->pendingFlush, DeviceArea(logical));
        record->widget->update(logical);
    }
    return TRUE;
}
