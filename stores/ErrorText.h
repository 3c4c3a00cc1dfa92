#pragma once

#include <QString>

#include <exception>

#include "model/LocalizedError.h"

namespace tavlen {

// The text a user may see for an error: its own description when it has one.
inline QString errorText(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
        return localized->errorDescription();
    }
    return QString::fromUtf8(error.what());
}

}  // namespace tavlen
