// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/FileListAccessibility.h"

#include "intake/FileList.h"
#include "intake/FileListDelegate.h"
#include "intake/FileListModel.h"
#include "platform/Location.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <chrono>
#include <utility>

namespace intake {

namespace {

// These names are what a screen reader lists as the row's actions. They are also the keys that
// doAction and keyBindingsForAction compare against, so a name changed here changes all three in
// step.
const QString kMoveUp = QStringLiteral("Move Up");
const QString kMoveDown = QStringLiteral("Move Down");
// Rows past this many, added or removed at once, are not told one by one: a reader told of the
// first ones asks the list for the rest.
constexpr int kRowsToldOneByOne = 100;

// What an action does runs after the screen reader's call has returned: it changes the rows, and
// with them the interfaces the reader is talking to.
template <typename Step> void later(FileList* list, Step step)
{
    // The step is queued on the list's own thread. The QPointer is checked when the step runs, so
    // a list destroyed before the event loop reaches it drops the step instead of calling into a
    // dead widget.
    QMetaObject::invokeMethod(
        list,
        [list = QPointer<FileList>(list), step] {
            if (list)
                step(*list);
        },
        Qt::QueuedConnection);
}

// Accessibility rectangles are in global screen coordinates; rows and buttons are laid out in
// viewport coordinates. Only the top-left is mapped and the size is kept. For example, a viewport
// at global (300, 200) turns (0, 40, 200×32) into (300, 240, 200×32).
QRect onScreen(const FileList& list, const QRect& inViewport)
{
    return QRect(list.viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

class AccessibleFileRow;

// A row's remove button, the hit area its row paints at the right end.
class AccessibleRemoveButton final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds its row by index, not by file. The parent row is kept as a registry id rather than a
    // pointer, so parent() yields null once that row's interface has been deleted.
    AccessibleRemoveButton(FileList* list, int row, QAccessible::Id rowId)
        : m_list(list)
        , m_row(row)
        , m_rowId(rowId)
    {
    }

    // Goes invalid when the list is destroyed or rows are removed so that this index is at or past
    // the row count. Every member that touches m_list or index() checks this first.
    bool isValid() const override { return m_list && m_row < m_list->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::accessibleInterface(m_rowId); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        // For a row showing notes.txt, this gives "Remove notes.txt".
        return QStringLiteral("Remove ") + index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Uses the same rowGeometry the delegate paints with, so the reported box matches the drawn
    // circle. It is then moved from viewport to screen coordinates.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = m_list->visualRect(index());
        return onScreen(*m_list, FileListDelegate::rowGeometry(row, m_list->font()).removeButton);
    }

    QAccessible::Role role() const override { return QAccessible::Button; }

    // Reports invisible when the button is gone or the list is hidden. It reports offscreen when
    // its row is scrolled wholly outside the viewport.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || !m_list->isVisible())
            s.invisible = true;
        else if (!m_list->viewport()->rect().intersects(m_list->visualRect(index())))
            s.offscreen = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The button offers only the action interface; a text-interface request gets null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    // The location is read now, while m_row still names the file the reader pressed. If rows shift
    // before the queued step runs, the named file is removed rather than whatever then sits at
    // m_row.
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid())
            return;
        // As the mouse presses it: the first entry equal to this row's location goes.
        const QUrl location = index().data(FileListModel::LocationRole).toUrl();
        later(m_list, [location](FileList& list) {
            // If the list's model is not a FileListModel, the cast yields null and nothing is
            // removed.
            if (auto* model = qobject_cast<FileListModel*>(list.model()))
                model->removeLocation(location);
        });
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }

    // Becomes null when the FileList is destroyed, which isValid relies on.
    QPointer<FileList> m_list;
    int m_row = 0;
    QAccessible::Id m_rowId = 0;
};

// One row: named by its file, described by its position and folder. Its name is also its text, so
// that reviewing the window reads the row by its file and not only by its remove button.
class AccessibleFileRow final : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public ReadOnlyAccessibleText {
public:
    AccessibleFileRow(FileList* list, int row)
        : m_list(list)
        , m_row(row)
    {
    }

    // The row owns the button interface it registered, so deleting a row, as the list does when it
    // forgets rows, also unregisters its button.
    ~AccessibleFileRow() override
    {
        if (m_button)
            QAccessible::deleteAccessibleInterface(m_button);
    }

    int row() const { return m_row; }

    bool isValid() const override { return m_list && m_row < m_list->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    // Goes through the installed factory, so the parent is the list's AccessibleFileList.
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_list.data());
    }

    // The button is made on first request only. This row's own registry id is needed for the
    // button's parent link; the const_cast exists just to fetch that id from a const member.
    QAccessibleInterface* child(int i) const override
    {
        if (i != 0 || !isValid())
            return nullptr;
        if (!m_button) {
            auto* self = const_cast<AccessibleFileRow*>(this);
            m_button = QAccessible::registerAccessibleInterface(
                new AccessibleRemoveButton(m_list, m_row, QAccessible::uniqueId(self)));
        }
        return QAccessible::accessibleInterface(m_button);
    }
    int childCount() const override { return isValid() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        return m_button && c && c == QAccessible::accessibleInterface(m_button) ? 0 : -1;
    }
    // The point is in screen coordinates, as is the button's rect(). Asking may create the button
    // interface.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* button = child(0);
        return button && button->rect().contains(x, y) ? button : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QModelIndex i = index();
        switch (t) {
        case QAccessible::Name:
            return i.data(Qt::DisplayRole).toString();
        case QAccessible::Description:
            return rowDescription(m_row, m_list->model()->rowCount(),
                                  i.data(FileListModel::LocationRole).toUrl());
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        return isValid() ? onScreen(*m_list, m_list->visualRect(index())) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    // A visible row is always focusable. It is focused only while the list itself has focus and
    // its current index is this row.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || !m_list->isVisible()) {
            s.invisible = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_list->hasFocus() && m_list->currentIndex().row() == m_row;
        if (!m_list->viewport()->rect().intersects(m_list->visualRect(index())))
            s.offscreen = true;
        return s;
    }

    // The text interface is reached through ReadOnlyAccessibleText so the pointer is adjusted to
    // that base subobject. A plain cast of this to void* would point at the wrong part of the
    // object.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(static_cast<ReadOnlyAccessibleText*>(this));
        return nullptr;
    }

    // The row's text is its name, so reading it character by character spells the file name.
    QString readOnlyText() const override { return text(QAccessible::Name); }

    // The first row has no Move Up and the last has no Move Down; a single row has neither. With
    // three rows, row 2 offers only Move Up.
    QStringList actionNames() const override
    {
        QStringList names;
        if (!isValid())
            return names;
        if (m_row > 0)
            names.append(kMoveUp);
        if (m_row + 1 < m_list->model()->rowCount())
            names.append(kMoveDown);
        return names;
    }

    // Checking against actionNames rejects a move off either end, and any name not offered. The
    // row index is captured because moveRowBy works on rows.
    void doAction(const QString& name) override
    {
        if (!actionNames().contains(name))
            return;
        const int step = name == kMoveUp ? -1 : 1;
        later(m_list, [row = m_row, step](FileList& list) { list.moveRowBy(row, step); });
    }

    // These only tell the reader which keys do the same thing; nothing here listens for them.
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == kMoveUp)
            return {QStringLiteral("Alt+Up")};
        if (name == kMoveDown)
            return {QStringLiteral("Alt+Down")};
        return {};
    }

private:
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }

    QPointer<FileList> m_list;
    int m_row = 0;
    // Zero means the button has not been made yet. Mutable so the const child() can create it
    // lazily.
    mutable QAccessible::Id m_button = 0;
};

// The list, whose children are its rows rather than its viewport and scroll bar. Row interfaces
// are made when a reader asks for them and forgotten whenever rows move or go, so that a row's
// interface never speaks for another file.
class AccessibleFileList final : public QAccessibleWidget {
public:
    // Every connection uses m_context as its receiver, so all of them end when this interface is
    // destroyed and the lambdas never run with a dangling this.
    explicit AccessibleFileList(FileList* list)
        : QAccessibleWidget(list, QAccessible::List)
    {
        // Readers hear of every row that comes or goes (children-changed), told while the row's
        // interface still speaks for it: before a removal, after an insertion.
        QAbstractItemModel* model = list->model();
        // Cached interfaces at or after first would name shifted files once the new rows land, so
        // they are deleted before the insertion. Rows above first keep their index and stay
        // cached.
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, &m_context,
                         [this](const QModelIndex&, int first, int) { forgetRowsFrom(first); });
        // Told after insertion, when child() can build interfaces for the new rows.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             tellRows(first, last, QAccessible::ObjectCreated);
                         });
        // Told before removal, while these rows still exist and their interfaces are valid. The
        // cache is cleared later, on rowsRemoved.
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             tellRows(first, last, QAccessible::ObjectDestroyed);
                         });
        // Before a reset, every current row is reported destroyed while the old rows can still be
        // read.
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, &m_context,
                         [this] { tellRows(0, childCount() - 1, QAccessible::ObjectDestroyed); });
        // After a reset, the whole cache is dropped first so child() builds fresh interfaces for
        // the new rows it reports.
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context, [this] {
            forgetRows();
            tellRows(0, childCount() - 1, QAccessible::ObjectCreated);
        });
        // After removal, a move or a layout change, any cached index may point at a different
        // file, so the whole cache goes.
        auto forget = [this] {
            forgetRows();
        };
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_context, forget);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, &m_context, forget);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &m_context, forget);
    }

    // Unregisters every row interface this list made, and with them their buttons.
    ~AccessibleFileList() override { forgetRows(); }

    int childCount() const override { return fileList() ? fileList()->model()->rowCount() : 0; }

    // Row interfaces are made lazily and cached by row index. The registry owns them, and
    // forgetRowsFrom is what deletes them.
    QAccessibleInterface* child(int i) const override
    {
        if (i < 0 || i >= childCount())
            return nullptr;
        if (auto found = m_rows.constFind(i); found != m_rows.constEnd())
            return QAccessible::accessibleInterface(*found);
        const QAccessible::Id id =
            QAccessible::registerAccessibleInterface(new AccessibleFileRow(fileList(), i));
        m_rows.insert(i, id);
        return QAccessible::accessibleInterface(id);
    }

    // A foreign interface, one from another list, or a stale one whose index now maps to a
    // different cached id all give -1. m_rows.value returns 0 for an index that is not cached.
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        const auto* row = dynamic_cast<const AccessibleFileRow*>(c);
        return row && row->isValid() &&
                       m_rows.value(row->row()) == QAccessible::uniqueId(const_cast<AccessibleFileRow*>(row))
                   ? row->row()
                   : -1;
    }

    // Maps the screen point into the viewport to find the row, then returns that row's interface,
    // creating it if needed.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        FileList* list = fileList();
        if (!list)
            return nullptr;
        const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    // Reports a focused child only while the list has focus and a current row exists.
    QAccessibleInterface* focusChild() const override
    {
        FileList* list = fileList();
        if (!list || !list->hasFocus() || !list->currentIndex().isValid())
            return nullptr;
        return child(list->currentIndex().row());
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Files to merge");
        case QAccessible::Description:
            return QStringLiteral("Up and Down go through the files, Alt+Up and Alt+Down move a file, "
                                  "Delete removes it.");
        default:
            return QAccessibleWidget::text(t);
        }
    }

private:
    FileList* fileList() const { return static_cast<FileList*>(widget()); }

    void forgetRows() { forgetRowsFrom(0); }

    // With no reader listening, nothing is told, so child() creates no interfaces for nobody. At
    // most kRowsToldOneByOne rows are told: inserting rows 10 to 499 tells rows 10 to 109. An
    // empty list gives last = -1, so the loop never runs.
    void tellRows(int first, int last, QAccessible::Event type)
    {
        if (!QAccessible::isActive())
            return;
        for (int row = first; row <= qMin(last, first + kRowsToldOneByOne - 1); ++row) {
            if (QAccessibleInterface* item = child(row)) {
                QAccessibleEvent event(item, type);
                QAccessible::updateAccessibility(&event);
            }
        }
    }

    // Deletes and unregisters every cached row at index first or above. Rows below first keep
    // their interfaces.
    void forgetRowsFrom(int first)
    {
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (it.key() >= first) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_rows.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable QHash<int, QAccessible::Id> m_rows;
    QObject m_context; // ends the model connections with this interface
};

// Qt offers each object's class name to the installed factories. Anything else gets null so Qt
// tries its other factories. The widget check guards the static_cast.
QAccessibleInterface* fileListFactory(const QString& className, QObject* object)
{
    if (className == u"intake::FileList" && object && object->isWidgetType())
        return new AccessibleFileList(static_cast<FileList*>(object));
    return nullptr;
}

// The two objects that carry a window's notices: a status bar whose parent is the window, and in
// it the notice, whose name is the text last announced. Orca reads a notification shown inside a
// status bar by its name alone.
class AccessibleNotice final : public QAccessibleInterface {
public:
    // One class serves both the status bar and the notice inside it. They differ only in role and
    // in which relatives are set.
    AccessibleNotice(QWidget* window, QAccessible::Role role)
        : m_window(window)
        , m_role(role)
    {
    }

    void setText(const QString& text) { m_text = text; }
    // Relatives are registry ids, and 0 means none. The bar has only a child; the notice has only
    // a parent.
    void setRelatives(QAccessible::Id parent, QAccessible::Id child)
    {
        m_parent = parent;
        m_child = child;
    }

    // Valid for as long as the window lives.
    bool isValid() const override { return m_window; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    // The bar has no parent id and so answers the window's own interface. The notice answers the
    // bar.
    QAccessibleInterface* parent() const override
    {
        return m_parent ? QAccessible::accessibleInterface(m_parent)
                        : QAccessible::queryAccessibleInterface(m_window.data());
    }
    QAccessibleInterface* child(int i) const override
    {
        return i == 0 && m_child ? QAccessible::accessibleInterface(m_child) : nullptr;
    }
    int childCount() const override { return m_child ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        return m_child && c == QAccessible::accessibleInterface(m_child) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_text : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    // Neither object is drawn, so it has no area and no state flags.
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return m_role; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<QWidget> m_window;
    QAccessible::Role m_role;
    QString m_text;
    QAccessible::Id m_parent = 0;
    QAccessible::Id m_child = 0;
};

// Owns a window's notice objects; a child of the window, so they go with it. A notice made while
// the window is not active (a dialog of its own just closing, another window in front) is held
// until the window is active again: a screen reader takes no notice from a window that is not the
// active one, and on activation it reads the window and its focus. Held notices are said, in
// order, just after the activation has been told, or after kHoldAtMost if it never comes.
class Announcer final : public QObject {
public:
    // Both interfaces must be registered before they can be linked, since the links are their
    // registry ids. The object name is how announce() finds this announcer again.
    explicit Announcer(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        auto* bar = new AccessibleNotice(window, QAccessible::StatusBar);
        m_notice = new AccessibleNotice(window, QAccessible::Notification);
        m_barId = QAccessible::registerAccessibleInterface(bar);
        m_noticeId = QAccessible::registerAccessibleInterface(m_notice);
        bar->setRelatives(0, m_noticeId);
        m_notice->setRelatives(m_barId, 0);
        setObjectName(QStringLiteral("screenReaderNotices"));
        m_holdLimit.setSingleShot(true);
        m_holdLimit.setInterval(kHoldAtMost);
        connect(&m_holdLimit, &QTimer::timeout, this, &Announcer::sayHeld);
        // The filter on the window is what sees WindowActivate for releasing held notices.
        window->installEventFilter(this);
    }

    // Unregistering frees both interfaces; m_notice is not used after this.
    ~Announcer() override
    {
        QAccessible::deleteAccessibleInterface(m_noticeId);
        QAccessible::deleteAccessibleInterface(m_barId);
    }

    // Text is told at once only when nothing is held, which keeps notices in order, and the window
    // is active or hidden. The timer starts with the first held notice and is not restarted:
    // notices held at 0 s and 1.5 s are both said at 2 s if no activation comes.
    void say(const QString& text)
    {
        if (m_held.isEmpty() && (m_window->isActiveWindow() || !m_window->isVisible())) {
            tell(text);
            return;
        }
        m_held.append(text);
        if (!m_holdLimit.isActive())
            m_holdLimit.start();
    }

    // Queued so sayHeld runs after the activation has been processed and told. Returns false so
    // the window still receives the event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // After the activation and the focus that follows it have been told.
        if (watched == m_window && event->type() == QEvent::WindowActivate && !m_held.isEmpty())
            QMetaObject::invokeMethod(this, &Announcer::sayHeld, Qt::QueuedConnection);
        return false;
    }

private:
    static constexpr std::chrono::milliseconds kHoldAtMost{2000};

    // Stops the timer so it cannot fire again for notices already said. The queue is emptied
    // before telling, in the order the notices came.
    void sayHeld()
    {
        m_holdLimit.stop();
        const QStringList held = std::exchange(m_held, {});
        for (const QString& text : held)
            tell(text);
    }

    // Every notice reuses the one object; only its name changes.
    void tell(const QString& text)
    {
        m_notice->setText(text);
        // The name first, so that a reader holding the last one asks again; then the notice shows.
        QAccessibleEvent named(m_notice, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        QAccessibleEvent shown(m_notice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

    QWidget* m_window = nullptr;
    QStringList m_held;
    QTimer m_holdLimit;
    AccessibleNotice* m_notice = nullptr;
    QAccessible::Id m_barId = 0;
    QAccessible::Id m_noticeId = 0;
};

} // namespace

// Nothing happens for empty text or when no screen reader is active. One announcer per window is
// made on first use and reused afterwards.
void announce(QWidget& widget, const QString& text)
{
    if (!QAccessible::isActive() || text.isEmpty())
        return;
    QWidget* window = widget.window();
    // Only direct children of the window are searched. The cast assumes the child with this name
    // is the Announcer made below.
    auto* announcer = static_cast<Announcer*>(
        window->findChild<QObject*>(QStringLiteral("screenReaderNotices"), Qt::FindDirectChildrenOnly));
    if (!announcer)
        announcer = new Announcer(window);
    announcer->say(text);
}

// Example: names ["a", "b"], 5 added, 7 listed give "5 files added: a, b and 3 more. 7 files in
// the list."
QString additionNotice(const QStringList& firstNames, int added, int listed)
{
    QString text =
        added == 1 ? QStringLiteral("1 file added: ") : QStringLiteral("%1 files added: ").arg(added);
    text += firstNames.join(QStringLiteral(", "));
    if (added > firstNames.size())
        text += QStringLiteral(" and %1 more").arg(added - firstNames.size());
    text += listed == 1 ? QStringLiteral(". 1 file in the list.")
                        : QStringLiteral(". %1 files in the list.").arg(listed);
    return text;
}

// Offsets are clamped to the text, and a negative end means the end of the text. For "notes": (2,
// -1) gives "tes", (3, 99) gives "es", and (4, 1) gives "" because end is raised to start.
QString ReadOnlyAccessibleText::text(int startOffset, int endOffset) const
{
    const QString all = readOnlyText();
    const int start = qBound(0, startOffset, int(all.size()));
    const int end = endOffset < 0 ? int(all.size()) : qBound(start, endOffset, int(all.size()));
    return all.mid(start, end - start);
}

// The whole text is reported as one run with no attributes.
QString ReadOnlyAccessibleText::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// A function-local static is initialised once, so later calls skip the install. The comma
// expression just yields true after installing.
void installFileListAccessibility()
{
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(fileListFactory), true);
}

// Trailing slashes are dropped, but a lone "/" is kept. For "/home/u/notes.txt" the parts are
// home, u and notes.txt, so the folder is "u". A path with fewer than two parts gives "/". If
// platform::linkTarget returns a target, it is appended.
QString rowDescription(int row, int count, const QUrl& location)
{
    QString path = location.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // The folder's own name: read at every move, a whole path would drown the row's name.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    const QString folder = parts.size() < 2 ? QStringLiteral("/") : parts.at(parts.size() - 2);
    QString description = QStringLiteral("%1 of %2, in %3").arg(row + 1).arg(count).arg(folder);
    if (const std::optional<QString> target = platform::linkTarget(location))
        description += QStringLiteral(", a link to ") + *target;
    return description;
}

} // namespace intake
