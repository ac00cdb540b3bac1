/*
 * Checks that a save dialog opens on the filter pair its FilterIndex names and hands back the pair
 * in use when it closes. Execute() blocks, so the answer is queued on the ModalDriver first; it
 * runs inside the dialog, picks a type if the row asks for one, notes the type shown and chooses a
 * file that exists.
 */
#include "tests/support/ModalDriver.h"
#include "tests/support/TestMain.h"
#include "widgets/FileDialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

class FileDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The dialog shows the pair it is given and reports back the one chosen,
    // which the next run then starts from.
    void filterIndexGoesInAndComesBack_data() {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("picked"); // 0: leave the dialog's choice alone
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("reported");
        QTest::newRow("kept") << 3 << 0 << "Fichiers CN (*.%%)" << 3;
        QTest::newRow("changed in the dialog") << 1 << 2 << "Fichiers CN (*.iso)" << 2;
    }

    void filterIndexGoesInAndComesBack() {
        QFETCH(int, given);
        QFETCH(int, picked);
        QFETCH(QString, shown);
        QFETCH(int, reported);

        QTemporaryDir dir;
        QFile file(dir.filePath("p.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        platform::TSaveDialog dialog;
        dialog.Filter = "Fichiers CN (*.iso)|*.iso|Fichiers CN (*.bin)|*.bin|"
                        "Fichiers CN (*.%%)|*.%%|Fichiers CN (*.*)|*.*|";
        // Counts from 1 over the pairs of name and pattern, so 3 is the *.%% pair.
        dialog.FilterIndex = given;
        dialog.InitialDir = dir.path();
        QString seen;
        ModalDriver driver;
        driver.expect([&](QWidget* modal) {
            auto* types = modal->findChild<QComboBox*>("fileTypeCombo");
            // The combo box counts from 0 and FilterIndex from 1, so picked 2 sets row 1, the
            // *.bin pair.
            if (picked)
                types->setCurrentIndex(picked - 1);
            seen = types->currentText();
            ModalDriver::chooseFile(file.fileName())(modal);
        });
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.FileName, file.fileName());
        QCOMPARE(dialog.FilterIndex, reported);
        if (!picked)
            QCOMPARE(seen, shown);
    }
};

TARVELON_TEST_MAIN(FileDialogTest)
#include "test_file_dialog.moc"
