#include "editor/Editeur.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "widgets/FindDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

namespace {

// The properties the two caption setters write.
struct CaptionRow {
    bool editor;      // the item belongs to the editor window
    const char* item; // object name
    bool hint;        // the hint (tooltip) rather than the caption
    const char* french;
    const char* english;
};

const CaptionRow kCaptions[] = {
    {false, "Configuration", false, "&Configuration", "&Parameters"},
    {false, "BIN", false, "Binaire", "Binary"},
    {false, "Vitesse1", false, "&Vitesse", "&Baudrate"},
    {false, "Quitter", false, "&Quitter", "&Exit"},
    {false, "LigneReseau", false, "Ligne &réseau…", "&Network line…"},
    {false, "Flux", false, "&Contrôle de flux", "F&low control"},
    {false, "FluxMateriel", false, "&Matériel (RTS/CTS)", "&Hardware (RTS/CTS)"},
    {false, "FluxLogiciel", false, "&Logiciel (XON/XOFF)", "&Software (XON/XOFF)"},
    {false, "FluxAucun", false, "&Aucun", "&None"},
    {false, "AttenteXon", false, "Attendre &XON avant d'envoyer", "Wait for &XON before sending"},
    {false, "BitsStop", false, "&Bits de stop", "&Stop bits"},
    {false, "Commande", false, "Commande &numérique", "&Control"},
    {false, "CommandeAucune", false, "&Aucune", "&None"},
    {false, "Preferences", false, "Préférences", "Favorites"},
    {false, "Historique", false, "&Historique…", "&History…"},
    {false, "Langage", false, "&Choisir votre Langue", "&Choose your Language"},
    {false, "LG1", false, "Français", "French"},
    {false, "LG2", false, "Anglais", "English"},
    {false, "Aide", false, "&Aide", "&Help"},
    {false, "FichierdAide", false, "Fichier d'Aide", "Help File"},
    {false, "AP", false, "A&propos", "&About Tarvel"},
    {true, "FileMenu", false, "&Fichiers", "&File"},
    {true, "FileNew", false, "&Nouveau", "&New"},
    {true, "FileOpen", false, "&Ouvrir", "&Open"},
    {true, "FileSave", false, "&Enregistrer", "&Save"},
    {true, "FileSaveAs", false, "Enregistrer &Sur", "Save &As"},
    {true, "FilePrint", false, "&Imprimer", "&Print"},
    {true, "FileExit", false, "&Quitter", "&Exit"},
    {true, "EditMenu", false, "&Edition", "&Editer"},
    {true, "EditUndo", false, "&Annuler", "&Cancel"},
    {true, "EditCut", false, "&Couper", "&Cut"},
    {true, "EditCopy", false, "&Copier", "&Copy"},
    {true, "EditPast", false, "C&oller", "&Past"},
    {true, "Recherche", false, "&Recherche", "&Find"},
    {true, "ProgrammeMenu", false, "&Programme", "&Program"},
    {true, "Verifier", false, "&Vérifier", "&Check"},
    {true, "Corriger", false, "&Corriger", "&Fix"},
    {true, "RepriseIci", false, "&Reprendre l'envoi ici", "Send from &here"},
    {true, "RepriseOutil", false, "À partir de l'&outil…", "From &tool…"},
    {false, "Envoyer", true, "Envoyer vers la Cn", "Send to NC"},
    {false, "Recevoir", true, "Recevoir de la Cn", "Receive from NC"},
    {false, "BtnEditer", true, "Edition de fichier", "Edit files"},
    {false, "BtnEditer", false, "&Editer", "&Edit"},
    {false, "BtnAnnuler", false, "&Annuler", "&Cancel"},
    {false, "Recevoir", false, "C&N", "&NC"},
};

// Beside the table, the setters put the editor's other texts in their language too (its title,
// the commands it gained and its find dialog), so that one language is seen at a time.
const char* const kBeyondTable[] = {
    "editor:TMainForm.title",      "editor:EditRedo.caption", "editor:EditFind.caption",
    "editor:EditFindNext.caption", "editor:FindDialog.title", "editor:MatchCase.caption",
    "editor:WholeWord.caption",    "editor:Up.caption",       "editor:Down.caption",
    "editor:FindNext.caption",     "editor:Cancel.caption",
};

QString keyOf(const CaptionRow& row) {
    return QString(row.editor ? "editor:" : "main:") + row.item + (row.hint ? ".hint" : ".caption");
}

QString captionOf(QObject* item) {
    if (auto* menu = qobject_cast<QMenu*>(item))
        return menu->title();
    if (auto* action = qobject_cast<QAction*>(item))
        return action->text();
    if (auto* button = qobject_cast<QAbstractButton*>(item))
        return button->text();
    return qobject_cast<QLabel*>(item) ? qobject_cast<QLabel*>(item)->text() : QString();
}

// The tooltip a user sees. An action without a tooltip of its own shows its
// caption, which changes with it: only a tooltip of its own is a hint here.
QString hintOf(QObject* item) {
    if (auto* action = qobject_cast<QAction*>(item)) {
        QAction derived;
        derived.setText(action->text());
        return action->toolTip() == derived.toolTip() ? QString() : action->toolTip();
    }
    auto* widget = qobject_cast<QWidget*>(item);
    return widget ? widget->toolTip() : QString();
}

// Every caption, hint and window title of both windows, by item.
QMap<QString, QString> textsOnScreen() {
    QMap<QString, QString> texts;
    const std::pair<const char*, QObject*> windows[] = {{"main:", Form1}, {"editor:", MainForm}};
    for (const auto& [prefix, window] : windows) {
        QList<QObject*> items = window->findChildren<QObject*>();
        items.prepend(window);
        for (QObject* item : items) {
            if (item->objectName().isEmpty())
                continue;
            const QString key = prefix + item->objectName();
            texts[key + ".caption"] = captionOf(item);
            texts[key + ".hint"] = hintOf(item);
            if (auto* widget = qobject_cast<QWidget*>(item); widget && widget->isWindow())
                texts[key + ".title"] = widget->windowTitle();
        }
    }
    return texts;
}

// Checks that the thirty-eight properties hold one column of the table.
void verifyColumn(bool english) {
    const QMap<QString, QString> texts = textsOnScreen();
    for (const CaptionRow& row : kCaptions) {
        const QString expected = QString::fromUtf8(english ? row.english : row.french);
        const QString actual = texts.value(keyOf(row), "<missing>");
        QVERIFY2(
            actual == expected,
            qPrintable(QString("%1 is \"%2\", expected \"%3\"").arg(keyOf(row), actual, expected)));
    }
}

ModalDriver::Action clickFlag(const char* button) {
    return [button](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QToolButton*>(button), Qt::LeftButton);
    };
}

ModalDriver::Action closeBox() {
    return [](QWidget* dialog) { dialog->close(); };
}

QByteArray settingsWithLanguage(int langue) {
    return QByteArray("[Com]\nLangue=") + QByteArray::number(langue) + "\n";
}

// Words that only one of the two languages uses, as they would show on screen.
const QStringList kFrenchWords = {"Annuler",     "Ouvrir", "Oui",      "Non",        "Fichier",
                                  "Fichiers",    "Nom",    "Regarder", "Rechercher", "Recherche",
                                  "Enregistrer", "Aide",   "Quitter",  "Vitesse",    "Suivant"};
const QStringList kEnglishWords = {"Cancel", "Open", "Yes",  "No",   "File", "Files", "Name",
                                   "Look",   "Find", "Save", "Help", "Exit", "Next",  "Edit"};

// The words a window shows: its title, and the captions of its visible controls and menus.
QStringList wordsOf(QWidget* window) {
    QStringList texts{window->windowTitle()};
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        else if (auto* tool = qobject_cast<QToolButton*>(widget))
            texts << (tool->toolButtonStyle() == Qt::ToolButtonIconOnly ? QString() : tool->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        else if (auto* bar = qobject_cast<QMenuBar*>(widget))
            for (QAction* entry : bar->actions())
                texts << entry->text();
    }
    for (QMenu* menu : window->findChildren<QMenu*>())
        for (QAction* item : menu->actions())
            texts << item->text();
    QStringList words;
    for (const QString& text : texts)
        words << QString(text).remove('&').split(QRegularExpression("[^\\w']+"),
                                                 Qt::SkipEmptyParts);
    return words;
}

// The words of the other language among those shown, with where they were.
QStringList foreignWords(const QStringList& shown, bool english) {
    QStringList found;
    for (const QString& word : english ? kFrenchWords : kEnglishWords)
        if (shown.contains(word))
            found << word;
    return found;
}

// A bug that lets an exception with no message of its own out of an event handler.
class ThrowsOnUserEvent : public QObject {
protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw 0;
        return QObject::event(event);
    }
};

} // namespace

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void settersWriteTheirColumnAndNothingElse_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("Francais") << false;
        QTest::newRow("Anglais") << true;
    }

    void settersWriteTheirColumnAndNothingElse() {
        QFETCH(bool, english);
        Program::writeSettings(settingsWithLanguage(1));
        SimulatedPort port;
        Program program;
        program.create(port.opener());
        QMap<QString, QString> before = textsOnScreen();

        // From the other language, so a French text the form already has
        // does not pass unwritten.
        english ? Form1->Francais() : Form1->Anglais();
        english ? Form1->Anglais() : Form1->Francais();
        verifyColumn(english);
        english ? Form1->Anglais() : Form1->Francais();
        verifyColumn(english);
        QCOMPARE(Form1->Langue(), 1);

        QMap<QString, QString> after = textsOnScreen();
        for (const CaptionRow& row : kCaptions) {
            QVERIFY2(before.remove(keyOf(row)) == 1, qPrintable(keyOf(row)));
            after.remove(keyOf(row));
        }
        // Created in French, they change with English only.
        for (const char* key : kBeyondTable) {
            const QString was = before.take(key), now = after.take(key);
            QVERIFY2(!was.isEmpty() && (now != was) == english,
                     qPrintable(QString("%1 \"%2\" became \"%3\"").arg(key, was, now)));
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString now = after.value(it.key());
            QVERIFY2(
                now == it.value(),
                qPrintable(
                    QString("%1 changed from \"%2\" to \"%3\"").arg(it.key(), it.value(), now)));
        }
        QCOMPARE(after.size(), before.size());
    }

    // The first start asks once; the answer decides the captions, the
    // messages from then on, and whether the next start asks again.
    void firstStartQuestion_data() {
        QTest::addColumn<ModalDriver::Action>("answer");
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("aboutItem");
        QTest::addColumn<QString>("formatLabel");
        QTest::addColumn<QString>("portError");
        QTest::addColumn<bool>("askedAgain");

        QTest::newRow("French flag")
            << clickFlag("SpeedButton1") << 1 << "A&propos"
            << "Code ISO"
            << "/dev/ttyS1 : périphérique absent. N'est-il pas branché ?" << false;
        QTest::newRow("British flag")
            << clickFlag("SpeedButton2") << 2 << "&About Tarvel"
            << "I.S.O Code"
            << "/dev/ttyS1: no such device. Is it not plugged in?" << false;
        QTest::newRow("close box")
            << closeBox() << 0 << "A &Propos...."
            << "Code ISO"
            << "/dev/ttyS1 : périphérique absent. N'est-il pas branché ?" << true;
    }

    void firstStartQuestion() {
        QFETCH(ModalDriver::Action, answer);
        QFETCH(int, langue);
        QFETCH(QString, aboutItem);
        QFETCH(QString, formatLabel);
        QFETCH(QString, portError);
        QFETCH(bool, askedAgain);

        Program::writeSettings(QByteArray());
        SimulatedPort port;
        QByteArray saved;
        {
            ModalDriver driver;
            driver.expect(answer);
            Program program;
            program.start(port.opener());

            QCOMPARE(driver.seen(), QStringList{"Choix du langage"});
            QCOMPARE(Form1->Langue(), langue);
            QCOMPARE(program.control<QAction>("AP")->text(), aboutItem);
            QCOMPARE(program.control<QLabel>("Label3")->text(), formatLabel);
            if (langue != 0)
                verifyColumn(langue == 2);
            else
                QCOMPARE(program.control<QPushButton>("Recevoir")->text(), QString("C&N "));

            // A later message follows the answer too.
            port.missing = true;
            driver.expect(ModalDriver::press("OK"));
            program.control<QAction>("COM2")->trigger();
            QCOMPARE(driver.seen().last(), portError);

            program.close();
            saved = Program::readSettings();
            QVERIFY(saved.contains("Langue=" + QByteArray::number(langue) + "\n"));
            QCOMPARE(driver.seen().size(), 2); // the question and the port's message, no more
        }

        Program::writeSettings(saved); // a test program removes the file as it ends

        ModalDriver driver;
        if (askedAgain)
            driver.expect(closeBox());
        Program program;
        port.missing = false;
        program.start(port.opener());
        QCOMPARE(driver.seen().size(), askedAgain ? 1 : 0);
        QCOMPARE(program.control<QAction>("AP")->text(), aboutItem);
    }

    // A stored code other than 1 or 2 asks nothing and runs no setter; the
    // messages still follow it, and it stays until the user chooses.
    // A language code the program does not know counts as none chosen: the
    // question comes, and the default is what is written back.
    void unknownLanguageCodeAsksAgain_data() {
        QTest::addColumn<int>("langue");
        QTest::newRow("3") << 3;
        QTest::newRow("-1") << -1;
        QTest::newRow("7") << 7;
    }

    void unknownLanguageCodeAsksAgain() {
        QFETCH(int, langue);

        Program::writeSettings(settingsWithLanguage(langue));
        SimulatedPort port;
        port.missing = true;
        ModalDriver driver;
        driver.expect(ModalDriver::cancel()); // the language question
        Program program;
        program.start(port.opener());

        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.pending(), 0);
        program.close();
        QVERIFY(Program::readSettings().contains("Langue=0\n"));
    }

    // Switched from the menu, the program speaks one language only: its windows, its messages
    // and Qt's own dialogs. Texts kept in both languages (the tooltips, the about box, the
    // Preferences Cancel button, "&Editer" in the English editor) are left out of the lists.
    void oneLanguageAtATime_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("to French") << false;
        QTest::newRow("to English") << true;
    }

    void oneLanguageAtATime() {
        QFETCH(bool, english);
        Program::writeSettings(settingsWithLanguage(english ? 1 : 2));
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        program.control<QAction>(english ? "LG2" : "LG1")->trigger();

        QMap<QString, QStringList> shown;
        const auto record = [&shown](const QString& where) {
            return [&shown, where](QWidget* modal) {
                shown[where] = wordsOf(modal);
                ModalDriver::cancel()(modal);
            };
        };
        shown["main window"] = wordsOf(Form1);
        driver.expect(record("open dialog"));
        program.control<QPushButton>("Envoyer")->click();
        driver.expect(record("question box"));
        program.control<QPushButton>("Recevoir")->click();

        MainForm->show();
        shown["editor"] = wordsOf(MainForm);
        MainForm->FindClick();
        shown["find dialog"] = wordsOf(MainForm->FindDialog);
        MainForm->FindDialog->hide();
        QTest::keyClicks(MainForm->findChild<QWidget*>("RichEdit1"), "G01");
        driver.expect(record("save question"));
        MainForm->findChild<QAction*>("FileNew")->trigger();
        QTRY_COMPARE(driver.pending(), 0);

        QCOMPARE(shown.size(), 6);
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
            const QStringList foreign = foreignWords(it.value(), english);
            QVERIFY2(foreign.isEmpty(), qPrintable(it.key() + " shows " + foreign.join(", ") +
                                                   " in " + it.value().join(' ')));
        }
    }

    void menuSwitchRewritesCaptionsAtOnce() {
        Program::writeSettings(settingsWithLanguage(1));
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        QCOMPARE(program.control<QLabel>("Label3")->text(), QString("Code ISO"));

        program.control<QAction>("LG2")->trigger();
        QCOMPARE(Form1->Langue(), 2);
        QVERIFY(!MainForm->isVisible());
        verifyColumn(true);
        // Texts already on screen keep their language until next written.
        QCOMPARE(program.control<QLabel>("Label3")->text(), QString("Code ISO"));
        program.control<QAction>("BIN")->trigger();
        QCOMPARE(program.control<QLabel>("Label3")->text(), QString("Binary Code"));

        program.control<QAction>("LG1")->trigger();
        QCOMPARE(Form1->Langue(), 1);
        verifyColumn(false);
        QCOMPARE(program.control<QLabel>("Label3")->text(), QString("Binary Code"));
        QCOMPARE(driver.seen(), QStringList());

        program.close();
        QVERIFY(Program::readSettings().contains("Langue=1\n"));
    }

    // The application's last-resort box speaks the language last chosen from the menu.
    void lastResortMessageFollowsTheLanguage_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("message");
        QTest::newRow("to French") << QByteArray("LG1") << "Erreur inattendue";
        QTest::newRow("to English") << QByteArray("LG2") << "Unexpected error";
    }

    void lastResortMessageFollowsTheLanguage() {
        QFETCH(QByteArray, item);
        QFETCH(QString, message);
        // Started in the other language, so that only the switch can give the expected one.
        Program::writeSettings(settingsWithLanguage(item == "LG1" ? 2 : 1));
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        program.control<QAction>(item.constData())->trigger();

        ThrowsOnUserEvent faulty;
        QEvent event(QEvent::User);
        driver.expect(ModalDriver::press("OK"));
        QCoreApplication::sendEvent(&faulty, &event);
        QCOMPARE(driver.pending(), 0);
        QCOMPARE(driver.seen(), QStringList{message});
    }
};

TARVELON_TEST_MAIN(LanguageTest)
#include "test_language.moc"
