// Control and template ids of the dialog-helper tests.
#pragma once

#define IDD_TEST_BY_ID 501
#define IDC_TEST_COMBO 101
#define IDC_TEST_LABEL 102
#define IDC_TEST_EDIT 103
#define IDC_TEST_BUTTON 104
