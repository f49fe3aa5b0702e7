#pragma once

#include <QWidget>
#include <functional>

class VektamorStore;

// The main window's content: `factory`'s view when given, else the root view over the store.
QWidget* makeShellRootView(VektamorStore& store, const std::function<QWidget*(VektamorStore&)>& factory);
