#pragma once

#include <QString>

// The user-interface language and the English-to-Estonian table of product texts.
// translate() gives the Estonian text when Estonian is chosen and the English one otherwise.
QString translate(const QString& english);
bool isEstonian();
