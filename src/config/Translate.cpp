#include "config/Translate.h"

#include "config/Language.h"
#include "config/TranslationTable.h"
#include "platform/Languages.h"
#include "platform/UserDefaults.h"

#include <QHash>

namespace {

// Built on the first Estonian lookup only (a function-local static is initialised once, even when
// several threads arrive together) and never changed afterwards, so concurrent reads are safe.
const QHash<QString, QString>& estonianTable() {
    static const QHash<QString, QString> table = [] {
        const auto rows = translationTable();
        QHash<QString, QString> built;
        built.reserve(static_cast<qsizetype>(rows.size()));
        for (const TranslationPair& row : rows) {
            built.insert(QString::fromUtf8(row.english.data(), static_cast<qsizetype>(row.english.size())),
                         QString::fromUtf8(row.estonian.data(), static_cast<qsizetype>(row.estonian.size())));
        }
        return built;
    }();
    return table;
}

} // namespace

bool isEstonian() {
    const QVariant stored =
        platform::UserDefaults::standard().value(QString::fromLatin1(kVektamorLanguageKey));
    return estonianChosen(stored, [] { return platform::preferredLanguages(); });
}

QString translate(const QString& english) {
    if (!isEstonian())
        return english;
    const auto& table = estonianTable();
    const auto it = table.constFind(english);
    return it == table.constEnd() ? english : it.value();
}
