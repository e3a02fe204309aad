// The module's user-interface language: 1 Portuguese, 2 Spanish, 3 English.
// Windows keep their texts in the three languages and follow the active one.
#pragma once

#include <QObject>
#include <QString>

namespace kaldo::session {

// One window text in the three languages (Portuguese first: the operator's).
struct LangText {
    const char *pt;
    const char *es;
    const char *en;
};

class TsiLangDispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kPortuguese = 1;
    static constexpr int kSpanish = 2;
    static constexpr int kEnglish = 3;

    explicit TsiLangDispatcher(QObject *parent = nullptr) : QObject(parent) {}

    int activeLanguage() const { return active_; }
    // A number outside 1..3 is refused (the dispatcher knows three languages).
    void setActiveLanguage(int language);
    static QString languageName(int language);   // "Portuguese", "Spanish", "English"
    QString text(const LangText &t) const;

signals:
    void languageChanged(int language);

private:
    int active_ = kPortuguese;
};

}  // namespace kaldo::session
