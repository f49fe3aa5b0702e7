#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Texts for the localisation keys of the tunnel code and the menus, from our English strings
// table. A key with no entry gives the key itself.
QString localizedString(const QString& key);

// Fills the placeholders of a format in one pass: "%@" and "%d" take the next argument,
// "%1$@" / "%2$d" take the numbered one, "%%" is a percent sign. Argument texts are never
// re-scanned, so outside text cannot act as a format. A placeholder without an argument is
// left as it stands.
QString formatLocalized(const QString& format, const QStringList& arguments);

// localizedString(key) formatted with the arguments.
QString localizedFormat(const QString& key, const QStringList& arguments);

} // namespace platform
