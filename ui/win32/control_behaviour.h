#pragma once

#include <windows.h>

#include <string>

// What two native controls do differently here from what they do by themselves: each is given a
// window procedure that hands everything else to the control's own (kept in its user data).

// A window's text (GetWindowTextW).
std::wstring WindowText(HWND window);

// The multi-line edit box `editBox` leaves Tab and Esc to the dialog keys of the message loop:
// Tab moves on to the next control and Esc does nothing. By itself, wanting every key, the
// control hands Tab to its parent as to a dialog, which the main window is not, so that the focus
// stays, and turns Esc into a close of its parent, that is, of the program.
void LeaveTabAndEscToDialogKeys(HWND editBox);

// The static control `label` draws its caption (aligned as its style says) with the em box of its
// face at its top, as the named Japanese faces draw it, whose cell is their em box. Their
// stand-ins' cells reach higher above the em: top-aligned by the cell, the title would sit on
// the data box that overlaps its label.
void DrawCaptionFromEmBox(HWND label);
