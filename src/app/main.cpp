#include "app/TarvoloApp.h"
#include "platform/StandardDescriptors.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    platform::openClosedStandardDescriptors();
    QApplication application(argc, argv);
    app::TarvoloApp::describeApplication();
    app::TarvoloApp tarvolo;
    tarvolo.openWindow();
    application.exec();
    return 0;
}
