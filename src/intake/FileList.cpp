#include "intake/FileList.h"

#include "platform/Location.h"
#include "window/WindowState.h"

#include <QStringListModel>

FileList::FileList(WindowState& state, QWidget* parent)
    : QListView(parent)
    , m_state(state)
{
    setModel(new QStringListModel(this));
    connect(&m_state, &WindowState::changed, this, [this](WindowState::Field field) {
        if (field == WindowState::Field::DroppedFiles)
            render();
    });
    render();
}

void FileList::render()
{
    QStringList names;
    for (const QUrl& file : m_state.droppedFiles())
        names.append(platform::lastPathComponent(file));
    static_cast<QStringListModel*>(model())->setStringList(names);
}
