// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/MergeCommand.h"

#include "merge/MergeManager.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/Location.h"
#include "platform/StandardFolders.h"
#include "platform/Utf8File.h"
#include "state/WindowState.h"

#include <QPointer>

namespace window {

namespace {

constexpr double kOpenFolderDelaySeconds = 0.5;
constexpr double kResetMergeCompleteSeconds = 2.0;

} // namespace

void mergeFiles(state::WindowState& state, platform::Desktop& desktop)
{
    // The result step runs on a later turn of the event loop; a window closed by then has no state
    // left to show it in.
    QPointer<state::WindowState> target(&state);
    const platform::BusyCursor busy;
    merge::MergeManager::merge(state.droppedFiles(), state.saveFolder(),
                               [target, &desktop](bool success, std::optional<QString> message) {
                                   platform::postToMain(
                                       [target, &desktop, success, message = std::move(message)] {
                                           if (target)
                                               showMergeResult(*target, desktop, success, message);
                                       });
                               });
}

void showMergeResult(state::WindowState& state, platform::Desktop& desktop, bool success,
                     const std::optional<QString>& message)
{
    if (!success) {
        state.setAlertMessage(message.value_or(QStringLiteral("Unknown failure.")));
        state.setShowAlert(true);
        return;
    }

    state.setMergeComplete(true);
    copyMergedToClipboard(desktop);
    state.setShowInfoToast(true);

    // Neither is cancelled: each runs whether or not the alert is still up or another merge followed.
    QPointer<state::WindowState> target(&state);
    platform::postToMainAfter(kOpenFolderDelaySeconds, [target, &desktop] {
        if (target)
            openSaveFolder(*target, desktop);
    });
    platform::postToMainAfter(kResetMergeCompleteSeconds, [target] {
        if (target)
            target->setMergeComplete(false);
    });
}

void copyMergedToClipboard(platform::Desktop& desktop)
{
    const std::optional<QUrl> merged = merge::MergeManager::lastOutputURL;
    if (!merged)
        return;
    const platform::BusyCursor busy;
    const std::optional<platform::Utf8Text> text = platform::readUtf8File(platform::path(*merged));
    if (!text)
        return;
    desktop.copyToClipboard(*text);
}

void openSaveFolder(const state::WindowState& state, platform::Desktop& desktop)
{
    const std::optional<QUrl> folder = state.saveFolder() ? state.saveFolder() : platform::downloadsFolder();
    if (!folder)
        return;
    desktop.openFolder(*folder);
}

} // namespace window
