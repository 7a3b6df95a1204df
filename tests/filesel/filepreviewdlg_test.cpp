// The Open dialog with preview, driven as a user drives it: selecting in its file list shows
// the file's name and size and its picture, and OK answers the file previewed.
#include "filesel/filepreviewdlg.h"

#include "platform/qt/app.h"
#include "platform/controls/listbox.h"
#include "platform/base/resources.h"
#include "platform/testing/testing.h"
#include "res/resource.h"
#include "tests/support/accessible_table.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/msgbox_recorder.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// OFN_EXPLORER is passed in on purpose: the first test expects the dialog to have cleared it and
// set OFN_ENABLETEMPLATE instead.
constexpr DWORD kFrameFlags = OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER;
constexpr const char* kJpegFilter = "Jpeg Files (*.jpg)|*.jpg||";

// A picture whose top half is red and bottom half blue, written at full quality without
// colour subsampling, so that its colours come back within a few steps.
void WriteTwoTone(const std::string& path, int width, int height)
{
    // The vector starts zeroed and only red and blue are written below, so green stays 0
    // throughout.
    std::vector<unsigned char> rows(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rows[(static_cast<std::size_t>(y) * width + x) * 3];
            // With an odd height the middle row is blue: 5 rows give 5 / 2 = 2 red rows and 3 blue
            // ones.
            const bool top = y < height / 2;
            p[0] = top ? 255 : 0;
            p[2] = top ? 0 : 255;
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
    // file.
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The error handler must be in place before jpeg_create_compress, which already reports
    // through it. The standard handler ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the colour space set above, and must come before the quality and the sampling factors,
    // because it resets both to the library's defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // By default the colour channels are stored at half the resolution of the brightness. Equal
    // factors of 1 keep them at full resolution, so red and blue don't mix where the halves meet.
    for (int c = 0; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rows[static_cast<std::size_t>(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out what the library still buffers, so it has to run before the file is closed.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// Compares the low 24 bits, taken as 0xRRGGBB, and ignores the top byte. A decoded red of (254, 0,
// 0) passes, while an even mix of the halves, (128, 0, 128), is 127 away from 255 and fails.
bool Near(std::uint32_t pixel, int red, int green, int blue)
{
    auto close = [](int a, int b) { return std::abs(a - b) <= 40; };
    return close(static_cast<int>((pixel >> 16) & 0xFF), red) && close(static_cast<int>((pixel >> 8) & 0xFF), green) &&
        close(static_cast<int>(pixel & 0xFF), blue);
}
bool Red(std::uint32_t pixel) { return Near(pixel, 255, 0, 0); }
bool Blue(std::uint32_t pixel) { return Near(pixel, 0, 0, 255); }

using fixture::Click;
using fixture::ClickButton;
using fixture::ClickItem;
using fixture::Items;

// Text beyond 1023 characters is cut off, as the last byte of the buffer is kept for the
// terminator.
std::string Text(HWND window)
{
    char text[1024] = {};
    GetWindowText(window, text, sizeof text);
    return text;
}

// Makes a temporary folder the current directory, because the dialogs are given no starting folder
// and list the current one. Tests put their files there before they run a dialog, since the file
// list is filled as the dialog opens.
class PreviewDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProgramResources(); }

    void SetUp() override
    {
        char here[4096] = {};
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        m_home = here;
        ASSERT_EQ(chdir(m_folder.path().c_str()), 0);
        // Asks for the path again instead of taking m_folder.path(): if the temporary path leads
        // through a link, the system's answer differs, and the dialog's answers are compared with
        // the system's form.
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        m_path = here;
    }
    // Runs before m_folder is destroyed, so the process has left the temporary folder by the time
    // that goes away.
    void TearDown() override { ASSERT_EQ(chdir(m_home.c_str()), 0); }

    // As the frame sets it up: its own 2048-byte buffer and its mode in the check box.
    struct Dialog {
        explicit Dialog(BOOL allFiles = TRUE, const char* filter = kJpegFilter)
            : dialog(TRUE, nullptr, nullptr, kFrameFlags, filter, nullptr)
        {
            // The members are initialised before this body runs, so the buffer is already zeroed
            // although it is declared after the dialog. The dialog now points into its own holder,
            // so a Dialog must stay where it is and not be copied.
            dialog.m_ofn.lpstrFile = buffer;
            dialog.m_ofn.nMaxFile = sizeof buffer;
            dialog.m_bAllFiles = allFiles;
        }
        CFilePreviewDialog dialog;
        char buffer[2048] = {};
        // Reads up to the first NUL, so a buffer that was never filled gives an empty string.
        std::string answer() const { return buffer; }
    };

    // DoModal returns only once the dialog has ended, so the action is handed over beforehand and
    // runs inside the modal loop. It must finish by pressing a button that ends the dialog.
    // Messages still waiting from the opening are handled first, so the action meets a dialog that
    // is fully set up.
    static int Run(Dialog& dialog, std::function<void(HWND)> action)
    {
        RunWhenModal([action](HWND window) {
            PumpMessages();
            action(window);
        });
        return dialog.dialog.DoModal();
    }

    static std::string Info(HWND dialog) { return Text(GetDlgItem(dialog, IDC_FILE_INFO)); }

    // Gives the pane an exact size in pixels, where it is.
    static HWND SizePane(HWND dialog, int width, int height)
    {
        HWND pane = GetDlgItem(dialog, IDC_PREVIEW);
        RECT r{};
        GetWindowRect(pane, &r);
        // GetWindowRect answers in screen coordinates, but MoveWindow places a child relative to
        // its parent's client area. Without the conversion the pane would shift by the dialog's
        // position on the screen.
        POINT origin{r.left, r.top};
        ScreenToClient(dialog, &origin);
        MoveWindow(pane, origin.x, origin.y, width, height, TRUE);
        return pane;
    }

    fixture::TempDir m_folder;
    std::string m_home;
    std::string m_path;
};

TEST_F(PreviewDialogTest, StartsAsTheProgramSetsItUp)
{
    WriteTwoTone(m_folder.file("a.jpg"), 16, 16);
    for (BOOL allFiles : {TRUE, FALSE}) {
        SCOPED_TRACE(allFiles);
        Dialog dialog(allFiles);
        // Masks both bits and expects just one of them, which checks in one step that
        // OFN_ENABLETEMPLATE is set and OFN_EXPLORER is clear.
        EXPECT_EQ(dialog.dialog.m_ofn.Flags & (OFN_EXPLORER | OFN_ENABLETEMPLATE), OFN_ENABLETEMPLATE);
        EXPECT_TRUE(dialog.dialog.IsKindOf(RUNTIME_CLASS(CFileDialog)));
        EXPECT_STREQ(dialog.dialog.GetRuntimeClass()->m_lpszClassName, "CFilePreviewDialog");
        const int result = Run(dialog, [&](HWND window) {
            EXPECT_EQ(Text(window), "MINE");
            EXPECT_EQ(Text(GetDlgItem(window, IDOK)), "Open");
            EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_ALL_FILES), BM_GETCHECK, 0, 0), allFiles ? BST_CHECKED : BST_UNCHECKED);
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, pshHelp)));
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, chx1)));
            EXPECT_EQ(Info(window), "");
            EXPECT_EQ(Items(GetDlgItem(window, lst1)), std::vector<std::string>{"a.jpg"});
            ClickButton(window, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
    }
}

TEST_F(PreviewDialogTest, ShowsTheSelectedFilesNameAndSize)
{
    WriteTwoTone(m_folder.file("beach.jpg"), 40, 30);
    fixture::WriteFile(m_folder.file("empty.jpg"), std::string());
    fixture::WriteFile(m_folder.file("my notes.jpg"), std::string(1234, 'x'));
    // Taken from the disk, as the length of the encoded picture is up to the JPEG library.
    const auto size = std::filesystem::file_size(m_folder.file("beach.jpg"));
    Dialog dialog;
    Run(dialog, [&](HWND window) {
        struct Case {
            const char* name;
            std::string info;
            bool picture;
        };
        // The order matters: beach.jpg fills the pane first, so the missing picture at empty.jpg
        // shows that the pane was emptied and not merely never filled.
        const Case cases[] = {
            {"beach.jpg", "beach.jpg, " + std::to_string(size) + " bytes", true},
            {"empty.jpg", "empty.jpg, 0 bytes", false},
            {"my notes.jpg", "my notes.jpg, 1234 bytes", false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(ClickItem(window, lst1, c.name));
            EXPECT_EQ(Info(window), c.info);
            EXPECT_EQ(dialog.dialog.m_wndPreview.GetDib() != nullptr, c.picture);
        }
        // A selection in the folder list clears the line and leaves the pane.
        ASSERT_TRUE(ClickItem(window, lst1, "beach.jpg"));
        PackedDib shown = dialog.dialog.m_wndPreview.GetDib();
        // A single click only selects the folder and doesn't open it, so the file list stays as it
        // was.
        ASSERT_TRUE(ClickItem(window, lst2, "/"));
        EXPECT_EQ(Info(window), "");
        EXPECT_EQ(dialog.dialog.m_wndPreview.GetDib(), shown);
        ClickButton(window, IDCANCEL);
    });
}

TEST_F(PreviewDialogTest, ReportsTheWholeSizeOfAFileBeyondFourGigabytes)
{
    const std::string path = m_folder.file("huge.jpg");
    fixture::WriteFile(path, std::string());
    // Sparse: no space is taken.
    ASSERT_EQ(truncate(path.c_str(), (1LL << 32) + 7), 0);
    Dialog dialog;
    Run(dialog, [&](HWND window) {
        ASSERT_TRUE(ClickItem(window, lst1, "huge.jpg"));
        // 2^32 + 7 is 4294967303; a size kept in 32 bits would come out as 7.
        EXPECT_EQ(Info(window), "huge.jpg, 4294967303 bytes");
        ClickButton(window, IDCANCEL);
    });
}

TEST_F(PreviewDialogTest, ThePictureFillsWhatThePaneAllowsFromItsTopLeftCorner)
{
    struct Case {
        const char* name;
        int width, height;  // the picture's
        // The picture's size times the smaller of the ratios pane width / width and pane height /
        // height. For small.jpg these are 200 / 10 = 20 and 120 / 5 = 24, so 20 wins and gives 200
        // x 100. For narrow.jpg, 120 / 120 = 1 wins over 200 / 30, so it keeps its size.
        int drawnWidth, drawnHeight;
    };
    // The pane is 200 x 120.
    const Case cases[] = {
        {"exact.jpg", 200, 120, 200, 120},   // fits exactly: unscaled
        {"small.jpg", 10, 5, 200, 100},      // enlarged 20 times; the lower 20 rows are left
        {"wide.jpg", 400, 120, 200, 60},     // twice as wide: shrunk by half
        {"flat.jpg", 200, 60, 200, 60},      // as wide, lower: not enlarged
        {"narrow.jpg", 30, 120, 30, 120},    // as high, narrower: not enlarged
    };
    for (const Case& c : cases)
        WriteTwoTone(m_folder.file(c.name), c.width, c.height);
    Dialog dialog;
    Run(dialog, [&](HWND window) {
        HWND pane = SizePane(window, 200, 120);
        // Between the cases, a picture that covers the whole pane, so that what a smaller one
        // leaves must have been erased.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(ClickItem(window, lst1, "exact.jpg"));
            ASSERT_TRUE(ClickItem(window, lst1, c.name));
            // Paints at once, so that the pixels read below belong to the picture just selected.
            UpdateWindow(pane);
            const int w = c.drawnWidth;
            const int h = c.drawnHeight;
            // The two corners show that drawing starts at the top left and reaches the full drawn
            // size. The quarter heights keep clear of the colour border: small.jpg is drawn 100
            // high with its border at row 40, and rows 25 and 75 are read.
            EXPECT_TRUE(Red(WindowPixel(pane, 0, 0)));
            EXPECT_TRUE(Red(WindowPixel(pane, w - 1, h / 4)));
            EXPECT_TRUE(Blue(WindowPixel(pane, w / 2, h * 3 / 4)));
            EXPECT_TRUE(Blue(WindowPixel(pane, w - 1, h - 1)));
            // This corner lies outside every picture but exact.jpg, which covers it in blue; there
            // both blocks below are skipped.
            const std::uint32_t background = WindowPixel(pane, 199, 119);
            if (h < 120) {
                EXPECT_FALSE(Red(background) || Blue(background));
                // Row h is the first one below the picture, so a picture drawn even one row too
                // high is caught here.
                EXPECT_EQ(WindowPixel(pane, w / 2, h), background);
                EXPECT_EQ(WindowPixel(pane, 0, 119), background);
            }
            if (w < 200) {
                EXPECT_FALSE(Red(background) || Blue(background));
                EXPECT_EQ(WindowPixel(pane, w, h / 4), background);
                EXPECT_EQ(WindowPixel(pane, 199, 0), background);
            }
        }
        ClickButton(window, IDCANCEL);
    });
}

TEST_F(PreviewDialogTest, FilesThatAreNoPictureLeaveOrEmptyThePane)
{
    WriteTwoTone(m_folder.file("a.jpg"), 16, 16);
    fixture::WriteFile(m_folder.file("notes.txt"), std::string("hello"));
    const std::vector<std::uint8_t> whole = fixture::EncodeJpeg({});
    // Cut in the middle, the file still begins as a JPEG but has lost its end.
    fixture::WriteFile(m_folder.file("damaged.jpg"), std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
    fixture::JpegSpec grey;
    grey.kind = fixture::Kind::Gray;
    fixture::WriteFile(m_folder.file("grey.jpg"), fixture::EncodeJpeg(grey));
    ASSERT_EQ(mkfifo(m_folder.file("pipe.jpg").c_str(), 0600), 0);
    std::filesystem::create_directory(m_folder.file("folder.jpg"));
    fixture::MessageBoxRecorder boxes;
    // The usual filter would keep notes.txt out of the file list.
    Dialog dialog(TRUE, "All Files (*.*)|*.*||");
    Run(dialog, [&](HWND window) {
        HWND pane = GetDlgItem(window, IDC_PREVIEW);
        EXPECT_EQ(Items(GetDlgItem(window, lst1)), (std::vector<std::string>{"a.jpg", "damaged.jpg", "grey.jpg", "notes.txt", "pipe.jpg"}));
        EXPECT_EQ(Items(GetDlgItem(window, lst2)).back(), "folder.jpg");
        // Repaints after each selection, because the tests read pixels straight afterwards.
        auto select = [&](const char* name) {
            EXPECT_TRUE(ClickItem(window, lst1, name));
            UpdateWindow(pane);
        };

        // A text file after a picture: the line names it, the picture stays.
        select("a.jpg");
        PackedDib picture = dialog.dialog.m_wndPreview.GetDib();
        ASSERT_NE(picture, nullptr);
        // The name decides here, not the content: my notes.jpg in the earlier test holds no
        // picture either, yet it empties the pane, while this text file leaves it alone.
        select("notes.txt");
        EXPECT_EQ(Info(window), "notes.txt, 5 bytes");
        EXPECT_EQ(dialog.dialog.m_wndPreview.GetDib(), picture);
        EXPECT_TRUE(Red(WindowPixel(pane, 2, 2)));

        struct Case {
            const char* name;
            std::size_t boxes;  // message boxes shown so far
        };
        // A damaged file, a greyscale one (with the decoder's message) and a pipe empty the
        // pane; the pipe is never waited on.
        const Case cases[] = {{"damaged.jpg", 0}, {"grey.jpg", 1}, {"pipe.jpg", 1}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Fills the pane again before each case, so an empty pane afterwards is the work of
            // the file under test.
            select("a.jpg");
            select(c.name);
            EXPECT_EQ(dialog.dialog.m_wndPreview.GetDib(), nullptr);
            EXPECT_FALSE(Red(WindowPixel(pane, 2, 2)) || Blue(WindowPixel(pane, 2, 2)));
            EXPECT_EQ(boxes.shown().size(), c.boxes);
        }
        EXPECT_EQ(boxes.shown().at(0).text, "We do not support non-RGB color spaces");
        // The pipe was the last one selected, and a pipe with nothing in it has size 0.
        EXPECT_EQ(Info(window), "pipe.jpg, 0 bytes");
        ClickButton(window, IDCANCEL);
    });
}

TEST_F(PreviewDialogTest, AFileThatVanishedIsReportedAndTheLastPreviewStays)
{
    WriteTwoTone(m_folder.file("a.jpg"), 16, 16);
    WriteTwoTone(m_folder.file("gone.jpg"), 16, 16);
    fixture::MessageBoxRecorder boxes;
    Dialog dialog(FALSE);
    const int result = Run(dialog, [&](HWND window) {
        ASSERT_TRUE(ClickItem(window, lst1, "a.jpg"));
        PackedDib picture = dialog.dialog.m_wndPreview.GetDib();
        const std::string info = Info(window);
        // Removed only after the dialog has filled its list, so the name is still there to be
        // clicked.
        std::filesystem::remove(m_folder.file("gone.jpg"));
        ASSERT_TRUE(ClickItem(window, lst1, "gone.jpg"));
        // Has to stop here when there is no box, as the lines below index the first one.
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "Error Getting file status info");
        // The low four bits of the type hold the set of buttons; the mask leaves out the icon and
        // other flags.
        EXPECT_EQ(boxes.shown()[0].type & 0xF, static_cast<UINT>(MB_OK));
        EXPECT_EQ(Info(window), info);
        EXPECT_EQ(dialog.dialog.m_wndPreview.GetDib(), picture);
        ClickButton(window, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // The list's selection was on gone.jpg when OK was pressed, yet the answer is a.jpg, the last
    // file that was really previewed.
    EXPECT_EQ(dialog.answer(), m_path + "/a.jpg");
}

// Names may hold "*" and "?": the line shows the selected file's own size, never a
// neighbour's that its name would match as a pattern, and a vanished one is reported.
TEST_F(PreviewDialogTest, NamesHoldingWildcardsAreTheFilesThemselves)
{
    fixture::WriteFile(m_folder.file("a?.jpg"), std::string(1234, 'x'));
    fixture::WriteFile(m_folder.file("a1.jpg"), std::string(10, 'x'));
    fixture::WriteFile(m_folder.file("b*.jpg"), std::string(77, 'x'));
    fixture::WriteFile(m_folder.file("bb.jpg"), std::string(5, 'x'));
    fixture::MessageBoxRecorder boxes;
    Dialog dialog;
    Run(dialog, [&](HWND window) {
        struct Case {
            const char* name;
            const char* info;
        };
        // As a pattern, a?.jpg also matches a1.jpg, and b*.jpg also matches bb.jpg. The four sizes
        // differ, so a lookup that took the neighbour would show in the line.
        const Case cases[] = {
            {"a?.jpg", "a?.jpg, 1234 bytes"},
            {"a1.jpg", "a1.jpg, 10 bytes"},
            {"b*.jpg", "b*.jpg, 77 bytes"},
            {"bb.jpg", "bb.jpg, 5 bytes"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(ClickItem(window, lst1, c.name));
            EXPECT_EQ(Info(window), c.info);
        }
        EXPECT_TRUE(boxes.shown().empty());

        // Gone since the list was filled: its name as a pattern would find a1.jpg.
        std::filesystem::remove(m_folder.file("a?.jpg"));
        ASSERT_TRUE(ClickItem(window, lst1, "a?.jpg"));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "Error Getting file status info");
        // The failed lookup leaves the line as it was, and bb.jpg was the last case of the loop.
        EXPECT_EQ(Info(window), "bb.jpg, 5 bytes");
        ClickButton(window, IDCANCEL);
    });
}

TEST_F(PreviewDialogTest, OkAnswersTheFilePreviewedWhateverWasTypedOrOpened)
{
    WriteTwoTone(m_folder.file("a.jpg"), 16, 16);
    WriteTwoTone(m_folder.file("my photo.v2.jpg"), 16, 16);
    std::filesystem::create_directory(m_folder.file("sub"));
    WriteTwoTone(m_folder.file("sub/other.jpg"), 16, 16);
    // The space and the extra dot would expose an answer that is split at a space or cut at the
    // first dot.
    const std::string previewed = m_path + "/my photo.v2.jpg";
    struct Case {
        const char* what;
        std::function<void(HWND)> after;  // between the selection and OK
    };
    const Case cases[] = {
        {"nothing", [](HWND) {}},
        {"another name typed", [](HWND window) {
             HWND name = GetDlgItem(window, edt1);
             SetFocus(name);
             SimulateTyping(name, "other");
         }},
        {"another folder opened", [](HWND window) { ClickItem(window, lst2, "sub", true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round must begin in the folder that holds the photo, even if the one before ended
        // in sub.
        ASSERT_EQ(chdir(m_path.c_str()), 0);
        Dialog dialog(FALSE);
        const int result = Run(dialog, [&](HWND window) {
            ASSERT_TRUE(ClickItem(window, lst1, "my photo.v2.jpg"));
            c.after(window);
            ClickButton(window, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        EXPECT_EQ(dialog.answer(), previewed);
        // The offset counts from the start of the path to the file's name, past the slash: with a
        // folder of "/t/d", 4 characters long, the name begins at 5.
        EXPECT_EQ(dialog.dialog.m_ofn.nFileOffset, m_path.size() + 1);
        // The flags allow several files, but walking the answer must give one path and then a null
        // position.
        POSITION position = dialog.dialog.GetStartPosition();
        EXPECT_EQ(dialog.dialog.GetNextPathName(position).str(), previewed);
        EXPECT_EQ(position, nullptr);
    }
}

TEST_F(PreviewDialogTest, OkBeforeAnyPreviewKeepsTheDialogOpen)
{
    WriteTwoTone(m_folder.file("a.jpg"), 16, 16);
    Dialog dialog;
    const int result = Run(dialog, [&](HWND window) {
        // The name typed is that of an existing file, but nothing was selected, so there is no
        // previewed file to answer. OK then clears the name field and leaves the dialog open, and
        // Cancel has to end it.
        SetDlgItemText(window, edt1, "a.jpg");
        ClickButton(window, IDOK);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(Text(GetDlgItem(window, edt1)), "");
        ClickButton(window, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.answer(), "");
}

TEST_F(PreviewDialogTest, TheAllFilesBoxIsReadBackOnOkOnly)
{
    WriteTwoTone(m_folder.file("a.jpg"), 16, 16);
    struct Case {
        BOOL start;
        bool ok;
        BOOL after;
    };
    // The box is clicked once in each case, so OK gives the opposite of the start and Cancel keeps
    // it: starting from TRUE, the result is FALSE after OK and TRUE after Cancel.
    const Case cases[] = {{TRUE, true, FALSE}, {FALSE, true, TRUE}, {TRUE, false, TRUE}, {FALSE, false, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + (c.ok ? " OK" : " Cancel"));
        Dialog dialog(c.start);
        Run(dialog, [&](HWND window) {
            // OK is refused until a file has been previewed, so the cases that end with OK need
            // this selection.
            ClickItem(window, lst1, "a.jpg");
            ClickButton(window, IDC_ALL_FILES);
            ClickButton(window, c.ok ? IDOK : IDCANCEL);
        });
        EXPECT_EQ(dialog.dialog.m_bAllFiles, c.after);
    }
}

// What a screen reader finds in the dialog: every control of template 101 with its role and
// the name the platform gives it (its own text, or its label's), and the keys reach them all.
TEST_F(PreviewDialogTest, AScreenReaderFindsEveryControlByRoleAndName)
{
    WriteTwoTone(m_folder.file("a.jpg"), 16, 16);
    Dialog dialog;
    Run(dialog, [&](HWND window) {
        const AccessibleNode node = DescribeAccessible(window);
        EXPECT_EQ(node.role, "Dialog");
        EXPECT_EQ(node.name, "MINE");
        const std::vector<std::string> press{"Press", "SetFocus"};
        const std::vector<std::string> toggle{"Toggle", "SetFocus"};
        const std::vector<std::string> focus{"SetFocus"};
        // The order counts as well: the checks below and the next test reach controls by their
        // index in this list, starting at 0.
        fixture::ExpectControls(node, {
            {"StaticText", "File Name:", {}, {}},
            {"EditableText", "File Name:", {"focused", "editable"}, focus},
            {"List", "File Name:", {"focusable"}, focus},
            {"StaticText", "Directories:", {}, {}},
            {"StaticText", Text(GetDlgItem(window, stc1)), {}, {}},
            {"List", "Directories:", {"focusable"}, focus},
            {"StaticText", "List Files of Type:", {}, {}},
            {"ComboBox", "List Files of Type:", {"collapsed"}, {"ShowMenu", "SetFocus"}},
            {"StaticText", "Drives:", {}, {}},
            {"ComboBox", "Drives:", {"collapsed"}, {"ShowMenu", "SetFocus"}},
            {"Button", "Open", {"defaultButton"}, press},
            {"Button", "Cancel", {}, press},
            {"Button", "Help", {"invisible"}, press},
            {"CheckBox", "Read Only", {"invisible"}, toggle},
            {"Grouping", "File Information", {}, {}},
            {"StaticText", "", {}, {}},
            {"Button", "Preview", {}, press},
            {"CheckBox", "All files", {"checked"}, toggle},
        });
        fixture::ExpectNoBareClientArea(node);
        // The filter string has two halves: the part after the bar, "*.jpg", stands in the name
        // field, and the part before it is the text the type box shows.
        EXPECT_EQ(node.children[1].value, "*.jpg");
        ASSERT_EQ(node.children[2].children.size(), 1u);
        EXPECT_EQ(node.children[2].children[0].name, "a.jpg");
        EXPECT_EQ(node.children[7].value, "Jpeg Files (*.jpg)");
        // "File Name:" comes twice because the name field and the file list share that label. Help
        // and Read Only are hidden, so the Tab key passes them by.
        EXPECT_EQ(fixture::TabStops(), (std::vector<std::string>{"File Name:", "File Name:", "Directories:",
            "List Files of Type:", "Drives:", "Open", "Cancel", "Preview", "All files"}));
        ClickButton(window, IDCANCEL);
    });
}

// A screen reader's user picks a file through the list's item and opens it with the button's
// press: the dialog previews and answers as for clicks.
TEST_F(PreviewDialogTest, AScreenReaderChoosesAndOpensAFile)
{
    WriteTwoTone(m_folder.file("a.jpg"), 16, 16);
    WriteTwoTone(m_folder.file("b.jpg"), 24, 16);
    const auto size = std::filesystem::file_size(m_folder.file("b.jpg"));
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "Open" : "Cancel");
        Dialog dialog;
        const int result = Run(dialog, [&](HWND window) {
            // Positions among the dialog's children, counted from 0 as in the list of controls in
            // the test before.
            const int fileList = 2, openButton = 10, cancelButton = 11;
            // The path leads to the second item of the file list, which is b.jpg because a.jpg
            // sorts first.
            ASSERT_TRUE(DoAccessibleAction(window, {fileList, 1}, "Select"));
            EXPECT_EQ(Info(window), "b.jpg, " + std::to_string(size) + " bytes");
            EXPECT_NE(dialog.dialog.m_wndPreview.GetDib(), nullptr);
            EXPECT_TRUE(DescribeAccessible(window).children[fileList].children[1].Has("selected"));
            ASSERT_TRUE(DoAccessibleAction(window, {open ? openButton : cancelButton}, "Press"));
        });
        EXPECT_EQ(result, open ? IDOK : IDCANCEL);
        // A preview alone writes nothing to the caller's buffer: after Cancel it is still empty.
        EXPECT_EQ(dialog.answer(), open ? m_path + "/b.jpg" : "");
    }
}

}  // namespace
