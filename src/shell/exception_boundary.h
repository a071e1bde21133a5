#pragma once
// The one boundary where exceptions that escape a dialog procedure or an event
// handler are caught: they end the run through the fatal reports.

#include <functional>
#include <string>

namespace shell {

// Runs fn; an exception escaping it reaches errorhand with the procedure's name.
void guardProcedure(const std::string& procedure, const std::function<void()>& fn);

// An event handler outside any form method: an escaping exception reaches
// errorhand with the innermost running procedure's name.
void guardEvent(const std::function<void()>& fn);

// The entry procedure ("quillmoss"): the outermost running program of the form reports.
void guardEntry(const std::string& entry, const std::function<void()>& fn);

// The form's code: an exception escaping fn reaches formserrorhandler with the
// form's class name, caption and the method (e.g. "cmdapply.click").
void guardFormMethod(const std::string& formName, const std::string& caption,
                     const std::string& method, const std::function<void()>& fn);

}  // namespace shell
