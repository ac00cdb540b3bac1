#pragma once

class QDialog;

namespace platform {

// The frame the program's small dialogs share (preferences, language, about, find): a dialog
// border whose title bar holds the close box only. The operator may make a dialog larger than it
// needs, not smaller; a dialog laid out by a layout needs what its layout needs, so it grows with
// the desktop's font instead of clipping; one placed by hand needs the size of its form and
// scales its controls when made larger. None needs more than its screen's free area.
void SetDialogFrame(QDialog& dialog);

// Gives the dialog the size it needs with the font and texts of the moment, within its screen.
void FitDialog(QDialog& dialog);

// Sizes the dialog for the font of the moment and its screen, centres it there and runs it
// modally; returns its result.
int ShowCentred(QDialog& dialog);

} // namespace platform
