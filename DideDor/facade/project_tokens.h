// The project tokens of the SDK instances set up in this process. Two instances on one token
// would share queue files, so a second one is warned about; close() gives the token back.
#pragma once

#include <string>

namespace didedor {

// True when the token was free and is now taken.
bool claimProjectToken(const std::string& token);
void releaseProjectToken(const std::string& token);

}  // namespace didedor
