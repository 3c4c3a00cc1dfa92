#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstddef>
#include <cstdint>

#include "platform/X11Connection.h"

// Tells when another X client asks us for the text on the clipboard (CLIPBOARD) that we own: the
// moment an application reads the text of a paste. Requests for the list of formats, or for a
// format we do not offer (toolkits try their own rich formats first), do not count. Reported once
// Qt has sent its answer.
class ClipboardReadMonitor : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit ClipboardReadMonitor(QObject* parent = nullptr);
    ~ClipboardReadMonitor() override;

    // Whether two windows belong to the same X client: the client that asks for the clipboard
    // through a hidden window of its own is the one whose top-level window we know.
    static bool sameClient(std::uint32_t window, std::uint32_t otherWindow);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void textRequested(std::uint32_t requestorWindow);

private:
    enum Atom : std::size_t { clipboardAtom, firstTextTarget };
    bool isTextTarget(std::uint32_t target);

    X11Atoms m_atoms;
};
