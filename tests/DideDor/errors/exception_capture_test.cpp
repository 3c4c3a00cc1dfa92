// Handled exceptions and exception steps through the SDK facade, against the service double.
// The test code lives outside the SDK's namespace, so that a frame named "didedor::…" can only
// be the SDK's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "DideDor/errors/exception_steps.h"
#include "DideDor/platform/debug_log.h"
#include "exception_expectations.h"
#include "tests/DideDor/facade_test_support.h"
#include "thrower_library.h"

namespace error_tracking_test {
namespace {

using didedor::DideDorEvent;
using didedor::DideDorSDK;
using didedor::testing::Recorder;
using nlohmann::json;

// Must equal the file name of the test executable: the frames' module is compared with it, and the
// program's image is found by a path ending in it.
constexpr char kProgramModule[] = "didedor_error_tracking_tests";

// Gives the tests two places to look. recordEvents sees events inside the process, so no flush is
// needed, while receivedExceptions reads what reached the service double and needs a flush first.
class ExceptionCaptureTest : public didedor::testing::FacadeTest {
protected:
    // The properties of every event the SDK queued, in order.
    void recordEvents(DideDorSDK& sdk) {
        // The token is kept in the fixture, so that the subscription outlives this call. A second
        // call for another SDK overwrites the token, yet both subscriptions write to the same
        // recorder.
        eventsToken = sdk.onEventCaptured.subscribe([this](const DideDorEvent& event) {
            events.add({{"event", event.event}, {"properties", event.properties}});
        });
    }

    // The "$exception" events the double received, waiting for `count` of them.
    std::vector<json> receivedExceptions(size_t count) {
        // Waits for one answer and not for `count` events, so callers capture everything first and
        // then flush once.
        answers->waitFor(1);
        std::vector<json> exceptions;
        for (const json& event : server.control().analytics().batchEvents()) {
            if (event.value("event", "") == "$exception") {
                exceptions.push_back(event);
            }
        }
        // An ASSERT cannot be used in a function that returns a value, so a wrong count does not
        // stop the test here. Callers therefore assert the size again before they index the
        // result.
        EXPECT_EQ(exceptions.size(), count);
        return exceptions;
    }

    Recorder<json> events;
    std::shared_ptr<didedor::RegistrationToken> eventsToken;
};

// Covers both shapes of a handled exception, a single one and a nested chain, down to the frames
// and images that the double receives.
TEST_F(ExceptionCaptureTest, AHandledSystemErrorAndANestedChainArriveWithTheirFramesAndImages) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    // The capture runs inside the callback, while the thrower library's function is still on the
    // stack. Keeping the pointer and capturing it after the call returned would lose the library's
    // frames that expectFramesAndImages looks for.
    thrower::failWithSystemError([&](const std::exception_ptr& error) { sdk->captureException(error); });
    thrower::failWithNestedChain([&](const std::exception_ptr& error) {
        sdk->captureException(error, json{{"screen", "settings"}});
    });
    sdk->flush();

    // The events are read by position, in the order of the two captures above: the system error
    // first, then the chain.
    const std::vector<json> received = receivedExceptions(2);
    ASSERT_EQ(received.size(), 2U);
    const json& systemError = received[0]["properties"];
    EXPECT_EQ(systemError["$exception_level"], "error");
    ASSERT_EQ(systemError["$exception_list"].size(), 1U);
    EXPECT_EQ(systemError["$exception_list"][0]["type"], "std::system_error");
    // The expected text is built by the standard library from the same code and prefix, so it
    // follows the platform's own wording for EACCES.
    EXPECT_EQ(systemError["$exception_list"][0]["value"],
              std::system_error(EACCES, std::system_category(), "write cache").what());
    EXPECT_EQ(systemError["$lib"], "didedor-ios") << "an ordinary event with the SDK's properties";
    didedor::expectFramesAndImages(systemError, kProgramModule);

    const json& chain = received[1]["properties"];
    EXPECT_EQ(chain["screen"], "settings");
    // One entry for each link of the chain, in a fixed order that ends with the std::system_error.
    ASSERT_EQ(chain["$exception_list"].size(), 3U);
    EXPECT_EQ(chain["$exception_list"][0]["value"], "sync failed");
    EXPECT_EQ(chain["$exception_list"][1]["value"], "settings could not be loaded");
    EXPECT_EQ(chain["$exception_list"][2]["type"], "std::system_error");
    for (const json& entry : chain["$exception_list"]) {
        // The whole object is compared, so an additional key in the mechanism fails the test as
        // well as a missing one.
        EXPECT_EQ(entry["mechanism"], (json{{"type", "generic"}, {"handled", true}, {"synthetic", true}}));
    }
    // Only entry 0 has its frames checked by this helper. The other two entries are held to their
    // value or type and to the mechanism.
    didedor::expectFramesAndImages(chain, kProgramModule);
}

// Linux names files in bytes: an application installed under a folder whose name is no UTF-8
// still has its exceptions arrive whole, the library's path repaired like every other text.
TEST_F(ExceptionCaptureTest, AFrameInALibraryUnderAFolderNamedOutsideUtf8ArrivesWithItsPathRepaired) {
    // The byte E9 announces a three-byte sequence in UTF-8, but the path separator follows it, so
    // the folder's name is not valid text.
    const std::filesystem::path folder = home.path() / "caf\xE9";
    std::filesystem::create_directories(folder);
    // A copy under its own name is a separate file to the loader, so it is mapped as a second
    // image and its frames can be told from those of the linked library.
    const std::filesystem::path copy = folder / "libthrower_copy.so";
    std::filesystem::copy_file(
        didedor::pathOfImageContaining(reinterpret_cast<const void*>(&thrower::failWithSystemError)), copy);
    // Declared before the SDK and therefore closed after it, because locals are destroyed in
    // reverse order. If dlopen returns null the deleter is not run, and the assertion below ends
    // the test.
    const std::unique_ptr<void, int (*)(void*)> library(::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL),
                                                        &::dlclose);
    ASSERT_TRUE(library) << ::dlerror();
    // thrower::failWithSystemError of the copy, not of the library the program is linked with.
    using FailWithSystemError = void (*)(const std::function<void(const std::exception_ptr&)>&);
    // The function has C++ linkage, so dlsym needs its mangled name, which spells out the
    // parameter types as libstdc++ defines them. A change to the signature must be made both in
    // this string and in the alias above, since the cast checks neither.
    const auto failWithSystemError = reinterpret_cast<FailWithSystemError>(
        ::dlsym(library.get(),
                "_ZN7thrower19failWithSystemErrorERKSt8functionIFvRKNSt15__exception_ptr13exception_ptrEEE"));
    ASSERT_NE(failWithSystemError, nullptr) << ::dlerror();

    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    // Calls through the pointer, so that the frame on the stack belongs to the copy. Calling
    // thrower::failWithSystemError by name would reach the linked library instead.
    failWithSystemError([&](const std::exception_ptr& error) { sdk->captureException(error); });
    sdk->flush();

    const std::vector<json> received = receivedExceptions(1);
    ASSERT_EQ(received.size(), 1U);
    const json& properties = received[0]["properties"];
    // Reading a missing key from a const json with the index operator is undefined, so its
    // presence has to be settled first.
    ASSERT_TRUE(properties.contains("$exception_list")) << properties.dump();
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD. The single bad byte E9
    // becomes one such character, and the rest of the path stays as it was.
    const std::string repairedPath = (home.path() / "caf\xEF\xBF\xBD" / "libthrower_copy.so").string();
    const json& frames = properties["$exception_list"][0]["stacktrace"]["frames"];
    // Both fields must match on one and the same frame. Other frames of the stack lie in other
    // images, so it is enough that one fits.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const json& frame) {
        return frame.value("package", "") == repairedPath &&
               frame.value("module", "") == "libthrower_copy.so";
    })) << frames.dump();
    // The image's path must be repaired in the same way as the frame's package, or the two would
    // no longer name the same file.
    const json& images = properties["$debug_images"];
    EXPECT_TRUE(std::any_of(images.begin(), images.end(), [&](const json& image) {
        return image.value("code_file", "") == repairedPath;
    })) << images.dump();
}

TEST_F(ExceptionCaptureTest, AnErrorCodeIsOneEntryAndTheCallersPropertiesReplaceTheSdks) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    recordEvents(*sdk);
    // The same code is captured twice, so the differences between the two events come from the
    // caller's properties alone.
    sdk->captureException(std::make_error_code(std::errc::permission_denied));
    // The list is replaced by a plain string, which shows that the caller's value is taken as it
    // is, neither merged with the SDK's entries nor checked for its shape.
    sdk->captureException(std::make_error_code(std::errc::permission_denied),
                          json{{"$exception_level", "warning"}, {"$exception_list", "mine"}});

    const std::vector<json> captured = events.waitFor(2);
    const json& plain = captured[0]["properties"];
    EXPECT_EQ(plain["$exception_level"], "error");
    EXPECT_EQ(plain["$exception_list"][0]["type"], "generic");
    // The text is the category's message followed by the number. With EACCES being 13 on Linux, it
    // ends in "(Code: 13)".
    EXPECT_EQ(plain["$exception_list"][0]["value"],
              std::generic_category().message(EACCES) + " (Code: " + std::to_string(EACCES) + ")");
    // Frames run from the outermost to the innermost, so the last one is the code that called the
    // SDK, which is this test.
    EXPECT_EQ(plain["$exception_list"][0]["stacktrace"]["frames"].back()["module"], kProgramModule);
    const json& replaced = captured[1]["properties"];
    EXPECT_EQ(replaced["$exception_level"], "warning");
    EXPECT_EQ(replaced["$exception_list"], "mine");
}

TEST_F(ExceptionCaptureTest, NothingIsCapturedBeforeSetUpAndIgnoredTypesAreDropped) {
    // Constructed without a set-up, so the capture and the step that follow must both leave no
    // trace.
    auto notSetUp = std::make_shared<DideDorSDK>();
    recordEvents(*notSetUp);
    notSetUp->captureException(std::make_exception_ptr(std::runtime_error("early")));
    notSetUp->addExceptionStep("early");
    // Without a set-up there is no trail at all, which is told apart from a trail that holds no
    // steps.
    EXPECT_EQ(notSetUp->exceptionStepsSnapshot(), std::nullopt);

    auto config = makeConfig();
    // Set before the SDK is created, so that the list is in place for the first capture.
    config->errorTrackingConfig->ignoredExceptionTypes = {"std::logic_error"};
    auto sdk = DideDorSDK::with(config, apiFactory());
    recordEvents(*sdk);
    // The chain's middle link is ignored, which drops the whole event.
    thrower::failWithNestedChain([&](const std::exception_ptr& error) { sdk->captureException(error); });
    // The same name in another case is not ignored.
    sdk->capture("$exception", {{"$exception_list", json::array({{{"type", "std::Logic_error"}}})}});
    // Both SDKs feed the same recorder, and the expected event is captured last. An "early"
    // exception or an ignored chain that slipped through would come before it and take index 0.
    const std::vector<json> captured = events.waitFor(1);
    ASSERT_EQ(captured.size(), 1U);
    EXPECT_EQ(captured[0]["properties"]["$exception_list"][0]["type"], "std::Logic_error");
}

TEST_F(ExceptionCaptureTest, StepsKeepTheSdksKeysAndRideOnExceptionEventsOnly) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    recordEvents(*sdk);
    Recorder<std::vector<json>> changes;
    // Each notification carries the whole list of steps and not just the new one, hence a recorder
    // of vectors.
    const auto changesToken =
        sdk->onExceptionStepsChanged.subscribe([&](const std::vector<json>& steps) { changes.add(steps); });

    // The empty message and the reserved key are reported only as debug lines, so logging is
    // switched on and stderr captured around these two calls alone.
    didedor::setDebugLogEnabled(true);
    ::testing::internal::CaptureStderr();
    sdk->addExceptionStep("");
    // Only the reserved key is refused. The step itself is kept, with its other property and the
    // SDK's own timestamp.
    sdk->addExceptionStep("opened settings", {{"screen", "settings"}, {"$timestamp", "yesterday"}});
    const std::string lines = ::testing::internal::GetCapturedStderr();
    didedor::setDebugLogEnabled(false);
    EXPECT_NE(lines.find("[DideDor] addExceptionStep called with an empty message, ignoring"),
              std::string::npos);
    EXPECT_NE(lines.find("[DideDor] addExceptionStep: reserved key $timestamp in properties is ignored"),
              std::string::npos);

    const std::vector<std::vector<json>> notified = changes.waitFor(1);
    ASSERT_EQ(notified.size(), 1U) << "the empty message added nothing";
    const json& step = notified[0].at(0);
    EXPECT_EQ(step["$message"], "opened settings");
    EXPECT_EQ(step["screen"], "settings");
    EXPECT_NE(step["$timestamp"], "yesterday");
    EXPECT_TRUE(step["$timestamp"].get<std::string>().ends_with("Z"));

    // The byte E9 at the end of the message is no valid UTF-8 and comes back as the replacement
    // character.
    sdk->addExceptionStep("caf\xE9");
    const std::vector<std::vector<json>> afterRepair = changes.waitFor(2);
    ASSERT_EQ(afterRepair.back().size(), 2U);
    EXPECT_EQ(afterRepair.back()[1]["$message"], "caf\xEF\xBF\xBD") << "repaired, not dropped";

    // Three cases in turn: an ordinary event gets no steps, an exception gets the whole trail, and
    // an exception event that brings its own steps keeps them.
    sdk->capture("app_opened");
    sdk->captureException(std::make_error_code(std::errc::io_error));
    sdk->capture("$exception", {{"$exception_steps", "the caller's"}});
    const std::vector<json> captured = events.waitFor(3);
    EXPECT_FALSE(captured[0]["properties"].contains("$exception_steps"));
    // The last notification can serve as the expected value because capturing adds no step to the
    // trail.
    EXPECT_EQ(captured[1]["properties"]["$exception_steps"], json(afterRepair.back()));
    EXPECT_EQ(captured[2]["properties"]["$exception_steps"], "the caller's");
}

// A step's property lies one container deeper in its event than the event's own properties: one
// nested too deep for the event to be read back once stored is dropped when the step is added, with
// the line other refused properties get, and the exception arrives with the step.
TEST_F(ExceptionCaptureTest, AStepPropertyNestedTooDeepForItsEventIsDroppedAndTheExceptionArrives) {
    using didedor::kMaxExceptionStepPropertyDepth;
    using didedor::testing::nestedArrays;
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    didedor::setDebugLogEnabled(true);
    ::testing::internal::CaptureStderr();
    // Tests both sides of the limit in one step: the property at exactly the maximum depth stays,
    // the one a single level deeper goes, and the step survives its loss.
    sdk->addExceptionStep("opened settings",
                          {{"deepest", nestedArrays(kMaxExceptionStepPropertyDepth)},
                           {"too_deep", nestedArrays(kMaxExceptionStepPropertyDepth + 1)}});
    const std::string lines = ::testing::internal::GetCapturedStderr();
    didedor::setDebugLogEnabled(false);
    EXPECT_NE(lines.find("[DideDor] property: too_deep isn't serializable, dropping the item"),
              std::string::npos)
        << lines;

    sdk->capture("app_opened");
    sdk->captureException(std::make_error_code(std::errc::io_error));
    sdk->flush();
    // Reads from the double and not from the recorder, because the event must survive being stored
    // and read back. The ordinary event captured before it is filtered out by name.
    const std::vector<json> received = receivedExceptions(1);
    ASSERT_EQ(received.size(), 1U);
    const json& steps = received[0]["properties"]["$exception_steps"];
    ASSERT_EQ(steps.size(), 1U);
    EXPECT_EQ(steps[0]["$message"], "opened settings");
    EXPECT_EQ(steps[0]["deepest"], nestedArrays(kMaxExceptionStepPropertyDepth));
    EXPECT_FALSE(steps[0].contains("too_deep"));
}

TEST_F(ExceptionCaptureTest, StepsSwitchedOffAreNeitherRecordedNorShownAndCloseEndsThem) {
    auto config = makeConfig();
    auto sdk = DideDorSDK::with(config, apiFactory());
    sdk->addExceptionStep("kept");
    ASSERT_TRUE(sdk->exceptionStepsSnapshot());

    // The config object is shared with the SDK, and a change after the set-up takes effect on the
    // next call.
    config->errorTrackingConfig->exceptionSteps.enabled = false;
    sdk->addExceptionStep("refused");
    EXPECT_EQ(sdk->exceptionStepsSnapshot(), std::nullopt) << "the buffer still holds a step";
    config->errorTrackingConfig->exceptionSteps.enabled = true;
    // The step added before the switch is visible again, and the one refused in between was not
    // stored, so the size is 1 and not 2.
    ASSERT_EQ(sdk->exceptionStepsSnapshot()->size(), 1U);

    sdk->optOut();
    // Refused while opted out. Had it been stored, the size below would be 2.
    sdk->addExceptionStep("opted out");
    sdk->optIn();
    EXPECT_EQ(sdk->exceptionStepsSnapshot()->size(), 1U) << "steps survive opting out and in";

    // Subscribed only now, after the earlier step, so that the first notification recorded is the
    // one sent by the close.
    Recorder<std::vector<json>> changes;
    const auto changesToken =
        sdk->onExceptionStepsChanged.subscribe([&](const std::vector<json>& steps) { changes.add(steps); });
    sdk->close();
    EXPECT_EQ(changes.waitFor(1).back(), std::vector<json>{});
    sdk->setup(config, apiFactory());
    EXPECT_EQ(sdk->exceptionStepsSnapshot(), std::nullopt) << "a new set-up starts a new trail";
}

TEST_F(ExceptionCaptureTest, TheEventContextFollowsSetUpAndSessionChanges) {
    auto sessions = std::make_shared<didedor::DideDorSessionManager>();
    // The session manager is handed in so that the test can reset the session from outside the
    // SDK.
    auto sdk = std::make_shared<DideDorSDK>(sessions);
    Recorder<json> contexts;
    // Subscribed before the set-up, because the set-up itself publishes the first context.
    const auto contextToken =
        sdk->onEventContextChanged.subscribe([&](const json& context) { contexts.add(context); });
    sdk->setup(makeConfig(), apiFactory());
    const json atSetUp = contexts.waitFor(1).back();
    EXPECT_EQ(atSetUp["distinct_id"], sdk->getDistinctId());
    EXPECT_EQ(atSetUp["event_properties"]["$lib"], "didedor-ios");
    EXPECT_EQ(atSetUp["event_properties"]["$session_id"], *sdk->getSessionId());

    // The reset goes to the manager and not through the SDK, which must still notice it and
    // publish the context again.
    sessions->resetSession();
    const json afterReset = contexts.waitFor(2).back();
    EXPECT_EQ(afterReset["event_properties"]["$session_id"], *sdk->getSessionId());
    // Without this check, a context that merely repeated the old session id could pass if the
    // SDK's own id had not changed either.
    EXPECT_NE(afterReset["event_properties"]["$session_id"], atSetUp["event_properties"]["$session_id"]);
}

}  // namespace
}  // namespace error_tracking_test
