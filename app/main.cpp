#include "app/MainTarvel.h"
#include "platform/Application.h"
#include "platform/Messages.h"

int main(int argc, char** argv) {
    platform::TApplication application(argc, argv);
    try {
        CreateWindows();
        Form1->show();
        const int result = application.exec();
        DestroyWindows();
        return result;
    } catch (const std::exception& error) {
        platform::ShowErrorBox(QString::fromLocal8Bit(error.what()));
    }
    return 1;
}
