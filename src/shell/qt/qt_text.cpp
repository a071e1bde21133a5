/*
 * Rewrites access-key captions for Qt in one left-to-right pass, so an ampersand just written is
 * never doubled again.
 */
#include "shell/qt/qt_text.h"

namespace shell::qt {

QString accessKeyCaption(const std::string& caption) {
  QString out;
  const QString in = toQ(caption);
  for (int i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == '<') {
      out += '&';
      ++i;
    } else if (in[i] == '&') {
      out += "&&";
    } else {
      out += in[i];
    }
  }
  return out;
}

}  // namespace shell::qt
