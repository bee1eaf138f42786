#include "window/ContentView.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ContentView window;
    window.show();
    app.exec();
    return 0;
}
