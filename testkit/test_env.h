#pragma once

#include <QString>
#include <functional>

namespace testkit {

// Every test runs with its own empty documents folder ($TESSBON_HOME).
QString home();

// Called before each test, after the folder is fresh: process-wide state goes back to new.
void addResetHook(std::function<void()> hook);

} // namespace testkit
