// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/FirstUse.h"

#include "window/AlertSheet.h"

#include <QCursor>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace window {

namespace {

// Qt loads a cursor shape from the cursor theme the first time a window is given it, and keeps it
// for every window after. The busy cursor is animated, dozens of images read and sent to the
// display: milliseconds at the click that starts the first merge. A window that is made but never
// shown takes it into the same store without showing anything.
void loadBusyCursor()
{
    QWindow unseen;
    unseen.create();
    unseen.setCursor(Qt::WaitCursor);
}

// Waits for the window's first paint; the work is queued behind it, so that it runs once that frame
// has gone to the display.
class AfterFirstPaint final : public QObject {
public:
    explicit AfterFirstPaint(QWidget& window)
        : QObject(&window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // One step per turn of the event loop, so that input meanwhile waits for one at most.
            QTimer::singleShot(0, this, [this] {
                loadBusyCursor();
                QTimer::singleShot(0, this, [this] {
                    AlertSheet::loadFonts();
                    deleteLater();
                });
            });
        }
        return false;
    }
};

} // namespace

void prepareFirstUseAfterFirstFrame(QWidget& window)
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    new AfterFirstPaint(window);
}

} // namespace window
