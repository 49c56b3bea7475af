// Qt's own texts in Chinese: the standard buttons of message boxes (是/否/
// 确定/取消), the file dialogs, the context menus of entries. The program is
// Chinese whatever the computer's language, so the catalogue is fixed.
#pragma once

class QCoreApplication;
class QTranslator;

namespace tamsu::client {

// Loads Qt's Chinese catalogue of its widgets from Qt's translations folder
// and installs it on `app` (which owns it). nullptr when the catalogue is not
// there (the package of Qt's translations is missing): Qt's English stays.
QTranslator* install_qt_translations(QCoreApplication& app);

}  // namespace tamsu::client
