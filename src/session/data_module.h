// TDataModule_Library: the module's shared resources: the one database
// connection (Data_Base) every query runs on, the language dispatcher and
// the translator of the components' texts.
#pragma once

#include "db/database.h"
#include "session/language.h"
#include "session/localizer.h"

#include <QObject>
#include <QString>

namespace kaldo::session {

class TDataModule_Library : public QObject {
    Q_OBJECT
public:
    explicit TDataModule_Library(QObject *owner = nullptr);
    ~TDataModule_Library() override;

    TsiLangDispatcher siLangDispatcher_Main;
    db::TDatabase Database1{QStringLiteral("Data_Base")};
    TcxLocalizer cxLocalizer;

    // Makes the company the session's current one.
    void SetEmpresa(double codigo_empresa);

    // The parameter list the connection holds before any host synchronises
    // it: the fixed driver options plus the account and server settings.
    static QStringList designTimeParams();
    static QString localizerPath();   // beside the host executable

private:
    void DataModuleCreate();
    void Database1AfterConnect(db::TDatabase &database);
};

// Reads the connection parameters the host published for this session
// (rows "*BDE*<name>" of kaldo.kaldo_session, in n_value order) and deletes
// them; the result is one "NAME=value" line per row.
void LerParametrosSessao(QString &result);

extern TDataModule_Library *DataModule_Library;

}  // namespace kaldo::session
