// A clipboard manager, as a desktop runs one, for as long as it is not ended:
//
//   tavlen-test-clipboard-manager
//
// It owns the CLIPBOARD_MANAGER selection and prints "ready". When the clipboard's owner, about to
// end, asks it to convert SAVE_TARGETS with a list of targets in a property, it reads them all from
// the clipboard at once (MULTIPLE), as the desktops' managers do, takes the clipboard with the
// answers, prints "saved N" (the number of targets it got) and answers the owner. Answers in
// pieces (INCR) are not read: a target given so counts as not got. An owner that gives no list is
// refused.
#include "platform/ClipboardServer.h"
#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

QList<std::uint32_t> atomsOf(const X11Connection::PropertyReply& reply) {
    if (!reply || reply->format != 32)
        return {};
    const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return QList<std::uint32_t>(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
}

class Manager : public QAbstractNativeEventFilter {
public:
    explicit Manager(const X11Connection& x11)
        : m_x11(x11),
          m_atoms(x11.connection, {"CLIPBOARD_MANAGER", "SAVE_TARGETS", "CLIPBOARD", "MULTIPLE", "ATOM_PAIR",
                                   "INCR", "_TAVLEN_SAVED"}) {}

    bool ownManagerSelection() {
        xcb_set_selection_owner(m_x11.connection, m_window.id(), m_atoms[managerAtom],
                                X11Connection::bringQtTimeUpToDate());
        return m_x11.selectionOwner(m_atoms[managerAtom]) == m_window.id();
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        switch (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST: {
                const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
                if (request->owner != m_window.id() || request->selection != m_atoms[managerAtom])
                    return false;
                startSaving(*request);
                return true;
            }
            case XCB_SELECTION_NOTIFY: {
                const auto* notify = static_cast<const xcb_selection_notify_event_t*>(message);
                if (notify->requestor != m_window.id() || notify->selection != m_atoms[clipboardAtom])
                    return false;
                finishSaving(notify->property);
                return true;
            }
            default:
                return false;
        }
    }

private:
    enum : std::size_t {
        managerAtom,
        saveTargetsAtom,
        clipboardAtom,
        multipleAtom,
        atomPairAtom,
        incrAtom,
        savedAtom
    };

    // Asks the clipboard for every target the owner named, each into a property of its own.
    void startSaving(const xcb_selection_request_event_t& request) {
        const QList<std::uint32_t> targets =
            request.target == m_atoms[saveTargetsAtom] && request.property != XCB_ATOM_NONE && !m_saving
                ? atomsOf(m_x11.readProperty(request.requestor, request.property, true))
                : QList<std::uint32_t>();
        if (targets.isEmpty()) {
            answer(request, false);
            return;
        }
        m_saving = request;
        QList<std::uint32_t> pairs;
        for (const std::uint32_t target : targets)
            pairs << target << target;
        xcb_change_property(m_x11.connection, XCB_PROP_MODE_REPLACE, m_window.id(), m_atoms[savedAtom],
                            m_atoms[atomPairAtom], 32, std::uint32_t(pairs.size()), pairs.constData());
        xcb_convert_selection(m_x11.connection, m_window.id(), m_atoms[clipboardAtom], m_atoms[multipleAtom],
                              m_atoms[savedAtom], request.time);
        xcb_flush(m_x11.connection);
    }

    // Takes the clipboard with what it got, and answers the owner.
    void finishSaving(std::uint32_t property) {
        if (!m_saving)
            return;
        const xcb_selection_request_event_t request = *std::exchange(m_saving, std::nullopt);
        const QList<std::uint32_t> pairs = property == XCB_ATOM_NONE
                                               ? QList<std::uint32_t>()
                                               : atomsOf(m_x11.readProperty(m_window.id(), property, true));
        QList<ClipboardAnswer> answers;
        for (qsizetype pair = 0; pair + 1 < pairs.size(); pair += 2) {
            if (pairs[pair + 1] == XCB_ATOM_NONE)
                continue;
            const X11Connection::PropertyReply value =
                m_x11.readProperty(m_window.id(), pairs[pair + 1], true);
            if (!value || value->type == XCB_ATOM_NONE || value->type == m_atoms[incrAtom])
                continue;
            const auto* bytes = static_cast<const char*>(xcb_get_property_value(value.get()));
            answers.append({pairs[pair], QString(), value->type, value->format,
                            QByteArray(bytes, xcb_get_property_value_length(value.get()))});
        }
        const bool saved = !answers.isEmpty() && m_clipboard.serve(answers);
        std::printf("saved %d\n", saved ? int(answers.size()) : 0);
        std::fflush(stdout);
        answer(request, saved);
    }

    void answer(const xcb_selection_request_event_t& request, bool done) {
        m_x11.answerSelectionRequest(request, done ? request.property : std::uint32_t{XCB_ATOM_NONE});
    }

    X11Connection m_x11;
    X11HiddenWindow m_window;
    X11Atoms m_atoms;
    ClipboardServer m_clipboard;
    std::optional<xcb_selection_request_event_t> m_saving;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return 1;
    Manager manager(*x11);
    if (!manager.ownManagerSelection())
        return 1;
    app.installNativeEventFilter(&manager);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
