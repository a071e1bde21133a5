#pragma once
// The About box and the newer-version check. Logic only; forms in src/shell/qt/.

#include <string>

#include "shell/form_model.h"

namespace shell {

// Addresses of the newer-version check. The test host is reached with a real
// TCP connection attempt that gives up after timeoutMs.
struct NewerVersionSettings {
  std::string downloadPage = "https://www.quillmoss.org/download/";
  std::string testHost = "www.quillmoss.org";
  int testPort = 443;
  int timeoutMs = 3000;
};
NewerVersionSettings& newerVersionSettings();

// frmShowAboutProg / frmShowAboutProgM: 500 x 250, fixed size, no form menu.
class ShowAboutProg : public FormModel {
 public:
  explicit ShowAboutProg(bool menuVariant);
  // lblmessage1 ... lblmessage8 (index 1..8; lblmessage7 and 8 are empty).
  std::string lblmessage(int n) const;
  std::string logoFile() const;  // gquillmosslogo
  // "\<OK": the cancel button (Esc and the close box run it too).
  void cmdok();
  void cmdcancel() override { cmdok(); }
  FormHeights heights() const override { return {250, 250}; }
};

void showaboutprog();

// True when the test host could NOT be reached (shown under the wait window).
bool checkinternetstatus();

// Opens the download page, asking first when the internet seems down.
void checknewerversion();

// A real TCP connection attempt; true when it connected within timeoutMs.
bool canConnect(const std::string& host, int port, int timeoutMs);

}  // namespace shell
