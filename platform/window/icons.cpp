// Icons, cursors and the system's modules.
//
// An icon handle names a record holding an ARGB image; a cursor handle a record holding a Qt
// cursor. The only system module served is the help program's, whose cursor 106 Windows
// programs borrowed for a pointing hand: here it is the desktop's own pointing-hand cursor.
// Differences from Windows: no module is ever mapped from a file, and LoadImage knows only
// the program's icons.
#include "platform/window/icon_internal.h"

#include "platform/window/winuser.h"

#include <QPixmap>

#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct IconRecord {
    QImage image;          // icons
    bool isCursor = false;
    Qt::CursorShape shape = Qt::ArrowCursor;  // cursors
};

struct ModuleRecord {
    const char* name;
};

ModuleRecord g_programModule{"tessella"};
ModuleRecord g_helpModule{"winhlp32.exe"};

constexpr const char* kWindowsDirectory = "/usr/lib/tessella/system";
constexpr UINT kHelpHandCursor = 106;

std::map<UINT, std::vector<IconImage>>& IconResources()
{
    static std::map<UINT, std::vector<IconImage>> icons;
    return icons;
}

std::unordered_set<IconRecord*>& LiveIcons()
{
    static std::unordered_set<IconRecord*> live;
    return live;
}

IconRecord* FindIcon(HICON icon)
{
    auto* record = static_cast<IconRecord*>(icon);
    return LiveIcons().count(record) ? record : nullptr;
}

HICON AddIcon(IconRecord* record)
{
    LiveIcons().insert(record);
    return record;
}

int PaletteIndex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QImage RenderImage(const IconImage& art)
{
    QImage image(art.width, art.height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < art.height; ++y) {
        const char* row = art.rows[y];
        for (int x = 0; x < art.width && row[x]; ++x) {
            int index = PaletteIndex(row[x]);
            if (index < 0)
                continue;
            const RGBQUAD& c = art.palette[index];
            image.setPixel(x, y, qRgba(c.rgbRed, c.rgbGreen, c.rgbBlue, 255));
        }
    }
    return image;
}

bool IsProgramModule(HINSTANCE instance)
{
    return instance == nullptr || instance == &g_programModule;
}

}  // namespace

void RegisterIconResource(UINT id, const IconImage* images, std::size_t count)
{
    IconResources()[id].assign(images, images + count);
}

HINSTANCE AfxGetResourceHandle()
{
    return &g_programModule;
}

HICON LoadImage(HINSTANCE instance, UINT id, UINT type, int cx, int cy, UINT flags)
{
    if (type != IMAGE_ICON || !IsProgramModule(instance))
        return nullptr;
    auto found = IconResources().find(id);
    if (found == IconResources().end() || found->second.empty())
        return nullptr;
    const std::vector<IconImage>& images = found->second;
    if (cx <= 0 && cy <= 0 && (flags & LR_DEFAULTSIZE)) {
        cx = GetSystemMetrics(SM_CXICON);
        cy = GetSystemMetrics(SM_CYICON);
    }
    // The exact size if there is one, else the smallest image at least as large, else the largest.
    const IconImage* best = &images.front();
    if (cx > 0 || cy > 0) {
        int wantW = cx > 0 ? cx : cy;
        int wantH = cy > 0 ? cy : cx;
        const IconImage* larger = nullptr;
        const IconImage* largest = &images.front();
        best = nullptr;
        for (const IconImage& image : images) {
            if (image.width == wantW && image.height == wantH) {
                best = &image;
                break;
            }
            if (image.width >= wantW && image.height >= wantH && (!larger || image.width < larger->width))
                larger = &image;
            if (image.width > largest->width)
                largest = &image;
        }
        if (!best)
            best = larger ? larger : largest;
        auto* record = new IconRecord;
        record->image = RenderImage(*best);
        if (record->image.width() != wantW || record->image.height() != wantH)
            record->image = record->image.scaled(wantW, wantH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return AddIcon(record);
    }
    auto* record = new IconRecord;
    record->image = RenderImage(*best);
    return AddIcon(record);
}

HICON LoadIcon(HINSTANCE instance, UINT id)
{
    return LoadImage(instance, id, IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
}

HICON CopyIcon(HICON icon)
{
    IconRecord* record = FindIcon(icon);
    if (!record)
        return nullptr;
    return AddIcon(new IconRecord(*record));
}

BOOL DestroyIcon(HICON icon)
{
    IconRecord* record = FindIcon(icon);
    if (!record)
        return FALSE;
    LiveIcons().erase(record);
    delete record;
    return TRUE;
}

QIcon IconToQIcon(HICON icon)
{
    IconRecord* record = FindIcon(icon);
    if (!record || record->isCursor || record->image.isNull())
        return QIcon();
    return QIcon(QPixmap::fromImage(record->image));
}

HCURSOR LoadCursor(HINSTANCE module, UINT id)
{
    if (module != &g_helpModule || id != kHelpHandCursor)
        return nullptr;
    // A loaded cursor is shared, as on Windows: every call returns the same one and nobody frees it.
    static HCURSOR shared = [] {
        auto* record = new IconRecord;
        record->isCursor = true;
        record->shape = Qt::PointingHandCursor;
        return AddIcon(record);
    }();
    return shared;
}

bool CursorOfHandle(HCURSOR cursor, QCursor* shape)
{
    IconRecord* record = FindIcon(cursor);
    if (!record || !record->isCursor)
        return false;
    *shape = QCursor(record->shape);
    return true;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    const UINT length = static_cast<UINT>(std::strlen(kWindowsDirectory));
    if (!buffer || size <= length)
        return length + 1;
    std::memcpy(buffer, kWindowsDirectory, length + 1);
    return length;
}

HMODULE LoadLibraryA(LPCSTR path)
{
    if (!path)
        return nullptr;
    // The folder and the name, with either separator.
    std::string full = path;
    for (char& c : full) {
        if (c == '\\')
            c = '/';
    }
    if (full == std::string(kWindowsDirectory) + "/" + g_helpModule.name)
        return &g_helpModule;
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    return module == &g_helpModule || module == &g_programModule ? TRUE : FALSE;
}
