#pragma once
// The /__control/ endpoints: the HTTP face of Control, for tests in other processes.

#include <httplib.h>

#include "devserver/control.h"

namespace tavlen::devserver {

void addControlRoutes(httplib::Server& server, Control& control);

}  // namespace tavlen::devserver
