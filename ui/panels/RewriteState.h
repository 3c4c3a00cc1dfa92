// The stage of a rewrite as the preview shows it: nothing yet, text streaming in, the final text,
// or a failure with its message and what it offers: another try, the plan upgrade, or signing in
// again after the session ended.
#pragma once

#include <QString>

namespace tavlen {

class RewriteState {
public:
    enum class Kind { loading, streaming, success, failure };

    enum class Offer { retry, upgrade, logIn };

    static RewriteState loading() { return RewriteState(Kind::loading, {}, Offer::retry); }
    static RewriteState streaming(QString text) {
        return RewriteState(Kind::streaming, std::move(text), Offer::retry);
    }
    static RewriteState success(QString text) {
        return RewriteState(Kind::success, std::move(text), Offer::retry);
    }
    static RewriteState failure(QString message, bool canUpgrade) {
        return RewriteState(Kind::failure, std::move(message), canUpgrade ? Offer::upgrade : Offer::retry);
    }
    // The session ended with this rewrite: a retry cannot succeed before the user signs in again.
    static RewriteState sessionEnded(QString message) {
        return RewriteState(Kind::failure, std::move(message), Offer::logIn);
    }

    Kind kind() const { return kind_; }
    // The text so far (streaming), the final text (success) or the message (failure).
    const QString& text() const { return text_; }
    // What a failure offers besides Cancel.
    Offer offer() const { return offer_; }
    bool canUpgrade() const { return offer_ == Offer::upgrade; }
    bool isFinal() const { return kind_ == Kind::success || kind_ == Kind::failure; }
    // Nothing to show yet: loading, or streaming before the first piece.
    bool awaitsText() const {
        return kind_ == Kind::loading || (kind_ == Kind::streaming && text_.isEmpty());
    }

    friend bool operator==(const RewriteState&, const RewriteState&) = default;

private:
    RewriteState(Kind kind, QString text, Offer offer) : kind_(kind), text_(std::move(text)), offer_(offer) {}

    Kind kind_;
    QString text_;
    Offer offer_;
};

}  // namespace tavlen
