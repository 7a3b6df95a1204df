// CFileDialog's data side: the request record, the filter, and reading the chosen names back.
// The dialog itself is in platform/dialogs/filedialog.cpp.
#include "platform/dialogs/commdlg.h"

#include "platform/base/resources.h"

#include <cstring>

// Prepares the record a file dialog works on and reads the chosen names back from it. The
// constructor points the record at the object's own name buffer and filter text, and
// GetStartPosition with GetNextPathName walks the result. A POSITION is a pointer into the file
// buffer, so it holds only while that buffer is unchanged.
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

BEGIN_MESSAGE_MAP(CFileDialog, CDialog)
END_MESSAGE_MAP()

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defExt, LPCSTR fileName, DWORD flags, LPCSTR filter, CWnd* parent)
    : CDialog(0, parent), m_bOpenFileDialog(openFileDialog)
{
    m_ofn.Flags = flags;
    m_ofn.lpstrDefExt = defExt;
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = sizeof m_szFileName;
    if (fileName)
        std::strncpy(m_szFileName, fileName, sizeof m_szFileName - 1);
    if (filter) {
        std::string text = filter;
        for (char& ch : text) {
            if (ch == '|')
                ch = '\0';
        }
        // The text stays in a member because lpstrFilter points into it. "Text|*.txt||" becomes
        // "Text", "*.txt" and an empty string, each ended by a zero.
        m_strFilter = CString(std::move(text));
        m_ofn.lpstrFilter = m_strFilter;
    }
}

CFileDialog::~CFileDialog() = default;

POSITION CFileDialog::GetStartPosition() const
{
    return (m_ofn.lpstrFile && m_ofn.lpstrFile[0]) ? m_ofn.lpstrFile : nullptr;
}

CString CFileDialog::GetNextPathName(POSITION& position) const
{
    if (!position)
        return CString();
    const char* buffer = m_ofn.lpstrFile;
    const char* end = buffer + m_ofn.nMaxFile;
    // One name: the buffer is the whole path.
    std::size_t first = strnlen(buffer, m_ofn.nMaxFile);
    bool several = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && buffer + first + 1 < end && buffer[first + 1] != '\0';
    if (!several) {
        position = nullptr;
        return CString(buffer, static_cast<int>(first));
    }
    // Several names: the folder first, then one name per position.
    if (position == buffer)
        position = buffer + first + 1;
    std::size_t length = strnlen(position, static_cast<std::size_t>(end - position));
    CString path = CString(buffer, static_cast<int>(first)) + "/" + CString(position, static_cast<int>(length));
    // For "/a", "x", "y" packed with zeros, the first call returns "/a/x" and leaves the position
    // at "y"; the second returns "/a/y", finds the closing zero and sets null.
    const char* next = position + length + 1;
    position = (next < end && *next) ? next : nullptr;
    return path;
}

CString CFileDialog::GetPathName() const
{
    POSITION position = GetStartPosition();
    return GetNextPathName(position);
}
