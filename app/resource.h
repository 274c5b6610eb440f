#pragma once

// Ids of the dialog template, its controls and menu 200.
#define IDD_QUORVEL 101
#define IDC_START 102
#define IDC_STOP 103
#define IDC_STATUS 112
#define IDC_PROGRESS 113

#define IDM_FILE 200
#define IDM_SAVE 201
#define IDM_LOAD 202
#define IDM_EXIT 203
