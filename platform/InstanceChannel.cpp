/*
 * Decides whether this process becomes the copy that listens or hands its messages to one already
 * listening. Under a lock file, claim() first tries to connect and send; only when nobody answers
 * does it open a server on the same path. In the listening copy, accept() takes each connection
 * and readFrom() splits its bytes at newlines and emits each complete line as a message. The two
 * size limits are enforced per connection.
 */
#include "platform/InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcInstance, "tavlen.platform.instance")

namespace {
const char* const receivedBytesProperty = "tavlenReceivedBytes";
}  // namespace

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultSocketPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(QStringLiteral("tavlen-text.instance"));
}

InstanceChannel::Role InstanceChannel::claim(const QByteArrayList& messagesForPrimary) {
    if (!QFileInfo(QFileInfo(m_socketPath).path()).isDir())
        return Role::unavailable;
    // The lock is held until this function returns, so a copy starting at the same moment tries to
    // connect only after this one is already listening or has given up.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(static_cast<int>(handOverTimeout.count()))) {
        qCWarning(lcInstance) << "Could not take the instance lock" << lock.fileName();
        return Role::unavailable;
    }
    if (sendToRunningCopy(messagesForPrimary))
        return Role::secondary;
    return listen() ? Role::primary : Role::unavailable;
}

bool InstanceChannel::sendToRunningCopy(const QByteArrayList& messages) {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(static_cast<int>(handOverTimeout.count())))
        return false;
    // The newline is the only separator, so a message containing one would arrive as two.
    for (const QByteArray& message : messages)
        socket.write(message + '\n');
    socket.flush();
    // Each pass may wait the full timeout again; a pass in which nothing gets written ends the
    // loop.
    while (socket.bytesToWrite() > 0 &&
           socket.waitForBytesWritten(static_cast<int>(handOverTimeout.count()))) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(static_cast<int>(handOverTimeout.count()));
    return true;
}

bool InstanceChannel::listen() {
    // Nobody answered: a socket file left here belongs to a copy that ended without cleaning up.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    // Access options take effect when the socket is created, so they are set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcInstance) << "Could not listen on" << m_socketPath << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(maximumLineBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before the connect above raise no further readyRead, so they are read
        // here.
        readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket) {
    qsizetype received = socket->property(receivedBytesProperty).toLongLong();
    while (socket->isOpen()) {
        if (!socket->canReadLine()) {
            // A full buffer without a newline means the line is already too long; with fewer
            // bytes, the rest is awaited and the partial line stays buffered.
            if (socket->bytesAvailable() > maximumLineBytes)
                break;
            return;
        }
        const QByteArray line = socket->readLine(maximumLineBytes + 2);
        received += line.size();
        // Newlines count towards the total: eight lines of 8191 bytes plus newline make exactly
        // 65536 and pass, and even an empty ninth line ends the connection.
        if (received > maximumConnectionBytes || !line.endsWith('\n'))
            break;
        socket->setProperty(receivedBytesProperty, received);
        emit messageReceived(line.chopped(1));
    }
    if (socket->isOpen()) {
        qCWarning(lcInstance) << "Dropped an instance connection that sent too much";
        socket->abort();
    }
}
