// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/BlockedExtensions.h"
#include "state/WindowState.h"

#include <QSignalSpy>
#include <QTest>

// Tests state::WindowState, which each test builds from intake::blockedExtensions(), by checking
// its initial values, the changed signal and the signals that announce writes to the droppedFiles
// list. Every test makes its own state, so no state is shared between tests. Order is observed
// through lambdas connected in the same thread, which append to local lists as each signal fires.
// So the order of the lists shows the order the signals were emitted in. The expected list-write
// order is a kind-specific signal (appended, replaced, removedAt, moved) followed by changed.
class TestWindowState final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsFromTheInitialValues()
    {
        state::WindowState state{intake::blockedExtensions()};
        QVERIFY(state.droppedFiles().isEmpty());
        QCOMPARE(state.mergeComplete(), false);
        QCOMPARE(state.isTargeted(), false);
        QCOMPARE(state.showAlert(), false);
        QCOMPARE(state.alertMessage(), QString());
        QCOMPARE(state.saveFolder(), std::nullopt);
        QCOMPARE(state.showInfoToast(), false);
        // The count pins the size of the list given by intake::blockedExtensions(), so editing
        // that list breaks this check.
        QCOMPARE(state.blockedExtensions().size(), 42);
        // With no save folder set, the name falls back to this default; once a folder is set it is
        // that folder's last path segment, as checked below.
        QCOMPARE(state.saveFolderName(), QStringLiteral("Downloads"));
    }

    void everyWriteSignalsItsField()
    {
        state::WindowState state{intake::blockedExtensions()};
        QSignalSpy spy(&state, &state::WindowState::changed);
        state.setShowAlert(false); // same value: still a write
        state.setSaveFolder(QUrl::fromLocalFile(QStringLiteral("/Users/a/Notes")));
        // Two writes yield exactly two signals, each carrying the Field it wrote as its only
        // argument, read back through the spy's recorded arguments.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).value<state::WindowState::Field>(), state::WindowState::Field::ShowAlert);
        QCOMPARE(spy.at(1).at(0).value<state::WindowState::Field>(), state::WindowState::Field::SaveFolder);
        QCOMPARE(state.saveFolderName(), QStringLiteral("Notes"));
    }

    // An append is announced with where it landed, before its change; no other write is.
    void appendsAreAnnounced()
    {
        state::WindowState state{intake::blockedExtensions()};
        QStringList order;
        QList<QPair<qsizetype, qsizetype>> appends;
        QObject::connect(&state, &state::WindowState::appended, &state,
                         [&](qsizetype first, qsizetype count) {
                             order.append(QStringLiteral("appended"));
                             appends.append({first, count});
                         });
        QObject::connect(&state, &state::WindowState::changed, &state,
                         [&](state::WindowState::Field) { order.append(QStringLiteral("changed")); });
        state.appendDroppedFile(QUrl::fromLocalFile(QStringLiteral("/a.md")));
        state.appendDroppedFile(QUrl::fromLocalFile(QStringLiteral("/b.md")));
        state.setDroppedFiles({QUrl::fromLocalFile(QStringLiteral("/a.md"))});
        // Each append lands at the current end, so the first reports position 0 and the second
        // position 1, each with a count of one.
        QCOMPARE(appends, (QList<QPair<qsizetype, qsizetype>>{{0, 1}, {1, 1}}));
        // The trailing lone changed comes from setDroppedFiles, which emits no appended signal.
        QCOMPARE(order.join(u' '), QStringLiteral("appended changed appended changed changed"));
    }

    // Every write of droppedFiles names its kind, with where it happened, just before its change; a
    // removal reaching past the end writes nothing.
    void listWritesAreAnnouncedByKind()
    {
        state::WindowState state{intake::blockedExtensions()};
        QStringList log;
        QObject::connect(&state, &state::WindowState::replaced, &state,
                         [&] { log.append(QStringLiteral("replaced")); });
        QObject::connect(&state, &state::WindowState::removedAt, &state,
                         [&](qsizetype position, qsizetype count) {
                             log.append(QStringLiteral("removedAt %1 %2").arg(position).arg(count));
                         });
        QObject::connect(&state, &state::WindowState::moved, &state,
                         [&](const QList<int>& offsets, int destination) {
                             log.append(QStringLiteral("moved %1 %2").arg(offsets.size()).arg(destination));
                         });
        QObject::connect(&state, &state::WindowState::changed, &state,
                         [&](state::WindowState::Field) { log.append(QStringLiteral("changed")); });
        QList<QUrl> files;
        for (const QString& name :
             {QStringLiteral("/a.md"), QStringLiteral("/b.md"), QStringLiteral("/c.md")})
            files.append(QUrl::fromLocalFile(name));
        state.setDroppedFiles(files);
        // Position 1 plus count 3 passes the three-item list's end, so this call logs nothing and
        // leaves the list as it was.
        state.removeDroppedFilesAt(1, 3);
        // Removing b leaves a and c.
        state.removeDroppedFilesAt(1, 1);
        // The out-of-range destination 9 is reported as 2, the list's length, so a ends up after
        // c.
        state.moveDroppedFiles({0}, 9);
        QCOMPARE(log, (QStringList{QStringLiteral("replaced"), QStringLiteral("changed"),
                                   QStringLiteral("removedAt 1 1"), QStringLiteral("changed"),
                                   QStringLiteral("moved 1 2"), QStringLiteral("changed")}));
        QCOMPARE(state.droppedFiles(), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/c.md")),
                                                    QUrl::fromLocalFile(QStringLiteral("/a.md"))}));
    }
};

// This runs the tests with a non-GUI application object; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestWindowState)
#include "tst_windowstate.moc"
