// Resource identifiers, shared by the resource script and the code.
#pragma once

#define IDD_SETTINGS 101
#define IDR_BLACKLIST_MENU 103
#define IDD_NAME 104

#define IDC_WHISPER_TEMPLATE 1000
#define IDC_DESC_TEMPLATE 1001
#define IDC_AWAY_DELAY 1002
#define IDC_AUTO_ACTIVATE 1003
#define IDC_BLACKLIST 1008
#define IDC_NAME 1009
#define IDC_HELP_TEXT 1010
#define IDC_HIDE_BLACKLISTED 1011
#define IDC_AWAY_WHEN_LOCKED 1012

#define IDM_ADD 40001
#define IDM_REMOVE 40002
#define IDM_FLUSH 40003
#define IDM_INVERT 40004
