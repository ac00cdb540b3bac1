#include "settings/Preferences.h"

#include "widgets/DialogFrame.h"
#include "widgets/FileDialog.h"

#include <QLayout>
#include <QShowEvent>
#include <QStyle>
#include <span>
#include <utility>

#include "ui_Preferences.h"

TPrefer::TPrefer(TLangue langue, TFiltres& filtres, platform::TOpenDialog& openDialog,
                 platform::TSaveDialog& saveDialog, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TPrefer>()), Langue(std::move(langue)),
      Filtres(filtres), OpenDialog(openDialog), SaveDialog(saveDialog) {
    ui->setupUi(this);
    platform::SetDialogFrame(*this);
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    Rows = {{{&TFiltres::OpenFiltre1, ui->Edit1, ui->Edit11},
             {&TFiltres::OpenFiltre2, ui->Edit2, ui->Edit12},
             {&TFiltres::OpenFiltre3, ui->Edit3, ui->Edit13},
             {&TFiltres::OpenFiltre4, ui->Edit4, ui->Edit14},
             {&TFiltres::OpenFiltre5, ui->Edit5, ui->Edit15},
             {&TFiltres::OpenFiltre6, ui->Edit6, ui->Edit16},
             {&TFiltres::SaveFiltre1, ui->Edit7, ui->Edit17},
             {&TFiltres::SaveFiltre2, ui->Edit8, ui->Edit18},
             {&TFiltres::SaveFiltre3, ui->Edit9, ui->Edit19},
             {&TFiltres::SaveFiltre4, ui->Edit10, ui->Edit20},
             {&TFiltres::SaveFiltre5, ui->Edit_1, ui->Edit_11}}};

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
        platform::FitDialog(*this);
    }
}

void TPrefer::FormActivate() {
    ui->Label1->setText(
        Langue.Texte("Filtre d'ouverture ( Edition ou Envoyer )", "Oen filter ( Edit or Send )"));
    ui->Label2->setText(Langue.Texte("Filtre d'enregistrement ( Edition ou Reception )",
                                     "Save filter ( Edit or Receive )"));
    setWindowTitle(Langue.Texte("Préférences Tarvel", "Favorites Tarvel"));

    // Split at the first "|", so the masks keep any further "|"; a pair
    // without one shows whole in both boxes. Whatever was typed and not
    // confirmed is replaced here.
    for (const FilterRow& row : Rows) {
        const QString& pair = Filtres.*row.pair;
        const qsizetype bar = pair.indexOf('|');
        row.description->setText(bar < 0 ? pair : pair.left(bar));
        row.mask->setText(bar < 0 ? pair : pair.mid(bar + 1));
    }
}

void TPrefer::BitBtn1Click() {
    // The boxes are taken as typed: empty rows still count as pairs, so the
    // filter strings keep their description|masks alternation.
    const auto store = [this](std::span<const FilterRow> rows) {
        QStringList pairs;
        for (const FilterRow& row : rows) {
            Filtres.*row.pair = row.description->text() + '|' + row.mask->text();
            pairs << Filtres.*row.pair;
        }
        return TFiltres::JoinFilters(pairs);
    };
    OpenDialog.Filter = store(std::span(Rows).first(6));
    SaveDialog.Filter = store(std::span(Rows).last(5));
}
