#pragma once

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <optional>

// Screen key ("home", "connected") to a list of block ids.
using VektamorLayoutMap = QMap<QString, QStringList>;

inline constexpr const char* kLayoutOrderKey = "VektamorLayoutOrder";
inline constexpr const char* kLayoutHiddenKey = "VektamorLayoutHidden";

// The saved ids that are defaults, each once, then the remaining defaults in default order.
QStringList mergeBlockOrder(const QStringList& saved, const QStringList& defaults);

// Swaps the id's first occurrence with the element `offset` places away; unchanged when the id is
// missing or the target lies outside the list.
QStringList moveElement(QStringList list, const QString& id, int offset);

// Removes the id's first occurrence, or appends it when absent.
QStringList toggledHidden(QStringList hidden, const QString& id);

// A stored map: a map whose every value is a list of texts. Anything else gives nothing; no entry
// is salvaged from a partly bad value.
std::optional<VektamorLayoutMap> layoutMapFromVariant(const QVariant& value);
QVariantMap layoutMapToVariant(const VektamorLayoutMap& map);
