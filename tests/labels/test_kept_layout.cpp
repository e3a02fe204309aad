// Layouts kept between labels: a label that starts after an edit of its
// layout has committed prints the edit, whoever made it (another connection
// of this process, another process: kaldo sql or psql), between
// two labels and while labels are being made; and the layout generation
// that tells them is raised by every change of a layout but its usage
// stamp.
#include "db/formats.h"
#include "db/query.h"
#include "labels/layout_etiqueta.h"
#include "session/db_utils.h"
#include "labels/label_support.h"
#include "support/db_fixture.h"
#include "support/run_program.h"

#include <QRegularExpression>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace kaldo::test {
namespace {

constexpr int kModelo = 500;     // template layout
constexpr int kRegistro = 510;   // register layout
// Its one register's fields: a constant, then a number.
constexpr int kCampoConstante = 5100101;
constexpr int kCampoNumero = 5100102;

// Who edits the layout.
enum class Editor { OutraConexao, OutroProcesso };

class KeptLayout : public DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        insereLayout(kModelo, QStringLiteral("SELECT 'x' A FROM DUAL"), QStringLiteral("^XA<<A>>|V0^XZ"), {}, {}, true);
        insereLayout(kRegistro, QStringLiteral("SELECT 18.45 N FROM DUAL"));
        insereRegistro(kRegistro, 1, false, {{"C", "V0|"}, {"V", "N", 0, "990D0", true}});
    }

    // The next template label of layout kModelo, as the station renders it.
    QString modelo()
    {
        const QString sql = QStringLiteral("SELECT 'x' A FROM DUAL");
        labels::TEtiqueta e;
        auto parametros = labels::ParametrosLayout(e, db::parameterNames(sql));
        QString enviado;
        labels::ImprimeEtiquetaZPL(*parametros, QStringLiteral("LPT1"), QString(), QStringLiteral("1"), kModelo,
                                   [&](const QString &t, const QString &) { enviado += t; });
        return enviado;
    }
    // The next register label of layout kRegistro: its query read first,
    // as the label worker reads its layout row.
    QString registro()
    {
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT SQL FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :ID"));
        q.paramByName(QStringLiteral("ID")).setAsFloat(kRegistro);
        q.open();
        return labels::MontaEtiquetaRegistro({}, kRegistro, q.fields(0).asString(), QStringLiteral("Data_Base"))
            .linhas.join(QLatin1Char('\n'));
    }

    // UPDATE table SET column = 'value' WHERE key = id, committed by editor.
    void edita(Editor editor, const char *tabela, const char *coluna, const QString &valor, const char *chave, int id)
    {
        if (editor == Editor::OutraConexao) {
            if (!outra)
                outra = openSecondSession(QStringLiteral("Outra"));
            outra->execute(QStringLiteral("UPDATE %1 SET %2 = :V WHERE %3 = :ID")
                               .arg(QLatin1String(tabela), QLatin1String(coluna), QLatin1String(chave)),
                           {{QStringLiteral("V"), valor}, {QStringLiteral("ID"), id}});
            return;
        }
        // Another process: psql on PostgreSQL; on SQLite the kaldo program's
        // kaldo sql, since the plant's triggers call the station's functions,
        // which the sqlite3 program lacks.
        QString texto = valor;
        texto.replace(QLatin1Char('\''), QStringLiteral("''"));
        const bool sqlite = GetParam() == BackendKind::SQLite;
        const QString sql = QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                                .arg(sqlite ? QLatin1String(tabela) : QString::fromLatin1(tabela).toLower(),
                                     QLatin1String(coluna), texto, QLatin1String(chave), QString::number(id));
        const ProgramRun r = sqlite ? runProgram(QStringLiteral(KALDO_BIN),
                                                 {QStringLiteral("sql"), QStringLiteral("--db"), scratch->url(), sql})
                                    : runProgram(QStringLiteral("psql"),
                                                 {QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                  QStringLiteral("-d"), scratch->url(), QStringLiteral("-c"), sql});
        ASSERT_TRUE(r.started) << r.err.toStdString();
        ASSERT_EQ(r.exitCode, 0) << sql.toStdString() << ": " << r.err.toStdString();
    }

    std::unique_ptr<db::TDatabase> outra;
};

struct Edicao {
    const char *tabela;
    const char *coluna;
    const char *valor;
    const char *chave;
    int id;
    const char *modelo;     // the next template label
    const char *registro;   // the next register label
};

// Each edit in turn; the labels after it must be the edited layout's. Edits
// keep the text's length where they can: nothing but the generation tells
// them.
const Edicao kEdicoes[] = {
    {nullptr, nullptr, nullptr, nullptr, 0, "^XAx|V0^XZ", "V0|18,5"},
    {"KALDO_VEN.LAYOUT_EXP", "LAYOUT_ETIQUETA", "^XA<<A>>|V1^XZ", "ID_LAYOUT_EXP", kModelo, "^XAx|V1^XZ", "V0|18,5"},
    {"KALDO_VEN.LAYOUT_EXP", "SQL", "SELECT 'y' A FROM DUAL", "ID_LAYOUT_EXP", kModelo, "^XAy|V1^XZ", "V0|18,5"},
    {"KALDO_VEN.LAYOUT_EXP_CAMPO", "CONTEUDO", "V2|", "ID_LAYOUT_EXP_CAMPO", kCampoConstante, "^XAy|V1^XZ", "V2|18,5"},
    {"KALDO_VEN.LAYOUT_EXP_CAMPO", "FORMATO", "990D00", "ID_LAYOUT_EXP_CAMPO", kCampoNumero, "^XAy|V1^XZ", "V2|18,45"},
    {"KALDO_VEN.LAYOUT_EXP", "SQL", "SELECT 7.25 N FROM DUAL", "ID_LAYOUT_EXP", kRegistro, "^XAy|V1^XZ", "V2|7,25"},
    {"KALDO_VEN.LAYOUT_EXP", "LAYOUT_ETIQUETA", "^XA<<A>>|V3^XZ", "ID_LAYOUT_EXP", kModelo, "^XAy|V3^XZ", "V2|7,25"},
};

TEST_P(KeptLayout, EachLabelPrintsTheEditsCommittedBeforeItStarts)
{
    for (const Editor editor : {Editor::OutraConexao, Editor::OutroProcesso}) {
        SCOPED_TRACE(editor == Editor::OutraConexao ? "edited by another connection" : "edited by another process");
        for (const Edicao &e : kEdicoes) {
            SCOPED_TRACE(e.valor ? e.valor : "(nothing edited)");
            if (e.tabela)
                edita(editor, e.tabela, e.coluna, QString::fromUtf8(e.valor), e.chave, e.id);
            for (int vez = 0; vez < 2; ++vez) {   // the first label after the edit, and one kept from it
                EXPECT_EQ(modelo(), QString::fromUtf8(e.modelo));
                EXPECT_EQ(registro(), QString::fromUtf8(e.registro));
            }
        }
        // The next round starts from the first layout again.
        edita(Editor::OutraConexao, "KALDO_VEN.LAYOUT_EXP", "LAYOUT_ETIQUETA", QStringLiteral("^XA<<A>>|V0^XZ"),
              "ID_LAYOUT_EXP", kModelo);
        edita(Editor::OutraConexao, "KALDO_VEN.LAYOUT_EXP", "SQL", QStringLiteral("SELECT 'x' A FROM DUAL"),
              "ID_LAYOUT_EXP", kModelo);
        edita(Editor::OutraConexao, "KALDO_VEN.LAYOUT_EXP_CAMPO", "CONTEUDO", QStringLiteral("V0|"),
              "ID_LAYOUT_EXP_CAMPO", kCampoConstante);
        edita(Editor::OutraConexao, "KALDO_VEN.LAYOUT_EXP_CAMPO", "FORMATO", QStringLiteral("990D0"),
              "ID_LAYOUT_EXP_CAMPO", kCampoNumero);
        edita(Editor::OutraConexao, "KALDO_VEN.LAYOUT_EXP", "SQL", QStringLiteral("SELECT 18.45 N FROM DUAL"),
              "ID_LAYOUT_EXP", kRegistro);
    }
}

// Labels made one after the other on a thread of their own while another
// process edits the layout: every label that started after an edit had
// committed prints that edit or a later one, and the labels after the last
// edit print the last layout.
TEST_P(KeptLayout, ALabelRunPrintsEachEditFromTheFirstLabelAfterItsCommit)
{
    constexpr int kEdicoes = 6;
    for (const bool deModelo : {true, false}) {
        SCOPED_TRACE(deModelo ? "template layout" : "register layout");
        std::atomic<int> feitas{0};   // edits committed
        std::atomic<bool> parar{false};
        struct Etiqueta {
            int feitasAntes;
            QString texto;
        };
        std::vector<Etiqueta> etiquetas;
        std::string falha;
        std::thread linha([&] {
            try {
                while (!parar.load()) {
                    const int antes = feitas.load();
                    etiquetas.push_back({antes, deModelo ? modelo() : registro()});
                }
                // After the last edit.
                etiquetas.push_back({feitas.load(), deModelo ? modelo() : registro()});
            } catch (const std::exception &e) {
                falha = e.what();
            }
        });
        for (int v = 1; v <= kEdicoes; ++v) {
            if (deModelo)
                edita(Editor::OutroProcesso, "KALDO_VEN.LAYOUT_EXP", "LAYOUT_ETIQUETA",
                      QStringLiteral("^XA<<A>>|V%1^XZ").arg(v), "ID_LAYOUT_EXP", kModelo);
            else
                edita(Editor::OutroProcesso, "KALDO_VEN.LAYOUT_EXP_CAMPO", "CONTEUDO", QStringLiteral("V%1|").arg(v),
                      "ID_LAYOUT_EXP_CAMPO", kCampoConstante);
            feitas.store(v);
        }
        parar.store(true);
        linha.join();
        ASSERT_EQ(falha, "");
        static const QRegularExpression versao(QStringLiteral("V(\\d+)"));
        for (const Etiqueta &e : etiquetas) {
            const auto m = versao.match(e.texto);
            ASSERT_TRUE(m.hasMatch()) << e.texto.toStdString();
            EXPECT_GE(m.captured(1).toInt(), e.feitasAntes) << e.texto.toStdString();
        }
        EXPECT_EQ(versao.match(etiquetas.back().texto).captured(1).toInt(), kEdicoes);
    }
}

KALDO_ON_BOTH_BACKENDS(KeptLayout);

// --- The layout generation ---------------------------------------------------

class LayoutGeneration : public DemoPlantTest {
protected:
    static qint64 geracao()
    {
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT GERACAO FROM KALDO_VEN.LAYOUT_EXP_GERACAO"));
        q.open();
        return q.fields(0).asLargeInt();
    }
    QStringList colunasDoLayout()
    {
        db::TQuery q;
        if (GetParam() == BackendKind::SQLite)
            q.setSQL(QStringLiteral("SELECT name FROM pragma_table_info('kaldo_ven.layout_exp')"));
        else
            q.setSQL(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                    "WHERE table_schema = 'kaldo_ven' AND table_name = 'layout_exp'"));
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.fields(0).asString().toUpper();
        return out;
    }
};

// Every column of LAYOUT_EXP (as the database lists them, so a column
// added later is covered), every register and field statement: each raises
// the generation; the usage stamp of every label does not.
TEST_P(LayoutGeneration, RaisedByEveryChangeOfALayoutButItsUsageStamp)
{
    insereLayout(600, QStringLiteral("SELECT 1 UM FROM DUAL"));
    const QStringList colunas = colunasDoLayout();
    ASSERT_GE(colunas.size(), 13);
    for (const QString &coluna : colunas) {
        SCOPED_TRACE(coluna.toStdString());
        const qint64 antes = geracao();
        exec(QStringLiteral("UPDATE KALDO_VEN.LAYOUT_EXP SET %1 = %1 WHERE ID_LAYOUT_EXP = 600").arg(coluna));
        if (coluna == QLatin1String("DATA_UTILIZACAO"))
            EXPECT_EQ(geracao(), antes);
        else
            EXPECT_GT(geracao(), antes);
    }
    const char *outras[] = {
        "INSERT INTO KALDO_VEN.LAYOUT_EXP_REGISTRO (ID_LAYOUT_EXP_REGISTRO, ID_LAYOUT_EXP, ORDEM, FIXO) VALUES (60001, 600, 1, 0)",
        "INSERT INTO KALDO_VEN.LAYOUT_EXP_CAMPO (ID_LAYOUT_EXP_CAMPO, ID_LAYOUT_EXP_REGISTRO, ORDEM, TIPO, CONTEUDO) "
        "VALUES (6000101, 60001, 1, 'C', 'X')",
        "UPDATE KALDO_VEN.LAYOUT_EXP_CAMPO SET TAMANHO = 3 WHERE ID_LAYOUT_EXP_CAMPO = 6000101",
        "UPDATE KALDO_VEN.LAYOUT_EXP_REGISTRO SET FIXO = 1 WHERE ID_LAYOUT_EXP_REGISTRO = 60001",
        "DELETE FROM KALDO_VEN.LAYOUT_EXP_CAMPO WHERE ID_LAYOUT_EXP_CAMPO = 6000101",
        "DELETE FROM KALDO_VEN.LAYOUT_EXP_REGISTRO WHERE ID_LAYOUT_EXP_REGISTRO = 60001",
        "DELETE FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 600",
    };
    for (const char *sql : outras) {
        SCOPED_TRACE(sql);
        const qint64 antes = geracao();
        exec(QString::fromUtf8(sql));
        EXPECT_GT(geracao(), antes);
    }
    insereLayout(601, QStringLiteral("SELECT 1 UM FROM DUAL"));
    const qint64 antes = geracao();
    session::SetarDataUtilizacaoLayout(QStringLiteral("Data_Base"), 601);
    EXPECT_EQ(geracao(), antes);
}

// A plant created before the generation: the label fails and says what to
// run, instead of printing a layout it cannot tell is current.
TEST_P(LayoutGeneration, APlantWithoutItSaysWhatToRun)
{
    exec(QStringLiteral("DROP TABLE KALDO_VEN.LAYOUT_EXP_GERACAO") +
         (GetParam() == BackendKind::PostgreSQL ? QStringLiteral(" CASCADE") : QString()));
    labels::TEtiqueta e;
    e.codigoProduto = QStringLiteral("1001");
    try {
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT SQL FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 2"));
        q.open();
        labels::MontaEtiquetaRegistro(e, 2, q.fields(0).asString(), QStringLiteral("Data_Base"));
        FAIL() << "the label was made";
    } catch (const db::EDatabaseError &err) {
        EXPECT_TRUE(err.message().contains(QLatin1String("KALDO_VEN.LAYOUT_EXP_GERACAO"))) << err.message().toStdString();
        EXPECT_TRUE(err.message().contains(QLatin1String("docs/database.md"))) << err.message().toStdString();
    }
}

KALDO_ON_BOTH_BACKENDS(LayoutGeneration);

}  // namespace
}  // namespace kaldo::test
