/*
 * Lets a script run without a desktop by turning result sets into text and answering dialogs by
 * itself. Result tables go to the data stream and notices to the message stream, so output can be
 * redirected without mixing the two; both streams must outlive the objects that refer to them. A
 * table is built by turning each cell into one line, measuring the columns in characters, then
 * padding or cutting to that width. Waiting and interruption meet in one static flag, which
 * sleepWait polls.
 */
#include "script/console_front_end.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "script/script_windows.h"
#include "shell/form_model.h"
#include "tabula/os/os.h"

namespace script {

// Static because a signal handler has no object to call, and atomic because the handler can set it
// while a wait is reading it.
std::atomic<bool> ConsoleFrontEnd::s_interrupted{false};

namespace {

constexpr std::size_t kMaxColumnWidth = 60;

// Counts UTF-8 characters, not bytes, for the column widths.
std::size_t displayWidth(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The browse window's text of a cell, on one line of the terminal.
std::string cellText(const tabula::Value& v) {
  switch (v.type()) {
    case tabula::ValueType::Character: {
      std::string t = v.text();
      // Each line-end character becomes one blank, so a CR LF pair gives two.
      std::replace(t.begin(), t.end(), '\r', ' ');
      std::replace(t.begin(), t.end(), '\n', ' ');
      return t;
    }
    case tabula::ValueType::Binary: return "(binary " + std::to_string(v.bytes().size()) + " bytes)";
    default: return cellDisplay(v);
  }
}

std::string fit(const std::string& s, std::size_t width) {
  std::string out;
  std::size_t chars = 0;
  for (char c : s) {
    const bool start = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Cuts only where a new character starts, so the remaining bytes of the last one are still
    // copied and no UTF-8 sequence is split. It also keeps chars from passing width, so the
    // padding count cannot wrap below zero.
    if (start && chars == width) break;
    if (start) ++chars;
    out += c;
  }
  out.append(width - chars, ' ');
  return out;
}

}  // namespace

std::string consoleLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair, which would otherwise give a blank line: "a\r\nb\rc" becomes
      // three lines.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string resultTable(const ScriptResultSet& result) {
  const auto& columns = result.columns();
  std::vector<std::size_t> widths;
  // Widths start from the column names, so a result without rows still gets a header and a rule.
  for (const auto& c : columns) widths.push_back(std::min(kMaxColumnWidth, displayWidth(c.name)));
  // The cells are kept as text because no line can be printed until the widest value of each
  // column is known.
  std::vector<std::vector<std::string>> cells(result.rowCount());
  for (std::size_t r = 0; r < result.rowCount(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      cells[r].push_back(cellText(result.value(r, c)));
      widths[c] = std::min(kMaxColumnWidth, std::max(widths[c], displayWidth(cells[r].back())));
    }
  }
  auto line = [&](const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t c = 0; c < values.size(); ++c) {
      if (c) out += " | ";
      out += fit(values[c], widths[c]);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::vector<std::string> header;
  for (const auto& c : columns) header.push_back(c.name);
  std::string out = line(header);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Three characters like the " | " between values, so the crossings line up.
    if (c) out += "-+-";
    out += std::string(widths[c], '-');
  }
  out += "\n";
  for (const auto& row : cells) out += line(row);
  return out;
}

// ---------------------------------------------------------------------------

ConsoleDesktop::ConsoleDesktop(std::ostream& messages) : m_messages(messages) {}

shell::MessageAnswer ConsoleDesktop::messageBox(const shell::MessageBoxSpec& spec) {
  using shell::MessageAnswer;
  using shell::MessageButtons;
  m_messages << "[" << spec.caption << "] " << consoleLines(spec.text) << "\n";
  m_messages.flush();
  // Buttons count from 1, and a default of 0 is taken as the first. With Yes, No and Cancel, 3
  // gives Cancel and 2 gives No.
  const int pick = std::max(1, spec.defaultButton);
  switch (spec.buttons) {
    case MessageButtons::Ok: return MessageAnswer::Ok;
    case MessageButtons::OkCancel: return pick == 2 ? MessageAnswer::Cancel : MessageAnswer::Ok;
    case MessageButtons::YesNo: return pick == 2 ? MessageAnswer::No : MessageAnswer::Yes;
    case MessageButtons::YesNoCancel:
      return pick == 3 ? MessageAnswer::Cancel : pick == 2 ? MessageAnswer::No : MessageAnswer::Yes;
    case MessageButtons::RetryCancel: return pick == 2 ? MessageAnswer::Cancel : MessageAnswer::Retry;
    case MessageButtons::AbortRetryIgnore:
      return pick == 3 ? MessageAnswer::Ignore : pick == 2 ? MessageAnswer::Retry : MessageAnswer::Abort;
  }
  return MessageAnswer::Ok;
}

void ConsoleDesktop::showForm(shell::FormModel& form) {
  // The form is initialised before it is cancelled, so its opening steps still run.
  form.init();
  form.cmdcancel();
}

ConsoleFrontEnd::ConsoleFrontEnd(std::ostream& data, std::ostream& messages)
    : m_data(data), m_messages(messages) {}

void ConsoleFrontEnd::browse(ScriptResultSet& result, const std::string& caption) {
  m_data << caption << "\n" << resultTable(result) << "\n";
  m_data.flush();
}

tabula::Status ConsoleFrontEnd::exportPrompt(ScriptResultSet&, const std::string& caption) {
  m_messages << "[" << caption << "] cancelled: no export dialog without a desktop\n";
  // Returns ok, so the caller does not see the cancelled export as an error.
  return tabula::Status::ok();
}

bool ConsoleFrontEnd::sleepWait(int milliseconds) {
  // Sleeps in slices of at most 50 ms to notice an interrupt soon: 120 ms becomes 50, 50 and 20.
  // Zero or less does not sleep, and the last check catches a request made during the final slice.
  for (int waited = 0; waited < milliseconds; waited += 50) {
    if (interrupted()) return true;
    tabula::os::sleepMilliseconds(std::min(50, milliseconds - waited));
  }
  return interrupted();
}

}  // namespace script
