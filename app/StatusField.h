#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

// A field of the status bar: a label in a frame of its own, which the status bar lays out. A
// label whose text changes asks its parent's layout to be done again; straight in the status
// bar, that lays out the status bar and the whole window and repaints the whole bar, ten times a
// second while a transfer runs. In its frame, a new text repaints the label alone, and the bar is
// laid out again only when the label asks for another size.
class TStatusField : public QWidget {
public:
    // The label is named name, as the field's users and tests look it up.
    TStatusField(QWidget* parent, const QString& name, QSizePolicy policy);

    QLabel* label() const { return Label; }
    QString text() const;
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // What of the label's size hints its layout reads: a dimension its policy ignores is not.
    QSize Lu(QSize size) const;

    QLabel* Label;
    QSize Hint;
    QSize MinimumHint;
};
