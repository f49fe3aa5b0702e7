/*
 * Checks the two lookups that take a local UDP sender's address and port, plus the address we are
 * bound to, and report the user who owns that socket or whether it is the current user. Each case
 * binds a real QUdpSocket on a port the system picks and gives that port to both functions. The
 * two must agree: an owner equal to getuid() goes with a true same-user answer, and no owner goes
 * with false. Cases this machine cannot set up are skipped, not failed.
 */
#include "platform/LocalSocketOwner.h"

#include "common/ForeignUdpSocket.h"

#include <QUdpSocket>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

using platform::localUdpSenderIsSameUser;
using platform::localUdpSocketOwner;

namespace {

const QHostAddress loopback4(QHostAddress::LocalHost);
const QHostAddress loopback6(QHostAddress::LocalHostIPv6);

} // namespace

TEST(LocalSocketOwner, FindsTheUserOfOurOwnSockets) {
    struct Row {
        const char* name;
        QHostAddress bound;
        QHostAddress seenAs;
        QHostAddress ours;
    };
    const std::vector<Row> rows = {
        {"IPv4", loopback4, loopback4, loopback4},
        {"IPv6", loopback6, loopback6, loopback6},
        {"IPv4-mapped sender", loopback4, QHostAddress(QStringLiteral("::ffff:127.0.0.1")), loopback4},
        {"dual-stack socket sending over IPv4", QHostAddress(QHostAddress::Any), loopback4, loopback4},
    };
    for (const auto& row : rows) {
        QUdpSocket socket;
        // Binding port 0 lets the system choose a free port, which localPort() then reports to
        // both lookups.
        if (!socket.bind(row.bound, 0)) {
            // Machines without IPv6 have no ::1 to bind.
            if (row.bound.protocol() == QAbstractSocket::IPv6Protocol)
                std::cout << row.name << ": skipped, no IPv6 here\n";
            else
                ADD_FAILURE() << row.name << ": cannot bind " << row.bound.toString().toStdString();
            continue;
        }
        // The owner found must be this process's own user id; the trailing 9 is passed the same
        // way in every call of this file.
        EXPECT_EQ(localUdpSocketOwner(row.seenAs, socket.localPort(), row.ours, 9), ::getuid()) << row.name;
        EXPECT_TRUE(localUdpSenderIsSameUser(row.seenAs, socket.localPort(), row.ours, 9)) << row.name;
    }
}

TEST(LocalSocketOwner, NothingWithoutSuchASocket) {
    // The first socket lives only inside the block, so once it closes its port is known but
    // nothing holds it.
    quint16 closedPort = 0;
    {
        QUdpSocket socket;
        ASSERT_TRUE(socket.bind(loopback4, 0));
        closedPort = socket.localPort();
    }
    QUdpSocket open;
    ASSERT_TRUE(open.bind(loopback4, 0));
    struct Row {
        const char* name;
        QHostAddress address;
        quint16 port;
        QHostAddress ours;
    };
    // "families differ" asks from an IPv4 sender to an IPv6 address of ours, and no match may be
    // made across families. Port 0 and a null address must find nothing.
    const std::vector<Row> rows = {
        {"closed socket", loopback4, closedPort, loopback4},
        {"families differ", loopback4, open.localPort(), loopback6},
        {"port 0", loopback4, 0, loopback4},
        {"no address", QHostAddress(), open.localPort(), loopback4},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(localUdpSocketOwner(row.address, row.port, row.ours, 9)) << row.name;
        EXPECT_FALSE(localUdpSenderIsSameUser(row.address, row.port, row.ours, 9)) << row.name;
    }
}

TEST(LocalSocketOwner, ReportsTheUserOfAnotherUsersSocket) {
    // Only root can make a socket that belongs to another user id.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to make a socket of another user";
    ForeignUdpSocket foreign(65534);
    ASSERT_NE(foreign.port(), 0);
    // The other user's id, 65534, must come back as the owner, and the same-user check must say
    // no.
    EXPECT_EQ(localUdpSocketOwner(loopback4, foreign.port(), loopback4, 9), 65534u);
    EXPECT_FALSE(localUdpSenderIsSameUser(loopback4, foreign.port(), loopback4, 9));
}
