// Resource numbers: commands, controls, strings, menus, icons and dialogs.
#pragma once

// Menu, accelerators, toolbar and document template string.
#define IDR_MAINFRAME 128
#define IDR_TESSELTYPE 128
// Bitmap of the toolbar's images.
#define IDB_TOOLBAR 128
#define IDI_TESSELLA 130

// Strings.
#define IDS_DIB_TOO_BIG 129
#define IDS_OPENING_PROGRESS 130
#define AFX_IDS_APP_TITLE 57344
#define AFX_IDS_IDLEMESSAGE 57345
#define IDS_CONTACT_LINK 61204
#define AFX_IDP_PARSE_UINT 61719
#define ID_INDICATOR_CAPS 59137
#define ID_INDICATOR_NUM 59138
#define ID_INDICATOR_SCRL 59139

// Commands of the program.
#define ID_FILE_OPENPICTURES 32771
#define ID_ACTION_RUN 32772
#define ID_ACTION_STOP 32773
#define ID_ACTION_OPTIONS 32774
#define ID_VIEW_CLOSEALL 32775
#define ID_VIEW_MINIMIZEALL 32777

// Dialogs and their controls.
#define IDD_ABOUTBOX 100
#define IDD_FILEOPEN 101
#define IDD_OPTIONS 131
#define IDC_INTERVAL_EDIT 1002
#define IDC_INTERVAL_SLIDER 1003
#define IDC_LINK 1003  // the About box's link
#define IDC_ALL_IN_DIRECTORY 1005
#define IDC_ONLY_SELECTED 1006
#define IDC_VIEW_ORIGSIZE 1009
#define IDC_VIEW_MAXSCREEN 1010
#define IDC_FILE_INFO 1011
#define IDC_PREVIEW 1015
#define IDC_ALL_FILES 1017
