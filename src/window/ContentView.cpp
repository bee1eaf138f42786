#include "window/ContentView.h"

ContentView::ContentView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(500, 700);
}
