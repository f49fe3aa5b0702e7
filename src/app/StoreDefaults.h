#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <system_error>

namespace platform {
class UserDefaults;
}

namespace storedetail {

// The user defaults the store keeps its settings in: the program's (see AppServices).
platform::UserDefaults& defaults();

// Saves `value` under `key` (an invalid value removes the key). When it cannot be saved, the value
// stored before is held again for this run, so that no later write saves the refused one; the
// error says why.
std::error_code saveSetting(const QString& key, const QVariant& value);
// Holds `value` under `key` again after a change that did not take; a failed save of it is logged.
void restoreSetting(const QString& key, const QVariant& value);
// The user's words for a change that could not be saved on this computer.
QString saveFailureText(const std::error_code& error);
// A list whose every element is a text (as stored, or as a record's storage gives it back);
// anything else reads as nothing.
std::optional<QStringList> textList(const QVariant& value);

} // namespace storedetail
