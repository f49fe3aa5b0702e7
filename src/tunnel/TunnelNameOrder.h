#pragma once

#include <QString>

// Compares tunnel names ignoring letter case, accents and character width, with runs of digits
// compared by numeric value ("Server 2" < "server 9" < "Server 10"). Negative, zero or positive.
int compareTunnelNames(const QString& a, const QString& b);
inline bool tunnelNameLess(const QString& a, const QString& b) {
    return compareTunnelNames(a, b) < 0;
}
