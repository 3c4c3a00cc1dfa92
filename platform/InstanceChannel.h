#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;
class QLocalSocket;

// A local socket through which a second copy of the app hands its request to the copy that runs
// already. Only this user can reach it. A message is one line of at most maximumLineBytes; a
// connection that sends a longer line or more than maximumConnectionBytes in total is cut off and
// nothing more is read from it.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maximumLineBytes = 8 * 1024;
    static constexpr qsizetype maximumConnectionBytes = 64 * 1024;
    // How long a starting copy waits for the lock, the connection and the hand-over.
    static constexpr std::chrono::milliseconds handOverTimeout{3000};

    enum class Role {
        primary,      // no other copy answered; this one listens now
        secondary,    // another copy answered and received the messages
        unavailable,  // neither worked (no runtime folder, socket error); the launch goes on
    };

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket under the user's runtime folder ($XDG_RUNTIME_DIR).
    static QString defaultSocketPath();

    // Blocking, for the moment before anything else of the app exists: hands the messages to a
    // running copy, or starts listening when there is none. A lock file keeps two copies that start
    // together from both becoming primary.
    Role claim(const QByteArrayList& messagesForPrimary);

signals:
    void messageReceived(const QByteArray& message);

private:
    bool sendToRunningCopy(const QByteArrayList& messages);
    bool listen();
    void accept();
    void readFrom(QLocalSocket* socket);

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};
