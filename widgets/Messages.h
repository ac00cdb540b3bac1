#pragma once

#include "platform/Result.h"

#include <QString>

class QWidget;

namespace platform {

// A simple modal message box with an OK button; returns once it is closed.
void ShowMessage(const QString& text);

enum class Buttons { YesNo, YesNoCancel, Ok };
enum class Answer { Yes, No, Cancel, Ok };

// A modal box with a caption, the question icon (information icon for Ok)
// and the given buttons. owner may be null.
Answer MessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons);

// The standard error box: a failed operation's message (TResult), or an error nothing caught.
void ShowErrorBox(const QString& message);
// The standard error box for a failed result; nothing for a done one.
void ShowFailure(const TResult& result);

} // namespace platform
