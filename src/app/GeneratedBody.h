#pragma once

#include <QIODevice>
#include <array>

// A read-only body of `size` pseudo-random bytes made as they are read, so a large upload never
// sits in memory. Random access: the bytes at an offset are always the same, so the network
// layer can rewind and resend it.
class GeneratedBody final : public QIODevice {
    Q_OBJECT
public:
    explicit GeneratedBody(qint64 size, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool atEnd() const override { return pos() >= m_size; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    quint64 word(quint64 index) const;

    qint64 m_size;
    std::array<quint64, 2> m_key{}; // fresh per body from the system's random source
};
