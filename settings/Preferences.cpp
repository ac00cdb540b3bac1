#include "settings/Preferences.h"

#include "app/MainTarvel.h"
#include "widgets/DialogFrame.h"

#include <QLayout>
#include <QShowEvent>
#include <QStyle>
#include <span>

TPrefer::TPrefer(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    platform::SetDialogFrame(*this);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    Rows = {{{&TForm1::OpenFiltre1, Edit1, Edit11},
             {&TForm1::OpenFiltre2, Edit2, Edit12},
             {&TForm1::OpenFiltre3, Edit3, Edit13},
             {&TForm1::OpenFiltre4, Edit4, Edit14},
             {&TForm1::OpenFiltre5, Edit5, Edit15},
             {&TForm1::OpenFiltre6, Edit6, Edit16},
             {&TForm1::SaveFiltre1, Edit7, Edit17},
             {&TForm1::SaveFiltre2, Edit8, Edit18},
             {&TForm1::SaveFiltre3, Edit9, Edit19},
             {&TForm1::SaveFiltre4, Edit10, Edit20},
             {&TForm1::SaveFiltre5, Edit_1, Edit_11}}};

    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

int TPrefer::ShowModal() {
    return platform::ShowCentred(*this);
}

void TPrefer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window coming back from being minimised is no new showing.
    if (!event->spontaneous()) {
        FormActivate();
        // The texts of the language may need more room than the last ones: grow now, not later.
        layout()->activate();
    }
}

void TPrefer::FormActivate() {
    Label1->setText(
        Form1->Texte("Filtre d'ouverture ( Edition ou Envoyer )", "Oen filter ( Edit or Send )"));
    Label2->setText(Form1->Texte("Filtre d'enregistrement ( Edition ou Reception )",
                                 "Save filter ( Edit or Receive )"));
    setWindowTitle(Form1->Texte("Préférences Tarvel", "Favorites Tarvel"));

    // Split at the first "|", so the masks keep any further "|"; a pair
    // without one shows whole in both boxes. Whatever was typed and not
    // confirmed is replaced here.
    for (const FilterRow& row : Rows) {
        const QString& pair = Form1->*row.pair;
        const qsizetype bar = pair.indexOf('|');
        row.description->setText(bar < 0 ? pair : pair.left(bar));
        row.mask->setText(bar < 0 ? pair : pair.mid(bar + 1));
    }
}

void TPrefer::BitBtn1Click() {
    // The boxes are taken as typed: empty rows still count as pairs, so the
    // filter strings keep their description|masks alternation.
    const auto store = [](std::span<const FilterRow> rows) {
        QStringList pairs;
        for (const FilterRow& row : rows) {
            Form1->*row.pair = row.description->text() + '|' + row.mask->text();
            pairs << Form1->*row.pair;
        }
        return TForm1::JoinFilters(pairs);
    };
    Form1->OpenDialog.Filter = store(std::span(Rows).first(6));
    Form1->SaveDialog.Filter = store(std::span(Rows).last(5));
}
