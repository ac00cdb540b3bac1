#pragma once

#include <QString>
#include <stdexcept>

class QWidget;

namespace platform {

// A simple modal message box with an OK button; returns once it is closed.
void ShowMessage(const QString& text);

enum class Buttons { YesNo, YesNoCancel, Ok };
enum class Answer { Yes, No, Cancel, Ok };

// A modal box with a caption, the question icon (information icon for Ok)
// and the given buttons. owner may be null.
Answer MessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons);

// Raised by platform operations that fail (a file that cannot be opened or
// created). Nothing in the program catches it: the application shows it in
// the standard error box and the event loop goes on.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// Shows the standard error box for an error that no handler caught.
void ShowErrorBox(const QString& message);

} // namespace platform
