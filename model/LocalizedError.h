// The base of every error whose text is shown to the user (in the HUD, inline or in an alert).
// Catch it to show `errorDescription()`; catch the concrete types to decide what to do.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tavlen {

class LocalizedError : public std::exception {
public:
    virtual QString errorDescription() const = 0;

    const char* what() const noexcept override {
        if (what_.isEmpty()) {
            what_ = errorDescription().toUtf8();
        }
        return what_.constData();
    }

private:
    mutable QByteArray what_;
};

}  // namespace tavlen
