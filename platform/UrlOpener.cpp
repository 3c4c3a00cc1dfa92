#include "platform/UrlOpener.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

namespace tavlen {

namespace {

Q_LOGGING_CATEGORY(lcUrlOpener, "tavlen.platform.url")

}  // namespace

void openWithDesktop(const QUrl& url, UrlOpenFailed onFailure) {
    // Not parented and deleted only once it has ended: destroying a running QProcess kills it, and
    // quitting must not take down the browser that xdg-open may still be waiting for.
    auto* opener = new QProcess;
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    const QString address = url.toString(QUrl::FullyEncoded);
    // Queued, so that a failure found inside start() still reaches the caller only after it returned.
    const auto fail = [opener, address, onFailure = std::move(onFailure)](const QString& why) {
        qCWarning(lcUrlOpener) << "Could not open" << address << ":" << why;
        if (onFailure) {
            QTimer::singleShot(0, onFailure);
        }
        opener->deleteLater();
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(opener->errorString());
        }
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, fail](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit) {
                             fail(QStringLiteral("xdg-open crashed"));
                         } else if (exitCode != 0) {
                             fail(QStringLiteral("xdg-open ended with status %1").arg(exitCode));
                         } else {
                             opener->deleteLater();
                         }
                     });
    opener->start(QStringLiteral("xdg-open"), {address});
}

}  // namespace tavlen
