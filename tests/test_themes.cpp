#include "app/A_propos.h"
#include "editor/Editeur.h"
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
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <cmath>
#include <functional>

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
        const QFont desktop = QApplication::font();
        QFont large = desktop;
        large.setPointSizeF(desktop.pointSizeF() * 1.5);
        QApplication::setFont(large);
        Program::writeSettings("[Com]\nLangue=1\n");
        {
            SimulatedPort port;
            ModalDriver driver;
            Program program;
            program.start(port.opener());
            const QList<QWidget*> dialogs = {static_cast<QWidget*>(Prefer),
                                             static_cast<QWidget*>(Apropos),
                                             static_cast<QWidget*>(MainForm->FindDialog)};
            for (QWidget* dialog : dialogs) {
                dialog->show();
                for (QWidget* widget : dialog->findChildren<QWidget*>()) {
                    const bool caption =
                        qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget);
                    if (!caption || !widget->isVisible())
                        continue;
                    QVERIFY2(widget->width() >= widget->sizeHint().width() &&
                                 widget->height() >= widget->minimumSizeHint().height(),
                             qPrintable(QString("%1 in %2 is cut: %3x%4 for %5x%6")
                                            .arg(widget->objectName(), dialog->objectName())
                                            .arg(widget->width())
                                            .arg(widget->height())
                                            .arg(widget->sizeHint().width())
                                            .arg(widget->minimumSizeHint().height())));
                }
                dialog->hide();
            }
        }
        QApplication::setFont(desktop);
    }
};

TARVELON_TEST_MAIN(ThemesTest)
#include "test_themes.moc"
