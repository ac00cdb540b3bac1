#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TLG;
}

// The language question: two flag buttons, French and British. Each closes
// the dialog with its language; whoever showed the dialog then keeps it and
// applies the captions.
class TLG : public QDialog {
    Q_OBJECT
public:
    explicit TLG(QWidget* parent = nullptr);
    ~TLG() override;
    // The language chosen: 1 French, 2 English; 0 when the dialog was closed
    // otherwise.
    int ShowModal();

    void SpeedButton1Click();
    void SpeedButton2Click();

private:
    std::unique_ptr<Ui::TLG> ui;
    int Choix = 0;
};
