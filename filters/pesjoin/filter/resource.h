// Resource identifiers of the multiplexer's module: its property page.
#pragma once

#define IDD_PSMUX_PAGE 101
#define IDS_PSMUX_TITLE 1016

#define IDC_PSMUX_WRITE_PS 1005
#define IDC_PSMUX_WRITE_VID 1006
#define IDC_PSMUX_WRITE_AUD 1007
#define IDC_PSMUX_PS_NAME 1008
#define IDC_PSMUX_VID_NAME 1009
#define IDC_PSMUX_AUD_NAME 1010
#define IDC_PSMUX_DTS 1012
#define IDC_PSMUX_APTS 1014
#define IDC_PSMUX_NO_AUDIO 1015
