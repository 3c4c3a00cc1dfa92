#pragma once

#include "stores/SelectionAccess.h"

#include <QObject>

class AccessibilityStatus;

namespace tavlen {

// The desktop's answer to "may this process read selections and type into other applications":
// key injection is available and the accessibility bus answers. Asking with a prompt switches the
// desktop's accessibility on; the answer still describes the state before that takes effect.
class AccessibilityPermission : public QObject, public AccessibilityTrust {
    Q_OBJECT
public:
    explicit AccessibilityPermission(QObject* parent = nullptr);

    bool isProcessTrusted(bool prompt) override;

signals:
    void trustChanged(bool trusted);

private:
    AccessibilityStatus* m_status;
};

}  // namespace tavlen
