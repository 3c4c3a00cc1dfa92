/*
 * Looks up this process's tracer in the status text the kernel provides.
 */
#include "platform/ProcessInfo.h"

#include <QFile>

bool statusShowsTracer(const QByteArray& procStatus) {
    for (const QByteArray& line : procStatus.split('\n')) {
        // The prefix takes 10 characters; a remaining 0 means no tracer.
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}

bool isBeingDebugged() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return statusShowsTracer(status.readAll());
}
