// Resource identifiers of the snapshot filter's module: its property page and the effect dialog.
#pragma once

#define IDD_SNAP_PAGE 101
#define IDD_SNAP_EFFECTS 102
#define IDS_SNAP_TITLE 1100

// The effect buttons carry the effect numbers (SNAP_EFFECT_*).
#define IDC_SNAP_EFFECT_FIRST 1002
#define IDC_SNAP_EFFECT_LAST 1011
#define IDC_SNAP_START 1012
#define IDC_SNAP_LENGTH 1014
#define IDC_SNAP_SNAPSHOT 1015
#define IDC_SNAP_CLIPBOARD 1016
#define IDC_SNAP_BITMAPFILE 1017
#define IDC_SNAP_BMPFILE 1101
