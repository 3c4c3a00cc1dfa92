// DideDorLogger: the front end through which the host writes structured log lines, one method per
// severity. It holds its SDK weakly: it never keeps the SDK alive, and once the SDK is gone its
// calls do nothing. Every check (set up, opted in, a body that is not blank) is captureLog's.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "DideDor/transport/log_record.h"

namespace didedor {

class DideDorSDK;

class DideDorLogger {
public:
    explicit DideDorLogger(std::weak_ptr<DideDorSDK> sdk);

    void trace(const std::string& body, const nlohmann::json& attributes = nlohmann::json::object()) const;
    void debug(const std::string& body, const nlohmann::json& attributes = nlohmann::json::object()) const;
    void info(const std::string& body, const nlohmann::json& attributes = nlohmann::json::object()) const;
    void warn(const std::string& body, const nlohmann::json& attributes = nlohmann::json::object()) const;
    void error(const std::string& body, const nlohmann::json& attributes = nlohmann::json::object()) const;
    void fatal(const std::string& body, const nlohmann::json& attributes = nlohmann::json::object()) const;

    std::shared_ptr<DideDorSDK> sdk() const { return sdk_.lock(); }

private:
    void log(DideDorLogSeverity level, const std::string& body, const nlohmann::json& attributes) const;

    const std::weak_ptr<DideDorSDK> sdk_;
};

}  // namespace didedor
