#include "editor/Editeur.h"
#include "lang/LanguageRule.h"
#include "lang/Langue.h"
#include "settings/Filtres.h"
#include "settings/Preferences.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestMain.h"
#include "widgets/FileDialog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

// The panels with no main window at all: each works on the language, filters and file dialogs it
// is handed, and reads the language as it speaks, so a choice made after it was built is heard.
class PanelsTest : public QObject {
    Q_OBJECT

private slots:
    void preferencesStoreIntoWhatTheyAreHanded() {
        int langue = 1;
        TFiltres filtres;
        filtres.OpenFiltre2 = "Programmes|*.nc";
        platform::TOpenDialog openDialog;
        platform::TSaveDialog saveDialog;
        TPrefer prefer(TLangue([&langue] { return langue; }), filtres, openDialog, saveDialog);
        ModalDriver driver;

        QString label, description;
        driver.expect([&](QWidget* dialog) {
            label = dialog->findChild<QLabel*>("Label1")->text();
            description = dialog->findChild<QLineEdit*>("Edit2")->text();
            dialog->findChild<QLineEdit*>("Edit12")->setText("*.nc;*.h");
            dialog->findChild<QLineEdit*>("Edit_1")->setText("Texte");
            dialog->findChild<QLineEdit*>("Edit_11")->setText("*.txt");
            QTest::mouseClick(dialog->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        });
        prefer.ShowModal();
        QCOMPARE(driver.pending(), 0);
        QCOMPARE(label, QString("Filtre d'ouverture ( Edition ou Envoyer )"));
        QCOMPARE(description, QString("Programmes"));
        QCOMPARE(filtres.OpenFiltre2, QString("Programmes|*.nc;*.h"));
        QCOMPARE(filtres.SaveFiltre5, QString("Texte|*.txt"));
        QCOMPARE(openDialog.Filter, QString("||Programmes|*.nc;*.h||||||||"));
        QCOMPARE(saveDialog.Filter, QString("||||||||Texte|*.txt"));

        langue = 2;
        driver.expect([&](QWidget* dialog) {
            label = dialog->findChild<QLabel*>("Label1")->text();
            ModalDriver::cancel()(dialog);
        });
        prefer.ShowModal();
        QCOMPARE(label, QString("Oen filter ( Edit or Send )"));
    }

    void editorSavesThroughTheDialogsItIsHanded() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("in"));
        const QString file = dir.filePath("in/a.iso");
        int langue = 1;
        platform::TOpenDialog openDialog;
        platform::TSaveDialog saveDialog;
        saveDialog.InitialDir = dir.path();
        TMainForm editor(TLangue([&langue] { return langue; }), openDialog, saveDialog);
        ModalDriver driver;
        driver.expect([](QWidget*) {}); // the editor is itself a modal window
        editor.show();
        QTRY_COMPARE(driver.pending(), 0);

        QTest::keyClicks(editor.findChild<QWidget*>("RichEdit1"), "G01");
        driver.expect(ModalDriver::chooseFile(file));
        editor.findChild<QAction*>("FileSaveAs")->trigger();
        QCOMPARE(driver.pending(), 0);
        QCOMPARE(saveDialog.Title, QString("Enregistrer sous "));
        QCOMPARE(saveDialog.FileName, file);
        QCOMPARE(openDialog.FileName, file); // where the next send starts

        // The folder gone and a file in its place: the next save fails, in the language now chosen.
        langue = 2;
        QVERIFY(QDir(dir.filePath("in")).removeRecursively());
        QFile blocker(dir.filePath("in"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::keyClicks(editor.findChild<QWidget*>("RichEdit1"), " X1");
        driver.expect(ModalDriver::press("OK"));
        QMetaObject::invokeMethod(editor.findChild<QAction*>("FileSave"), "trigger",
                                  Qt::QueuedConnection);
        QTRY_COMPARE(driver.pending(), 0);
        QVERIFY(driver.seen().last().startsWith("Cannot create the file " + file));
        editor.hide();
    }

    // The language question says what was chosen and changes nothing itself.
    void languageQuestionReturnsTheChoice_data() {
        QTest::addColumn<QString>("flag"); // empty: the dialog is closed otherwise
        QTest::addColumn<int>("choice");
        QTest::newRow("French flag") << "SpeedButton1" << 1;
        QTest::newRow("British flag") << "SpeedButton2" << 2;
        QTest::newRow("closed") << QString() << 0;
    }

    void languageQuestionReturnsTheChoice() {
        QFETCH(QString, flag);
        QFETCH(int, choice);
        TLG question;
        ModalDriver driver;
        driver.expect([flag](QWidget* dialog) {
            if (flag.isEmpty())
                dialog->close();
            else
                QTest::mouseClick(dialog->findChild<QToolButton*>(flag), Qt::LeftButton);
        });
        QCOMPARE(question.ShowModal(), choice);
        // Asked again and closed: the first answer is not given again.
        driver.expect([](QWidget* dialog) { dialog->close(); });
        QCOMPARE(question.ShowModal(), 0);
        QCOMPARE(driver.unexpected(), QStringList());
    }
};

TARVELON_TEST_MAIN(PanelsTest)

#include "test_panels.moc"
