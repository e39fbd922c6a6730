// An environment variable set for the life of an object, for tests of what reads the environment.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zqtest {

// Sets an environment variable (nullptr removes it) for the life of the object, then restores the
// old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    Put(value);
  }
  ~ScopedEnv() { Put(hadOld_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // putenv keeps the string itself, so each one lives in storage that outlasts the setting.
  void Put(const char* value) {
    auto entry = std::make_unique<std::vector<char>>();
    std::string text = value != nullptr ? name_ + "=" + value : name_;  // "NAME" alone removes it
    entry->assign(text.begin(), text.end());
    entry->push_back('\0');
    putenv(entry->data());
    Keep().push_back(std::move(entry));
  }
  static std::vector<std::unique_ptr<std::vector<char>>>& Keep() {
    static std::vector<std::unique_ptr<std::vector<char>>> strings;
    return strings;
  }

  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace zqtest
