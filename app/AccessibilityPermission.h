#pragma once

#include "stores/SelectionAccess.h"

#include <QObject>

class AccessibilityStatus;

namespace tavlen {

// The desktop's answer to "may this process read selections and type into other applications":
// key injection is available. Made at launch, it also starts the accessibility bus when that is
// missing, for the fallback that reads selections through it. Asking with a prompt switches the
// desktop's accessibility on.
class AccessibilityPermission : public QObject, public AccessibilityTrust {
    Q_OBJECT
public:
    explicit AccessibilityPermission(QObject* parent = nullptr);

    bool isProcessTrusted(bool prompt) override;

private:
    AccessibilityStatus* m_status;
};

}  // namespace tavlen
