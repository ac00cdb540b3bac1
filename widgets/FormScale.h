#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// A form placed by hand, its controls at coordinates drawn for the usual desktop font (96 dots an
// inch), that grows as a whole when its fonts are larger instead of cutting its captions: one
// factor for every control's place and size and for the form's own size, so the drawing keeps its
// proportions. At the drawn font the form stays as drawn, to the pixel.
class TFormScale {
public:
    // Takes the drawn geometry: the content's fixed size and the place of every control in it.
    explicit TFormScale(QWidget& content);

    // The factor for the fonts of the moment: 1 at the drawn font or a smaller one; with larger
    // fonts at least their growth, and more where a caption needs it.
    double Factor() const;
    // Places and sizes the content and every control for Factor(); returns it.
    double Apply();

    // A drawn length at the factor.
    static int Scaled(int drawn, double factor);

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
