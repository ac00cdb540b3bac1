#include "widgets/DialogFrame.h"

#include "widgets/FormScale.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QStyle>

namespace platform {

namespace {

// The screen's free area, less the frame the window manager puts around the dialog (about a
// title bar's worth until it has framed it).
QSize Room(const QDialog& dialog) {
    const QScreen* screen = dialog.screen();
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QSize frame = dialog.frameGeometry().size() - dialog.size();
    if (frame.isEmpty())
        frame = QSize(8, dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    return screen->availableGeometry().size() - frame;
}

// Keeps a dialog's least size what its layout needs with the font of the moment, or its drawn
// size when it is placed by hand, within its screen: a layout would make it any size it needs,
// past the screen's edge.
class TDialogFit : public QObject {
public:
    // Found by its name: it has no meta-object of its own to be found by its class.
    static constexpr const char* kName = "TDialogFit";

    explicit TDialogFit(QDialog& dialog) : QObject(&dialog), dialog_(dialog) {
        setObjectName(kName);
        if (!dialog.layout())
            scale_ = new TFormScale(dialog);
        else
            dialog.layout()->setSizeConstraint(QLayout::SetNoConstraint);
        dialog.installEventFilter(this);
    }

    // What the layout asks for, not the least it would squeeze the controls to: captions are not
    // cut below their buttons' usual size.
    QSize Least() const {
        const QLayout* layout = dialog_.layout();
        return layout ? layout->totalSizeHint().expandedTo(layout->totalMinimumSize())
                      : scale_->DrawnSize();
    }
    void Fit() { dialog_.setMinimumSize(Least().boundedTo(Room(dialog_))); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ &&
            (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
            Fit();
        // Shown by the program, it takes no more than the size it needs at the font of the
        // moment (the operator may have made it larger at its last showing).
        if (watched == &dialog_ && event->type() == QEvent::Show && !event->spontaneous())
            FitDialog(dialog_);
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog& dialog_;
    TFormScale* scale_ = nullptr;
};

} // namespace

void SetDialogFrame(QDialog& dialog) {
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    new TDialogFit(dialog);
}

void FitDialog(QDialog& dialog) {
    if (auto* fit = static_cast<TDialogFit*>(
            dialog.findChild<QObject*>(TDialogFit::kName, Qt::FindDirectChildrenOnly))) {
        fit->Fit();
        dialog.resize(dialog.minimumSize());
    }
}

int ShowCentred(QDialog& dialog) {
    // The font may have changed since the last showing.
    FitDialog(dialog);
    if (const QScreen* screen = dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    return dialog.exec();
}

} // namespace platform
