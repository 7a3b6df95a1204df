#include "platform/afx/afxwin.h"
#include "platform/qt/app.h"
#include "platform/base/msgbox.h"
#include "platform/testing/testing.h"
#include "tests/support/msgbox_recorder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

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
    EXPECT_EQ(recorder.shown()[0].type, 0x30u);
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

// The wait cursor covers the program's windows while it works, but a message box waits for
// the user: it has the normal cursor, and the wait cursor is back once it is answered.
TEST(MessageBox, ARealBoxShowsTheNormalCursorUnderAWaitCursor)
{
    EXPECT_FALSE(WaitCursorShown());
    bool seen = false;
    bool waitCursorOverTheBox = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        waitCursorOverTheBox = WaitCursorShown();
        box->accept();
    });
    poll.start(10);
    {
        CWaitCursor outer;
        CWaitCursor inner;
        EXPECT_TRUE(WaitCursorShown());
        EXPECT_EQ(MessageBox(nullptr, "busy", "caption", MB_OK), IDOK);
        EXPECT_TRUE(seen);
        EXPECT_FALSE(waitCursorOverTheBox);
        EXPECT_TRUE(WaitCursorShown());
    }
    EXPECT_FALSE(WaitCursorShown());
}

// The Escape that answers a box is the box's: long work that showed the box and polls for
// Escape between its steps must not take it as a wish to stop.
TEST(MessageBox, EscapeThatAnswersARealBoxIsNotAPressForTheWorkBehindIt)
{
    GetAsyncKeyState(VK_ESCAPE);
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen)
            return;
        seen = true;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    });
    poll.start(10);
    MessageBox(nullptr, "answered with Escape", "caption", MB_OK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 1, 0);
}

}  // namespace
