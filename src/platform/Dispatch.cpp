// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cmath>

namespace platform {

void postToMain(std::function<void()> fn)
{
    // Queued on the application object, so fn runs from the main thread's event loop and never
    // inside this call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void postToMainAfter(double seconds, std::function<void()> fn)
{
    // Rounded up so the wait is never shorter than asked: 0.0011 seconds becomes 2 ms, not 1.
    const auto ms = static_cast<int>(std::ceil(seconds * 1000.0));
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(fn));
}

} // namespace platform
