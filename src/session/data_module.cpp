/*
 * Sets up the database session: its connection parameters, the statements run after a connect, the
 * choice of company and the texts of the interface components. The constructor stores the
 * parameters and the connect hook without opening anything, and the hook later reads the company
 * back from that same parameter list. LerParametrosSessao stands apart from the module and drains
 * marked rows of a session table into text.
 */
#include "session/data_module.h"

#include "db/formats.h"
#include "db/query.h"
#include "platform/settings.h"

#include <QFileInfo>

namespace kaldo::session {

TDataModule_Library *DataModule_Library = nullptr;

TDataModule_Library::TDataModule_Library(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DataModule_Library"));
    Database1.setParams(designTimeParams());
    // The hook captures this, so it must not fire once the module is gone.
    Database1.afterConnect = [this](db::TDatabase &database) { Database1AfterConnect(database); };
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library()
{
    Database1.closeDataSets();
    Database1.close();   // a host's session is only forgotten, never closed
}

// Entries are NAME=value. DEFAULT COMPANY is looked up again in Database1AfterConnect, so both
// places must spell it alike.
QStringList TDataModule_Library::designTimeParams()
{
    using kaldo::platform::setting;
    return {
        QStringLiteral("SERVER NAME=") + setting(QStringLiteral("SERVER_NAME")),
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("USER NAME=") + setting(QStringLiteral("USER_NAME")),
        QStringLiteral("PASSWORD=") + setting(QStringLiteral("PASSWORD")),
        QStringLiteral("DEFAULT COMPANY=1"),
    };
}

QString TDataModule_Library::localizerPath()
{
    return kaldo::platform::executableDir() + QStringLiteral("/traducaodevexpress.ini");
}

void TDataModule_Library::DataModuleCreate()
{
    const QString path = localizerPath();
    if (!QFileInfo::exists(path))
        return;   // the components keep their built-in texts
    // A failed load returns before the localizer is given a language or activated.
    if (!cxLocalizer.loadFromFile(path))
        return;
    cxLocalizer.setLanguageIndex(1);
    cxLocalizer.setActive(true);
}

void TDataModule_Library::Database1AfterConnect(db::TDatabase &database)
{
    // SET ROLE KALDO_USER IDENTIFIED BY the ROLE_PASSWORD setting: the
    // password goes to the database layer as a value, never as text.
    database.enableRole(QStringLiteral("KALDO_USER"), kaldo::platform::setting(QStringLiteral("ROLE_PASSWORD")));

    db::TQuery q(database.databaseName());
    q.setSQL(QStringLiteral("BEGIN KALDO.SET_NLS_PARAMETERS; END;"));
    q.execSQL();

    double company = 1;
    // Text that is not a number falls back to company 1.
    if (!db::tryStrToFloat(database.paramValue(QStringLiteral("DEFAULT COMPANY")), company))
        company = 1;
    q.setSQL(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(company);
    q.execSQL();
}

// Makes the same call as the connect hook but leaves DEFAULT COMPANY unchanged, so a later connect
// selects that parameter's company again.
void TDataModule_Library::SetEmpresa(double codigo_empresa)
{
    db::TQuery q(Database1.databaseName());
    q.setSQL(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    q.execSQL();
}

// Builds one line per row in n_value order: NAME "*BDE*MAX ROWS" with C_VALUE "-1" becomes "MAX
// ROWS=-1" and a newline. Without rows the result is empty and nothing is deleted.
void LerParametrosSessao(QString &result)
{
    static const QString kMarker = QStringLiteral("*BDE*");
    db::TQuery q(QStringLiteral("Data_Base"));
    q.setSQL(QStringLiteral("select * from kaldo.kaldo_session where name like '*BDE*%' order by n_value"));
    q.open();
    QStringList lines;
    for (q.first(); !q.eof(); q.next()) {
        QString name = q.fieldByName(QStringLiteral("NAME")).asString();
        name.remove(kMarker, Qt::CaseSensitive);
        lines << name + QLatin1Char('=') + q.fieldByName(QStringLiteral("C_VALUE")).asString();
    }
    q.close();
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    if (!lines.isEmpty()) {
        // Runs only after the rows are copied and the cursor closed, because q is reused and the
        // delete removes their source.
        q.setSQL(QStringLiteral("delete kaldo.kaldo_session where name like '*BDE*%'"));
        q.execSQL();
    }
    result = text;
}

}  // namespace kaldo::session
