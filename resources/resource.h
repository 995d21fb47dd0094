// Resource ids shared by corvane.rc and the program code.
//
// Note: the string numbers 40007/40008 and the command numbers 40007/40008
// are different things that happen to have equal values.
#pragma once

// Strings
#define IDS_TITLE 1                // "ce_corvane": main window title
#define IDS_CLASS 3                // "CE_CORVANE": main window class name
#define IDS_FILE 104               // "File": label of the first menu-bar button
#define IDS_HELP 40006             // "Help": label of the second menu-bar button
#define IDS_PORT_READY 40007       // "Port ready, Corvane not found"
#define IDS_PORT_UNAVAILABLE 40008 // "Port unavailable"
#define IDS_FUNCTIONING 40009      // "Corvane functioning"

// Menu and menu-bar definition (a MENU and an RCDATA under the same number)
#define IDM_MENU 102
#define IDM_MENUBAR 102

// Menu-bar button commands
#define IDM_FILE_BUTTON 40001
#define IDM_HELP_BUTTON 40004

// Menu commands
#define IDM_EXIT 40007      // File, "Exit"
#define IDM_CONFIGURE 40008 // File, "Configure..."
#define IDM_ABOUT 40003     // Help, "About"

// Icon
#define IDI_CORVANE 101

// Named resources, as the code passes them (TEXT: the SDK's 16-bit strings); the script
// writes the bare names.
#ifndef RC_INVOKED
#define IDD_CONFIG TEXT("CONFIG")   // the Configure dialog
#define IDD_ABOUT TEXT("ABOUT")     // the About dialog
#define IDB_CORVANE TEXT("CORVANE") // the controller picture, 240 x 218, 24 bits per pixel
#define IDB_BALL TEXT("BALL")       // the pressed-button mark, 11 x 11, 16 colours
#endif

// Configure dialog controls
#define IDC_DIAGNOSTICS 1001 // check box "Display diagnostic info (graphics)"
#define IDC_TRANSMIT 1002    // check box "Transmit button/joystick info"
#define IDC_KEY_FIRST 1010   // edit of KeyMap slot i is IDC_KEY_FIRST + i
#define IDC_KEY_UP 1010
#define IDC_KEY_DOWN 1011
#define IDC_KEY_LEFT 1012
#define IDC_KEY_RIGHT 1013
#define IDC_KEY_BUTTON1 1014
#define IDC_KEY_BUTTON2 1015
#define IDC_KEY_BUTTON3 1016
#define IDC_KEY_BUTTON4 1017
#define IDC_KEY_BUTTON5 1018
#define IDC_KEY_BUTTON6 1019
#define IDC_KEY_BUTTON7 1020
#define IDC_KEY_BUTTON8 1021
#define IDC_KEY_BUTTON9 1022
#define IDC_KEY_BUTTON10 1023
#define IDC_KEY_LAST 1023

// Main window child controls
#define IDC_STATUS 105 // status line
#define IDC_COORDS 109 // stick coordinates line
