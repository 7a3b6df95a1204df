// The Qt application behind the layer, its message loop and the real message box.
#include "platform/qt/app.h"

#include "platform/base/msgbox.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

QApplication* g_application = nullptr;

int ShowModalMessageBox(const MessageBoxRequest& request)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromUtf8(request.caption.c_str()));
    box.setText(QString::fromUtf8(request.text.c_str()));
    switch (request.type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (request.type & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // The user has to answer: the box is not part of whatever work the wait cursor stands for.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    // Not QDialog::exec: its loop returns at once for good once the application has been told
    // to quit, which would answer the box unseen.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    while (box.isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::DialogExec);
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    if (waiting)
        QApplication::restoreOverrideCursor();
    switch (answer) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

std::thread g_loadingAhead[2];

}  // namespace

void EnsurePlatform(int argc, char** argv)
{
    if (g_application)
        return;
    // Qt's own scaling stays on, so that a density from Xft.dpi or the screen scale factors a
    // desktop sets scales Qt's menus and bars as QT_SCALE_FACTOR does; the layer works in device
    // pixels whatever the ratio. Where a user turns it off, the fonts alone grow, and the layer
    // follows their dots per inch (ScreenDotsPerInch).
    static int s_argc = 1;
    static char s_name[] = "tessella";
    static char* s_defaultArgv[] = {s_name, nullptr};
    static char** s_argv = s_defaultArgv;
    if (argc > 0 && argv) {
        s_argc = argc;
        s_argv = argv;
    }
    // The fonts are read on a helper only once the application exists (LoadAheadOfFirstWindow):
    // read beside Qt's own start they slowed it, which delays the main window's map, by more
    // than they saved; after it they are read while the window manager frames that window.
    g_application = new QApplication(s_argc, s_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetMessageBoxPresenter(ShowModalMessageBox);
    AnswerSyncRequests();
    AnswerMapExposuresOnce();
    if (std::getenv("TESSELLA_PUBLISH_PAINTS"))
        PublishPaintCounts();
}

void LoadAheadOfFirstWindow()
{
    if (!g_application || g_loadingAhead[0].joinable() || g_loadingAhead[1].joinable())
        return;
    // The menu bar asks the session bus for a global menu, and where no bus is named libdbus
    // forks to start one: a process forked while a helper holds an allocator's lock can hang on
    // it (AddressSanitizer's does). There the connection is made first, with no helper running.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus || std::strncmp(bus, "autolaunch:", 11) == 0)
        QDBusConnection::sessionBus();
    // Each on a helper of its own, as the first window needs them at about the same time: the
    // style's images as its menu bar is made (listing the formats loads every image format
    // plugin), the fonts as the bar measures its text.
    try {
        g_loadingAhead[0] = std::thread([] { QImageReader::supportedImageFormats(); });
        g_loadingAhead[1] = std::thread([] {
            QFontDatabase::families();
            QFontMetrics(QGuiApplication::font()).height();
        });
    } catch (const std::system_error&) {
    }
}

void FinishLoadingAhead()
{
    for (std::thread& helper : g_loadingAhead) {
        if (helper.joinable())
            helper.join();
    }
}

double DevicePixelRatio()
{
    EnsurePlatform();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    return ratio > 0 ? ratio : 1.0;
}

int ScreenDotsPerInch()
{
    EnsurePlatform();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double logical = screen ? screen->logicalDotsPerInch() : 96.0;
    return std::max(1, qRound(DevicePixelRatio() * (logical > 0 ? logical : 96.0)));
}

bool PlatformStarted()
{
    return g_application != nullptr;
}

bool IsUiThread()
{
    return g_application && QThread::currentThread() == g_application->thread();
}

int RunMessageLoop()
{
    EnsurePlatform();
    return QApplication::exec();
}

void PumpMessages(int milliseconds)
{
    EnsurePlatform();
    QElapsedTimer clock;
    clock.start();
    // A few rounds, so that what one message posts in turn is delivered too.
    int rounds = 0;
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (++rounds < 4 || clock.elapsed() < milliseconds);
}
