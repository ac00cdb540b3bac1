#pragma once

#include <QDialog>
#include <QFlags>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace platform {

// The modeless find dialog: a search text of at most 255 characters, the
// match-case and whole-word choices (each of which the owner may hide) and a
// direction. Each press of its find button emits OnFind; what is searched
// and how is the owner's business.
class TFindDialog : public QDialog {
    Q_OBJECT

public:
    enum Option {
        frDown = 0x1,
        frMatchCase = 0x2,
        frWholeWord = 0x4,
        frHideMatchCase = 0x8,
        frHideWholeWord = 0x10,
    };
    Q_DECLARE_FLAGS(Options, Option)

    static constexpr int MaxFindText = 255;

    explicit TFindDialog(QWidget* parent = nullptr);

    QString FindText() const;
    // Longer texts are cut to their first MaxFindText characters.
    void SetFindText(const QString& text);
    Options GetOptions() const;
    void SetOptions(Options options);

    // Its texts in French, or in English.
    void Translate(bool english);

    // Shows the dialog without blocking; an open one is brought to the front.
    void Execute();

signals:
    void OnFind();

private:
    QLabel* label_;
    QLineEdit* text_;
    QCheckBox* matchCase_;
    QCheckBox* wholeWord_;
    QRadioButton* up_;
    QRadioButton* down_;
    QGroupBox* direction_;
    QPushButton* findNext_;
    QPushButton* cancel_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TFindDialog::Options)

} // namespace platform
