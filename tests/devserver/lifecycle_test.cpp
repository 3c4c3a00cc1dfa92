// Starting and stopping the embedded server.
#include <httplib.h>

#include <gtest/gtest.h>
#include <stdexcept>

#include "devserver/devserver.h"
#include "tests/devserver/event_stream_reader.h"

namespace tavlen::devserver::testing {
namespace {

// Once started, a server refuses a second start, and another server cannot take its port; a failed
// start leaves port() at 0. The token is issued before the stop and still gets 200 after the
// restart on the same port, which is how the test shows that sessions survive.
TEST(DevServerLifecycle, ChosenPortIsRefusedWhileTakenAndStateOutlivesARestart) {
    DevServer first;
    const int port = first.start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(first.baseUrl(), "http://127.0.0.1:" + std::to_string(port));
    EXPECT_THROW(first.start(), std::runtime_error);

    DevServer second;
    EXPECT_THROW(second.start(port), std::runtime_error);
    EXPECT_EQ(second.port(), 0);

    const std::string token = first.control().issueSession().token;
    first.stop();
    EXPECT_EQ(first.port(), 0);
    // No answer at all: the port is really closed.
    EXPECT_FALSE(patientClient(port).Get("/support"));

    EXPECT_EQ(first.start(port), port);
    const auto me = patientClient(port).Get("/api/native/me", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
}

}  // namespace
}  // namespace tavlen::devserver::testing
