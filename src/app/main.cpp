#include "app/TarvoloApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TarvoloApp::describeApplication();
    TarvoloApp tarvolo;
    tarvolo.openWindow();
    return QApplication::exec();
}
