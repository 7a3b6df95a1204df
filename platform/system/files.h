// Folder searches, standing in for FindFirstFileA/FindNextFileA/FindClose.
//
// A pattern is a folder, "/", then a name pattern; the filesystem root is the empty folder,
// so "/*.*" searches the root, and a pattern without "/" searches the current folder. The
// name pattern may use "*" and "?", matched against ASCII letters without regard to case;
// "*.*" matches every name, with or without a dot, as on Windows. A name pattern without
// wildcards is looked up as it stands: Linux names are case-sensitive, so "a.jpg" never finds
// "A.JPG". Unlike Windows names, Linux names may hold "*" and "?": a name that exists as
// given is looked up as it stands, and only a name that does not is a pattern. So a folder
// holding a file named "*.*" answers "folder/*.*" with that file alone; a caller that looks
// up one name should check that the entry found carries it (a vanished "a?.jpg" matches
// "a1.jpg").
//
// Entries come in name order without regard to case, as on the volumes the viewer was made
// for, so that a folder's pictures open in the order a user expects. "." and ".." come first,
// as directories, except at the root, which has neither. A link to a directory is reported
// as a directory; any other link (to a file, dangling, or a loop) as a file. Entries are
// examined with lstat and stat only, never opened, so FIFOs and devices cannot stall a search.
#pragma once

#include "platform/base/windef.h"

#include <climits>

using HANDLE = void*;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

constexpr DWORD MAX_PATH = 260;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    // A Linux name is up to NAME_MAX (255) bytes, which MAX_PATH holds with its terminating
    // zero; names are bytes and come back exactly as the filesystem holds them.
    char cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

static_assert(sizeof(WIN32_FIND_DATAA::cFileName) >= NAME_MAX + 1);

// The folder is read, examined and sorted whole here; the entries are then handed out one
// per call. On failure: INVALID_HANDLE_VALUE, with GetLastError saying why
// (ERROR_PATH_NOT_FOUND for a missing folder, ERROR_ACCESS_DENIED for one that cannot be
// read, ERROR_FILE_NOT_FOUND when nothing matches).
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA findData);
// FALSE with ERROR_NO_MORE_FILES once every entry has been delivered.
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA findData);
BOOL FindClose(HANDLE search);

// The full path of a name as the current folder resolves it, without "." and ".." steps
// (links are not followed). Its length, or the size needed with the terminating zero when
// the buffer is too small; 0 on failure. `filePart`, when given, points at the name in it.
// Implemented in platform/system/paths.cpp.
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

// The calling thread's last error, as the file functions above set it.
DWORD GetLastError();
void SetLastError(DWORD error);

// The entries folder searches have read from their folders since the process started, for
// tests that guard against work growing faster than what is listed.
long long FolderEntriesReadForTesting();
