/*
 * Cuts, searches, compares, formats and case-maps the byte string in m_text. Positions and counts
 * are bytes, and the searches answer -1 for no match. The slicing methods return new strings,
 * while the case mappings, Format, LoadString and the buffer pair change this one. GetBuffer must
 * come before ReleaseBuffer, which fixes the length after the caller has written.
 */
#include "platform/base/cstring.h"

#include "platform/base/resources.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

char AsciiLower(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

char AsciiUpper(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

}  // namespace

CString CString::Left(int count) const
{
    // A count out of range is pulled in: Left(9) of a 4-byte string is all of it, Left(-1) is
    // empty.
    count = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(0, count));
}

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(m_text.size() - count));
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    // first is clamped before count because count's limit depends on it: on 5 bytes, Mid(3, 9)
    // becomes 3 and 2.
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_text.substr(first, count));
}

CString& CString::MakeLower()
{
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), AsciiLower);
    return *this;
}

CString& CString::MakeUpper()
{
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), AsciiUpper);
    return *this;
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    auto at = m_text.find(ch, start);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCSTR sub, int start) const
{
    // A start equal to the length is allowed here, unlike in the search for a character, because
    // an empty sub matches there.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    auto at = m_text.find(sub, start);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const
{
    auto at = m_text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Compare(LPCSTR other) const
{
    return std::strcmp(m_text.c_str(), other ? other : "");
}

int CString::CompareNoCase(LPCSTR other) const
{
    const char* a = m_text.c_str();
    const char* b = other ? other : "";
    for (;; ++a, ++b) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        unsigned char ca = static_cast<unsigned char>(AsciiLower(*a));
        unsigned char cb = static_cast<unsigned char>(AsciiLower(*b));
        if (ca != cb || ca == 0)
            return ca < cb ? -1 : (ca > cb ? 1 : 0);
    }
}

void CString::Format(LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the
    // writing pass.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        m_text.clear();
    } else {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(length);
        // m_text is replaced only now, so an argument may point into this string's own text.
        m_text = std::move(text);
    }
    va_end(args);
}

LPSTR CString::GetBuffer(int minLength)
{
    // The buffer only grows here; a smaller minLength cuts nothing off.
    if (minLength > GetLength())
        m_text.resize(minLength);
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0)
        newLength = static_cast<int>(std::strlen(m_text.c_str()));
    m_text.resize(std::min<std::size_t>(newLength, m_text.size()));
}

BOOL CString::LoadString(UINT id)
{
    const char* text = FindStringResource(id);
    m_text = text ? text : "";
    return text ? TRUE : FALSE;
}
