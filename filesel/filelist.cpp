/*
 * Lists one folder's files through a find-first, find-next search and tells picture names by their
 * ending; the list stays empty until ReadDirectory runs, and GetFiles returns a copy.
 */
#include "filesel/filelist.h"

#include "platform/system/files.h"

CFileList::CFileList(const CString& strDir)
    : m_strDir(strDir)
{
}

CFileList::~CFileList() = default;

void CFileList::ReadDirectory()
{
    // Each read replaces the last, so a second read cannot list every file twice.
    m_files.clear();

    CString strPrefix = m_strDir + "/";
    WIN32_FIND_DATAA findData;
    HANDLE hFind = FindFirstFileA(strPrefix + "*.*", &findData);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    // The opening search has already filled findData, so the first entry is tested before asking
    // for the next.
    do {
        if (!(findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            m_files.push_back(strPrefix + findData.cFileName);
    } while (FindNextFileA(hFind, &findData));
    FindClose(hFind);
}

std::vector<CString> CFileList::GetFiles() const
{
    return m_files;
}

bool IsPictureFileName(const CString& path)
{
    // "/p/A.JPEG" gives "JPEG" and ".JPEG", so only the longer tail matches.
    CString tail4 = path.Right(4);
    CString tail5 = path.Right(5);
    return path.GetLength() >= 4 && (tail4.MakeLower() == ".jpg" || tail5.MakeLower() == ".jpeg");
}
