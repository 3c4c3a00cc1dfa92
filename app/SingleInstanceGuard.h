#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

class InstanceChannel;

namespace tavlen {

// Keeps one copy of the app per user. The first copy listens on a local socket; a later copy hands
// it the app URLs from its command line, asks it to come to the front and ends with status 0 before
// building anything. A copy under a debugger runs beside the installed one.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // The longest URL accepted from another copy; sign-in callbacks are far shorter.
    static constexpr qsizetype maximumUrlBytes = 4096;

    // The socket path defaults to the one under the user's runtime folder.
    explicit SingleInstanceGuard(QString socketPath = {}, QObject* parent = nullptr);

    // True when this copy should go on starting; false when a running copy took over the request.
    bool claim(const QStringList& arguments);

    // The arguments that are URLs of the app's own scheme ("vivurevavo"), valid and not too long.
    static QList<QUrl> acceptedUrls(const QStringList& arguments);

signals:
    void activationRequested();
    void urlReceived(const QUrl& url);

private:
    void handleMessage(const QByteArray& message);

    InstanceChannel* m_channel;
};

// Ends the process with status 0 when another copy took over, once an installed copy has made
// itself the handler of sign-in links (takeURLSchemeIfInstalled); called first thing in main.
void enforceSingleInstance(SingleInstanceGuard& guard, const QStringList& arguments);

}  // namespace tavlen
