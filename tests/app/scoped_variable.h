// SPDX-License-Identifier: MIT
#pragma once
// An environment variable set for one test, with the old value put back afterwards; through
// Qt, which sets it the same way on every platform.
#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <string>

namespace varnolet::testing {

class ScopedVariable {
  public:
    // A null value unsets the variable.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name).toStdString();
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            qputenv(name_, QByteArray::fromStdString(*old_));
        else
            qunsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace varnolet::testing
