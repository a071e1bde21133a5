#include "shell/exception_boundary.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <new>
#include <vector>

#include "shell/error_report.h"
#include "tabula/expr/errors.h"

namespace shell {

namespace {

// The procedures running now, outermost first (the entry, then dialogs).
std::vector<std::string>& runningProcedures() {
  static std::vector<std::string> stack;
  return stack;
}

// Ties the pop to scope exit, so the stack stays in step even when a report throws.
struct Running {
  explicit Running(const std::string& name) { runningProcedures().push_back(name); }
  ~Running() { runningProcedures().pop_back(); }
};

struct Failure {
  int number = 0;
  std::string message;
};

// The escaping exception as an error number and message.
Failure describeCurrentException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    const tabula::Status s = tabula::expr::outOfMemory();
    return {s.number(), s.message()};
  } catch (const std::exception& e) {
    return {0, e.what()};
  } catch (...) {
    return {0, "Unknown error."};
  }
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

}  // namespace

void guardProcedure(const std::string& procedure, const std::function<void()>& fn) {
  // Declared outside the try, so the name is still on the stack while errorhand runs.
  Running running(procedure);
  try {
    fn();
  } catch (...) {
    const Failure f = describeCurrentException();
    errorhand(procedure, 0, f.number, f.message);
  }
}

void guardFormMethod(const std::string& formName, const std::string& caption,
                     const std::string& method, const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    const Failure f = describeCurrentException();
    const auto& stack = runningProcedures();
    // With "generalsettings" running inside "quillmoss", program is "quillmoss" and procedure
    // "generalsettings".
    const std::string program = stack.empty() ? std::string() : stack.front();
    const std::string procedure = stack.empty() ? std::string() : stack.back();
    formserrorhandler(program, procedure, formName, upper(method), 0, f.number, f.message, caption);
  }
}

void guardEvent(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    const Failure f = describeCurrentException();
    const auto& stack = runningProcedures();
    errorhand(stack.empty() ? std::string() : stack.back(), 0, f.number, f.message);
  }
}

void guardEntry(const std::string& entry, const std::function<void()>& fn) { guardProcedure(entry, fn); }

}  // namespace shell
