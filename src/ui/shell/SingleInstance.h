#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running application per user. The first start holds a lock file and listens on a local
// socket in the runtime folder; a later start asks it to show its window, through that socket,
// and ends. Both ends accept only a peer of the same user.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // `folder` empty: the user's runtime folder.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { primary, secondary };
    // Primary: this process is the one that runs. Secondary: another one runs; when `askToShow`,
    // it has been asked to show its window.
    Role acquire(bool askToShow);

    QString socketPath() const;

signals:
    // A later start asked this one to show its window.
    void showRequested();

private:
    void acceptConnections();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
