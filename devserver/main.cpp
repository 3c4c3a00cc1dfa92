// tavlen-devserver: the local double of the rewrite service, for trying the app and for manual
// tests. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "devserver/devserver.h"

namespace {

constexpr int defaultPort = 8787;
constexpr int defaultWordPaceMs = 40;  // slow enough to watch the rewrite stream in

[[noreturn]] void usage(const char* program) {
    std::cerr << "usage: " << program << " [--port N (0: any free port)] [--word-pace-ms N]\n";
    std::exit(2);
}

int numberArgument(int argc, char** argv, int& index) {
    if (index + 1 >= argc) {
        usage(argv[0]);
    }
    try {
        const int value = std::stoi(argv[++index]);
        if (value < 0) {
            usage(argv[0]);
        }
        return value;
    } catch (const std::exception&) {
        usage(argv[0]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = defaultPort;
    int wordPaceMs = defaultWordPaceMs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0) {
            port = numberArgument(argc, argv, i);
        } else if (std::strcmp(argv[i], "--word-pace-ms") == 0) {
            wordPaceMs = numberArgument(argc, argv, i);
        } else {
            usage(argv[0]);
        }
    }

    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tavlen::devserver::DevServer server({.wordPace = std::chrono::milliseconds(wordPaceMs)});
    try {
        server.start(port);
    } catch (const std::runtime_error& error) {
        std::cerr << "tavlen-devserver: " << error.what() << "\n";
        return 1;
    }
    std::cout << "tavlen-devserver listening on " << server.baseUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
