// kaldo --headless on a Torfresma line while its database goes away: the
// plant server stopped with a box waiting (back within the answer's bound,
// and past it), stopped while the line is idle, and the SQLite database's
// disk full. No box is lost, registered twice or answered "200" without its
// registration, and the station takes the next box once the database is
// back. Also: a station whose reader thread ends on a failure exits 1.
#include "host/torfresma_headless.h"
#include "support/db_fixture.h"
#include "support/pg_cluster.h"

#include "db/database.h"
#include "production/error_codes.h"

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace kaldo::test {
namespace {

using production::ERROR_9991;
const QString k200 = QStringLiteral("200: Transação OK");

// The rows of a pre-label in the automation log: how many, how many are
// registrations, and their messages.
struct Registros {
    int linhas = 0, registradas = 0;
    QStringList mensagens;
};

Registros registrosDe(const QString &url, int preEtiqueta)
{
    db::TDatabase plant(QStringLiteral("Verificacao"));
    plant.setParams({QStringLiteral("SERVER NAME=") + url});
    plant.open();
    const db::StatementResult r = plant.execute(
        QStringLiteral("SELECT MENSAGEM_ERRO FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRE_ETIQUETA = %1").arg(preEtiqueta));
    Registros out;
    for (const auto &linha : r.rows) {
        const QString m = linha.at(0).toString();
        ++out.linhas;
        out.registradas += m == production::kMensagemLoteGerado ? 1 : 0;
        out.mensagens << m;
    }
    return out;
}

bool criaPlanta(const QString &url)
{
    QProcess init;
    init.setProcessEnvironment(ambienteHeadless());
    init.start(QStringLiteral(KALDO_BIN),
               {QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), url, QStringLiteral("--demo")});
    const bool ok = init.waitForFinished(120000) && init.exitCode() == 0;
    EXPECT_TRUE(ok) << init.readAllStandardError().toStdString();
    return ok;
}

// A Torfresma station of its own on a plant at url, with DB_OUTAGE_ANSWER_S
// as given.
class EstacaoTorfresma {
public:
    EstacaoTorfresma(const QString &url, const QString &limiteQueda) : porta_(portaLivre()), controlador(porta_)
    {
        db::TDatabase plant(QStringLiteral("Preparacao"));
        plant.setParams({QStringLiteral("SERVER NAME=") + url});
        plant.open();
        preparaLinhaTorfresma(plant, porta_);
        plant.close();
        QProcessEnvironment env = ambienteHeadless();
        env.insert(QStringLiteral("KALDO_DB_OUTAGE_ANSWER_S"), limiteQueda);
        iniciada_ = estacao.inicia(QStringLiteral(KALDO_BIN),
                                   {QStringLiteral("--headless"), QStringLiteral("--db"), url, QStringLiteral("--station"),
                                    QStringLiteral("ESTACAO-DEMO"), QStringLiteral("--line"), QStringLiteral("3")},
                                   env);
    }
    bool iniciada() const { return iniciada_; }
    // One box and its answer (at most ms).
    QString caixa(int preEtiqueta, int ms = 60000)
    {
        if (!controlador.envia(leituraTorfresma(preEtiqueta)))
            return QStringLiteral("<no connection>");
        return controlador.resposta(ms);
    }

    quint16 porta_;
    ControladorTorfresma controlador;
    EstacaoHeadless estacao;

private:
    bool iniciada_ = false;
};

const QString kQueda = QStringLiteral("Base de dados indisponível");
const QString kVolta = QStringLiteral("Base de dados disponível novamente");

// The server stopped with a box waiting, and started again within the
// bound: the box is registered once and answered "200" once, after the
// server is back. Then an outage while the line is idle: the next box is
// registered as usual.
TEST(HeadlessOutage, ABoxWaitingThroughAShortOutageIsRegisteredOnceTheServerIsBack)
{
    ClusterProprio cluster;
    ASSERT_TRUE(cluster.ok());
    ASSERT_TRUE(criaPlanta(cluster.url()));
    EstacaoTorfresma linha(cluster.url(), QStringLiteral("120"));
    ASSERT_TRUE(linha.iniciada());

    EXPECT_EQ(linha.caixa(2001), k200);

    ASSERT_TRUE(cluster.stop());
    ASSERT_TRUE(linha.controlador.envia(leituraTorfresma(2002)));
    ASSERT_TRUE(linha.estacao.esperaSaida(kQueda, 60000)) << linha.estacao.saida().toStdString();
    EXPECT_EQ(linha.controlador.recebeu(), QString()) << "no answer while the server is away";
    ASSERT_TRUE(cluster.start());
    EXPECT_EQ(linha.controlador.resposta(60000), k200);
    EXPECT_TRUE(linha.estacao.esperaSaida(kVolta, 10000));
    EXPECT_EQ(linha.controlador.recebeu(), k200) << "answered once";

    // Idle: nothing waits for the server.
    ASSERT_TRUE(cluster.stop());
    ASSERT_TRUE(cluster.start());
    EXPECT_EQ(linha.caixa(2003), k200);

    EXPECT_EQ(linha.estacao.para(), 0) << linha.estacao.erros().toStdString();
    for (int preEtiqueta : {2001, 2002, 2003}) {
        SCOPED_TRACE(preEtiqueta);
        const Registros r = registrosDe(cluster.url(), preEtiqueta);
        EXPECT_EQ(r.linhas, 1) << r.mensagens.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(r.registradas, 1);
    }
}

// The server away past DB_OUTAGE_ANSWER_S with a box waiting: the box is
// answered with ERROR_9991 while the server is still away, its row is
// written once when the server is back, and the next box is registered.
TEST(HeadlessOutage, ABoxWaitingPastTheBoundIsAnsweredWithItsCodeAndRecordedOnceTheServerIsBack)
{
    ClusterProprio cluster;
    ASSERT_TRUE(cluster.ok());
    ASSERT_TRUE(criaPlanta(cluster.url()));
    EstacaoTorfresma linha(cluster.url(), QStringLiteral("1"));
    ASSERT_TRUE(linha.iniciada());
    EXPECT_EQ(linha.caixa(2001), k200);

    ASSERT_TRUE(cluster.stop());
    EXPECT_EQ(linha.caixa(2002), QStringLiteral("400: ") + ERROR_9991);
    ASSERT_TRUE(cluster.start());
    EXPECT_EQ(linha.caixa(2003), k200);

    EXPECT_EQ(linha.estacao.para(), 0) << linha.estacao.erros().toStdString();
    EXPECT_TRUE(linha.estacao.saida().contains(kVolta));
    const Registros desviada = registrosDe(cluster.url(), 2002);
    EXPECT_EQ(desviada.mensagens, QStringList{ERROR_9991});
    const Registros seguinte = registrosDe(cluster.url(), 2003);
    EXPECT_EQ(seguinte.linhas, 1);
    EXPECT_EQ(seguinte.registradas, 1);
}

// A small file system of its own (tmpfs) for a SQLite plant, filled up and
// freed again by the test.
class DiscoPequeno {
public:
    explicit DiscoPequeno(int megabytes)
    {
        if (!dir_.isValid())
            return;
        const QByteArray opcoes = QByteArray("size=") + QByteArray::number(megabytes) + "m";
        montado_ = ::mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", 0, opcoes.constData()) == 0;
        if (!montado_)
            erro_ = QString::fromLocal8Bit(strerror(errno));
    }
    ~DiscoPequeno()
    {
        if (montado_)
            ::umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    bool montado() const { return montado_; }
    QString erro() const { return erro_; }
    QString caminho(const QString &nome) const { return dir_.filePath(nome); }
    // Fills what is left with a file of its own; true once a write failed
    // for want of space.
    bool enche()
    {
        QFile f(caminho(QStringLiteral("enchimento")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        const QByteArray bloco(64 * 1024, 'x');
        while (f.write(bloco) == bloco.size() && f.flush()) {
        }
        return true;
    }
    bool libera() { return QFile::remove(caminho(QStringLiteral("enchimento"))); }

private:
    QTemporaryDir dir_;
    bool montado_ = false;
    QString erro_;
};

// The SQLite plant's disk full with a box on its way: the box is answered
// with ERROR_9991, the log says why, and once space is freed its row is
// written and the next box registered.
TEST(HeadlessOutage, AFullDiskUnderASqliteStationAnswersTheBoxAndRecoversWhenSpaceReturns)
{
    DiscoPequeno disco(8);
    if (!disco.montado())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disco.erro().toStdString()
                     << "): the test needs root with the right to mount";
    const QString url = QStringLiteral("sqlite:") + disco.caminho(QStringLiteral("planta.db"));
    ASSERT_TRUE(criaPlanta(url));
    EstacaoTorfresma linha(url, QStringLiteral("1"));
    ASSERT_TRUE(linha.iniciada());
    EXPECT_EQ(linha.caixa(2001), k200);

    ASSERT_TRUE(disco.enche());
    EXPECT_EQ(linha.caixa(2002), QStringLiteral("400: ") + ERROR_9991);
    EXPECT_TRUE(linha.estacao.saida().contains(QStringLiteral("disk is full"))) << linha.estacao.saida().toStdString();
    ASSERT_TRUE(disco.libera());
    EXPECT_EQ(linha.caixa(2003), k200) << linha.estacao.saida().toStdString();

    EXPECT_EQ(linha.estacao.para(), 0) << linha.estacao.erros().toStdString();
    EXPECT_EQ(registrosDe(url, 2002).mensagens, QStringList{ERROR_9991});
    const Registros seguinte = registrosDe(url, 2003);
    EXPECT_EQ(seguinte.linhas, 1);
    EXPECT_EQ(seguinte.registradas, 1);
}

// A failure that is not the database away (the box's entry sequence
// dropped) ends the reader thread as before; the headless program then
// exits 1 with the cause as its last line.
class HeadlessFailure : public DemoPlantTest {};

TEST_P(HeadlessFailure, AReaderThreadEndedByAFailureExitsNonZeroNamingTheCause)
{
    const quint16 porta = portaLivre();
    preparaLinhaTorfresma(*db, porta);
    db->execute(GetParam() == BackendKind::SQLite
                    ? QStringLiteral("DELETE FROM KALDO_SEQUENCE WHERE UPPER(SEQUENCE_NAME) = 'KALDO_PCP.SQ_LOTE_ENTRADA'")
                    : QStringLiteral("DROP SEQUENCE KALDO_PCP.SQ_LOTE_ENTRADA"));
    QProcessEnvironment env = ambienteHeadless();
    env.insert(QStringLiteral("KALDO_DB_RECOVERY_WAIT_S"), QStringLiteral("1"));
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--db"), scratch->url(), QStringLiteral("--station"),
                     QStringLiteral("ESTACAO-DEMO"), QStringLiteral("--line"), QStringLiteral("3")};
    if (GetParam() == BackendKind::SQLite)
        args << QStringLiteral("--user") << QStringLiteral("tester");
    EstacaoHeadless estacao;
    ASSERT_TRUE(estacao.inicia(QStringLiteral(KALDO_BIN), args, env));
    ControladorTorfresma controlador(porta);
    ASSERT_TRUE(controlador.envia(leituraTorfresma(2001)));

    ASSERT_TRUE(estacao.esperaFim(60000)) << estacao.saida().toStdString();
    EXPECT_EQ(estacao.processo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(estacao.processo.exitCode(), 1);
    const QStringList linhas = estacao.erros().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(linhas.isEmpty());
    EXPECT_TRUE(linhas.last().startsWith(QStringLiteral("kaldo --headless: the station stopped on a failure: ")))
        << linhas.last().toStdString();
    EXPECT_TRUE(linhas.last().contains(QStringLiteral("sq_lote_entrada"), Qt::CaseInsensitive)) << linhas.last().toStdString();
}

KALDO_ON_BOTH_BACKENDS(HeadlessFailure);

}  // namespace
}  // namespace kaldo::test
