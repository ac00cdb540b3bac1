#include "settings/Preferences.h"

#include "app/MainTarvel.h"
#include "widgets/DialogFrame.h"

#include <QLayout>
#include <QShowEvent>
#include <QStyle>
#include <span>

#include "ui_Preferences.h"

TPrefer::TPrefer(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TPrefer>()) {
    ui->setupUi(this);
    platform::SetDialogFrame(*this);
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    Rows = {{{&TForm1::OpenFiltre1, ui->Edit1, ui->Edit11},
             {&TForm1::OpenFiltre2, ui->Edit2, ui->Edit12},
             {&TForm1::OpenFiltre3, ui->Edit3, ui->Edit13},
             {&TForm1::OpenFiltre4, ui->Edit4, ui->Edit14},
             {&TForm1::OpenFiltre5, ui->Edit5, ui->Edit15},
             {&TForm1::OpenFiltre6, ui->Edit6, ui->Edit16},
             {&TForm1::SaveFiltre1, ui->Edit7, ui->Edit17},
             {&TForm1::SaveFiltre2, ui->Edit8, ui->Edit18},
             {&TForm1::SaveFiltre3, ui->Edit9, ui->Edit19},
             {&TForm1::SaveFiltre4, ui->Edit10, ui->Edit20},
             {&TForm1::SaveFiltre5, ui->Edit_1, ui->Edit_11}}};

    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        accept();
    });
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TPrefer::~TPrefer() = default;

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
    ui->Label1->setText(
        Form1->Texte("Filtre d'ouverture ( Edition ou Envoyer )", "Oen filter ( Edit or Send )"));
    ui->Label2->setText(Form1->Texte("Filtre d'enregistrement ( Edition ou Reception )",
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
