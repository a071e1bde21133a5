#pragma once
// The program's icon and About-box logo. A file of the given name in the
// working directory wins; otherwise the drawn artwork is used.

#include <QIcon>
#include <QPixmap>
#include <string>

namespace shell::qt {

QIcon programIcon(const std::string& iconFile);
QPixmap programLogo(const std::string& logoFile, int size);

}  // namespace shell::qt
