#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QFileDialog;
class QMessageBox;

// Answers the modal boxes and dialogs that the program opens, the way an
// operator would: it watches for a new modal window from the event loop that
// the window runs and hands it to the next expected action. A modal window
// that nobody expected is recorded and closed with its cancel or close
// button, so a test fails on the record instead of hanging.
class ModalDriver : public QObject {
public:
    using Action = std::function<void(QWidget*)>;

    ModalDriver();

    // The action for the next modal window that appears.
    void expect(Action action);
    // Actions still waiting for their window.
    int pending() const { return pending_.size(); }
    // Texts of every modal window handled so far (message text, or title of
    // a dialog), in order; unexpected() only those nobody expected.
    const QStringList& seen() const { return seen_; }
    const QStringList& unexpected() const { return unexpected_; }
    void clearSeen();

    // --- Actions ---
    // Presses the button whose text (without "&") is given; a message box's
    // "Yes", "No", "Cancel" and "OK" are found whatever language they show.
    static Action press(const QString& button);
    // Types a path into a file dialog and confirms it.
    static Action chooseFile(const QString& path);
    // Cancels a dialog.
    static Action cancel();

    static QString textOf(QWidget* modal);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();

    QTimer timer_;
    QList<Action> pending_;
    QList<QPointer<QWidget>> handled_;
    QStringList seen_;
    QStringList unexpected_;
};
