#include "app/A_propos.h"
#include "editor/Editeur.h"
#include "lang/Langue.h"
#include "richedit/RichEdit.h"
#include "settings/Preferences.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "widgets/FindDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <functional>

#include "ui_MainTarvel.h"

namespace {

// A dark desktop theme, as a dark colour scheme gives it to Qt.
QPalette darkPalette() {
    QPalette dark;
    const QColor window(45, 45, 45), base(30, 30, 30), text(235, 235, 235);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, window);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(group, QPalette::HighlightedText, Qt::black);
        dark.setColor(group, QPalette::ToolTipBase, base);
        dark.setColor(group, QPalette::ToolTipText, text);
    }
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 150, 150));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
    return dark;
}

double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text as drawn: the widget is drawn with its text and without it; the pixels
// that change are the text's, each against the background drawn there without it. The strongest
// one is the glyphs' own colour (the others are their smoothed edges).
double drawnContrast(QWidget* widget, const std::function<void(bool)>& showText) {
    // Drawn within its window, so what shows through it is what the window puts behind it.
    const auto draw = [widget] {
        const QRect area(widget->mapTo(widget->window(), QPoint()), widget->size());
        return widget->window()->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage with = draw();
    showText(false);
    const QImage without = draw();
    showText(true);
    double best = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                best = std::max(best, contrast(with.pixel(x, y), without.pixel(x, y)));
    return best;
}

// Each visible text of the window, with a way to take it away and put it back.
QList<std::pair<QWidget*, std::function<void(bool)>>> textsOf(QWidget* window) {
    QList<std::pair<QWidget*, std::function<void(bool)>>> texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A disabled control is greyed on purpose.
        if (!widget->isVisible() || !widget->isEnabled() || widget->window() != window)
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget);
            label && !label->text().trimmed().isEmpty())
            texts.append({label, [label, text = label->text()](bool on) {
                              label->setText(on ? text : QString());
                          }});
        else if (auto* button = qobject_cast<QAbstractButton*>(widget);
                 button && !button->text().trimmed().isEmpty())
            texts.append({button, [button, text = button->text(), icon = button->icon()](bool on) {
                              button->setText(on ? text : QString());
                              button->setIcon(on ? icon : QIcon());
                          }});
        else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && !edit->text().isEmpty())
            texts.append({edit, [edit, text = edit->text()](bool on) {
                              edit->setText(on ? text : QString());
                          }});
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
            texts.append({memo, [memo, text = memo->toPlainText()](bool on) {
                              memo->setPlainText(on ? text : QString());
                          }});
    }
    return texts;
}

void verifyReadable(QWidget* window) {
    for (const auto& [widget, showText] : textsOf(window)) {
        // A button's icon is taken away with its text: leave it out of the drawing both times.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setIcon(QIcon());
        const double ratio = drawnContrast(widget, showText);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QString("%1 \"%2\" in %3: contrast %4:1")
                                .arg(widget->objectName(), widget->property("text").toString(),
                                     window->objectName())
                                .arg(ratio, 0, 'f', 2)));
    }
}

// What a desktop with a larger font DPI does to a window: every font in it grows, the ones its form
// sets in points included (a larger application font reaches only the widgets that set none).
// The window's own font changes last, once its controls have theirs.
void enlargeFonts(QWidget* window, double factor) {
    QList<std::pair<QWidget*, QFont>> fonts;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->window() == window)
            fonts.append({widget, widget->font()});
    fonts.append({window, window->font()});
    for (auto& [widget, font] : fonts) {
        font.setPointSizeF(font.pointSizeF() * factor);
        widget->setFont(font);
    }
}

bool isPicture(const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && !label->pixmap().isNull();
}

// No visible caption of the window is cut: each button and label at least as wide as its text
// and as high as its font needs. No two visible controls side by side overlap, but for a text
// drawn on a picture on purpose, which must then stay within it.
void verifyNothingCut(QWidget* window) {
    QList<QWidget*> shown;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisible() && widget->window() == window)
            shown.append(widget);
    for (QWidget* widget : shown) {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (!qobject_cast<QAbstractButton*>(widget) && !(label && !isPicture(label)))
            continue;
        QVERIFY2(widget->width() >= widget->sizeHint().width() &&
                     widget->height() >= widget->minimumSizeHint().height(),
                 qPrintable(QString("%1 in %2 is cut: %3x%4 for %5x%6")
                                .arg(widget->objectName(), window->objectName())
                                .arg(widget->width())
                                .arg(widget->height())
                                .arg(widget->sizeHint().width())
                                .arg(widget->minimumSizeHint().height())));
    }
    for (qsizetype i = 0; i < shown.size(); ++i)
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            QWidget *a = shown[i], *b = shown[j];
            if (a->parentWidget() != b->parentWidget() || !a->geometry().intersects(b->geometry()))
                continue;
            QWidget* picture = isPicture(a) ? a : isPicture(b) ? b : nullptr;
            QWidget* other = picture == a ? b : a;
            QVERIFY2(picture && picture->geometry().contains(other->geometry()),
                     qPrintable(QString("%1 and %2 overlap in %3: %4,%5 %6x%7 and %8,%9 %10x%11")
                                    .arg(a->objectName(), b->objectName(), window->objectName())
                                    .arg(a->x())
                                    .arg(a->y())
                                    .arg(a->width())
                                    .arg(a->height())
                                    .arg(b->x())
                                    .arg(b->y())
                                    .arg(b->width())
                                    .arg(b->height())));
        }
}

// Runs body with the desktop's font one and a half times its size, and puts it back after.
void withLargeDesktopFont(const std::function<void()>& body) {
    const QFont desktop = QApplication::font();
    QFont large = desktop;
    large.setPointSizeF(desktop.pointSizeF() * 1.5);
    QApplication::setFont(large);
    body();
    QApplication::setFont(desktop);
}

} // namespace

class ThemesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create("Fusion")); }

    void textsAreReadableOnTheirBackgrounds_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light theme") << false;
        QTest::newRow("dark theme") << true;
    }

    void textsAreReadableOnTheirBackgrounds() {
        QFETCH(bool, dark);
        const QPalette desktop = QApplication::palette();
        if (dark)
            QApplication::setPalette(darkPalette());
        Program::writeSettings("[Com]\nLangue=1\n");
        {
            SimulatedPort port;
            ModalDriver driver;
            Program program;
            program.start(port.opener());
            program.control<QLabel>("Label4")->setText(program.path("O1000.iso"));
            verifyReadable(Form1);

            for (QDialog* dialog :
                 {static_cast<QDialog*>(Prefer), static_cast<QDialog*>(Apropos)}) {
                dialog->show();
                verifyReadable(dialog);
                dialog->hide();
            }

            MainForm->show();
            auto* text = MainForm->findChild<platform::TRichEdit*>("RichEdit1");
            QTest::keyClicks(text, "G01 X10 Y20");
            text->clearFocus(); // no caret in the drawing
            const double ratio = drawnContrast(text, [text](bool on) {
                if (on) {
                    text->Undo();
                } else {
                    text->SetSelStart(0);
                    text->SetSelLength(11);
                    text->CutToClipboard();
                }
            });
            QVERIFY2(ratio >= 4.5, qPrintable(QString("editor text: %1:1").arg(ratio)));
            MainForm->hide();
        }
        QApplication::setPalette(desktop);
    }

    // At one and a half times the desktop's font the small dialogs grow: no caption is cut.
    void smallDialogsGrowWithTheFont() {
        withLargeDesktopFont([] {
            Program::writeSettings("[Com]\nLangue=1\n");
            SimulatedPort port;
            ModalDriver driver;
            Program program;
            program.start(port.opener());
            const QList<QWidget*> dialogs = {static_cast<QWidget*>(Prefer),
                                             static_cast<QWidget*>(Apropos),
                                             static_cast<QWidget*>(MainForm->FindDialog)};
            for (QWidget* dialog : dialogs) {
                dialog->show();
                verifyNothingCut(dialog);
                dialog->hide();
            }
        });
    }

    void mainWindowsGrowWithTheFont_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("French") << QByteArray("[Com]\nLangue=1\n");
        QTest::newRow("English") << QByteArray("[Com]\nLangue=2\n");
    }

    // The main window is placed by hand: it grows as a whole with its fonts, the ones its form
    // sets in points included, and the editor with it.
    void mainWindowsGrowWithTheFont() {
        QFETCH(QByteArray, settings);
        withLargeDesktopFont([&] {
            Program::writeSettings(settings);
            SimulatedPort port;
            ModalDriver driver;
            Program program;
            program.start(port.opener());
            const QSize designed = Form1->size();
            enlargeFonts(Form1, 1.5);
            QVERIFY(Form1->width() > designed.width() && Form1->height() > designed.height());
            verifyNothingCut(Form1);
            // A path in the file line, as a transfer shows it.
            program.control<QLabel>("Label4")->setText(program.path("O1000.iso"));
            verifyNothingCut(Form1);

            enlargeFonts(MainForm, 1.5);
            MainForm->show();
            verifyNothingCut(MainForm);
            MainForm->hide();
        });
    }

    // At one and a half times the usual font on a laptop's 1366×768 screen, the main window and
    // the dialogs fit the screen's free area with nothing cut, and the operator can make them
    // larger, their controls growing with them, and smaller only as far as nothing is cut.
    void windowsFitTheScreenAndCanBeResized() {
        withLargeDesktopFont([] {
            Program::writeSettings("[Com]\nLangue=1\n");
            SimulatedPort port;
            ModalDriver driver;
            Program program;
            program.start(port.opener());
            // The editor is modal: the driver leaves it open for the test to look at.
            driver.expect([](QWidget*) {});
            enlargeFonts(Form1, 1.5);
            auto* lg = new TLG(Form1); // the language question, asked at a first start only
            const QList<QWidget*> windows = {Form1,
                                             MainForm,
                                             static_cast<QWidget*>(Prefer),
                                             static_cast<QWidget*>(Apropos),
                                             static_cast<QWidget*>(MainForm->FindDialog),
                                             lg};
            for (QWidget* window : windows) {
                window->show();
                QVERIFY(window->isVisible());
                QCoreApplication::processEvents();
                const QRect area = window->screen()->availableGeometry();
                QCOMPARE(area.size(), QSize(1366, 768));
                QVERIFY2(area.contains(window->frameGeometry()),
                         qPrintable(QString("%1: %2,%3 %4x%5")
                                        .arg(window->objectName())
                                        .arg(window->frameGeometry().x())
                                        .arg(window->frameGeometry().y())
                                        .arg(window->frameGeometry().width())
                                        .arg(window->frameGeometry().height())));
                verifyNothingCut(window);

                const QSize least = window->size();
                QVERIFY2(window->maximumWidth() > least.width() &&
                             window->maximumHeight() > least.height(),
                         qPrintable(window->objectName()));
                const QList<QWidget*> controls = window->findChildren<QWidget*>();
                QHash<QWidget*, QSize> before;
                for (QWidget* control : controls)
                    before[control] = control->size();
                window->resize(least + QSize(60, 40));
                QTRY_COMPARE(window->size(), least + QSize(60, 40));
                verifyNothingCut(window);
                // Something in it took the room, once its layout has run.
                QTRY_VERIFY2(std::any_of(controls.begin(), controls.end(),
                                         [&](QWidget* control) {
                                             return control->isVisible() &&
                                                    control->width() > before[control].width();
                                         }),
                             qPrintable(window->objectName()));
                // Made as small as it goes, it still cuts nothing.
                window->resize(1, 1);
                QTRY_COMPARE(window->size(), window->minimumSize());
                verifyNothingCut(window);
                window->hide();
            }
        });
    }

    // At the desktop's usual font the main window is as its form draws it, to the pixel.
    void mainWindowKeepsItsDesignAtTheNormalFont() {
        Program::writeSettings("[Com]\nLangue=2\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        QMainWindow form;
        Ui::TForm1 design;
        design.setupUi(&form);
        QCOMPARE(Form1->width(), form.width());
        QCOMPARE(Form1->centralWidget()->size(), form.centralWidget()->minimumSize());
        QCOMPARE(Form1->findChild<QStatusBar*>("StatusBar")->height(),
                 form.findChild<QStatusBar*>("StatusBar")->maximumHeight());
        const QList<QWidget*> controls = form.centralWidget()->findChildren<QWidget*>();
        QVERIFY(!controls.isEmpty());
        for (const QWidget* control : controls) {
            const auto* shown = Form1->findChild<QWidget*>(control->objectName());
            QVERIFY2(shown && shown->geometry() == control->geometry(),
                     qPrintable(control->objectName()));
        }
    }
};

// A laptop's screen: at one and a half times the usual font the windows must still fit it.
TARVELON_TEST_MAIN_ON_SCREEN(ThemesTest, 1366, 768)
#include "test_themes.moc"
