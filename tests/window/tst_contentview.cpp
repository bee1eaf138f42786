// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestWindow.h"
#include "window/ButtonRow.h"
#include "window/ColumnLayout.h"
#include "window/ContentView.h"
#include "window/NoticeArea.h"
#include "window/PillButton.h"
#include "window/RoundedDropZone.h"

#include <QDragEnterEvent>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Colours the window is expected to draw: its background, the zone's idle border and its border
// while a drag targets it. They are compared with near, not exactly.
const QColor kBackground(30, 30, 30);
const QColor kGray(142, 142, 147);
const QColor kBlue(10, 132, 255);

// Each of red, green and blue must lie within the tolerance; alpha is ignored. At the default of
// 6, (30,30,30) and (35,26,30) match, but (37,30,30) does not.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The look of the zone's border, read along the straight part of its left edge.
struct Border {
    // An invalid QColor if no pixel of the edge stands out from the background.
    QColor colour;
    // How many pixels the stroke covers rightwards from the zone's left edge, on the first row
    // that shows it.
    int width = 0;
    QList<int> dashes; // lengths of the drawn runs, then of the gaps, in order
    QList<int> gaps;
};

// Only the column at zone.left() is read for the colour and the runs; only the width scan looks to
// the right of it.
Border readLeftBorder(const QImage& image, const QRect& zone)
{
    Border border;
    // Below and above the corners, which reach about 31 pixels along each edge.
    const int top = zone.top() + 34;
    const int bottom = zone.bottom() - 34;
    // The border's colour is the one most pixels of the edge show, other than the background.
    const QColor edge = [&] {
        // Counts exact RGB values of the pixels more than 20 away from the background in some
        // channel, so faint blended dash ends count for nothing.
        QHash<QRgb, int> counts;
        for (int y = top; y <= bottom; ++y) {
            const QColor c = image.pixelColor(zone.left(), y);
            if (!near(c, kBackground, 20))
                ++counts[c.rgb()];
        }
        // A strict greater-than keeps the first of equal counts met in the hash's iteration order.
        QRgb best = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        }
        // With no pixel counted, most stays 0 and an invalid colour is returned rather than black.
        return most ? QColor(best) : QColor();
    }();
    border.colour = edge;
    // The loop ends at the first row whose left pixel has the edge colour; w then counts the
    // matching pixels to its right, so a 2-pixel stroke gives 2.
    for (int y = top; y <= bottom && border.width == 0; ++y) {
        if (!near(image.pixelColor(zone.left(), y), edge))
            continue;
        int w = 0;
        while (near(image.pixelColor(zone.left() + w, y), edge))
            ++w;
        border.width = w;
    }
    // Runs of fully drawn and fully empty pixels; the partly covered pixel at each dash end is skipped.
    int run = 0;
    // State starts at -1, so the first pixel always opens a run and finish() records nothing for
    // it.
    int state = -1; // 1 drawn, 0 empty
    // Records the run that just ended by its kind; a run of state 2, partly covered pixels, is
    // recorded nowhere, so it adds to no dash or gap.
    auto finish = [&] {
        if (state == 1)
            border.dashes.append(run);
        else if (state == 0)
            border.gaps.append(run);
    };
    for (int y = top; y <= bottom; ++y) {
        const QColor c = image.pixelColor(zone.left(), y);
        // A pixel near the edge colour counts as drawn, one near the background as empty, and
        // anything between as partly covered.
        const int now = near(c, edge) ? 1 : near(c, kBackground) ? 0 : 2;
        // A change of kind closes the previous run and restarts the count, so ten equal pixels in
        // a row end as a run of 10. The run still open when the loop ends is never recorded.
        if (now != state) {
            finish();
            state = now;
            run = 0;
        }
        ++run;
    }
    // The first and the last run are cut by the range read; only the whole ones count.
    if (!border.dashes.isEmpty())
        border.dashes.removeFirst();
    if (!border.gaps.isEmpty())
        border.gaps.removeFirst();
    return border;
}

// Maps the child's origin into the view's coordinates and keeps its size, giving where the child
// sits in view.grab() images.
QRect geometryIn(const QWidget& view, const QWidget* child)
{
    return QRect(child->mapTo(&view, QPoint(0, 0)), child->size());
}

// The widget that Qt hands a drag at this point of the window to: the topmost widget there that
// takes part in mouse input, or the nearest of its ancestors that accepts drops.
QWidget* dropTargetAt(QWidget& view, QPoint point)
{
    // childAt returns null over the window's own area, where the view itself is the first
    // candidate.
    QWidget* widget = view.childAt(point);
    if (!widget)
        widget = &view;
    while (widget && !widget->acceptDrops())
        widget = widget->isWindow() ? nullptr : widget->parentWidget();
    return widget;
}

// Distinct URLs from /work/notes-0.md to /work/notes-(count-1).md; the files need not exist for
// the window to list them.
QList<QUrl> someFiles(int count)
{
    QList<QUrl> files;
    for (int i = 0; i < count; ++i)
        files.append(QUrl::fromLocalFile(QStringLiteral("/work/notes-%1.md").arg(i)));
    return files;
}

} // namespace

// Checks the window's parts, sizes and drawn pixels, its drag handling, its save-folder notice and
// the column's height sharing, each on a fresh TestWindow.
class TestContentView final : public QObject {
    Q_OBJECT

private:
    // part() ends the test with a fatal error if the notice area is missing.
    static QString noticeText(support::TestWindow& shown)
    {
        return shown.part<window::NoticeArea>("noticeArea")->text();
    }

private Q_SLOTS:
    // With no files, the list and the button row are hidden, while the title, the zone and the
    // notice show.
    void newWindowShowsTheEmptyDisplay()
    {
        support::TestWindow shown;
        QVERIFY(shown.show());

        QCOMPARE(shown.view.size(), QSize(500, 700));
        QVERIFY(!shown.part<QWidget>("fileList")->isVisible());
        QVERIFY(!shown.part<window::ButtonRow>("buttonRow")->isVisible());
        QVERIFY(shown.part<window::NoticeArea>("noticeArea")->isVisible());
        QCOMPARE(shown.part<QLabel>("title")->text(), QStringLiteral("Drop your files here"));
        QCOMPARE(shown.part<window::RoundedDropZone>("dropZone")->caption(),
                 QStringLiteral("Drag & Drop files"));
        QCOMPARE(noticeText(shown), QStringLiteral("The current save location is \"Downloads\".\n"
                                                   "To change the location, click the button below."));
    }

    void drawsTheBackgroundAndTheZoneWithItsGrayBorder()
    {
        support::TestWindow shown;
        QVERIFY(shown.show());
        const QImage image = shown.view.grab().toImage();
        // grab() renders at the device pixel ratio, so this holds only at a ratio of 1; at that
        // ratio, the image coordinates below are widget coordinates.
        QCOMPARE(image.size(), QSize(500, 700));

        // The window's corners and a point near its top middle show only the background.
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(499, 0), QPoint(0, 699), QPoint(499, 699), QPoint(250, 5)})
            QCOMPARE(image.pixelColor(corner), kBackground);

        const QRect zone = geometryIn(shown.view, shown.part<window::RoundedDropZone>("dropZone"));
        // The zone keeps 16 pixels of margin on each side: 500 - 32 = 468 wide.
        QCOMPARE(zone.height(), 255);
        QCOMPARE(zone.width(), 500 - 2 * 16);
        QCOMPARE(zone.left(), 16);

        const Border border = readLeftBorder(image, zone);
        QVERIFY2(near(border.colour, kGray), qPrintable(border.colour.name()));
        // Dash and gap lengths of 9 or 10 leave one pixel for rounding; at least five whole dashes
        // must fit on the straight part of the edge.
        QCOMPARE(border.width, 2);
        QVERIFY(border.dashes.size() >= 5);
        for (int dash : border.dashes)
            QVERIFY2(dash >= 9 && dash <= 10, qPrintable(QString::number(dash)));
        for (int gap : border.gaps)
            QVERIFY2(gap >= 9 && gap <= 10, qPrintable(QString::number(gap)));
        // Just outside the zone lies the window's background: the stroke stays inside the bounds.
        QCOMPARE(image.pixelColor(zone.left() - 1, zone.center().y()), kBackground);

        // The white caption sits below the zone's middle: the invisible symbol above it takes room.
        int captionTop = -1;
        int captionBottom = -1;
        // For each row, the first pixel lighter than 200 marks the row as holding the caption;
        // captionTop keeps the first such row and captionBottom the last. The 4-pixel inset keeps
        // the border out.
        for (int y = zone.top() + 4; y < zone.bottom() - 4; ++y) {
            for (int x = zone.left() + 4; x < zone.right() - 4; ++x) {
                if (image.pixelColor(x, y).lightness() > 200) {
                    if (captionTop < 0)
                        captionTop = y;
                    captionBottom = y;
                    break;
                }
            }
        }
        QVERIFY(captionTop > 0);
        // The middle of the caption's rows must lie more than 5 pixels below the zone's middle
        // row.
        QVERIFY2((captionTop + captionBottom) / 2 > zone.center().y() + 5,
                 qPrintable(QStringLiteral("caption rows %1-%2, zone middle %3")
                                .arg(captionTop)
                                .arg(captionBottom)
                                .arg(zone.center().y())));
        // Fewer than 20 rows, so the caption is a single line.
        QVERIFY(captionBottom - captionTop < 20);
    }

    void theArtworkReachesPastTheZoneUnclipped()
    {
        support::TestWindow shown;
        QVERIFY(shown.show());
        const QImage image = shown.view.grab().toImage();
        const QRect zone = geometryIn(shown.view, shown.part<window::RoundedDropZone>("dropZone"));

        // Its 300-high frame, raised by 10, reaches 32 above the zone and 12 below it.
        const int x = zone.center().x();
        // 20 above the top and 8 below the bottom fall inside the 32 and 12 the artwork reaches;
        // the red bound below is 30 + qRound(40.5) + 2 = 73, with white at 0.18 over the
        // background's 30 giving about 70.5.
        const QColor above = image.pixelColor(x, zone.top() - 20);
        const QColor below = image.pixelColor(x, zone.bottom() + 8);
        QVERIFY2(above != kBackground, "the artwork is cut at the zone's top edge");
        QVERIFY2(below != kBackground, "the artwork is cut at the zone's bottom edge");
        // Faint: drawn at 0.18, never brighter than white at that opacity.
        for (const QColor c : {above, below})
            QVERIFY2(c.red() <= 30 + qRound(0.18 * 225) + 2, qPrintable(c.name()));
        // 16 below the zone lies past the artwork's 12, where only the background shows.
        QCOMPARE(image.pixelColor(x, zone.bottom() + 16), kBackground);
    }

    // Only the zone takes a file drag; the other three parts, all visible once files are listed,
    // must not.
    void aDragTargetsTheZoneOnly_data()
    {
        QTest::addColumn<QString>("over");
        QTest::addColumn<bool>("targets");
        QTest::newRow("drop zone") << QStringLiteral("dropZone") << true;
        QTest::newRow("title") << QStringLiteral("title") << false;
        QTest::newRow("notice area") << QStringLiteral("noticeArea") << false;
        QTest::newRow("file list") << QStringLiteral("fileList") << false;
    }

    void aDragTargetsTheZoneOnly()
    {
        QFETCH(QString, over);
        QFETCH(bool, targets);
        support::TestWindow shown(someFiles(2)); // so that the list is on screen
        QVERIFY(shown.show());
        auto* zone = shown.part<window::RoundedDropZone>("dropZone");
        const QRect zoneBefore = geometryIn(shown.view, zone);

        // The part is found by the object name in the data row.
        QWidget* widget = shown.view.findChild<QWidget*>(over);
        QVERIFY(widget && widget->isVisible());
        const QPoint point = geometryIn(shown.view, widget).center();
        // The list takes drags of its own rows, so it is a drop target, but not for files.
        QWidget* target = dropTargetAt(shown.view, point);
        // A drag of one file URL, the kind the zone accepts.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/work/a.txt"))});
        bool accepted = false;
        // With no target, no widget would get the drag, so it counts as not accepted.
        if (target) {
            // The event is sent straight to the widget that would get the drag, at the point
            // mapped into its coordinates, without a real drag session.
            QDragEnterEvent enter(target->mapFrom(&shown.view, point), Qt::CopyAction, &mime, Qt::LeftButton,
                                  {});
            QCoreApplication::sendEvent(target, &enter);
            accepted = enter.isAccepted();
        }
        QCOMPARE(accepted, targets);
        if (targets)
            QCOMPARE(target, zone);
        // The window's targeted state follows the accept: it is set only when the zone took the
        // drag.
        QCOMPARE(shown.view.state().isTargeted(), targets);

        if (targets) {
            // Read at the zone's rect from before the drag: while targeted, the border is blue and
            // 4 wide, and the zone neither moves nor changes size.
            const Border hovering = readLeftBorder(shown.view.grab().toImage(), zoneBefore);
            QVERIFY2(near(hovering.colour, kBlue), qPrintable(hovering.colour.name()));
            QCOMPARE(hovering.width, 4);
            for (int dash : hovering.dashes)
                QVERIFY2(dash >= 9 && dash <= 10, qPrintable(QString::number(dash)));
            QCOMPARE(geometryIn(shown.view, zone), zoneBefore);
            QCOMPARE(zone->caption(), QStringLiteral("Files ready to merge"));

            // A leave event restores the idle look, a gray border 2 wide.
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(target, &leave);
            QCOMPARE(shown.view.state().isTargeted(), false);
            const Border after = readLeftBorder(shown.view.grab().toImage(), zoneBefore);
            QVERIFY(near(after.colour, kGray));
            QCOMPARE(after.width, 2);
        }
    }

    void aDragWithoutFilesIsNotTaken()
    {
        // The window is not shown: the event goes straight to the zone, which refuses a drag
        // holding only text and leaves the state untargeted.
        support::TestWindow shown;
        auto* zone = shown.part<window::RoundedDropZone>("dropZone");
        QMimeData mime;
        mime.setText(QStringLiteral("just text"));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(zone, &enter);
        QVERIFY(!enter.isAccepted());
        QCOMPARE(shown.view.state().isTargeted(), false);
    }

    void aDropOnTheZoneListsTheFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        support::TestWindow shown;
        QVERIFY(shown.show());
        auto* zone = shown.part<window::RoundedDropZone>("dropZone");

        const QList<QUrl> files{QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.md"))),
                                QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.cpp")))};
        QMimeData mime;
        mime.setUrls(files);
        // Enter comes first, as in a real drag, and marks the window targeted; the drop then
        // clears that state.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(zone, &enter);
        QVERIFY(shown.view.state().isTargeted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(zone, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(shown.view.state().isTargeted(), false);

        // QTRY_COMPARE processes events until two files are listed; they are compared as sets, so
        // their order is not checked.
        QTRY_COMPARE(shown.view.state().droppedFiles().size(), 2);
        QCOMPARE(
            QSet<QUrl>(shown.view.state().droppedFiles().begin(), shown.view.state().droppedFiles().end()),
            QSet<QUrl>(files.begin(), files.end()));
        QVERIFY(shown.part<QWidget>("fileList")->isVisible());
        QVERIFY(shown.part<window::ButtonRow>("buttonRow")->isVisible());
        QCOMPARE(zone->caption(), QStringLiteral("Files ready to merge"));
    }

    void clearAllEmptiesTheListAndNothingElse()
    {
        // Every other field of the state is set before the click, so the checks show what Clear
        // All resets and what it leaves alone.
        support::TestWindow shown;
        state::WindowState& state = shown.view.state();
        const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/Users/a/Notes"));
        state.setDroppedFiles(someFiles(3));
        state.setSaveFolder(folder);
        state.setAlertMessage(QStringLiteral("Unsupported files:\nlogo.png"));
        state.setMergeComplete(true);
        QVERIFY(shown.show());

        window::PillButton* clear = shown.part<window::ButtonRow>("buttonRow")->clearAllButton();
        QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());

        QVERIFY(state.droppedFiles().isEmpty());
        // The save folder, the alert message and mergeComplete keep their values; isTargeted,
        // showAlert and showInfoToast read false afterwards.
        QCOMPARE(state.saveFolder(), std::optional<QUrl>(folder));
        QCOMPARE(state.alertMessage(), QStringLiteral("Unsupported files:\nlogo.png"));
        QCOMPARE(state.mergeComplete(), true);
        QCOMPARE(state.isTargeted(), false);
        QCOMPARE(state.showAlert(), false);
        QCOMPARE(state.showInfoToast(), false);
        QVERIFY(!shown.part<QWidget>("fileList")->isVisible());
        QVERIFY(!shown.part<window::ButtonRow>("buttonRow")->isVisible());
        QCOMPARE(shown.part<window::RoundedDropZone>("dropZone")->caption(),
                 QStringLiteral("Drag & Drop files"));
        QVERIFY(noticeText(shown).contains(QStringLiteral("\"Notes\"")));
    }

    // The notice shows the last part of the folder's path: a trailing slash is ignored, and spaces
    // and quotes appear as they are. No folder means Downloads.
    void theNoticeNamesTheSaveFolder_data()
    {
        QTest::addColumn<std::optional<QUrl>>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("none chosen") << std::optional<QUrl>() << QStringLiteral("Downloads");
        QTest::newRow("chosen") << std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/Users/a/Notes")))
                                << QStringLiteral("Notes");
        QTest::newRow("trailing slash")
            << std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/srv/b/Notes/")))
            << QStringLiteral("Notes");
        QTest::newRow("spaces and quotes")
            << std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/home/u/My \"Drafts\"")))
            << QStringLiteral("My \"Drafts\"");
    }

    void theNoticeNamesTheSaveFolder()
    {
        QFETCH(std::optional<QUrl>, folder);
        QFETCH(QString, name);
        support::TestWindow shown;
        // The window is never shown; the notice's text follows the state regardless.
        shown.view.state().setSaveFolder(folder);
        QCOMPARE(noticeText(shown),
                 QStringLiteral("The current save location is \"") + name +
                     QStringLiteral("\".\nTo change the location, click the button below."));
    }

    void thePickerSetsOrKeepsTheSaveFolder()
    {
        support::TestWindow shown;
        QVERIFY(shown.show());
        window::PillButton* change = shown.part<window::NoticeArea>("noticeArea")->changeSaveFolderButton();
        QCOMPARE(change->text(), QStringLiteral("Change Save Folder"));
        const QUrl notes = QUrl::fromLocalFile(QStringLiteral("/Users/a/Notes"));

        // FakeDesktop answers the picker from this list; here one confirmed answer naming Notes.
        shown.desktop.answers.push_back({.confirmed = true, .folder = notes});
        QTest::mouseClick(change, Qt::LeftButton, {}, change->rect().center());
        QCOMPARE(shown.desktop.pickerRuns, 1);
        QCOMPARE(shown.view.state().saveFolder(), std::optional<QUrl>(notes));
        QVERIFY(noticeText(shown).startsWith(QStringLiteral("The current save location is \"Notes\".")));

        // Cancelled: the earlier choice stays.
        QTest::mouseClick(change, Qt::LeftButton, {}, change->rect().center());
        QCOMPARE(shown.desktop.pickerRuns, 2);
        QCOMPARE(shown.view.state().saveFolder(), std::optional<QUrl>(notes));

        // Confirmed without a folder: back to Downloads.
        shown.desktop.answers.push_back({.confirmed = true, .folder = std::nullopt});
        QTest::mouseClick(change, Qt::LeftButton, {}, change->rect().center());
        QCOMPARE(shown.view.state().saveFolder(), std::nullopt);
        QVERIFY(noticeText(shown).contains(QStringLiteral("\"Downloads\"")));
    }

    void theLayoutHoldsWithFilesListed_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        // Ten thousand rows check that the layout does not grow with the list.
        QTest::newRow("ten thousand") << 10000;
    }

    void theLayoutHoldsWithFilesListed()
    {
        QFETCH(int, count);
        support::TestWindow shown(someFiles(count));
        QVERIFY(shown.show());
        // The window keeps its 500 by 700 whatever the number of files.
        QCOMPARE(shown.view.size(), QSize(500, 700));

        const QRect zone = geometryIn(shown.view, shown.part<window::RoundedDropZone>("dropZone"));
        // The zone stays 468 wide (500 less two margins of 16) and 255 high with files listed.
        QCOMPARE(zone.size(), QSize(468, 255));

        const QRect list = geometryIn(shown.view, shown.part<QWidget>("fileList"));
        const QRect region = geometryIn(shown.view, shown.part<QWidget>("listRegion"));
        // The list is 180 high, centred in its region, unless the window cannot hold that with
        // everything else: it then gives up what is missing, and only that.
        QCOMPARE(list.height(), std::min(180, region.height()));
        // The region stays between the list's least height and 400; the list's centre lies within
        // one pixel of the region's.
        QVERIFY(region.height() >= window::ContentView::kListLeastHeight && region.height() <= 400);
        QVERIFY(std::abs(list.center().y() - region.center().y()) <= 1);
        // bottom() is the zone's last row, so the list starts at least 20 rows below the zone.
        QVERIFY(list.top() >= zone.bottom() + 20);

        auto* row = shown.part<window::ButtonRow>("buttonRow");
        const QRect rowRect = geometryIn(shown.view, row);
        // list.bottom() + 1 is the first row under the list, so the button row starts exactly 20
        // below it.
        QCOMPARE(rowRect.top(), list.bottom() + 1 + 20);
        const QRect merge = geometryIn(shown.view, row->mergeButton());
        const QRect clear = geometryIn(shown.view, row->clearAllButton());
        // The merge button keeps its size hint, sits at least the row's top padding down and is
        // centred within one pixel.
        QCOMPARE(merge.size(), row->mergeButton()->sizeHint());
        QVERIFY(merge.top() >= rowRect.top() + window::ButtonRow::kTopPadding);
        QVERIFY(std::abs(merge.center().x() - rowRect.center().x()) <= 1);
        QCOMPARE(rowRect.width(), 468);
        // "Clear All" sits centred in a 100-wide frame ending 8 past the row's trailing edge.
        const int frameCentre = rowRect.right() + 1 + 8 - 50;
        // For a row spanning x 16 to 483, the frame ends at 492 and its centre, 442, is where the
        // centre of Clear All must lie, within one pixel.
        QVERIFY(std::abs(clear.center().x() - frameCentre) <= 1);
        QVERIFY(!clear.intersects(merge));

        const QRect notice = geometryIn(shown.view, shown.part<window::NoticeArea>("noticeArea"));
        // The notice is at most 160 high, at least 20 below the row, and ends 16 above the
        // window's bottom, at 684.
        QVERIFY(notice.height() <= 160);
        QVERIFY(notice.top() >= rowRect.bottom() + 20);
        QCOMPARE(notice.bottom() + 1, 700 - 16);
        // When the region could not get its 180, the space above the title has given all its room,
        // so the title sits on the 16 of top padding.
        if (region.height() < 180)
            QCOMPARE(geometryIn(shown.view, shown.part<QLabel>("title")).top(), 16);

        const QImage image = shown.view.grab().toImage();
        // The black label of the merge button, and the window background around the row.
        QCOMPARE(image.pixelColor(merge.center().x(), merge.top() + 3), QColor(0, 0, 0));
        QCOMPARE(image.pixelColor(merge.left() - 4, merge.center().y()), kBackground);
    }

    void theColumnSharesItsHeightLeastFlexibleFirst_data()
    {
        using Range = window::ColumnLayout::Range;
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<Range>>("children");
        QTest::addColumn<QList<int>>("heights");
        const Range spacer{0, QWIDGETSIZE_MAX};
        const Range notice{0, 160};
        const Range region{180, 400};
        // The window's column without and with files: space, title, zone, [region, row,] notice.
        QTest::newRow("empty") << 608 << QList<Range>{spacer, {41, 41}, {255, 255}, notice}
                               << QList<int>{156, 41, 255, 156};
        QTest::newRow("files listed")
            << 568 << QList<Range>{spacer, {41, 41}, {255, 255}, region, {54, 54}, notice}
            << QList<int>{0, 41, 255, 180, 54, 72};
        // The notice takes no more than 160 of a larger share; the spacer gets what is left.
        QTest::newRow("roomy") << 1000 << QList<Range>{spacer, notice} << QList<int>{840, 160};
        // Equally flexible children are served in column order, the odd pixel going to the last.
        QTest::newRow("tie") << 101 << QList<Range>{{0, 80}, {0, 80}} << QList<int>{50, 51};
        // A fixed child keeps its 120 even when the height is only 100; the others get nothing.
        QTest::newRow("nothing left")
            << 100 << QList<Range>{spacer, {120, 120}, notice} << QList<int>{0, 120, 0};
    }

    void theColumnSharesItsHeightLeastFlexibleFirst()
    {
        QFETCH(int, height);
        QFETCH(QList<window::ColumnLayout::Range>, children);
        QFETCH(QList<int>, heights);
        // distribute is static, so the sharing is checked without any widget.
        QCOMPARE(window::ColumnLayout::distribute(height, children), heights);
    }

    void theNoticeStaysInViewWithFilesListed_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
        QTest::newRow("10") << 10;
        QTest::newRow("100") << 100;
    }

    // With 1 to 100 files listed, the notice's text and button must be seen whole without
    // scrolling.
    void theNoticeStaysInViewWithFilesListed()
    {
        QFETCH(int, count);
        support::TestWindow shown(someFiles(count));
        QVERIFY(shown.show());
        const QWidget& view = shown.view;

        auto* notice = shown.part<window::NoticeArea>("noticeArea");
        // The part of the notice's viewport inside the window, that is, what shows without
        // scrolling.
        const QRect visible = geometryIn(view, notice->viewport()) & view.rect();
        const QRect text = geometryIn(view, shown.part<QLabel>("saveLocation"));
        const QRect button = geometryIn(view, notice->changeSaveFolderButton());
        // Both lines of the notice and its button, whole, without scrolling.
        QCOMPARE(notice->verticalScrollBar()->value(), 0);
        QVERIFY2(visible.contains(text), qPrintable(QStringLiteral("notice %1 high").arg(visible.height())));
        // The text must be at least two lines of its font high, so both lines are laid out and
        // none is cut.
        QVERIFY(text.height() >= 2 * QFontMetrics(shown.part<QLabel>("saveLocation")->font()).lineSpacing());
        QVERIFY2(visible.contains(button),
                 qPrintable(QStringLiteral("notice %1 high").arg(visible.height())));
        // The space above the title gave its room up first, and the padding stays whole.
        QCOMPARE(shown.part<QWidget>("flexibleSpace")->height(), 0);
        // The 16-pixel paddings at the top and bottom of the window stay whole.
        QVERIFY(geometryIn(view, shown.part<QLabel>("title")).top() >= 16);
        QVERIFY(geometryIn(view, notice).bottom() + 1 <= 700 - 16);
    }

    void theEmptyLayoutKeepsTheNoticeBounded()
    {
        support::TestWindow shown;
        QVERIFY(shown.show());
        const QRect notice = geometryIn(shown.view, shown.part<window::NoticeArea>("noticeArea"));
        QVERIFY(notice.height() <= 160);
        const QRect text = geometryIn(shown.view, shown.part<QLabel>("saveLocation"));
        const QRect button =
            geometryIn(shown.view, shown.part<window::NoticeArea>("noticeArea")->changeSaveFolderButton());
        // The column: 5 below the area's top, at most 80 high, the button 16 under the text.
        QCOMPARE(text.top(), notice.top() + 5);
        QVERIFY(button.bottom() - text.top() < 80);
        QCOMPARE(button.top(), text.bottom() + 1 + 16);
        // The button is centred on x 250, the window's middle.
        QVERIFY(std::abs(button.center().x() - 250) <= 1);
        const QRect title = geometryIn(shown.view, shown.part<QLabel>("title"));
        const QRect zone = geometryIn(shown.view, shown.part<window::RoundedDropZone>("dropZone"));
        // bottom() + 1 is the first row below a part, so title, zone and notice are each exactly
        // 20 apart.
        QCOMPARE(zone.top(), title.bottom() + 1 + 20);
        QCOMPARE(notice.top(), zone.bottom() + 1 + 20);
    }
};

QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
