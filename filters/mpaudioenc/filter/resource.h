// Resource identifiers of the audio encoder's module: its property page.
#pragma once

#define IDD_AUDIOENC_PAGE 102
#define IDS_AUDIOENC_TITLE 1016

#define IDC_AUDIOENC_44100 1008
#define IDC_AUDIOENC_48000 1009
#define IDC_AUDIOENC_BITRATE 1014
#define IDC_AUDIOENC_32000 1015
