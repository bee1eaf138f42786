// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SaveFolder.h"

#include "platform/Desktop.h"
#include "state/WindowState.h"

namespace window {

QString saveLocationText(const state::WindowState& state)
{
    return QStringLiteral("The current save location is \"") + state.saveFolderName() +
           QStringLiteral("\".\nTo change the location, click the button below.");
}

void pickSaveFolder(state::WindowState& state, platform::Desktop& desktop, QWidget* parent)
{
    const platform::Desktop::FolderChoice choice = desktop.pickFolder(parent);
    if (!choice.confirmed)
        return;
    state.setSaveFolder(choice.folder);
}

} // namespace window
