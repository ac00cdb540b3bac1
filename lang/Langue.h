#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TLG;
}

// The language question: two flag buttons, French and British. Each sets the
// main window's Langue and closes the dialog; whoever showed the dialog then
// applies the captions. Closing it otherwise leaves Langue as it was.
class TLG : public QDialog {
    Q_OBJECT
public:
    explicit TLG(QWidget* parent = nullptr);
    ~TLG() override;
    int ShowModal();

    void SpeedButton1Click();
    void SpeedButton2Click();

private:
    std::unique_ptr<Ui::TLG> ui;
};
