#include "window/MergeCommand.h"

#include "merge/MergeManager.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/Location.h"
#include "platform/StandardFolders.h"
#include "state/WindowState.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>

#include <cstring>
#include <vector>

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
    merge::MergeManager::merge(state.droppedFiles(), state.saveFolder(),
                        [target, &desktop](bool success, std::optional<QString> message) {
                            platform::postToMain([target, &desktop, success, message = std::move(message)] {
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

std::optional<QString> readUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // Read a piece at a time and decoded straight into the text, so a large merged file costs its
    // text and one piece, not its text and all its bytes. Stateless: a sequence cut off at the end
    // of the file counts as invalid, like any other; each piece ends where a sequence does, and an
    // unfinished one goes on to the next piece. A byte order mark is text like the rest.
    constexpr qsizetype kPieceSize = 1024 * 1024;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text(static_cast<qsizetype>(file.size()), Qt::Uninitialized); // one UTF-16 unit per byte at most
    QChar* out = text.data();
    const QChar* const limit = text.constData() + text.size();
    std::vector<char> piece(kPieceSize + 4);
    qsizetype carried = 0;
    for (;;) {
        const qint64 read = file.read(piece.data() + carried, kPieceSize);
        if (read < 0)
            return std::nullopt;
        const qsizetype filled = carried + static_cast<qsizetype>(read);
        qsizetype end = filled;
        if (read > 0) {
            // Back up to the lead byte of the last sequence and keep it back when it is unfinished.
            qsizetype lead = end - 1;
            while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(piece[lead]) & 0xc0) == 0x80)
                --lead;
            const auto first = static_cast<unsigned char>(piece[lead]);
            const qsizetype length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
            if (end - lead < length)
                end = lead;
        }
        if (limit - out < end) // the file grew while it was read
            return std::nullopt;
        out = decoder.appendToBuffer(out, QByteArrayView(piece.data(), end));
        if (decoder.hasError())
            return std::nullopt;
        carried = filled - end;
        std::memmove(piece.data(), piece.data() + end, static_cast<size_t>(carried));
        if (read == 0)
            break;
    }
    text.truncate(out - text.constData());
    return text;
}

void copyMergedToClipboard(platform::Desktop& desktop)
{
    const std::optional<QUrl> merged = merge::MergeManager::lastOutputURL;
    if (!merged)
        return;
    const std::optional<QString> text = readUtf8File(platform::path(*merged));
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
