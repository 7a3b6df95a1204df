// The string table, and the registration of every resource of the program.
#include "platform/base/resources.h"
#include "res/register.h"
#include "res/resource.h"

#include <iterator>

namespace {

const StringResource kStrings[] = {
    {IDR_MAINFRAME, "Tessella\n\nTessel\n\n\nTessella.Document\nTessel Document"},
    {IDS_DIB_TOO_BIG, "DIB is too big"},
    // The progress of an open of several pictures, in the main window's caption and status bar.
    {IDS_OPENING_PROGRESS, "Opening %u of %u"},
    {AFX_IDS_APP_TITLE, "Tessella"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    // The About box's contact link: the address is a setting of ours, kept here.
    {IDS_CONTACT_LINK, "mailto:tessella@example.org"},
    {AFX_IDP_PARSE_UINT, "Please enter a positive integer."},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
    // Prompts: the status-bar text, then the tooltip after the line feed.
    {ID_FILE_OPENPICTURES, "Open\nOpen"},
    {ID_ACTION_RUN, "Run\nRun"},
    {ID_ACTION_STOP, "Stop\nStop"},
    {ID_ACTION_OPTIONS, "Options\nOptions"},
    {ID_VIEW_CLOSEALL, "Close\nClose"},
    {ID_VIEW_MINIMIZEALL, "Minimize\nMinimize"},
    {57664, "Display program information, version number and copyright\nAbout"},
    {57665, "Quit the application\nExit"},
    {59392, "Show or hide the toolbar\nToggle ToolBar"},
    {59393, "Show or hide the status bar\nToggle StatusBar"},
};

}  // namespace

void RegisterProgramStrings()
{
    RegisterStringTable(kStrings, std::size(kStrings));
}
