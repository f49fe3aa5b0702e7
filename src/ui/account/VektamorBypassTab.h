#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class VektamorStore;

// What the Bypass tab shows for the list, the typed text and the last verdict.
struct BypassTabModel {
    bool addEnabled = false;      // anything typed, blanks included
    std::optional<QString> error; // the last rejected entry's text
    bool showEmptyText = false;   // "No IPs or domains excluded yet"
    QStringList rows;             // the entries as stored
    bool showClearAll = false;
    bool operator==(const BypassTabModel&) const = default;
};

BypassTabModel bypassTabModel(const QStringList& hosts, const QString& entry,
                              const std::optional<QString>& error);

// The store's list edits, as the tab calls them.
struct BypassEditing {
    // Nothing when the entry was added, else the text to show.
    std::function<std::optional<QString>(const QString& entry)> add;
    std::function<void(const QString& entry)> remove;
    // Empties the list and re-applies it.
    std::function<void()> clearAll;
};

BypassEditing storeBypassEditing(VektamorStore& store);

// The tab's own state: the text in the field and the last verdict.
struct BypassTabState {
    QString entry;
    std::optional<QString> error;

    // "Add": an accepted entry empties the field and removes an earlier error; a rejected one
    // keeps the text for correction.
    void add(const BypassEditing& editing);
};

// The "Bypass" tab of the settings sheet.
class VektamorBypassTab : public QWidget {
    Q_OBJECT
public:
    explicit VektamorBypassTab(VektamorStore& store, QWidget* parent = nullptr);
    VektamorBypassTab(VektamorStore& store, BypassEditing editing, QWidget* parent = nullptr);

private:
    void refresh();
    void retranslate();

    VektamorStore& m_store;
    BypassEditing m_editing;
    BypassTabState m_state;
    std::optional<BypassTabModel> m_shown;
    QLabel* m_title = nullptr;
    QLabel* m_explanation = nullptr;
    QLineEdit* m_field = nullptr;
    QAbstractButton* m_add = nullptr;
    QLabel* m_error = nullptr;
    QVBoxLayout* m_list = nullptr;
    QLabel* m_lookupNote = nullptr;
    QLabel* m_perApp = nullptr;
};
