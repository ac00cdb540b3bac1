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
    void changeEvent(QEvent* event) override;

private:
    // What of the label's size hints its layout reads: a dimension its policy ignores is not.
    QSize Lu(QSize size) const;
    // The text with its digits as zeros: where the font's digits are all as wide (tabular
    // figures, as in nearly every font), two texts of one shape take the same room, and a count
    // that moves on needs no new measure of its label.
    QString Forme(const QString& text) const;
    // The label's size hints and its font's digits, as they are now.
    void Mesurer();

    QLabel* Label;
    QSize Hint;
    QSize MinimumHint;
    QString FormeMesuree; // the shape of the text last measured; null: measure the next one
    bool ChiffresEgaux = false;
};
