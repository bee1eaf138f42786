// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden title bar the window draws itself: no desktop frame, the buttons the button layout
// names on the sides it names, and a close button that closes.
#include "app/TarvoloApp.h"
#include "window/ContentView.h"
#include "window/WindowFrame.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

using window::WindowFrame;
using Button = WindowFrame::Button;

class TestWindowFrame final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLayoutNamesButtonsAndSides_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<Button>>("left");
        QTest::addColumn<QList<Button>>("right");
        QTest::newRow("GNOME's default")
            << QStringLiteral("appmenu:close") << QList<Button>{} << QList<Button>{Button::Close};
        QTest::newRow("all on the right")
            << QStringLiteral("appmenu:minimize,maximize,close") << QList<Button>{}
            << QList<Button>{Button::Minimize, Button::Close};
        QTest::newRow("close on the left")
            << QStringLiteral("close,minimize:appmenu") << QList<Button>{Button::Close, Button::Minimize}
            << QList<Button>{};
        QTest::newRow("unknown names, spaces") << QStringLiteral(" icon , close : spacer,menu")
                                               << QList<Button>{Button::Close} << QList<Button>{};
        QTest::newRow("no colon") << QStringLiteral("close") << QList<Button>{Button::Close}
                                  << QList<Button>{};
        QTest::newRow("empty") << QString() << QList<Button>{} << QList<Button>{};
    }

    void theLayoutNamesButtonsAndSides()
    {
        QFETCH(QString, value);
        QFETCH(QList<Button>, left);
        QFETCH(QList<Button>, right);
        const WindowFrame::Layout layout = WindowFrame::parseLayout(value);
        QCOMPARE(layout.left, left);
        QCOMPARE(layout.right, right);
    }

    void theWindowHasButtonsOverItsCornersAndNoDesktopFrame()
    {
        app::TarvoloApp tarvolo;
        QPointer<window::ContentView> view = tarvolo.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(view->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(view->size(), QSize(500, 700));
        auto* frame = view->findChild<WindowFrame*>();
        QVERIFY(frame);

        frame->setButtonLayout(WindowFrame::parseLayout(QStringLiteral("close:minimize")));
        QList<QAbstractButton*> buttons = frame->buttons();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->accessibleName(), QStringLiteral("Close"));
        QCOMPARE(buttons[0]->geometry().topLeft(), QPoint(8, 8));
        QCOMPARE(buttons[1]->accessibleName(), QStringLiteral("Minimize"));
        QCOMPARE(buttons[1]->geometry().topRight(), QPoint(500 - 8 - 1, 8));
        // No part of the content's Tab order.
        QCOMPARE(buttons[0]->focusPolicy(), Qt::NoFocus);

        frame->setButtonLayout(WindowFrame::parseLayout(QStringLiteral("appmenu:close")));
        buttons = frame->buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->geometry(), QRect(500 - 8 - 24, 8, 24, 24));
        // The top edge is the content's dark background, beside the button.
        const QImage shot = view->grab().toImage();
        QCOMPARE(shot.pixelColor(250, 0), QColor(30, 30, 30));
        QCOMPARE(shot.pixelColor(10, 2), QColor(30, 30, 30));
        // The button's faint disc shows on it.
        QVERIFY(shot.pixelColor(buttons[0]->geometry().center() + QPoint(-8, 0)).red() > 40);

        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTRY_VERIFY(view.isNull()); // closed, and deleted on close
    }
};

QTEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
