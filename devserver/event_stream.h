#pragma once
// Writes rewritten pieces as a server-sent event stream: one "data:" event per piece in the
// chat-completion chunk form, then "[DONE]", bent by the scripted quirks.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "devserver/gate.h"
#include "devserver/script.h"

namespace tavlen::devserver {

struct EventStreamPlan {
    std::vector<std::string> pieces;
    StreamQuirks quirks;
    std::chrono::milliseconds pace{0};  // wait before each piece after the first
    std::function<void()> onAllPiecesWritten;
};

// The data payload that carries one piece: {"choices":[{"index":0,"delta":{"content":…}}]}.
std::string pieceEvent(const std::string& piece);

// False when the stream was cut on purpose, by a stop, or because the client left.
bool writeEventStream(httplib::DataSink& sink, const EventStreamPlan& plan, Gate& gate,
                      const std::function<bool()>& clientLeft);

}  // namespace tavlen::devserver
