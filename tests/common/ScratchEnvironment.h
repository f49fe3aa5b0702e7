#pragma once

#include <QTemporaryDir>
#include <optional>

namespace testsupport {

// Gives a test program a scratch home for its whole run, so that running it, directly or through
// ctest, never reads or writes the user's own files or reaches the user's session: HOME and the
// XDG config, data, state and cache folders and the runtime folder (mode 0700) lie in a new
// temporary folder, and no session bus or display is named, so nothing finds the user's bus.
// A test program started by another with a scratch environment (on a private session bus, say)
// keeps the environment it was given. Made first thing in main; the folder goes with it.
class ScratchEnvironment {
public:
    ScratchEnvironment();
    ScratchEnvironment(const ScratchEnvironment&) = delete;
    ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

private:
    std::optional<QTemporaryDir> m_folder;
};

} // namespace testsupport
