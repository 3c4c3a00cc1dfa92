// A POST sent and read on the service thread (ServiceThread.h). Qt's network access hands a
// request's body over and takes its answer in on the thread that made the reply, so a reply made
// on the UI thread leaves only once that thread is free, and the UI thread is busy drawing the
// preview panel right when a rewrite starts. The caller gets a reply on its own thread that
// mirrors the real one: the status and headers, the body as it arrives, the error and the end;
// aborting it aborts the real transfer.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tavlen {

// As postOnce (HttpTransfer.h): the service receives the request at most once.
QNetworkReply* postOnceFromStreamThread(const QNetworkRequest& request, const QByteArray& body);

// Closes the connections kept open for later stream transfers (a test does, before it stops its
// service double).
void closeStreamConnections();

}  // namespace tavlen
