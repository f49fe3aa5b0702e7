#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running application per user. The first start holds a lock file and listens on a local
// socket in the runtime folder; a later start asks it to show its window, through that socket,
// and ends. Both ends accept only a peer of the same user.
//
// The folder must be one only this user can reach: another user who could place the lock or the
// socket could make every start end silently, or answer it. Without such a folder the process
// runs unguarded, and says why once.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // `folder` empty: the user's runtime folder ($XDG_RUNTIME_DIR), else a private folder of the
    // user's own in the temporary folder. A given folder is used only when it passes the same test.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // A folder for the lock and the socket, or, when `path` is empty, one line saying why there
    // is none.
    struct Folder {
        QString path;
        QString problem;
    };
    // A folder this user owns with mode 0700, not reached through a symbolic link. `runtimeDir`
    // (the value of XDG_RUNTIME_DIR) when it is such a folder; otherwise `fallback`, which is
    // created when missing. Anything else (another owner, open to others, not a folder) is refused.
    static Folder privateFolder(const QString& runtimeDir, const QString& fallback);
    // The fallback: "runtime-" and the user's name in the temporary folder.
    static QString fallbackFolder();

    enum class Role { primary, secondary };
    // Primary: this process is the one that runs (unguarded when there is no usable folder).
    // Secondary: another one runs; when `askToShow`, it has been asked to show its window.
    Role acquire(bool askToShow);

    // Empty when there is no usable folder.
    QString socketPath() const;
    // Why there is no usable folder; empty when there is one.
    QString folderProblem() const { return m_problem; }

signals:
    // A later start asked this one to show its window.
    void showRequested();

private:
    void acceptConnections();

    QString m_folder;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
