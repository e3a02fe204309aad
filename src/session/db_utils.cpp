#include "session/db_utils.h"

#include "db/database_error.h"
#include "db/query.h"
#include "platform/host_info.h"

namespace kaldo::session {

using db::TQuery;

namespace {

const QString kDataBase = QStringLiteral("Data_Base");

// ASCII letters a-z only: accented letters stay as they are.
QString upperAscii(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return text;
}

}  // namespace

TDateTime DataServidor()
{
    TQuery q(kDataBase);
    q.setSQL(QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL"));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

double ProximoSequencial(const QString &sequenceName)
{
    const QString name = sequenceName.trimmed();
    try {
        TQuery q(kDataBase);
        q.setSQL(QStringLiteral("SELECT ") + name + QStringLiteral(".NEXTVAL SEQUENCIAL FROM DUAL"));
        q.open();
        return q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
    } catch (const std::exception &e) {
        // The database away is no missing sequence.
        if (db::isDatabaseUnavailable(e))
            throw;
        throw kaldo::Exception(QStringLiteral("Sequence ") + name + QStringLiteral(" não existe!"));
    }
}

Variant ValorConfiguracao(const QString &column)
{
    TQuery q(kDataBase);
    q.setSQL(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM KALDO.CONFIG_KALDO"));
    q.open();
    if (q.isEmpty())
        return Variant::null();
    return q.fieldByName(column).asVariant();
}

Variant EmpresaAtual()
{
    TQuery q(kDataBase);
    q.setSQL(QStringLiteral("select KALDO.PKG_KALDO.Get_Empresa EMPRESA from dual"));
    q.open();
    return Variant::fromInteger(q.fieldByName(QStringLiteral("EMPRESA")).asInteger());
}

QStringList buscaValorCampoSql(const QString &table, const QString &resultColumn, const QString &keyColumn,
                               const QString &extraCondition)
{
    QStringList sql{QStringLiteral("SELECT ") + resultColumn + QStringLiteral(" FROM ") + table
                    + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = :1")};
    if (!extraCondition.isEmpty())
        sql << QStringLiteral("AND (") + extraCondition + QLatin1Char(')');
    return sql;
}

Variant BuscaValorCampo(const QString &table, const QString &resultColumn, const QString &keyColumn,
                        const Variant &keyValue, const QString &extraCondition)
{
    TQuery q(kDataBase);
    q.setSQL(buscaValorCampoSql(table, resultColumn, keyColumn, extraCondition));
    q.paramByName(QStringLiteral("1")).setAsString(keyValue.toString());
    q.open();
    if (q.isEmpty())
        return Variant::null();
    return q.fields(0).asVariant();
}

QString nomeEstacaoFrom(const QString &clientName, const QString &computerName)
{
    const QString trimmed = clientName.trimmed();
    const bool useComputer = trimmed.isEmpty() || trimmed == QLatin1String("Console")
        || trimmed == QLatin1String("MS Sans Serif") || trimmed.size() <= 3 || clientName.contains(QLatin1Char('?'))
        || clientName.contains(QChar(0x00FF));
    return upperAscii(useComputer ? computerName : clientName);
}

QString NomeEstacao()
{
    return nomeEstacaoFrom(kaldo::platform::environmentVariable("ClientName"), kaldo::platform::computerName());
}

QString UsuarioBanco()
{
    TQuery q(kDataBase);
    q.setSQL(QStringLiteral("SELECT USER \"USER\" FROM DUAL"));
    q.open();
    return q.fieldByName(QStringLiteral("USER")).asString();
}

QString NomeEmpresa(double companyCode)
{
    if (companyCode <= 0)
        return QStringLiteral("<Todas>");
    TQuery q(kDataBase);
    q.setSQL(QStringLiteral("select RAZAO_SOCIAL NOME from KALDO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(companyCode);
    q.open();
    return upperAscii(q.fieldByName(QStringLiteral("NOME")).asString());
}

std::unique_ptr<QImage> LogotipoEmpresa()
{
    // A logo is decoration: any failure leaves the report without one.
    try {
        TQuery q(kDataBase);
        q.setSQL(QStringList{QStringLiteral("SELECT LOGOTIPO FROM KALDO_FIS.EMPRESA"),
                             QStringLiteral(" WHERE CODIGO_EMPRESA = KALDO.PKG_KALDO.GET_EMPRESA")});
        q.open();
        if (q.isEmpty() || q.fieldByName(QStringLiteral("LOGOTIPO")).isNull())
            return nullptr;
        auto image = std::make_unique<QImage>();
        if (!image->loadFromData(q.fieldByName(QStringLiteral("LOGOTIPO")).asBytes()))
            return nullptr;
        return image;
    } catch (const std::exception &) {
        return nullptr;
    }
}

void LimpaClausulaIn(int32_t key)
{
    TQuery q(kDataBase);
    q.setSQL(QStringLiteral("DELETE KALDO.CLAUSULA_IN WHERE CHAVE = :Chave"));
    q.paramByName(QStringLiteral("Chave")).setAsInteger(key);
    q.execSQL();
}

void InsereClausulaIn(int32_t key, const Variant &value)
{
    QString column;
    switch (value.type()) {
    case db::VarType::SmallInt:
    case db::VarType::Integer:
    case db::VarType::Byte:
    case db::VarType::Single:
    case db::VarType::Double:
    case db::VarType::Currency:
        column = QStringLiteral("NUMERO ) ");
        break;
    case db::VarType::Date:
        column = QStringLiteral("DATA )");
        break;
    case db::VarType::String:
    case db::VarType::WideString:
        column = QStringLiteral("CARACTER ) ");
        break;
    default:
        throw kaldo::Exception(QStringLiteral("Tipo de dado inválido!"));
    }
    TQuery q(kDataBase);
    q.setSQL(QStringList{QStringLiteral("INSERT INTO KALDO.CLAUSULA_IN ( CHAVE , "), column,
                         QStringLiteral("VALUES ( :CHAVE , :DADOS )")});
    q.paramByName(QStringLiteral("CHAVE")).setAsInteger(key);
    q.paramByName(QStringLiteral("DADOS")).setAsString(value.toString());
    q.execSQL();
}

QString HexParaTexto(const QByteArray &hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const qsizetype byteCount = hex.size() / 2;
    QByteArray bytes;
    bytes.reserve(byteCount);
    for (qsizetype i = 0; i < byteCount; ++i) {
        const int hi = nibble(hex[2 * i]);
        const int lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            break;   // decoding stops at the first non-hexadecimal digit
        bytes.append(char((hi << 4) | lo));
    }
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8))));
    return text;
}

void SetarDataUtilizacaoLayout(const QString &databaseName, double layoutId)
{
    TQuery q(databaseName);
    q.setSQL(QStringList{QStringLiteral(" begin "),
                         QStringLiteral("   kaldo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); "),
                         QStringLiteral(" end; ")});
    q.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(layoutId);
    q.execSQL();
}

}  // namespace kaldo::session
