#include "app/StatusField.h"

#include <QLabel>
#include <QResizeEvent>

TStatusField::TStatusField(QWidget* parent, const QString& name, QSizePolicy policy)
    : QWidget(parent), Label(new QLabel(this)) {
    setObjectName(name + "Frame");
    Label->setObjectName(name);
    Label->setTextFormat(Qt::PlainText);
    Label->setSizePolicy(policy);
    setSizePolicy(policy);
    Hint = Lu(Label->sizeHint());
    MinimumHint = Lu(Label->minimumSizeHint());
}

QString TStatusField::text() const {
    return Label->text();
}

void TStatusField::setText(const QString& text) {
    if (Label->text() == text)
        return;
    Label->setText(text);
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

QSize TStatusField::Lu(QSize size) const {
    if (sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
        size.setWidth(0);
    if (sizePolicy().verticalPolicy() == QSizePolicy::Ignored)
        size.setHeight(0);
    return size;
}
