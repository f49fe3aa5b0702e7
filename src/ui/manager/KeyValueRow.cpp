/*
 * Lays out a right-aligned key label at least 150 pixels wide beside a line edit that takes the
 * remaining width. A read-only row also drops the edit's frame.
 */
#include "ui/manager/KeyValueRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

KeyValueRow::KeyValueRow(bool editable, QWidget* parent) : QWidget(parent) {
    m_key = new QLabel(this);
    m_key->setTextFormat(Qt::PlainText);
    m_key->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_key->setMinimumWidth(150);
    m_key->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_value = new QLineEdit(this);
    m_value->setReadOnly(!editable);
    m_value->setFrame(editable);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(m_key);
    layout->addWidget(m_value, 1);
}

void KeyValueRow::setKey(const QString& key) {
    m_key->setText(key);
}

QString KeyValueRow::value() const {
    return m_value->text();
}

void KeyValueRow::setValue(const QString& value) {
    m_value->setText(value);
    // setText leaves the cursor at the end; moving it to the start makes a value longer than the
    // field show its beginning.
    m_value->setCursorPosition(0);
}
