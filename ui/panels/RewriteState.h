// The stage of a rewrite as the preview shows it: nothing yet, text streaming in, the final text,
// or a failure with its message and whether the plan upgrade is offered.
#pragma once

#include <QString>

namespace tavlen {

class RewriteState {
public:
    enum class Kind { loading, streaming, success, failure };

    static RewriteState loading() { return RewriteState(Kind::loading, {}, false); }
    static RewriteState streaming(QString text) {
        return RewriteState(Kind::streaming, std::move(text), false);
    }
    static RewriteState success(QString text) { return RewriteState(Kind::success, std::move(text), false); }
    static RewriteState failure(QString message, bool canUpgrade) {
        return RewriteState(Kind::failure, std::move(message), canUpgrade);
    }

    Kind kind() const { return kind_; }
    // The text so far (streaming), the final text (success) or the message (failure).
    const QString& text() const { return text_; }
    bool canUpgrade() const { return canUpgrade_; }
    bool isFinal() const { return kind_ == Kind::success || kind_ == Kind::failure; }
    // Nothing to show yet: loading, or streaming before the first piece.
    bool awaitsText() const {
        return kind_ == Kind::loading || (kind_ == Kind::streaming && text_.isEmpty());
    }

    friend bool operator==(const RewriteState&, const RewriteState&) = default;

private:
    RewriteState(Kind kind, QString text, bool canUpgrade)
        : kind_(kind), text_(std::move(text)), canUpgrade_(canUpgrade) {}

    Kind kind_;
    QString text_;
    bool canUpgrade_;
};

}  // namespace tavlen
