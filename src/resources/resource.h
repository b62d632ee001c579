// Resource identifiers, shared by the resource script and the code.
#pragma once

// The manifest the module's windows are made under; 2 is the identifier Windows gives a DLL's own.
#define IDR_COMMON_CONTROLS_MANIFEST 2
// The resource type of a manifest (RT_MANIFEST), spelled out for the resource compiler.
#define RESOURCE_TYPE_MANIFEST 24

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

// The build gives the project's version as a bare number, DOZLET_VERSION=1.05.0 (the resource
// compiler's preprocessor runs through a shell, which would strip the quotes of a string), with
// its parts as DOZLET_VERSION_MAJOR, _MINOR and _PATCH. Both the resource script and the code
// take its text from here.
#define DOZLET_STRINGIFY_(x) #x
#define DOZLET_STRINGIFY(x) DOZLET_STRINGIFY_(x)
#define DOZLET_VERSION_TEXT DOZLET_STRINGIFY(DOZLET_VERSION)
