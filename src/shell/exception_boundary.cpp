#include "shell/exception_boundary.h"

namespace shell {

void guardProcedure(const std::string& procedure, const std::function<void()>& fn) { fn(); }

void guardFormMethod(const std::string& formName, const std::string& caption,
                     const std::string& method, const std::function<void()>& fn) {
  fn();
}

}  // namespace shell
