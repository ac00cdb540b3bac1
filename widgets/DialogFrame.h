#pragma once

class QDialog;

namespace platform {

// The frame the program's small dialogs share (preferences, language, about, find): a fixed
// dialog border whose title bar holds the close box only, and a size the operator cannot drag.
// A dialog laid out by a layout takes the size its layout needs, so it grows with the desktop's
// font instead of clipping; one placed by hand keeps the size of its form.
void SetDialogFrame(QDialog& dialog);

// Centres the dialog on its screen and runs it modally; returns its result.
int ShowCentred(QDialog& dialog);

} // namespace platform
