/*
 * Adapts a shared SDK to the interface that view entry points report to, passing each call
 * straight on.
 */
#include "DideDor/facade/view_capture_target.h"

#include "DideDor/facade/didedor_sdk.h"

namespace didedor {
namespace {

class SdkViewCaptureTarget final : public DideDorViewCaptureTarget {
public:
    explicit SdkViewCaptureTarget(std::shared_ptr<DideDorSDK> sdk) : sdk_(std::move(sdk)) {}

    bool isSetUp() const override { return sdk_->config() != nullptr; }
    void screen(const std::string& name, const std::optional<nlohmann::json>& properties) override {
        // Absent properties become an empty object, as in capture() below.
        sdk_->screen(name, properties.value_or(nlohmann::json::object()));
    }
    void capture(const std::string& event, const std::optional<nlohmann::json>& properties) override {
        sdk_->capture(event, properties.value_or(nlohmann::json::object()));
    }
    void captureDeepLink(const DideDorUserActivity& activity) override { sdk_->captureDeepLink(activity); }

private:
    // Shared ownership: the SDK lives at least as long as this target.
    const std::shared_ptr<DideDorSDK> sdk_;
};

}  // namespace

std::shared_ptr<DideDorViewCaptureTarget> viewCaptureTarget(std::shared_ptr<DideDorSDK> sdk) {
    // The adapter's methods dereference the SDK without a check, so a null one must stop here.
    if (!sdk) {
        return nullptr;
    }
    return std::make_shared<SdkViewCaptureTarget>(std::move(sdk));
}

}  // namespace didedor
