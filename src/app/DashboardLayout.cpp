/*
 * Keeps a dashboard's block order and hidden list in step with the default blocks, and converts
 * layout maps to and from a QVariant form. mergeBlockOrder reconciles a saved order with the
 * current defaults. moveElement and toggledHidden each make a single edit and return the new list.
 * The two variant functions convert between VektamorLayoutMap and QVariantMap.
 */
#include "app/DashboardLayout.h"

#include <QSet>

QStringList mergeBlockOrder(const QStringList& saved, const QStringList& defaults) {
    const QSet<QString> known(defaults.begin(), defaults.end());
    QSet<QString> kept;
    QStringList result;
    for (const QString& id : saved) {
        // Saved ids that are no longer defaults are dropped and repeats are kept once; saved [b,
        // x, b, a] with defaults [a, b, c] gives [b, a, c].
        if (known.contains(id) && !kept.contains(id)) {
            kept.insert(id);
            result.append(id);
        }
    }
    // Defaults absent from the saved order are appended in default order.
    for (const QString& id : defaults) {
        if (!kept.contains(id)) {
            kept.insert(id);
            result.append(id);
        }
    }
    return result;
}

QStringList moveElement(QStringList list, const QString& id, int offset) {
    const qsizetype index = list.indexOf(id);
    if (index < 0)
        return list;
    const qsizetype target = index + offset;
    // For example, an offset of -1 on the first element leaves the list unchanged.
    if (target < 0 || target >= list.size())
        return list;
    // The two elements swap places; moving a by 2 in [a, b, c] gives [c, b, a].
    list.swapItemsAt(index, target);
    return list;
}

QStringList toggledHidden(QStringList hidden, const QString& id) {
    const qsizetype index = hidden.indexOf(id);
    if (index >= 0)
        hidden.removeAt(index);
    else
        hidden.append(id);
    return hidden;
}

std::optional<VektamorLayoutMap> layoutMapFromVariant(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    VektamorLayoutMap map;
    const QVariantMap stored = value.toMap();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const int type = it.value().typeId();
        QStringList ids;
        // Either a string list or a variant list of strings is accepted.
        if (type == QMetaType::QStringList) {
            ids = it.value().toStringList();
        } else if (type == QMetaType::QVariantList) {
            for (const QVariant& item : it.value().toList()) {
                // A single non-text item rejects the whole map.
                if (item.typeId() != QMetaType::QString)
                    return std::nullopt;
                ids.append(item.toString());
            }
        } else {
            return std::nullopt;
        }
        map.insert(it.key(), ids);
    }
    return map;
}

QVariantMap layoutMapToVariant(const VektamorLayoutMap& map) {
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        QVariantList ids;
        // Written as a list of variants, a form that layoutMapFromVariant accepts.
        for (const QString& id : it.value())
            ids.append(id);
        result.insert(it.key(), ids);
    }
    return result;
}
