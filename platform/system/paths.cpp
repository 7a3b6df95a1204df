// Full path names, standing in for GetFullPathNameA: a name is resolved against the process's
// current folder by its text alone, as Windows does, without looking at the filesystem.
#include "platform/system/files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path;
    if (fileName[0] != '/') {
        std::vector<char> folder(4096);
        while (!getcwd(folder.data(), folder.size())) {
            if (errno != ERANGE) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return 0;
            }
            folder.resize(folder.size() * 2);
        }
        path = folder.data();
        path += '/';
    }
    path += fileName;

    // The steps of the path, with "." dropped and ".." taking the one before it away.
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string step = path.substr(start, end - start);
        if (step == "..") {
            if (!steps.empty())
                steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(std::move(step));
        }
        start = end + 1;
    }
    std::string full;
    for (const std::string& step : steps)
        full += "/" + step;
    if (full.empty())
        full = "/";

    if (full.size() + 1 > bufferLength || !buffer)
        return static_cast<DWORD>(full.size() + 1);
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart)
        *filePart = buffer + full.rfind('/') + 1;
    return static_cast<DWORD>(full.size());
}
