// The one application and its message loop. The layer owns the Qt application object and
// creates it the first time a service needs the display.
#pragma once

// Creates the application once (with the process's arguments when given); later calls do
// nothing. Also installs the real message box.
void EnsurePlatform(int argc = 0, char** argv = nullptr);
bool PlatformStarted();

// Loads on a helper thread, while the caller builds its first windows, what their widgets
// would otherwise load as they are made: Qt's image format plugins, its font database and the
// default font's fallbacks. Qt shares them between threads and guards them, so a window that
// needs one meanwhile only waits for what is still loading. Finish before the process may end,
// which the helper must not outlive; nothing else needs to wait for it.
void LoadAheadOfFirstWindow();
void FinishLoadingAhead();

// With TESSELLA_PUBLISH_PAINTS in the environment, on X11 (EnsurePlatform asks for it): each
// top-level window carries in its property _TESSELLA_PAINTS (CARDINAL) how many of its paints
// have reached the X server, set after the pixels on the same connection. Tests that drive the
// program from outside wait on it instead of guessing when painting is over.
void PublishPaintCounts();

// On X11 (EnsurePlatform asks for it): a window that a compositing window manager asked to
// sync tells it a frame is drawn once the loop has nothing left to do (or long work sends
// what was drawn), even when Qt had nothing to paint, so that the compositor shows it.
void AnswerSyncRequests();
void AnswerUnansweredSyncRequests();

// On X11 (EnsurePlatform asks for it): a window's pixels go to the server once as it is
// mapped, for Qt's expose of the map, not again for the server's exposures of the same map.
void AnswerMapExposuresOnce();

// On X11: the frame the window manager has said it draws around a top-level window
// (_NET_FRAME_EXTENTS), in device pixels; false until it has said so, and elsewhere.
class QWindow;
bool WindowManagerFrame(QWindow* window, int* left, int* top, int* right, int* bottom);
// On X11: a window about to be mapped without the maximize function, so that the window
// manager does not maximize it as it maps it because it is large; GiveBackMaximize, once it
// is on the screen, lets the user maximize it as before. Elsewhere they do nothing.
void WithholdMaximizeAtMap(QWindow* window);
void GiveBackMaximize(QWindow* window);
// On X11: a top-level window whose native window has just been made, before it is mapped,
// takes the screen's default colormap where its visual allows it, so that focus moving among
// many windows does not make the server tell of each of them. Elsewhere it does nothing.
void ShareDefaultColormap(QWindow* window);

// Sends what the windows have drawn to the window system now, as the loop does before it
// waits (and publishes the paint counts, where they are published). For long work that
// delivers messages between its steps and may never wait.
void FlushToWindowSystem();

// Runs the message loop until PostQuitMessage; returns its exit code.
int RunMessageLoop();

// Delivers every message and event already queued, and those they queue in turn, then
// returns. With a time, keeps delivering for that many milliseconds.
void PumpMessages(int milliseconds = 0);

// True on the thread that runs the windows.
bool IsUiThread();

// The primary screen's density: device pixels per Qt logical pixel (1 without a screen). The
// layer speaks device pixels; Qt's logical coordinates stay inside it (convert_internal.h).
double DevicePixelRatio();
// Dots per inch of the screen in device pixels, as a Windows program aware of the density
// reads them (LOGPIXELSX): 96 at 1x, 192 at 2x, whether Qt scales or only the fonts grow.
int ScreenDotsPerInch();
