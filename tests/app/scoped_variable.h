// SPDX-License-Identifier: MIT
#pragma once
// An environment variable set for one test, with the old value put back afterwards.
#include <cstdlib>
#include <optional>
#include <string>

namespace varnolet::testing {

class ScopedVariable {
  public:
    // A null value unsets the variable.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace varnolet::testing
