// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SaveFolder.h"

#include "intake/FileListAccessibility.h"
#include "platform/Desktop.h"
#include "platform/StandardFolders.h"
#include "state/WindowState.h"

#include <QWidget>

namespace window {

QString saveLocationText(const state::WindowState& state)
{
    return QStringLiteral("The current save location is \"") + state.saveFolderName() +
           QStringLiteral("\".\nTo change the location, click the button below.");
}

QString saveFolderDescription(const state::WindowState& state)
{
    // With no save folder chosen the Downloads folder stands in, and with neither known the
    // description falls back to the name the notice shows.
    const std::optional<QUrl> folder = state.saveFolder() ? state.saveFolder() : platform::downloadsFolder();
    const QString where = folder ? folder->toString(QUrl::PreferLocalFile) : state.saveFolderName();
    return QStringLiteral("Merged files are saved in ") + where + QStringLiteral(".");
}

void pickSaveFolder(state::WindowState& state, platform::Desktop& desktop, QWidget* parent)
{
    const platform::Desktop::FolderChoice choice = desktop.pickFolder(parent);
    if (!choice.confirmed)
        return;
    // The notice is taken before and after the change, so re-picking a folder the notice already
    // names announces nothing.
    const QString before = saveLocationText(state);
    state.setSaveFolder(choice.folder);
    const QString after = saveLocationText(state);
    // Only the text before the first newline is announced, which is the folder's name without the
    // instruction.
    if (parent && after != before)
        intake::announce(*parent, after.section(u'\n', 0, 0));
}

} // namespace window
