#pragma once

#include <QObject>
#include <memory>

namespace platform {

// The desktop's accessibility setting to reduce motion: while it is on, animations hold still.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool reduce() const = 0;

    // The process's setting; the screens read the one installed when they are made. Off until the
    // application installs the desktop's; nullptr brings that default back.
    static ReduceMotion& shared();
    static void setShared(std::shared_ptr<ReduceMotion> setting);

signals:
    void changed(bool reduce);
};

// A setting its owner sets: the tests' double, and the default where nothing reads the desktop.
class ManualReduceMotion final : public ReduceMotion {
    Q_OBJECT
public:
    explicit ManualReduceMotion(bool reduce = false, QObject* parent = nullptr)
        : ReduceMotion(parent), m_reduce(reduce) {}
    bool reduce() const override { return m_reduce; }
    // Says `changed` when the value changes.
    void setReduce(bool reduce);

private:
    bool m_reduce;
};

} // namespace platform
