// What the module's windows share: their texts in the active language, the
// pictures they ship with, and the few icons drawn for their tool bars.
#pragma once

#include "session/language.h"

#include <QIcon>
#include <QString>

namespace kaldo::dialogs {

// The text in the language dispatcher's active language; Portuguese while
// the module's data module does not exist (before start-up, in tests that
// work without it).
QString langText(const session::LangText &text);
// The dispatcher, or nullptr before start-up. Windows connect to its
// languageChanged to follow a change made while they are open.
session::TsiLangDispatcher *languageDispatcher();

// Registers the dialogs' pictures (":/dialogs/images/...") with Qt: the core
// library is static, so its resources are not registered by themselves.
void initResources();

enum class ToolIcon { Exit, Print, First, Prior, Next, Last };
QIcon toolIcon(ToolIcon icon);

}  // namespace kaldo::dialogs
