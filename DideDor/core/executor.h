// Where the SDK runs work it hands off, e.g. the host's main thread.
#pragma once

#include <functional>

namespace didedor {

using DideDorExecutor = std::function<void(std::function<void()>)>;

}  // namespace didedor
