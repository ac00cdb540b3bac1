/*
 * Builds the find dialog once and lets its widgets hold all of its state: the text, the choices
 * and the direction are written to them and read back from them, with no copy kept beside. A press
 * of the find button goes out as OnFind, which carries nothing, so the search is read through
 * FindText and GetOptions. The dialog stays open after a press and can be filled, translated and
 * shown again.
 */
#include "widgets/FindDialog.h"

#include "widgets/DialogFrame.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace platform {

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("FindDialog");
    setModal(false);

    label_ = new QLabel(this);
    text_ = new QLineEdit(this);
    text_->setObjectName("FindText");
    text_->setMaxLength(MaxFindText);
    label_->setBuddy(text_);

    matchCase_ = new QCheckBox(this);
    matchCase_->setObjectName("MatchCase");
    wholeWord_ = new QCheckBox(this);
    wholeWord_->setObjectName("WholeWord");

    direction_ = new QGroupBox(this);
    // Sharing one parent makes the two radio buttons exclusive: checking one clears the other.
    up_ = new QRadioButton(direction_);
    up_->setObjectName("Up");
    down_ = new QRadioButton(direction_);
    down_->setObjectName("Down");
    auto* directionLayout = new QHBoxLayout(direction_);
    directionLayout->addWidget(up_);
    directionLayout->addWidget(down_);

    findNext_ = new QPushButton(this);
    findNext_->setObjectName("FindNext");
    // Enter in the text field presses this button, as long as it is enabled.
    findNext_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName("Cancel");

    auto* layout = new QGridLayout(this);
    layout->addWidget(label_, 0, 0);
    layout->addWidget(text_, 0, 1, 1, 2);
    layout->addWidget(findNext_, 0, 3);
    auto* choices = new QVBoxLayout;
    choices->addWidget(wholeWord_);
    choices->addWidget(matchCase_);
    choices->addStretch();
    layout->addLayout(choices, 1, 0, 1, 2);
    layout->addWidget(direction_, 1, 2);
    layout->addWidget(cancel_, 1, 3, Qt::AlignTop);
    // Comes after the layout is installed: the frame looks for one to decide whether the dialog is
    // sized by its layout or scaled from a drawn size.
    SetDialogFrame(*this);
    Translate(false);

    // Nothing to find in an empty text.
    findNext_->setEnabled(false);
    connect(text_, &QLineEdit::textChanged, this,
            [this](const QString& text) { findNext_->setEnabled(!text.isEmpty()); });
    connect(findNext_, &QPushButton::clicked, this, &TFindDialog::OnFind);
    // Rejecting only hides the dialog; the text and choices stay in the widgets.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Neither direction is checked until this call.
    SetOptions(frDown);
}

// Touches captions only, so a change of language keeps the typed text and the choices.
void TFindDialog::Translate(bool english) {
    const auto text = [english](const char* french, const char* inEnglish) {
        return english ? QString::fromUtf8(inEnglish) : QString::fromUtf8(french);
    };
    setWindowTitle(text("Rechercher", "Find"));
    label_->setText(text("&Rechercher :", "Fi&nd what:"));
    matchCase_->setText(text("Respecter la &casse", "Match &case"));
    wholeWord_->setText(text("&Mot entier seulement", "Match &whole word only"));
    direction_->setTitle(text("Direction", "Direction"));
    up_->setText(text("Vers le &haut", "&Up"));
    down_->setText(text("Vers le &bas", "&Down"));
    findNext_->setText(text("&Suivant", "&Find Next"));
    cancel_->setText(text("Annuler", "Cancel"));
}

QString TFindDialog::FindText() const {
    return text_->text();
}

void TFindDialog::SetFindText(const QString& text) {
    // A text set here passes through textChanged like a typed one, so the find button is enabled
    // or disabled to match.
    text_->setText(text.left(MaxFindText));
}

TFindDialog::Options TFindDialog::GetOptions() const {
    Options options;
    options.setFlag(frDown, down_->isChecked());
    options.setFlag(frMatchCase, matchCase_->isChecked());
    options.setFlag(frWholeWord, wholeWord_->isChecked());
    // isHidden tells whether the box itself was hidden, not whether it is on screen, so the answer
    // holds while the dialog is closed.
    options.setFlag(frHideMatchCase, matchCase_->isHidden());
    options.setFlag(frHideWholeWord, wholeWord_->isHidden());
    return options;
}

// Replaces the whole set, an absent flag counting as off: frMatchCase alone also selects upward,
// clears whole word and shows both boxes.
void TFindDialog::SetOptions(Options options) {
    (options & frDown ? down_ : up_)->setChecked(true);
    matchCase_->setChecked(options & frMatchCase);
    wholeWord_->setChecked(options & frWholeWord);
    matchCase_->setHidden(options & frHideMatchCase);
    wholeWord_->setHidden(options & frHideWholeWord);
}

void TFindDialog::Execute() {
    show();
    raise();
    activateWindow();
    text_->setFocus();
    // With the last text selected, typing replaces it.
    text_->selectAll();
}

} // namespace platform
