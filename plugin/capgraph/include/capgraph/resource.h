// Resource identifiers of the capture plug-in's dialogs and texts (capgraph_dialogs.rc).
#pragma once

#define IDD_CAPTURE_PROPERTY 800
#define IDC_PROPERTY_LIST 801
#define IDC_PROPERTY_OPEN 802
#define IDD_PARAMETER_DIALOG 804
#define IDC_PARAMETER_LABEL 805
#define IDC_PARAMETER_COMBO 806

// The property-page table's texts: entry n under IDS_PROPERTY_PAGE_FIRST + n.
#define IDS_PROPERTY_PAGE_FIRST 110
