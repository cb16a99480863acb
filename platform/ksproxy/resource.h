// Resources of the card's filter module: the four property pages.
#pragma once

#define IDD_QL_CAPTURE_PAGE 101
#define IDD_QL_CROSSBAR_PAGE 102
#define IDD_QL_TVTUNER_PAGE 103
#define IDD_QL_TVAUDIO_PAGE 104

#define IDS_QL_CAPTURE_TITLE 201
#define IDS_QL_CROSSBAR_TITLE 202
#define IDS_QL_TVTUNER_TITLE 203
#define IDS_QL_TVAUDIO_TITLE 204

// Capture page: one edit and one range text per picture control, the decoder's standard and lock.
#define IDC_QL_BRIGHTNESS 1001
#define IDC_QL_CONTRAST 1002
#define IDC_QL_HUE 1003
#define IDC_QL_SATURATION 1004
#define IDC_QL_BRIGHTNESS_RANGE 1011
#define IDC_QL_CONTRAST_RANGE 1012
#define IDC_QL_HUE_RANGE 1013
#define IDC_QL_SATURATION_RANGE 1014
#define IDC_QL_STANDARD 1021
#define IDC_QL_LOCKED 1022

// Crossbar page: each output's name and the input routed to it.
#define IDC_QL_XBAR_OUT0 1101
#define IDC_QL_XBAR_IN0 1102
#define IDC_QL_XBAR_OUT1 1103
#define IDC_QL_XBAR_IN1 1104

// Tuner page.
#define IDC_QL_TUNER_CHANNEL 1201
#define IDC_QL_TUNER_INPUT 1202
#define IDC_QL_TUNER_COUNTRY 1203
#define IDC_QL_TUNER_FREQUENCY 1204
#define IDC_QL_TUNER_SIGNAL 1205

// TV audio page.
#define IDC_QL_TVAUDIO_MODE 1301
