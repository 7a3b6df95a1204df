// CFileList: the files of one folder, as full paths, for "All in directory".
//
// The list holds what the folder search delivers, in its order; it neither sorts nor filters
// by name (the open flow decides what to open). Folders, including "." and "..", and links to
// folders are left out. Paths are the folder, "/", and the name; the filesystem root is the
// empty folder, so its files come out as "/name".
#pragma once

#include "platform/base/cstring.h"

#include <vector>

class CFileList {
public:
    explicit CFileList(const CString& strDir);
    virtual ~CFileList();

    // Lists the folder as it is now. A folder that is missing or cannot be read leaves the
    // list empty; nothing is reported.
    void ReadDirectory();

    std::vector<CString> GetFiles() const;

private:
    std::vector<CString> m_files;
    CString m_strDir;  // no trailing "/"
};

// Whether the open flow takes a file of this name for a picture: a ".jpg" or ".jpeg" name,
// in any case.
bool IsPictureFileName(const CString& path);
