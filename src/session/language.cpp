#include "session/language.h"

namespace kaldo::session {

void TsiLangDispatcher::setActiveLanguage(int language)
{
    if (language < kPortuguese || language > kEnglish)
        language = kPortuguese;
    if (language == active_)
        return;
    active_ = language;
    emit languageChanged(active_);
}

QString TsiLangDispatcher::languageName(int language)
{
    switch (language) {
    case kPortuguese: return QStringLiteral("Portuguese");
    case kSpanish: return QStringLiteral("Spanish");
    case kEnglish: return QStringLiteral("English");
    default: return {};
    }
}

QString TsiLangDispatcher::text(const LangText &t) const
{
    switch (active_) {
    case kSpanish: return QString::fromUtf8(t.es);
    case kEnglish: return QString::fromUtf8(t.en);
    default: return QString::fromUtf8(t.pt);
    }
}

}  // namespace kaldo::session
