#pragma once

#include <QString>

// Characters a terminal acts on instead of showing them: the C0 controls, DEL
// and the C1 controls (ESC [2J clears the screen, ESC ] 52 writes the
// clipboard, U+009B is a one-character CSI, a line break forges a row), and
// the marks that reverse or isolate the text after them. A machine's name, a
// file's name and a reason come from anyone who may write in a shared
// journal or a folder; what is printed for a person shows them as escapes.
bool IsControl(char32_t c);

// text with each control written as an escape: \x1b for the C0 controls and
// DEL, \u009b for the others. Text holding none is returned as it is.
QString Printable(const QString& text);
