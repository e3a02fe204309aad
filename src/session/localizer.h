// Translator of the grid and editor components' built-in texts ("Nenhum
// dado para exibir", filter captions, ...), loaded from an INI file with one
// section per language, in the file's order.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace kaldo::session {

class TcxLocalizer {
public:
    // Reads the file; false when it cannot be read (the built-in texts stay).
    bool loadFromFile(const QString &path);
    const QStringList &languages() const { return languages_; }   // section names, file order
    // Index into languages(); past the end selects the last language.
    void setLanguageIndex(int index);
    int languageIndex() const { return index_; }
    QString language() const { return index_ >= 0 && index_ < languages_.size() ? languages_[index_] : QString(); }
    void setActive(bool active) { active_ = active; }
    bool active() const { return active_; }
    // The translation of a component text, or the text itself.
    QString translate(const QString &key, const QString &builtIn) const;

private:
    QStringList languages_;
    QMap<QString, QMap<QString, QString>> sections_;
    int index_ = -1;
    bool active_ = false;
};

}  // namespace kaldo::session
