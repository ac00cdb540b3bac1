#include "app/MainTarvel.h"

#include "app/A_propos.h"
#include "editor/Editeur.h"
#include "journal/Journal.h"
#include "lang/Langue.h"
#include "lang/QtTranslation.h"
#include "settings/Preferences.h"
#include "transfer/SettingsLocation.h"
#include "widgets/Messages.h"

#include "ui_MainTarvel.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace {

QIcon pictureWithGreyedVariant(const QString& name) {
    QIcon icon(":/pictures/" + name + ".svg");
    icon.addFile(":/pictures/" + name + "_grey.svg", QSize(), QIcon::Disabled);
    return icon;
}

// A build or a portable copy keeps its part programs at hand beside it; an
// installed program's folder is nobody's to fill, so there the dialogs start
// in the user's home folder.
QString FirstDialogFolder() {
    const QString programFolder =
        platform::ExtractFilePath(QCoreApplication::applicationFilePath());
    const bool portable = SettingsFileName() == DefaultSettingsPlaces().besideProgram &&
                          QFileInfo(programFolder).isWritable();
    return portable ? programFolder : QDir::homePath() + '/';
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    MakeStatusLine();
    Scale = std::make_unique<platform::TFormScale>(*centralWidget());
    DrawnStatusHeight = ui->StatusBar->maximumHeight();
    FitToFont();

    ui->BtnEditer->setIcon(pictureWithGreyedVariant("edit"));
    ui->Envoyer->setIcon(pictureWithGreyedVariant("send"));
    ui->Recevoir->setIcon(pictureWithGreyedVariant("receive"));
    ui->BtnAnnuler->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    // The window's tick is its line's poll, under the form so it is found by its name.
    Ligne.setParent(this);
    Timer1 = &Ligne.poll();
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);

    ConnectHandlers();
    ConnectLineSettings();
    ConnectTransfer();
    ConnectLanguage();
    ConnectJournal();
    ConnectControlMenu();

    FormCreate();
    Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::ConnectHandlers() {
    connect(ui->Quitter, &QAction::triggered, this, &TForm1::QuitterClick);
    connect(ui->Preferences, &QAction::triggered, this, &TForm1::PreferencesClick);
    connect(ui->AP, &QAction::triggered, this, &TForm1::APClick);
    connect(ui->BtnEditer, &QPushButton::clicked, this, &TForm1::BtnEditerClick);
    // After the line's tick: what it has just done is counted.
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&Link, &TLink::transferEnded, this, &TForm1::ClearTransferRate);
    // "Fichier d'Aide" is offered but has nothing behind it.
}

void TForm1::FormCreate() {
    ReadSettings();
    // Qt's dialogs speak as the messages do until a language is chosen.
    UseQtTranslation(Langue() < 2);
    OpenDialog.Filter = Filtres.OpenFilterString();
    OpenDialog.InitialDir = FirstDialogFolder();
    SaveDialog.Filter = Filtres.SaveFilterString();
    SaveDialog.InitialDir = OpenDialog.InitialDir;
    Link.setCheminTemp(QDir::current().absoluteFilePath("Tarvel.tmp"));
    ui->Label4->setText(QString());
    // The line as the settings give it, and no CTS until the first tick: no placeholder shows,
    // even behind the language question.
    WriteLineLabels();
    ShowCts(false);
    CheckedMenu();
    CheckedControl();
    // Each port item tells which device it opens, so the operator can see
    // where a [Ports] line in the settings file points it.
    ui->Port->setToolTipsVisible(true);
    for (int n = 1; n <= 5; ++n)
        ui->Port->actions().at(n - 1)->setToolTip(Link.PortDevice(n));
    ShowDetectedPorts();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Without a window manager (a bare X server, a kiosk session) nobody
    // gives the new window the focus; ask for it so the activation comes.
    if (!Activated)
        activateWindow();
    // Another screen may have another free area.
    if (windowHandle())
        connect(windowHandle(), &QWindow::screenChanged, this, &TForm1::FitToFont,
                Qt::UniqueConnection);
}

void TForm1::FitToFont() {
    const QScreen* screen = this->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    // The frame the window manager puts around the window; until it has framed it, about a
    // title bar's worth.
    QSize frame = frameGeometry().size() - size();
    if (frame.isEmpty())
        frame = QSize(8, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    const int menu = ui->MenuConfig->sizeHint().height();
    const QSize drawn = Scale->DrawnSize();
    // The size the fonts ask for, as far as the screen has room for it: the form and its status
    // line grow as a whole, less down than across where the screen is short.
    const double wanted = Scale->Factor();
    const double across = std::min(wanted, double(area.width() - frame.width()) / drawn.width());
    const double down = std::min(wanted, double(area.height() - frame.height() - menu) /
                                             (drawn.height() + DrawnStatusHeight));
    ui->StatusBar->setFixedHeight(platform::TFormScale::Scaled(DrawnStatusHeight, down));
    // The operator may make it larger, not smaller: below that size captions would be cut.
    const QSize form = Scale->SizeAt(across, down);
    centralWidget()->setMinimumSize(form);
    resize(form.width(), menu + form.height() + ui->StatusBar->height());
    move(area.center() - QPoint((width() + frame.width()) / 2, (height() + frame.height()) / 2));
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The form sets its fonts while it is being built, before there is anything to scale.
    if (event->type() == QEvent::FontChange && Scale)
        FitToFont();
    // The activation sequence runs once per run: every other window is modal,
    // so coming back to this one is no new activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !Activated) {
        Activated = true;
        QMetaObject::invokeMethod(this, &TForm1::FormActivate, Qt::QueuedConnection);
    }
}

void TForm1::FormActivate() {
    if (Langue() == 0)
        SetLangue(LG->ShowModal());
    if (Langue() == 1)
        Francais();
    else if (Langue() == 2)
        Anglais();

    if (OpenPort(Link.PortChoisi(), false)) {
        StartLine();
    } else {
        Timer1->stop();
        ui->Envoyer->setEnabled(false);
        ui->Recevoir->setEnabled(false);
        WriteLineLabels();
    }
    LineStarted = true;
    QPalette palette = ui->ProgressBar->palette();
    palette.setColor(QPalette::Highlight, QColor(255, 255, 0));
    ui->ProgressBar->setPalette(palette);
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TForm1::FormCloseQuery(bool& CanClose) {
    if (Link.etat() != TLink::Etat::Repos) {
        CanClose = false;
        platform::ShowMessage(Texte(" Transfert en cours !", "Transmission in Progress !"));
    }
}

void TForm1::FormClose() {
    CloseCom();
    WriteSettings();
}

void TForm1::QuitterClick() {
    close();
}

void TForm1::PreferencesClick() {
    Prefer->ShowModal();
}

void TForm1::BtnEditerClick() {
    SetStatusText(QString());
    MainForm->ShowModal();
}

void TForm1::APClick() {
    Apropos->ShowModal();
}

QString TForm1::Texte(const QString& french, const QString& english) const {
    return Link.Texte(french, english);
}
