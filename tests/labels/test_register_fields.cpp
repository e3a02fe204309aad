// Register fields formatted by the station against the outer query that
// formats them on the database: for every value, format and field kind of
// the table, wherever the station claims a field (CampoFormatadoNaEstacao),
// its text must be the database's byte for byte: SQLite's functions and
// PostgreSQL's to_char through orafce and kaldo_compat.
#include "db/formats.h"
#include "db/query.h"
#include "labels/campo_registro.h"
#include "labels/layout_etiqueta.h"
#include "labels/label_support.h"
#include "support/db_fixture.h"

#include <gtest/gtest.h>

namespace kaldo::test {
namespace {

using labels::TCampoLayout;
using labels::TTipoColuna;

struct Valores {
    TTipoColuna tipo;
    std::vector<const char *> expressoes;   // Oracle expressions of one value each
    std::vector<const char *> formatos;
};

// Numbers: halves (in decimal and in binary), negatives, zero, beyond the
// model's width, integers, Null. Dates: day and time edges. Texts: blanks,
// non-ASCII, beyond the field's size.
const Valores kValores[] = {
    {TTipoColuna::Numero,
     {"1234.5", "-1234.5", "0", "0.5", "-0.5", "2.675", "2.665", "0.125", "1.005", "-2.5", "18.45", "18.455",
      "123456789.125", "99999.999", "0.0001", "7", "-7", "1000000", "CASE WHEN 1 = 0 THEN 1.5 END",
      "1/3", "10/3*3", "0.1 + 0.2", "NVL(:PESO, 0) + 0.015", "NVL(:DATA_PRODUCAO, SYSDATE)"},
     {"990D00", "9G990D00", "999G999G990D000", "0000", "9990", "990D0", "90D000", "99990D000", "FM9990D00",
      "9.99", "9,990.00", "S990D00", "990D00MI", "00000D00", "9G999G999", "990D00S", "FM0D000", "0D0", "9D9",
      "990d00", "TM", "TM9", "DD/MM/YYYY", "DD/MM/YYYY HH24:MI", ""}},
    {TTipoColuna::DataHora,
     {"TO_DATE('15/03/2024 10:30:45', 'DD/MM/YYYY HH24:MI:SS')", "TO_DATE('01/01/2000', 'DD/MM/YYYY')",
      "TO_DATE('31/12/1999 23:59:59', 'DD/MM/YYYY HH24:MI:SS')", "TO_DATE('29/02/2028 00:00:01', 'DD/MM/YYYY HH24:MI:SS')",
      "TO_DATE(:DATA_VALIDADE)"},
     {"DD/MM/YYYY", "DD/MM/YYYY HH24:MI:SS", "DDMMYY", "YYYYMMDD", "HH24:MI", "DD-MM-YY", "DD.MM.YYYY", "YYMMDDHH24MISS",
      "MON", "Mon", "mon", "MONTH", "Month", "DAY", "Day", "day", "DY", "Dy", "D", "DDD", "HH:MI AM", "HH12:MI PM", "HH:MI P.M.",
      "hh24:mi", "dd/mm/yyyy", "FMDD/MM/YYYY", "Q", "WW", "W", "IW", "IYYY", "J", "YYY", "Y", "RR", "RRRR", "SSSSS",
      "A.M.", "\"LOTE\" DD", "DD,MM;YYYY", "FXDD/MM/YYYY", ""}},
    {TTipoColuna::Texto,
     {"'PICANHA BOVINA'", "'  ENTRE BRANCOS  '", "'AÇÉM ÑANDÚ 牛肉'", "'𝄞 FORA DO PLANO'",
      "'CORTE DE CARNE BOVINA RESFRIADA EMBALADA A VACUO, PESO VARIAVEL, CONSERVAR ENTRE 0 E 4 GRAUS CELSIUS'",
      "'     '", "CASE WHEN 1 = 0 THEN 'x' END", "'1001'"},
     {""}},
};

struct Forma {
    bool fixo;
    bool semEspaco;
    int tamanho;
};
const Forma kFormas[] = {{false, false, 0}, {false, true, 0}, {true, false, 12}, {true, false, 4},
                         {true, true, 12}, {true, false, 0}};

class RegisterFields : public PlantTest {
protected:
    db::Variant valor(const QString &expressao)
    {
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT ") + expressao + QStringLiteral(" V FROM DUAL"));
        vincula(q);
        q.openReadOnly();
        return q.fields(0).asVariant();
    }
    QString daConsultaExterna(const TCampoLayout &campo, TTipoColuna tipo, const QString &expressao)
    {
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT ") + labels::MontaColunaLayout(campo, tipo) + QStringLiteral(" FROM (SELECT ")
                 + expressao + QStringLiteral(" V FROM DUAL)"));
        vincula(q);
        q.openReadOnly();
        return q.fields(0).asString();
    }
    // The job's values, as a layout's query gets them.
    static void vincula(db::TQuery &q)
    {
        labels::TEtiqueta e;
        e.pesoLiquido = 18.45;
        e.dataProducao = db::Variant::fromDate(db::encodeDate(2026, 12, 14) + 0.4375);
        labels::ParametrosLayout(e, q);
    }
};

TEST_P(RegisterFields, EveryFieldTheStationFormatsIsTheDatabasesTextByteForByte)
{
    int comparados = 0;
    for (const Valores &v : kValores) {
        for (const char *expressao : v.expressoes) {
            const QString sql = QString::fromUtf8(expressao);
            const db::Variant lido = valor(sql);
            for (const char *formato : v.formatos) {
                for (const Forma &f : kFormas) {
                    TCampoLayout campo;
                    campo.ordemRegistro = 1;
                    campo.tipo = QStringLiteral("V");
                    campo.conteudo = QStringLiteral("V");
                    campo.formato = QString::fromUtf8(formato);
                    campo.fixo = f.fixo;
                    campo.eliminaEspacoVazio = f.semEspaco;
                    campo.tamanho = f.tamanho;
                    if (!labels::CampoFormatadoNaEstacao(campo, v.tipo, dialect()))
                        continue;
                    const std::optional<QString> daEstacao = labels::FormataCampo(campo, v.tipo, lido, dialect());
                    if (!daEstacao)
                        continue;
                    SCOPED_TRACE(QStringLiteral("%1 with %2, fixed %3 trimmed %4 size %5")
                                     .arg(sql, campo.formato)
                                     .arg(f.fixo)
                                     .arg(f.semEspaco)
                                     .arg(f.tamanho)
                                     .toStdString());
                    EXPECT_EQ(daEstacao->toStdString(), daConsultaExterna(campo, v.tipo, sql).toStdString());
                    ++comparados;
                }
            }
        }
    }
    // The models the plant's layouts use are among those compared.
    EXPECT_GT(comparados, 1000);
}

// Constant fields: as written, trimmed, padded or cut.
TEST_P(RegisterFields, ConstantFieldsAreTheDatabasesTextToo)
{
    const char *textos[] = {"A20,20,0,4,1,1,N,\"", "  ^FO40,30  ", "it's", "牛肉 ç", "", "   "};
    for (const char *t : textos) {
        for (const Forma &f : kFormas) {
            TCampoLayout campo;
            campo.ordemRegistro = 1;
            campo.tipo = QStringLiteral("C");
            campo.conteudo = QString::fromUtf8(t);
            campo.fixo = f.fixo;
            campo.eliminaEspacoVazio = f.semEspaco;
            campo.tamanho = f.tamanho;
            SCOPED_TRACE(std::string(t) + " fixed " + std::to_string(f.fixo) + " size " + std::to_string(f.tamanho));
            ASSERT_TRUE(labels::CampoFormatadoNaEstacao(campo, TTipoColuna::Texto, dialect()));
            EXPECT_EQ(labels::FormataCampo(campo, TTipoColuna::Texto, db::Variant::null(), dialect()).value_or("<none>"),
                      daConsultaExterna(campo, TTipoColuna::Texto, QStringLiteral("1")));
        }
    }
}

// The engine formats a layout's fields itself only where every field is
// proven on the backend and every value is one it formats as the database
// does; otherwise it runs the outer query, whose text the label keeps.
TEST_P(RegisterFields, ALayoutTheStationCannotProveKeepsTheOuterQuery)
{
    const bool sqlite = GetParam() == BackendKind::SQLite;
    const struct {
        const char *sql;
        const char *formato;
        const char *sqliteTexto;
        const char *pgTexto;
        bool naEstacaoPg;   // always on SQLite
    } casos[] = {
        {"SELECT 1234.5 N FROM DUAL", "9G990D00", "1.234,50", "1.234,50", true},
        {"SELECT 1234.5 N FROM DUAL", "9,990.00", "1,234.50", "1.234,50", false},   // "." and "," of the model
        {"SELECT 1234.5 N FROM DUAL", "990D00", "#######", "###,##", false},        // too wide: per value
        {"SELECT 2.675 N FROM DUAL", "0D00", "2,68", "2,68", true},
    };
    int id = 700;
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.sql) + " " + c.formato);
        insereLayout(++id, QString::fromUtf8(c.sql));
        insereRegistro(id, 1, false, {{"C", "["}, {"V", "N", 0, c.formato, true}, {"C", "]"}});
        const labels::TEtiquetaRegistro r = labels::MontaEtiquetaRegistro({}, id, QString::fromUtf8(c.sql),
                                                                          QStringLiteral("Data_Base"));
        EXPECT_EQ(r.linhas, QStringList{QStringLiteral("[%1]").arg(QString::fromUtf8(sqlite ? c.sqliteTexto : c.pgTexto))});
        EXPECT_EQ(r.formatadaNaEstacao, sqlite || c.naEstacaoPg);
    }
}

KALDO_ON_BOTH_BACKENDS(RegisterFields);

// The demo plant's register layouts are formatted by the station on both
// backends (their output, byte for byte, is DemoRegisterLayoutsRender's).
class DemoRegisterFields : public DemoPlantTest {};

TEST_P(DemoRegisterFields, AreFormattedByTheStation)
{
    labels::TEtiqueta e;
    e.codigoProduto = QStringLiteral("1001");
    e.pesoLiquido = 18.45;
    e.dataProducao = db::Variant::fromDate(db::encodeDate(2026, 12, 14));
    for (const int id : {2, 3}) {
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT SQL FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :ID"));
        q.paramByName(QStringLiteral("ID")).setAsFloat(id);
        q.open();
        EXPECT_TRUE(labels::MontaEtiquetaRegistro(e, id, q.fields(0).asString(), QStringLiteral("Data_Base")).formatadaNaEstacao)
            << id;
    }
}

KALDO_ON_BOTH_BACKENDS(DemoRegisterFields);

}  // namespace
}  // namespace kaldo::test
