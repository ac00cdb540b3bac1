#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// A form placed by hand, its controls at coordinates drawn for the usual desktop font (96 dots an
// inch), that grows and shrinks with the room it is given instead of keeping one size: every
// control's edges are scaled across and down by how much wider and higher than drawn the form is,
// so controls that touch in the drawing still touch, and a picture keeps its drawn proportions.
// At its drawn size the form is as drawn, to the pixel. The fonts decide the size it asks for:
// with larger ones it asks to grow as a whole, so that no caption is cut.
class TFormScale : public QObject {
public:
    // Takes the drawn geometry: the content's size (its minimum size in the form) and the place
    // of every control in it. The content's size is its own from then on.
    explicit TFormScale(QWidget& content);

    // The factor for the fonts of the moment: 1 at the drawn font or a smaller one; with larger
    // fonts at least their growth, and more where a caption needs it.
    double Factor() const;
    // The drawn size at the factors across and down.
    QSize SizeAt(double across, double down) const;
    QSize DrawnSize() const { return drawnSize_; }
    // Places every control for the content's present size.
    void Place();

    // A drawn length at the factor.
    static int Scaled(int drawn, double factor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control {
        QPointer<QWidget> widget;
        QRect drawn;
    };

    QWidget& content_;
    QSize drawnSize_;
    QFont drawnFont_;
    QList<Control> controls_;
};

} // namespace platform
