#include "window/MergeCommand.h"

#include "merge/MergeManager.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/Location.h"
#include "platform/StandardFolders.h"
#include "window/WindowState.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>

namespace window {

namespace {

constexpr double kOpenFolderDelaySeconds = 0.5;
constexpr double kResetMergeCompleteSeconds = 2.0;

} // namespace

void mergeFiles(WindowState& state, platform::Desktop& desktop)
{
    // The result step runs on a later turn of the event loop; a window closed by then has no state
    // left to show it in.
    QPointer<WindowState> target(&state);
    MergeManager::merge(state.droppedFiles(), state.saveFolder(),
                        [target, &desktop](bool success, std::optional<QString> message) {
                            platform::postToMain([target, &desktop, success, message = std::move(message)] {
                                if (target)
                                    showMergeResult(*target, desktop, success, message);
                            });
                        });
}

void showMergeResult(WindowState& state, platform::Desktop& desktop, bool success,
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
    QPointer<WindowState> target(&state);
    platform::postToMainAfter(kOpenFolderDelaySeconds, [target, &desktop] {
        if (target)
            openSaveFolder(*target, desktop);
    });
    platform::postToMainAfter(kResetMergeCompleteSeconds, [target] {
        if (target)
            target->setMergeComplete(false);
    });
}

std::optional<QString> readUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless: a sequence cut off at the end of the file counts as invalid, like any other. A byte
    // order mark is text like the rest, kept as it stands.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void copyMergedToClipboard(platform::Desktop& desktop)
{
    const std::optional<QUrl> merged = MergeManager::lastOutputURL;
    if (!merged)
        return;
    const std::optional<QString> text = readUtf8File(platform::path(*merged));
    if (!text)
        return;
    desktop.copyToClipboard(*text);
}

void openSaveFolder(const WindowState& state, platform::Desktop& desktop)
{
    const std::optional<QUrl> folder = state.saveFolder() ? state.saveFolder() : platform::downloadsFolder();
    if (!folder)
        return;
    desktop.openFolder(*folder);
}

} // namespace window
