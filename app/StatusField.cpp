/*
 * Shows a text in a child label and asks for a new layout only when the label's size needs change.
 * setText compares the text, then its shape, then the size hints, and stops at the first that is
 * unchanged. Mesurer sets the values those last two tests start from, and changeEvent runs it
 * again for a new font or style.
 */
#include "app/StatusField.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>

TStatusField::TStatusField(QWidget* parent, const QString& name, QSizePolicy policy)
    : QWidget(parent), Label(new QLabel(this)) {
    setObjectName(name + "Frame");
    Label->setObjectName(name);
    Label->setTextFormat(Qt::PlainText);
    Label->setSizePolicy(policy);
    setSizePolicy(policy);
    // Lu reads this widget's own policy, so the policy must be set before the first measure.
    Mesurer();
}

QString TStatusField::text() const {
    return Label->text();
}

void TStatusField::setText(const QString& text) {
    if (Label->text() == text)
        return;
    Label->setText(text);
    // Measuring a text costs as much as drawing it, at every tick.
    const QString forme = Forme(text);
    // In Qt a null string equals an empty one: without the null test, an empty text would pass as
    // already measured.
    if (!FormeMesuree.isNull() && forme == FormeMesuree)
        return;
    FormeMesuree = forme;
    const QSize hint = Lu(Label->sizeHint());
    const QSize minimum = Lu(Label->minimumSizeHint());
    if (hint == Hint && minimum == MinimumHint)
        return;
    Hint = hint;
    MinimumHint = minimum;
    updateGeometry();
}

QSize TStatusField::sizeHint() const {
    return Label->sizeHint();
}

QSize TStatusField::minimumSizeHint() const {
    return Label->minimumSizeHint();
}

void TStatusField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Label->setGeometry(rect());
}

void TStatusField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another font or style: the label is measured again, and its digits looked at again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Mesurer();
}

void TStatusField::Mesurer() {
    const QFontMetrics metrics = Label->fontMetrics();
    ChiffresEgaux = true;
    for (char digit = '1'; digit <= '9'; ++digit)
        ChiffresEgaux = ChiffresEgaux && metrics.horizontalAdvance(QChar(digit)) ==
                                             metrics.horizontalAdvance(QChar('0'));
    FormeMesuree = QString();
    Hint = Lu(Label->sizeHint());
    MinimumHint = Lu(Label->minimumSizeHint());
}

// "12:34" and "12:35" both give "00:00"; "9 %" gives "0 %" but "10 %" gives "00 %", so an added
// digit is measured.
QString TStatusField::Forme(const QString& text) const {
    if (!ChiffresEgaux)
        return text;
    QString forme = text;
    for (QChar& c : forme)
        if (c >= QChar('1') && c <= QChar('9'))
            c = QChar('0');
    return forme;
}

// An ignored width is always 0 here, so a longer text alone does not count as a new size.
QSize TStatusField::Lu(QSize size) const {
    if (sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
        size.setWidth(0);
    if (sizePolicy().verticalPolicy() == QSizePolicy::Ignored)
        size.setHeight(0);
    return size;
}
