// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/MergeCommand.h"

#include "merge/MergeManager.h"
#include "platform/ClipboardKeeper.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/Location.h"
#include "platform/RemovedOnSignal.h"
#include "platform/StandardFolders.h"
#include "platform/Utf8File.h"
#include "state/WindowState.h"

#include <QGuiApplication>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace window {

namespace {

constexpr double kOpenFolderDelaySeconds = 0.5;
constexpr double kResetMergeCompleteSeconds = 2.0;

// What the main thread and a merge's worker share: the stop asked for, and whether it has ended.
struct Worker {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
};

// A merge that has not shown its result yet. Main thread only.
struct RunningMerge {
    std::shared_ptr<Worker> worker;
    const state::WindowState* window = nullptr;
    std::unique_ptr<platform::BusyCursor> busy;
    // The clipboard's keeper, started beside the merge; the result step's copy hands it the file.
    std::unique_ptr<platform::ClipboardKeeper::Prepared> keeper;
};

std::list<RunningMerge>& runningMerges()
{
    static std::list<RunningMerge> merges;
    return merges;
}

// The result step's turn on the main thread. A merge that was stopped, or whose window has closed,
// shows nothing; the merged file a success made is handed to the main thread's last output.
void mergeEnded(const std::shared_ptr<Worker>& worker, const QPointer<state::WindowState>& target,
                platform::Desktop& desktop, bool success, const std::optional<QString>& message,
                const std::optional<QUrl>& merged)
{
    // Handed to the copy below, or let go at the end of this step.
    std::unique_ptr<platform::ClipboardKeeper::Prepared> keeper;
    for (RunningMerge& merge : runningMerges()) {
        if (merge.worker == worker)
            keeper = std::move(merge.keeper);
    }
    runningMerges().remove_if([&](const RunningMerge& merge) { return merge.worker == worker; });
    if (!target)
        return;
    target->setMerging(false);
    if (worker->stop.stop_requested())
        return;
    if (success)
        merge::MergeManager::lastOutputURL = merged;
    showMergeResult(*target, desktop, success, message, keeper.get());
}

} // namespace

void mergeFiles(state::WindowState& state, platform::Desktop& desktop)
{
    if (state.merging())
        return;
    auto worker = std::make_shared<Worker>();
    RunningMerge& running =
        runningMerges().emplace_back(RunningMerge{.worker = worker,
                                                  .window = &state,
                                                  .busy = std::make_unique<platform::BusyCursor>(),
                                                  .keeper = nullptr});
    state.setMerging(true);

    // The result step runs on a later turn of the event loop; a window closed by then has no state
    // left to show it in.
    QPointer<state::WindowState> target(&state);
    std::thread([worker, target, &desktop, files = state.droppedFiles(), folder = state.saveFolder()] {
        // Signals that end the program go to the main thread, which is never stuck in a read.
        platform::blockEndingSignals();
        merge::MergeManager::merge(
            files, folder,
            [&](bool success, std::optional<QString> message) {
                std::optional<QUrl> merged = success ? merge::MergeManager::lastOutputURL : std::nullopt;
                platform::postToMain([worker, target, &desktop, success, message = std::move(message),
                                      merged = std::move(merged)] {
                    mergeEnded(worker, target, desktop, success, message, merged);
                });
            },
            worker->stop.get_token());
        const std::lock_guard lock(worker->mutex);
        worker->ended = true;
        worker->endedChanged.notify_all();
    }).detach();
    // Once the merge runs: the keeper's program starting and meeting its display takes as long as a
    // small merge, and the alert would wait for it after the merge.
    running.keeper = std::make_unique<platform::ClipboardKeeper::Prepared>(QGuiApplication::platformName());
}

void stopMerge(const state::WindowState& state)
{
    for (RunningMerge& merge : runningMerges()) {
        if (merge.window == &state)
            merge.worker->stop.request_stop();
    }
}

bool stopAllMerges(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (RunningMerge& merge : runningMerges())
        merge.worker->stop.request_stop();
    for (RunningMerge& merge : runningMerges()) {
        std::unique_lock lock(merge.worker->mutex);
        if (!merge.worker->endedChanged.wait_until(lock, deadline, [&] { return merge.worker->ended; }))
            return false;
    }
    // Their result steps will not run now: the busy cursors go while the application still stands.
    runningMerges().clear();
    return true;
}

void showMergeResult(state::WindowState& state, platform::Desktop& desktop, bool success,
                     const std::optional<QString>& message, platform::ClipboardKeeper::Prepared* keeper)
{
    if (!success) {
        state.setAlertMessage(message.value_or(QStringLiteral("Unknown failure.")));
        state.setShowAlert(true);
        return;
    }

    state.setMergeComplete(true);
    state.setClipboardCopy(copyMergedToClipboard(desktop, keeper));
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

state::WindowState::ClipboardCopy copyMergedToClipboard(platform::Desktop& desktop,
                                                        platform::ClipboardKeeper::Prepared* keeper)
{
    using Copy = state::WindowState::ClipboardCopy;
    const std::optional<QUrl> merged = merge::MergeManager::lastOutputURL;
    if (!merged)
        return Copy::Failed;
    const platform::BusyCursor busy;
    const std::optional<platform::Utf8Failure> failure =
        desktop.copyFileToClipboard(platform::path(*merged), keeper);
    if (!failure)
        return Copy::Copied;
    switch (*failure) {
    case platform::Utf8Failure::NotUtf8:
        return Copy::NotUtf8;
    case platform::Utf8Failure::TooLarge:
        return Copy::TooLarge;
    case platform::Utf8Failure::Unreadable:
        break;
    }
    return Copy::Failed;
}

void openSaveFolder(const state::WindowState& state, platform::Desktop& desktop)
{
    const std::optional<QUrl> folder = state.saveFolder() ? state.saveFolder() : platform::downloadsFolder();
    if (!folder)
        return;
    desktop.openFolder(*folder);
}

} // namespace window
