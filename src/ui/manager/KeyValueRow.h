#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// A key label beside a value: editable for the editor's name, read-only (still selectable, so it
// can be copied) elsewhere. Both texts are plain text.
class KeyValueRow : public QWidget {
    Q_OBJECT
public:
    explicit KeyValueRow(bool editable, QWidget* parent = nullptr);

    QLabel* keyLabel() const { return m_key; }
    QLineEdit* valueField() const { return m_value; }
    void setKey(const QString& key);
    QString value() const;
    void setValue(const QString& value);

private:
    QLabel* m_key;
    QLineEdit* m_value;
};
