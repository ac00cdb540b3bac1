#include "widgets/FormScale.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <cmath>

namespace platform {

namespace {

// How high a line of the font is on a 96-dot-an-inch desktop, where the forms were drawn.
double drawnLineHeight(const QFont& font) {
    QImage desktop(1, 1, QImage::Format_RGB32);
    const int dotsPerMetre = qRound(96 / 0.0254);
    desktop.setDotsPerMeterX(dotsPerMetre);
    desktop.setDotsPerMeterY(dotsPerMetre);
    return QFontMetricsF(font, &desktop).height();
}

// The factor a control needs so its caption is whole: a button as wide as its text and icon, a
// caption or a bar as high as a line of its font. A picture stretches to whatever it is given.
double needOf(const QWidget& widget, const QRect& drawn) {
    // A pixel over: the rounded edges of a scaled control may lose one.
    const auto ratio = [](int need, int drawnLength) {
        return drawnLength > 0 ? (need + 1.0) / drawnLength : 1.0;
    };
    if (qobject_cast<const QAbstractButton*>(&widget))
        return std::max(ratio(widget.sizeHint().width(), drawn.width()),
                        ratio(widget.minimumSizeHint().height(), drawn.height()));
    if (const auto* label = qobject_cast<const QLabel*>(&widget); label && label->pixmap().isNull())
        return ratio(std::max(label->minimumSizeHint().height(), label->fontMetrics().height()),
                     drawn.height());
    if (qobject_cast<const QProgressBar*>(&widget))
        return ratio(widget.minimumSizeHint().height(), drawn.height());
    return 1;
}

} // namespace

TFormScale::TFormScale(QWidget& content)
    : content_(content), drawnSize_(content.minimumSize()), drawnFont_(content.font()) {
    for (QWidget* widget : content.findChildren<QWidget*>())
        controls_.append({widget, widget->geometry()});
}

double TFormScale::Factor() const {
    const double grown =
        QFontMetricsF(content_.font(), &content_).height() / drawnLineHeight(drawnFont_);
    // The drawing is kept as it is at its own font, even where the desktop lacks its typefaces
    // and a caption comes out a little wider than drawn.
    if (grown <= 1.0)
        return 1.0;
    double factor = grown;
    for (const Control& control : controls_)
        if (control.widget && !control.widget->isHidden())
            factor = std::max(factor, needOf(*control.widget, control.drawn));
    return factor;
}

int TFormScale::Scaled(int drawn, double factor) {
    return int(std::lround(drawn * factor));
}

double TFormScale::Apply() {
    const double factor = Factor();
    content_.setFixedSize(Scaled(drawnSize_.width(), factor), Scaled(drawnSize_.height(), factor));
    // Edges are scaled, not sizes: controls that touch in the drawing still touch.
    for (const Control& control : controls_) {
        if (!control.widget)
            continue;
        const QRect& r = control.drawn;
        const int left = Scaled(r.x(), factor), top = Scaled(r.y(), factor);
        control.widget->setGeometry(left, top, Scaled(r.x() + r.width(), factor) - left,
                                    Scaled(r.y() + r.height(), factor) - top);
    }
    return factor;
}

} // namespace platform
