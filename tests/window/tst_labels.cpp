// SPDX-License-Identifier: GPL-3.0-or-later
// Every label the window sizes itself is painted whole, neither elided nor clipped, under the fonts
// that desktops use by default and at the scale this run has (CTest runs the table at QT_SCALE_FACTOR
// 1, 1.5 and 2). A label is whole when the window's picture of it is exactly the picture of its full
// text drawn unclipped in the same place.

#include "support/FakeDesktop.h"

#include "intake/FileListDelegate.h"
#include "window/ContentView.h"
#include "window/PillButton.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QTest>

using support::FakeDesktop;

namespace {

struct Label {
    QString what;
    QWidget* widget = nullptr; // painted by
    QRect textRect;            // where the text is laid out, in the widget
    QPoint background;         // a point of the widget showing the label's background, not its text
    QString text;
    QFont font;
    QColor colour;
    int flags = 0;
};

// How many device pixels of the label's picture differ from its text drawn whole in the same place.
int cutPixels(const Label& label)
{
    // The widget as painted, on nothing: what lies outside its own painting stays transparent.
    const qreal ratio = label.widget->devicePixelRatioF();
    QImage shown((QSizeF(label.widget->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(ratio);
    shown.fill(Qt::transparent);
    label.widget->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage whole = shown.copy();
    whole.setDevicePixelRatio(ratio);
    // The text taken away: its room, and the device pixel around it that antialiased ink may touch,
    // filled with the background, except where the background itself is less opaque than there (a
    // pill's antialiased rim).
    const QRgb background = shown.pixel((QPointF(label.background) * ratio).toPoint());
    const QRect room = QRectF(QRectF(label.textRect).topLeft() * ratio, QRectF(label.textRect).size() * ratio)
                           .toAlignedRect()
                           .adjusted(-1, -1, 1, 1)
                           .intersected(whole.rect());
    for (int y = room.top(); y <= room.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(whole.scanLine(y));
        for (int x = room.left(); x <= room.right(); ++x) {
            if (qAlpha(line[x]) >= qAlpha(background))
                line[x] = background;
        }
    }
    {
        QPainter painter(&whole);
        painter.setFont(label.font);
        painter.setPen(label.colour);
        painter.drawText(label.textRect, label.flags | Qt::TextDontClip, label.text);
    }
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            differing += a[x] != b[x];
    }
    return differing;
}

template <typename T> T* part(QWidget& view, const char* name)
{
    auto* widget = view.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no child named %s", name);
    return widget;
}

Label pill(QWidget& view, const char* name)
{
    auto* button = part<window::PillButton>(view, name);
    // Centred in the whole button as in its padded label: the padding is the same on both sides.
    return {QString::fromLatin1(name),
            button,
            button->rect(),
            QPoint(button->width() / 2, 1),
            button->text(),
            button->font(),
            QColor(255, 255, 255),
            Qt::AlignCenter | Qt::TextSingleLine};
}

Label textLabel(QWidget& view, const char* name)
{
    auto* label = part<QLabel>(view, name);
    const int wrap = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
    return {QString::fromLatin1(name),
            label,
            label->contentsRect(),
            QPoint(0, 0),
            label->text(),
            label->font(),
            label->palette().color(QPalette::WindowText),
            int(label->alignment()) | wrap};
}

Label rowName(QWidget& view, int row)
{
    auto* list = part<QAbstractItemView>(view, "fileList");
    const QModelIndex index = list->model()->index(row, 0);
    const QRect name = intake::FileListDelegate::rowGeometry(list->visualRect(index), list->font()).name;
    return {QStringLiteral("row %1").arg(row),
            list->viewport(),
            name,
            QPoint(name.right(), name.center().y()),
            index.data(Qt::DisplayRole).toString(),
            list->font(),
            QColor(255, 255, 255),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine};
}

} // namespace

class TestLabels final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labelsArePaintedWhole_data()
    {
        QTest::addColumn<QString>("family");
        // The machine's own default, then the defaults of the common desktops: GNOME's, KDE's and
        // Fedora's, and the metric-compatible Arial of many others. The last two lay text out with
        // fractional advances.
        QTest::newRow("default") << QString();
        for (const char* family : {"DejaVu Sans", "Cantarell", "Noto Sans", "Liberation Sans"})
            QTest::newRow(family) << QString::fromLatin1(family);
    }

    void labelsArePaintedWhole()
    {
        QFETCH(QString, family);
        const QFont original = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(original); });
        if (!family.isEmpty()) {
            if (!QFontDatabase::hasFamily(family))
                QSKIP(
                    qPrintable(family + QStringLiteral(" is not installed (scripts/bootstrap installs it)")));
            QFont font(family);
            QApplication::setFont(font);
            QCOMPARE(QFontInfo(font).family(), family);
        }

        // The empty window shows the title and the whole notice; with files listed the notice
        // area scrolls, and the list's rows and the button row show.
        FakeDesktop desktop;
        window::ContentView empty(desktop);
        window::ContentView listed(desktop);
        listed.state().setDroppedFiles({QUrl::fromLocalFile(QStringLiteral("/work/README.md")),
                                        QUrl::fromLocalFile(QStringLiteral("/work/src/merge-engine.cpp"))});
        for (window::ContentView* view : {&empty, &listed}) {
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
        }

        const QList<Label> labels = {textLabel(empty, "title"),
                                     textLabel(empty, "saveLocation"),
                                     pill(empty, "changeSaveFolderButton"),
                                     pill(listed, "mergeButton"),
                                     pill(listed, "clearAllButton"),
                                     rowName(listed, 0),
                                     rowName(listed, 1)};
        QStringList cut;
        for (const Label& label : labels) {
            const int pixels = cutPixels(label);
            if (pixels)
                cut.append(QStringLiteral("%1 (\"%2\", %3 px)").arg(label.what, label.text).arg(pixels));
        }
        const QString font = QFontInfo(QApplication::font()).family();
        qInfo("%s at scale %s: %s", qPrintable(font), qPrintable(QString::number(empty.devicePixelRatioF())),
              cut.isEmpty() ? "every label whole" : qPrintable(QStringLiteral("cut: ") + cut.join(u", ")));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", ")));
    }
};

QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
