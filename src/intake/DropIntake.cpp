// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/DropIntake.h"

#include "intake/BlockedExtensions.h"
#include "platform/Dispatch.h"
#include "platform/Location.h"
#include "state/WindowState.h"

#include <QPointer>
#include <QStringList>

#include <memory>

namespace intake {

namespace {

constexpr double kReportDelaySeconds = 0.4;

// Runs on the main thread, once per loaded item.
void takeItem(state::WindowState& state, QStringList& refusedNames, const std::optional<QByteArray>& item)
{
    if (!item)
        return;
    const std::optional<QUrl> location = platform::urlFromDataRepresentation(*item);
    if (!location)
        return;
    if (isBlocked(state.blockedExtensions(), *location)) {
        refusedNames.append(platform::lastPathComponent(*location));
        return;
    }
    state.appendDroppedFile(*location);
}

void reportRefusals(state::WindowState& state, const QStringList& refusedNames)
{
    if (refusedNames.isEmpty())
        return;
    state.setAlertMessage(unsupportedFilesMessage(refusedNames));
    state.setShowAlert(true);
}

} // namespace

bool handleDrop(state::WindowState& state, const QList<platform::DropItem>& providers)
{
    // Shared by this drop's item steps and its report; lives until the last of them has run.
    auto refusedNames = std::make_shared<QStringList>();
    // A window closed while its loads are still arriving must not be written to.
    QPointer<state::WindowState> target(&state);

    for (const platform::DropItem& provider : providers) {
        if (!provider.offersFileUrl())
            continue;
        provider.load([target, refusedNames](std::optional<QByteArray> item) {
            platform::postToMain([target, refusedNames, item = std::move(item)] {
                if (target)
                    takeItem(*target, *refusedNames, item);
            });
        });
    }

    platform::postToMainAfter(kReportDelaySeconds, [target, refusedNames] {
        if (target)
            reportRefusals(*target, *refusedNames);
    });
    return true;
}

} // namespace intake
