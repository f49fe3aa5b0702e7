#pragma once

namespace platform {
class UserDefaults;
}

namespace storedetail {

// The user defaults the store keeps its settings in: the program's (see AppServices).
platform::UserDefaults& defaults();

} // namespace storedetail
