/*
 * Decides at startup whether this process goes on or leaves the work to another copy. claim()
 * turns the arguments into messages for the channel, and enforceSingleInstance() ends the process
 * when the answer is the secondary role. Messages that arrive pass through handleMessage(), which
 * turns them into signals and filters URLs with the same function as the arguments.
 */
#include "app/SingleInstanceGuard.h"

#include "app/SystemHooks.h"

#include "platform/InstanceChannel.h"
#include "platform/ProcessInfo.h"

#include <QLoggingCategory>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcSingleInstance, "tavlen.app.instance")

namespace tavlen {

namespace {

const QByteArray activateMessage = QByteArrayLiteral("activate");
const QByteArray openPrefix = QByteArrayLiteral("open ");

std::optional<QUrl> acceptedUrl(const QString& text) {
    // The limit counts UTF-8 bytes, not characters: an "é" uses two.
    if (text.toUtf8().size() > SingleInstanceGuard::maximumUrlBytes)
        return std::nullopt;
    if (std::any_of(text.cbegin(), text.cend(),
                    [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("vivurevavo"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString socketPath, QObject* parent)
    : QObject(parent),
      m_channel(new InstanceChannel(socketPath.isEmpty() ? InstanceChannel::defaultSocketPath() : socketPath,
                                    this)) {
    connect(m_channel, &InstanceChannel::messageReceived, this, &SingleInstanceGuard::handleMessage);
}

QList<QUrl> SingleInstanceGuard::acceptedUrls(const QStringList& arguments) {
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        if (const std::optional<QUrl> url = acceptedUrl(argument))
            urls << *url;
    }
    return urls;
}

bool SingleInstanceGuard::claim(const QStringList& arguments) {
    // A debugged process goes on without claiming the channel, so it can run beside another copy.
    if (isBeingDebugged())
        return true;
    // The activation message comes first and needs no URL: one accepted URL gives two messages,
    // none gives one.
    QByteArrayList messages{activateMessage};
    for (const QUrl& url : acceptedUrls(arguments))
        messages << openPrefix + url.toEncoded();
    return m_channel->claim(messages) != InstanceChannel::Role::secondary;
}

void SingleInstanceGuard::handleMessage(const QByteArray& message) {
    if (message == activateMessage) {
        emit activationRequested();
        return;
    }
    // The sender is another process: its URLs are checked again here.
    if (message.startsWith(openPrefix)) {
        if (const std::optional<QUrl> url = acceptedUrl(QString::fromUtf8(message.mid(openPrefix.size()))))
            emit urlReceived(*url);
        return;
    }
    qCInfo(lcSingleInstance) << "Ignored a message from another copy";
}

void enforceSingleInstance(SingleInstanceGuard& guard, const QStringList& arguments) {
    if (guard.claim(arguments))
        return;
    // std::exit does not return, so this has to come before it; the caller's local objects are not
    // destroyed.
    takeURLSchemeIfInstalled();
    std::exit(EXIT_SUCCESS);
}

}  // namespace tavlen
