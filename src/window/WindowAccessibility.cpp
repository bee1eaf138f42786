// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/WindowAccessibility.h"

#include "intake/FileListAccessibility.h"
#include "window/RoundedDropZone.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace window {

namespace {

// The save location text: a label whose text a screen reader can also read as text.
class AccessibleNoticeText final : public QAccessibleWidget, public intake::ReadOnlyAccessibleText {
public:
    explicit AccessibleNoticeText(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return readOnlyText();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

protected:
    QString readOnlyText() const override { return static_cast<QLabel*>(widget())->text(); }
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

// The notice area's scroll indicator, shown when the list leaves the area little room. Its text is
// read whole from the label whatever part of it shows, and the indicator takes no keys: screen
// readers are told it is not there, so that reviewing the window does not stop at it.
class UnreadScrollIndicator final : public QAccessibleWidget {
public:
    explicit UnreadScrollIndicator(QWidget* bar)
        : QAccessibleWidget(bar, QAccessible::ScrollBar)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

bool inNoticeArea(const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent()) {
        if (o->objectName() == u"noticeArea")
            return true;
    }
    return false;
}

QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == u"window::ContentView")
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == u"window::RoundedDropZone")
        return new AccessibleDropZone(static_cast<RoundedDropZone*>(widget));
    if (className == u"QScrollBar" && inNoticeArea(object))
        return new UnreadScrollIndicator(widget);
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
