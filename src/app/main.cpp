#include "app/TarvoloApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::TarvoloApp::describeApplication();
    app::TarvoloApp tarvolo;
    tarvolo.openWindow();
    application.exec();
    return 0;
}
