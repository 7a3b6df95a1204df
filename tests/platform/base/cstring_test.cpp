/*
 * Checks the string class on slicing, lowercasing, formatting, searching and comparing, with
 * literal results. The tests build their own strings, so no state passes between them.
 */
#include "platform/base/cstring.h"

#include <gtest/gtest.h>

namespace {

TEST(CString, RightAndMakeLowerTouchOnlyAsciiLetters)
{
    CString name("Photo.JPG");
    CString tail = name.Right(4);
    EXPECT_STREQ(tail.MakeLower(), ".jpg");
    // A count past the nine characters gives the whole string; a negative one gives none.
    EXPECT_STREQ(name.Right(40), "Photo.JPG");
    EXPECT_STREQ(name.Right(-1), "");

    CString bytes("\xC9T\xC9.JPEG");  // not UTF-8: the high bytes stay as they are
    EXPECT_STREQ(bytes.MakeLower(), "\xC9t\xC9.jpeg");
}

TEST(CString, KeepsEmbeddedBytesAndFormats)
{
    CString text;
    text.Format("%s, %ld bytes", "a b.c.jpg", 0L);
    EXPECT_STREQ(text, "a b.c.jpg, 0 bytes");
    EXPECT_EQ(text.GetLength(), 18);
    // The last dot is found, at index 5, not the first at 3.
    EXPECT_EQ(text.ReverseFind('.'), 5);
    EXPECT_STREQ(text.Left(5), "a b.c");
    EXPECT_STREQ(text.Mid(4, 1), "c");
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_NE(CString("abc").Compare("ABC"), 0);
}

}  // namespace
