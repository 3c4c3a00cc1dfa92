// Runs a coroutine to its end in a nested event loop and hands back its result or rethrows its
// exception. (QCoro's own waitFor() never returns when the coroutine throws.)
#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace tavlen {
namespace detail {

template <typename T>
QCoro::Task<> runToEnd(QCoro::Task<T>& task, std::optional<T>& result, std::exception_ptr& error, bool& ended,
                       QEventLoop& loop) {
    try {
        result = co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    ended = true;
    loop.quit();
}

inline QCoro::Task<> runToEnd(QCoro::Task<>& task, std::exception_ptr& error, bool& ended, QEventLoop& loop) {
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    ended = true;
    loop.quit();
}

}  // namespace detail

template <typename T>
T awaitTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::exception_ptr error;
    bool ended = false;
    if constexpr (std::is_void_v<T>) {
        detail::runToEnd(task, error, ended, loop);
        if (!ended) {
            loop.exec();
        }
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result;
        detail::runToEnd(task, result, error, ended, loop);
        if (!ended) {
            loop.exec();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}

}  // namespace tavlen
