#include "widgets/FormScale.h"

#include <QAbstractButton>
#include <QEvent>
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

bool isPicture(const QWidget& widget) {
    const auto* label = qobject_cast<const QLabel*>(&widget);
    return label && !label->pixmap().isNull();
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
    : QObject(&content), content_(content), drawnSize_(content.minimumSize()),
      drawnFont_(content.font()) {
    if (drawnSize_.isEmpty())
        drawnSize_ = content.size();
    for (QWidget* widget : content.findChildren<QWidget*>())
        controls_.append({widget, widget->geometry()});
    content.setMinimumSize(0, 0);
    content.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    content.installEventFilter(this);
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

QSize TFormScale::SizeAt(double across, double down) const {
    return {Scaled(drawnSize_.width(), across), Scaled(drawnSize_.height(), down)};
}

void TFormScale::Place() {
    const double across = double(content_.width()) / drawnSize_.width();
    const double down = double(content_.height()) / drawnSize_.height();
    // Edges are scaled, not sizes: controls that touch in the drawing still touch.
    for (const Control& control : controls_) {
        if (!control.widget)
            continue;
        const QRect& r = control.drawn;
        const int left = Scaled(r.x(), across), top = Scaled(r.y(), down);
        QRect placed(left, top, Scaled(r.x() + r.width(), across) - left,
                     Scaled(r.y() + r.height(), down) - top);
        // A picture stretched more one way than the other would be distorted: it keeps the
        // drawn proportions, centred where it goes.
        if (isPicture(*control.widget) && across != down && !r.isEmpty()) {
            const QSize kept = r.size().scaled(placed.size(), Qt::KeepAspectRatio);
            placed = QRect(placed.topLeft() + QPoint((placed.width() - kept.width()) / 2,
                                                     (placed.height() - kept.height()) / 2),
                           kept);
        }
        control.widget->setGeometry(placed);
    }
}

bool TFormScale::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &content_ && event->type() == QEvent::Resize)
        Place();
    return QObject::eventFilter(watched, event);
}

} // namespace platform
