/*
 * Builds the three kinds of error and picks out the permanent ones; internal and parse errors
 * carry code 0, as the URL codes that isPermanent tests belong to transport errors alone.
 */
#include "DideDor/transport/api_error.h"

namespace didedor {

DideDorApiError DideDorApiError::transport(int code, std::string description) {
    return {Kind::transport, code, std::move(description)};
}

DideDorApiError DideDorApiError::internal(std::string description) {
    return {Kind::internal, 0, std::move(description)};
}

DideDorApiError DideDorApiError::parse(std::string description) {
    return {Kind::parse, 0, std::move(description)};
}

bool DideDorApiError::isPermanent() const {
    return kind == Kind::transport &&
           (code == DideDorUrlErrorCode::badURL || code == DideDorUrlErrorCode::unsupportedURL);
}

}  // namespace didedor
