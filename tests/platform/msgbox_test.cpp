/*
 * Checks that MessageBox and AfxMessageBox calls land in a scoped recorder, which keeps text,
 * caption and flags and answers with a preset button, and that a nested recorder gives recording
 * back to the outer one when its scope ends.
 */
#include "platform/msgbox.h"
#include "tests/support/msgbox_recorder.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBox, HookRecordsTextCaptionAndFlagsAndAnswers)
{
    fixture::MessageBoxRecorder recorder(IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OK | MB_ICONWARNING), IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "no caption", nullptr, MB_ICONINFORMATION), IDCANCEL);
    EXPECT_EQ(AfxMessageBox("framework"), IDCANCEL);

    ASSERT_EQ(recorder.shown().size(), 3u);
    EXPECT_EQ(recorder.shown()[0].text, "text");
    EXPECT_EQ(recorder.shown()[0].caption, "caption");
    // MB_OK is zero, so only the 0x30 of MB_ICONWARNING remains.
    EXPECT_EQ(recorder.shown()[0].type, 0x30u);
    // A null caption is recorded as "Error".
    EXPECT_EQ(recorder.shown()[1].caption, "Error");
    EXPECT_EQ(recorder.shown()[1].type, MB_ICONINFORMATION);
    EXPECT_EQ(recorder.shown()[2].text, "framework");
    EXPECT_EQ(recorder.shown()[2].type, MB_OK);
}

TEST(MessageBox, RecordersNestAndRestoreTheOuterHook)
{
    fixture::MessageBoxRecorder outer;
    {
        fixture::MessageBoxRecorder inner;
        MessageBox(nullptr, "inner", nullptr, MB_OK);
        EXPECT_EQ(inner.shown().size(), 1u);
    }
    MessageBox(nullptr, "outer", nullptr, MB_OK);
    ASSERT_EQ(outer.shown().size(), 1u);
    EXPECT_EQ(outer.shown()[0].text, "outer");
}

}  // namespace
