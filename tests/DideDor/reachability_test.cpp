#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <vector>

#include "DideDor/core/reachability.h"
#include "tests/DideDor/hang_limit.h"

extern char** environ;

namespace didedor {
namespace {

using namespace ReachabilityFlags;

TEST(Reachability, TheHostIsTakenFromTheIngestionUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://eu.example.com", "eu.example.com"},
        {"http://127.0.0.1:8123/ingest/", "127.0.0.1"},
        {"https://user@[::1]:8000/x?y", "::1"},
        {"example.org/path", "example.org"},
        {"https://", ""},
    };
    for (const auto& [url, host] : cases) {
        EXPECT_EQ(Reachability::hostOfUrl(url), host) << url;
    }
}

TEST(Reachability, FlagsClassifyAndDescribeTheConnection) {
    struct Case {
        std::optional<uint32_t> flags;
        Reachability::Connection connection;
        const char* description;
    };
    const Case cases[] = {
        {std::nullopt, Reachability::Connection::unavailable, "unavailable flags"},
        {reachable, Reachability::Connection::wifi, "-R -------"},
        {0, Reachability::Connection::unavailable, "-- -------"},
        {reachable | connectionRequired, Reachability::Connection::unavailable, "-R c------"},
        {reachable | connectionRequired | connectionOnDemand, Reachability::Connection::wifi, "-R c---D--"},
        {reachable | connectionRequired | connectionOnTraffic | interventionRequired,
         Reachability::Connection::unavailable, "-R c-iC---"},
        {reachable | transientConnection | isLocalAddress | isDirect, Reachability::Connection::wifi,
         "-R -t---ld"},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(Reachability::connectionFor(testCase.flags), testCase.connection) << testCase.description;
        EXPECT_EQ(Reachability::describe(testCase.flags), testCase.description);
    }
}

size_t runningThreads() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// An address of the documentation range: only the routes a test adds lead there.
constexpr char kHost[] = "192.0.2.10";

TEST(Reachability, AListenerMayStopTheNotifierWhileItStarts) {
    auto reachability = Reachability::create(kHost);
    int told = 0;
    const auto stop = [&](const Reachability&) {
        ++told;
        reachability->stopNotifier();
    };
    auto onReachable = reachability->onReachable.subscribe(stop);
    auto onUnreachable = reachability->onUnreachable.subscribe(stop);
    const size_t threadsBefore = runningThreads();
    reachability->startNotifier();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(runningThreads(), threadsBefore) << "the notifier kept watching after a listener stopped it";
}

// Runs iproute2's `ip` with the arguments; true when it exits with 0.
bool ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool writeFile(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    return static_cast<bool>(file.flush());
}

// Moves this process into a network namespace of its own: directly as root, else inside a new
// user namespace in which we are root.
std::string enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) == 0) {
        return {};
    }
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return std::string("unshare failed: ") + std::strerror(errno);
    }
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "could not map this user into the new user namespace";
    }
    return {};
}

// Collects what the listeners are told and lets the test wait for the next report.
class Reports {
public:
    void add(const char* report) {
        std::lock_guard lock(mutex_);
        reports_.push_back(report);
        changed_.notify_all();
    }
    // Waits until `count` reports arrived; the time limit only ends a failing test.
    std::vector<std::string> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, testing::kHangLimit, [&] { return reports_.size() >= count; });
        return reports_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> reports_;
};

// This process in a network namespace of its own with one link, "uplink", that is still down.
class ReachabilityInPrivateNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = enterPrivateNetwork(); !reason.empty()) {
            GTEST_SKIP() << "network namespaces are not available here (" << reason << ")";
        }
        if (!ip({"link", "show", "lo"})) {
            GTEST_SKIP() << "iproute2's ip command is not installed";
        }
        // Some kernels lack the dummy driver; a veth pair with both ends up serves as well.
        const bool dummy = ip({"link", "add", "uplink", "type", "dummy"});
        ASSERT_TRUE(dummy || ip({"link", "add", "uplink", "type", "veth", "peer", "name", "peer0"}));
        ASSERT_TRUE(dummy || ip({"link", "set", "peer0", "up"}));
    }
};

TEST_F(ReachabilityInPrivateNetwork, ReportsEachChangeOfTheRouteToTheHostOnce) {
    Reports reports;
    DideDorNotificationCenter center([](std::function<void()> task) { task(); });
    auto posted = center.addObserver("reachabilityChanged", [&](const DideDorNotification& notification) {
        const auto poster = std::any_cast<std::weak_ptr<Reachability>>(notification.object).lock();
        reports.add(poster && poster->connection() == Reachability::Connection::wifi ? "posted reachable"
                                                                                     : "posted unreachable");
    });
    auto reachability = Reachability::create(kHost, nullptr, center);
    auto onReachable =
        reachability->onReachable.subscribe([&](const Reachability&) { reports.add("reachable"); });
    auto onUnreachable =
        reachability->onUnreachable.subscribe([&](const Reachability&) { reports.add("unreachable"); });
    reachability->startNotifier();
    EXPECT_EQ(reports.waitFor(2), (std::vector<std::string>{"unreachable", "posted unreachable"}));
    posted.reset();
    EXPECT_EQ(reachability->connection(), Reachability::Connection::unavailable);

    // Changes that leave the default route alone report nothing: the next report must be the
    // one that the route change causes.
    ASSERT_TRUE(ip({"link", "set", "uplink", "up"}));
    ASSERT_TRUE(ip({"route", "add", "default", "dev", "uplink"}));
    EXPECT_EQ(reports.waitFor(3),
              (std::vector<std::string>{"unreachable", "posted unreachable", "reachable"}));
    EXPECT_EQ(reachability->connection(), Reachability::Connection::wifi);
    EXPECT_EQ(reachability->description(), "-R -------");

    ASSERT_TRUE(ip({"address", "add", "10.9.8.1/24", "dev", "uplink"}));
    ASSERT_TRUE(ip({"route", "add", "10.20.0.0/16", "dev", "uplink"}));
    ASSERT_TRUE(ip({"route", "del", "default"}));
    EXPECT_EQ(reports.waitFor(4).back(), "unreachable") << "a route elsewhere does not lead to the host";

    ASSERT_TRUE(ip({"route", "add", "default", "via", "10.9.8.254", "dev", "uplink"}));
    EXPECT_EQ(reports.waitFor(5).back(), "reachable");
    ASSERT_TRUE(ip({"link", "set", "uplink", "down"}));
    EXPECT_EQ(reports.waitFor(6), (std::vector<std::string>{"unreachable", "posted unreachable", "reachable",
                                                            "unreachable", "reachable", "unreachable"}));

    reachability->stopNotifier();
    ASSERT_TRUE(ip({"link", "set", "uplink", "up"}));
    ASSERT_TRUE(ip({"route", "add", "default", "dev", "uplink"}));
    reachability->refreshFlags();
    EXPECT_EQ(reports.waitFor(7).size(), 7u) << "a refresh after the change reports it once";
    reachability->startNotifier();
    EXPECT_EQ(reports.waitFor(7).size(), 7u) << "restarting on an unchanged network reports nothing";
}

TEST_F(ReachabilityInPrivateNetwork, AnyRouteTheKernelWouldUseCountsNotOnlyAMainTableDefaultRoute) {
    ASSERT_TRUE(ip({"link", "set", "uplink", "up"}));
    ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
    // The host is reached only through a policy rule and a table of its own; there is no default
    // route anywhere.
    ASSERT_TRUE(ip({"route", "add", "default", "dev", "uplink", "table", "100"}));
    ASSERT_TRUE(ip({"rule", "add", "to", "192.0.2.0/24", "table", "100"}));

    struct Case {
        const char* host;
        Reachability::Connection connection;
    };
    const Case cases[] = {
        {kHost, Reachability::Connection::wifi},
        {"127.0.0.1", Reachability::Connection::wifi},
        {"::1", Reachability::Connection::wifi},
        {"198.51.100.7", Reachability::Connection::unavailable},
        {"", Reachability::Connection::unavailable},
        {"no-such-host.invalid", Reachability::Connection::unavailable},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(Reachability::create(testCase.host)->connection(), testCase.connection) << testCase.host;
    }
}

// Tells a waiting test when it is destroyed. A promise rather than a condition variable: the
// thread sanitizer does not see a timed wait on one take its mutex back, and would take the
// variable's destruction after the wait for a race with the notification.
class DestructionSignal {
public:
    explicit DestructionSignal(std::promise<void>& destroyed) : destroyed_(destroyed) {}
    DestructionSignal(const DestructionSignal&) = delete;
    DestructionSignal& operator=(const DestructionSignal&) = delete;
    ~DestructionSignal() { destroyed_.set_value(); }

private:
    std::promise<void>& destroyed_;
};

TEST_F(ReachabilityInPrivateNetwork, AListenerMayDropTheLastReferenceOnTheWatchingThread) {
    ASSERT_TRUE(ip({"link", "set", "uplink", "up"}));

    std::promise<void> destroyed;
    std::future<void> destruction = destroyed.get_future();
    std::shared_ptr<Reachability> owner = Reachability::create(kHost);
    auto signal = std::make_shared<DestructionSignal>(destroyed);
    // The handlers die with the monitor, and the signal with them.
    auto onUnreachable = owner->onUnreachable.subscribe([signal](const Reachability&) {});
    auto onReachable = owner->onReachable.subscribe([&](const Reachability&) { owner.reset(); });
    signal.reset();
    owner->startNotifier();
    ASSERT_TRUE(ip({"route", "add", "default", "dev", "uplink"}));

    EXPECT_EQ(destruction.wait_for(testing::kHangLimit), std::future_status::ready);
}

}  // namespace
}  // namespace didedor
