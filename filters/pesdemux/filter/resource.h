// Resource identifiers of the splitter's module: its property page.
#pragma once

#define IDD_PSSPLIT_PAGE 101
#define IDS_PSSPLIT_TITLE 1016

#define IDC_PSSPLIT_VIDEO_DELAY 1005
#define IDC_PSSPLIT_AUDIO_DELAY 1006
