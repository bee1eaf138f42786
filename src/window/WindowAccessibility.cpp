// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/WindowAccessibility.h"

#include "window/RoundedDropZone.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace window {

namespace {

// The save location text: a label whose text a screen reader can also read as text, a character,
// word or line at a time. It cannot be edited or selected.
class AccessibleNoticeText final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleNoticeText(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return label()->text();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = label()->text();
        const int start = qBound(0, startOffset, int(all.size()));
        const int end = endOffset < 0 ? int(all.size()) : qBound(start, endOffset, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(label()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        Q_UNUSED(offset);
        return {};
    }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

// The drop zone as the keyboard meets it: a button named by its caption, pressed to choose files.
class AccessibleDropZone final : public QAccessibleWidget {
public:
    explicit AccessibleDropZone(RoundedDropZone* zone)
        : QAccessibleWidget(zone, QAccessible::Button)
    {
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // After the reader's call has returned: the file dialog blocks until it closes.
        QMetaObject::invokeMethod(
            widget(),
            [zone = static_cast<RoundedDropZone*>(widget())] { Q_EMIT zone->chooseFilesRequested(); },
            Qt::QueuedConnection);
    }
};

QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == u"window::ContentView")
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == u"window::RoundedDropZone")
        return new AccessibleDropZone(static_cast<RoundedDropZone*>(widget));
    if (className == u"QLabel" && object->objectName() == u"saveLocation")
        return new AccessibleNoticeText(static_cast<QLabel*>(widget));
    return nullptr;
}

} // namespace

void installWindowAccessibility()
{
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(windowFactory), true);
}

} // namespace window
