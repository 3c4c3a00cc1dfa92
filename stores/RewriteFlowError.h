// Why a capture or a rewrite was refused before or after the service was asked.
#pragma once

#include <QString>

#include "model/LocalizedError.h"

namespace tavlen {

class RewriteFlowError : public LocalizedError {
public:
    // sessionExpired: the service refused the session's token, and the session has ended.
    enum class Kind {
        notSignedIn,
        emailUnverified,
        accessibilityDenied,
        emptySelection,
        emptyRewrite,
        sessionExpired
    };

    explicit RewriteFlowError(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    QString errorDescription() const override;

    friend bool operator==(const RewriteFlowError& a, const RewriteFlowError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

}  // namespace tavlen
