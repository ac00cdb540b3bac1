#include "widgets/FindDialog.h"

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
    setWindowTitle(tr("Find"));
    setModal(false);

    auto* label = new QLabel(tr("Fi&nd what:"), this);
    text_ = new QLineEdit(this);
    text_->setObjectName("FindText");
    text_->setMaxLength(MaxFindText);
    label->setBuddy(text_);

    matchCase_ = new QCheckBox(tr("Match &case"), this);
    matchCase_->setObjectName("MatchCase");
    wholeWord_ = new QCheckBox(tr("Match &whole word only"), this);
    wholeWord_->setObjectName("WholeWord");

    auto* direction = new QGroupBox(tr("Direction"), this);
    up_ = new QRadioButton(tr("&Up"), direction);
    up_->setObjectName("Up");
    down_ = new QRadioButton(tr("&Down"), direction);
    down_->setObjectName("Down");
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up_);
    directionLayout->addWidget(down_);

    findNext_ = new QPushButton(tr("&Find Next"), this);
    findNext_->setObjectName("FindNext");
    findNext_->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("Cancel");

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(text_, 0, 1, 1, 2);
    layout->addWidget(findNext_, 0, 3);
    auto* choices = new QVBoxLayout;
    choices->addWidget(wholeWord_);
    choices->addWidget(matchCase_);
    choices->addStretch();
    layout->addLayout(choices, 1, 0, 1, 2);
    layout->addWidget(direction, 1, 2);
    layout->addWidget(cancel, 1, 3, Qt::AlignTop);

    // Nothing to find in an empty text.
    findNext_->setEnabled(false);
    connect(text_, &QLineEdit::textChanged, this,
            [this](const QString& text) { findNext_->setEnabled(!text.isEmpty()); });
    connect(findNext_, &QPushButton::clicked, this, &TFindDialog::OnFind);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    SetOptions(frDown);
}

QString TFindDialog::FindText() const {
    return text_->text();
}

void TFindDialog::SetFindText(const QString& text) {
    text_->setText(text.left(MaxFindText));
}

TFindDialog::Options TFindDialog::GetOptions() const {
    Options options;
    options.setFlag(frDown, down_->isChecked());
    options.setFlag(frMatchCase, matchCase_->isChecked());
    options.setFlag(frWholeWord, wholeWord_->isChecked());
    options.setFlag(frHideMatchCase, matchCase_->isHidden());
    options.setFlag(frHideWholeWord, wholeWord_->isHidden());
    return options;
}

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
    text_->selectAll();
}

} // namespace platform
