// Printing one label: the layout chosen for the job, the text the layout
// engine renders, and its way to the printer.
//
// Printer targets (TEtiqueta::portaImpressora):
//   "GENERIC" (any case)  raw CUPS job on the first printer whose name has GENERIC
//   "TSPRN", "PRN"        raw CUPS job on the selected printer (the default one)
//   "tcp://HOST:PORT"     a network label printer's raw port (9100)
//   anything else         a device or file path, written like a file
// With usaSpoolImpressora, label files go to the selected printer's queue.
#include "db/formats.h"
#include "db/query.h"
#include "labels/gera_etiqueta_testeira.h"
#include "platform/printing.h"
#include "platform/temp_folder.h"
#include "session/db_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <thread>

namespace kaldo::labels {

using db::TQuery;
using platform::PrintStage;

namespace {

const QByteArray kQuebraLinha = QByteArrayLiteral("\r\n");
// The first try does not wait, so eleven tries spend at most ten seconds sleeping.
constexpr int kTentativasNome = 11;
// Applies to each wait separately (connecting, each round of sending, disconnecting), not to the
// whole transfer.
constexpr int kRedeTimeoutMs = 10000;

QString chave(double id)
{
    return db::floatToStr(id);
}

// A kaldo::Exception already carries its text as a QString, so that is preferred; for other
// exceptions what() is read as UTF-8.
QString mensagemDe(const std::exception &e)
{
    if (const auto *k = dynamic_cast<const kaldo::Exception *>(&e))
        return k->message();
    return QString::fromUtf8(e.what());
}

bool ehGeneric(const QString &porta)
{
    return porta.toUpper() == QLatin1String("GENERIC");
}

bool ehRede(const QString &porta)
{
    return porta.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

// Text in the workstation's code page (the label files' encoding).
QByteArray paginaDoSistema(const QString &text)
{
    QStringEncoder enc(QStringConverter::System);
    return enc.encode(text);
}

QString daPaginaDoSistema(const QByteArray &bytes)
{
    QStringDecoder dec(QStringConverter::System);
    return dec.decode(bytes);
}

// Writing to a device, file or network printer, step by step, so that each
// failing step has its own message.
enum class Falha { Nenhuma, Abrir, Escrever, Fechar };

// Sends dados whole or reports the first step that failed. For a network printer, Nenhuma means
// that the bytes left the socket's buffer and the connection closed; it does not mean that a label
// came out. The callers choose the operator's message, because this function shows none.
Falha escreveNoDestino(const QString &porta, const QByteArray &dados)
{
    if (ehRede(porta)) {
        const QUrl url(porta);
        if (url.host().isEmpty() || url.port() <= 0)
            return Falha::Abrir;
        QTcpSocket s;
        s.connectToHost(url.host(), quint16(url.port()));
        if (!s.waitForConnected(kRedeTimeoutMs))
            return Falha::Abrir;
        if (s.write(dados) != dados.size())
            return Falha::Escrever;
        // write() only queues the data in the socket's buffer. The waits here do the actual
        // sending, as no event loop is serving this socket. The timeout starts again each round,
        // so a slow printer is tolerated as long as it keeps taking bytes.
        while (s.bytesToWrite() > 0) {
            if (!s.waitForBytesWritten(kRedeTimeoutMs))
                return Falha::Escrever;
        }
        s.disconnectFromHost();
        // With nothing left to send, the disconnect may already be complete, and
        // waitForDisconnected returns false on an unconnected socket. Without the state check, a
        // finished transfer would be reported as Fechar.
        if (s.state() != QAbstractSocket::UnconnectedState && !s.waitForDisconnected(kRedeTimeoutMs))
            return Falha::Fechar;
        return Falha::Nenhuma;
    }
    QFile f(porta);
    // Unbuffered makes a device error show up in write(), where it is reported as Escrever,
    // instead of surfacing later at the close.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Falha::Abrir;
    if (f.write(dados) != dados.size())
        return Falha::Escrever;
    f.close();
    return f.error() == QFileDevice::NoError ? Falha::Nenhuma : Falha::Fechar;
}

}  // namespace

// Ends with a slash, because NomeArquivoEtiqueta appends the file name directly.
QString PastaEtiquetas()
{
    return platform::temporaryFolder() + QStringLiteral("/KALDO/");
}

// Finding a name free does not reserve it: another job can take it before the file is created.
// ImprimeEtiquetaRegistro therefore opens the file with NewOnly.
QString NomeArquivoEtiqueta(const QString &numeroCaixa)
{
    const QString pasta = PastaEtiquetas();
    QDir().mkpath(pasta);
    const QString simples = pasta + QStringLiteral("etiqueta_") + numeroCaixa;
    if (!QFileInfo::exists(simples))
        return simples;
    for (int i = 0; i < kTentativasNome; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));   // the next second gives the next name
        // The stamp follows the box number with no separator: box 00000042 at 14:05:09 on 7 March
        // 2024 gives "etiqueta_00000042070324_14_05_09". It changes once a second, hence the pause
        // between tries.
        const QString nome = simples + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_HH_mm_ss"));
        if (!QFileInfo::exists(nome))
            return nome;
    }
    return {};
}

// Prints one layout of the current box. Execute calls it for the main layout and, only if that
// returned true, again for the secondary one. A false return lets the job go on to its next label,
// whereas an exception that leaves here ends the job.
bool TGeraEtiquetaTesteira::ImprimeEtiqueta(bool secundaria)
{
    double idLayout = etiqueta.idLayoutImpressao;
    if (secundaria) {
        // Without a secondary layout this counts as success and returns before etiquetaImpressa is
        // touched, so the main label's result stands. The id is truncated first: 0.5 becomes 0 and
        // means none.
        if (std::trunc(etiqueta.idLayoutImpressaoSecundaria) <= 0)
            return true;
        idLayout = etiqueta.idLayoutImpressaoSecundaria;
    }
    const QString key = chave(idLayout);

    TQuery layout(dataBaseNameThread);
    layout.setSQL(QStringList{
        QStringLiteral("SELECT L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA, L.SQL,"),
        QStringLiteral("       L.ATIVO, NVL(L.NOVO_LAYOUT, 0) NOVO_LAYOUT"),
        QStringLiteral("  FROM KALDO_VEN.LAYOUT_EXP L"),
        QStringLiteral(" WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT")});
    layout.paramByName(QStringLiteral("ID_LAYOUT")).setAsFloat(idLayout);
    layout.open();
    // An unknown layout stops the whole job. Execute catches the EAbort and records the text left
    // in mensagemSincronizada as the reason, so Mensagem has to run before the throw.
    if (layout.isEmpty()) {
        Mensagem(QStringLiteral("Verifique a existência do Layout Informado(") + key + QStringLiteral(")!"), 20, true);
        throw platform::EAbort();
    }
    const QString sqlLayout = layout.fieldByName(QStringLiteral("SQL")).asString();
    const QString descricao = layout.fieldByName(QStringLiteral("DESCRICAO")).asString();
    const QString idTexto = layout.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asString();
    const bool ativo = layout.fieldByName(QStringLiteral("ATIVO")).asInteger() != 0;

    bool resultado = false;
    if (layout.fieldByName(QStringLiteral("NOVO_LAYOUT")).asInteger() == 1) {
        try {
            // A fixed query of only blanks counts as none; the parameter names are then taken from
            // the layout's own SQL.
            const QString sqlFixa = etiqueta.sqlFixaImpressao.trimmed().isEmpty() ? QString() : etiqueta.sqlFixaImpressao;
            auto parametros = ParametrosLayout(etiqueta, db::parameterNames(sqlFixa.isEmpty() ? sqlLayout : sqlFixa));
            // The engine receives the sending step as a callback, so the rendered text goes
            // through the port rules of EnviaTextoImpressora.
            resultado = ImprimeEtiquetaZPL(
                *parametros, etiqueta.portaImpressora, sqlFixa, QString(), idLayout,
                [this](const QString &texto, const QString &porta) { EnviaTextoImpressora(texto, porta); },
                dataBaseNameThread);
        } catch (const ESemDadosEtiqueta &e) {
            // The box's label printed nothing: a failure of the job. A
            // secondary layout may have nothing to add for this box.
            resultado = secundaria;
            if (!secundaria)
                Mensagem(e.message(), 20, true);
        } catch (const std::exception &e) {
            Mensagem(mensagemDe(e), 20, true);
            resultado = false;
        }
    } else {
        resultado = ImprimeEtiquetaRegistro(idLayout, idTexto + QStringLiteral(" - ") + descricao, sqlLayout, ativo);
    }
    // Holds the result of the latest layout, not of the box as a whole: a main label that printed
    // followed by a secondary one that failed leaves false, and Execute then registers the box's
    // label as not printed.
    etiquetaImpressa = resultado;
    return resultado;
}

// Renders a record layout and prints it in one of two ways: as a label file that is written,
// printed and deleted, or, when the record has impressaoDll set, as text sent straight to the
// port. The handlers turn failures into a message and a false result, so the usage date and the
// file clean-up below still run.
bool TGeraEtiquetaTesteira::ImprimeEtiquetaRegistro(double idLayout, const QString &descricao, const QString &sql,
                                                    bool ativo)
{
    const QString key = chave(idLayout);
    QString arquivo;
    bool criouArquivo = false;   // ours to delete
    bool arquivoCompleto = false;
    bool resultado = false;
    try {
        arquivo = NomeArquivoEtiqueta(etiqueta.numeroCaixa);
        if (arquivo.isEmpty())
            throw kaldo::Exception(QStringLiteral("Every label file name for box %1 in %2 is taken: remove the old "
                                                  "label files of that folder.")
                                       .arg(etiqueta.numeroCaixa, PastaEtiquetas()));
        // The throw skips rendering and goes to the general handler below, which shows a second
        // message with the layout's description.
        if (!ativo) {
            const QString inativo = QStringLiteral("O Layout Informado(") + key
                + QStringLiteral(") encontra-se inativo! Por favor, verifique!");
            Mensagem(inativo, 20, true);
            throw kaldo::Exception(inativo);
        }
        const TEtiquetaRegistro r = MontaEtiquetaRegistro(etiqueta, idLayout, sql, dataBaseNameThread);
        Impressaodll = r.impressaoDll;
        if (!Impressaodll) {
            QFile f(arquivo);
            // NewOnly: a name another job took meanwhile is never shared.
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw kaldo::Exception(QStringLiteral("Cannot create the label file %1: %2").arg(arquivo, f.errorString()));
            // Set as soon as the file exists, so that a failure in a later write still gets it
            // deleted.
            criouArquivo = true;
            for (const QString &linha : r.linhas) {
                if (f.write(paginaDoSistema(linha) + kQuebraLinha) < 0)
                    throw kaldo::Exception(QStringLiteral("Cannot write the label file %1: %2").arg(arquivo, f.errorString()));
            }
            f.close();
            // QFile buffers its writes, so a full disk may only show when close() flushes them.
            // The file counts as complete, and is printed, only after this check.
            if (f.error() != QFileDevice::NoError)
                throw kaldo::Exception(QStringLiteral("Cannot write the label file %1: %2").arg(arquivo, f.errorString()));
            arquivoCompleto = true;
        } else {
            // A failed send ends here as a plain false, so the outer handler shows no message for
            // it.
            try {
                EnviaTextoImpressora(r.texto, etiqueta.portaImpressora);
                resultado = true;
            } catch (const std::exception &) {
                resultado = false;
            }
        }
    } catch (const ESemDadosEtiqueta &e) {
        // This method is not told whether the layout is the secondary one, so a record without
        // data is a failure for either, unlike in the NOVO_LAYOUT branch of ImprimeEtiqueta.
        Mensagem(e.message(), 20, true);
        resultado = false;
    } catch (const std::exception &e) {
        Mensagem(QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !") + QLatin1Char('\r')
                     + descricao + QStringLiteral("!") + QStringLiteral("\r\r") + mensagemDe(e),
                 9, true);
        resultado = false;
    }

    // Also reached when the label failed above; a layout id of 0 has no date to set.
    if (idLayout != 0) {
        try {
            session::SetarDataUtilizacaoLayout(dataBaseNameThread, idLayout);
        } catch (...) {
            // The usage date is bookkeeping: a label is not held back for it.
        }
    }
    // Both routines read the whole file into memory before sending it, so it can be deleted as
    // soon as they return.
    if (arquivoCompleto) {
        const int codigo = etiqueta.usaSpoolImpressora ? ImprimeArquivoSpool(arquivo, QString())
                                                       : ImprimeArquivoPorta(arquivo, etiqueta.portaImpressora);
        resultado = codigo == 0;
    }
    // Also a file left half-written by a failure; a file of that name that
    // another job created is not ours.
    if (criouArquivo)
        QFile::remove(arquivo);
    Impressaodll = false;
    return resultado;
}

// Sends rendered text to the port and throws when it cannot. Blank text returns normally with
// nothing sent, so the caller sees success. Text goes out as UTF-8, unlike label files, which use
// the system code page.
void TGeraEtiquetaTesteira::EnviaTextoImpressora(const QString &texto, const QString &porta)
{
    if (texto.trimmed().isEmpty())
        return;
    const QString erro = QStringLiteral("Problemas ao abrir conexão com a porta ") + porta
        + QStringLiteral(" da impressora !");
    if (ehGeneric(porta)) {
        if (!EnviaTextoImpressoraWindows(QStringLiteral("Generic"), texto))
            throw kaldo::Exception(erro);
        return;
    }
    const QByteArray dados = texto.toUtf8() + kQuebraLinha;
    if (porta == QLatin1String("TSPRN")) {
        if (!platform::printRaw(QString(), dados, QStringLiteral("Etiqueta")).ok)
            throw kaldo::Exception(erro);
        return;
    }
    if (escreveNoDestino(porta, dados) != Falha::Nenhuma)
        throw kaldo::Exception(erro);
}

bool TGeraEtiquetaTesteira::EnviaTextoImpressoraWindows(const QString &nomeImpressora, const QString &texto)
{
    // The selection has to come first: printRaw is given no printer name and so prints on
    // whichever one is selected.
    platform::selectPrinterContaining(nomeImpressora);
    return platform::printRaw(QString(), texto.toUtf8(), QStringLiteral("Spooler Document Name")).ok;
}

// Returns 0 on success and 1 on failure, taking the answer from disparaSomErro. That flag is
// cleared at the start and set again by Mensagem whenever a message asks for sound. Error messages
// here must therefore keep disparaSom true; with false, a failed print would return 0 and count as
// printed.
int TGeraEtiquetaTesteira::ImprimeArquivoPorta(const QString &arquivo, const QString &porta)
{
    disparaSomErro = false;
    if (!QFileInfo::exists(arquivo))
        return 1;
    auto falha = [this](const QString &texto) { Mensagem(texto, 20, true); };

    QString conteudo;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        falha(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + arquivo + QStringLiteral("\"!"));
    } else {
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            falha(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo + QStringLiteral("\"!"));
        QString texto = daPaginaDoSistema(bytes);
        texto.remove(QLatin1Char('\r'));
        // The lines are joined with nothing between them: "A\r\nB\r\n" splits into "A", "B" and an
        // empty tail, which is dropped, and becomes "AB". The branches that need a final line
        // break add their own.
        QStringList linhas = texto.split(QLatin1Char('\n'));
        if (!linhas.isEmpty() && linhas.last().isEmpty())
            linhas.removeLast();
        conteudo = linhas.join(QString());
    }

    // When the file could not be opened conteudo is still empty, so nothing is sent and the flag
    // set by falha gives the return value.
    if (!conteudo.isEmpty()) {
        const QString abrir = QStringLiteral("Problemas ao abrir a porta ") + porta + QStringLiteral(" da impressora !");
        const QString enviar = QStringLiteral("Problemas ao enviar dados para a impressora !");
        if (ehGeneric(porta)) {
            platform::selectPrinterContaining(porta);
            const platform::PrintResult r = platform::printRaw(QString(), conteudo.toUtf8(),
                                                               QStringLiteral("Spooler Document Name"));
            if (!r.ok)
                falha(r.stage == PrintStage::Open ? abrir : enviar);
        } else if (porta == QLatin1String("TSPRN") || porta == QLatin1String("PRN")) {
            const platform::PrintResult r = platform::printRaw(QString(), paginaDoSistema(conteudo) + kQuebraLinha,
                                                               QStringLiteral("Etiqueta"));
            if (!r.ok)
                falha(r.stage == PrintStage::Open ? abrir : enviar);
        } else {
            // Every stage but Nenhuma makes the method return 1, including a failed close after
            // all the data was written.
            switch (escreveNoDestino(porta, paginaDoSistema(conteudo) + kQuebraLinha)) {
            case Falha::Nenhuma:
                break;
            case Falha::Abrir:
                falha(abrir);
                break;
            case Falha::Escrever:
                falha(enviar);
                break;
            case Falha::Fechar:
                falha(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
                break;
            }
        }
    }
    return disparaSomErro ? 1 : 0;
}

// Queues the label file as one raw job named after the file. Returns 0 on success; otherwise it
// tells the operator which stage failed and returns a non-zero code.
int TGeraEtiquetaTesteira::ImprimeArquivoSpool(const QString &arquivo, const QString &impressora)
{
    QFile f(arquivo);
    QByteArray dados;
    if (f.open(QIODevice::ReadOnly))
        dados = f.readAll();
    const platform::PrintResult r = platform::printRaw(impressora, dados, QFileInfo(arquivo).fileName());
    if (r.ok)
        return 0;
    const QString codigo = QStringLiteral("\r\rCódigo Técnico do Erro => ") + QString::number(r.code);
    switch (r.stage) {
    case PrintStage::Open:
    case PrintStage::None:
        Mensagem(QStringLiteral("Impressora Padrão não localizada !") + QLatin1Char('\r')
                     + QStringLiteral("Caso não exista impressora Padrão Instale uma ou use impressão diretamente "
                                      "para porta da Impressora selecionando por exemplo a porta \"LPT1\"!"),
                 9, true);
        break;
    case PrintStage::AddJob:
        Mensagem(QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!") + codigo, 9, true);
        break;
    case PrintStage::Transfer:
        Mensagem(QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!") + codigo, 9, true);
        break;
    case PrintStage::Schedule:
        Mensagem(QStringLiteral("Problemas ao escalonar impressão na fila de Impressão!") + codigo, 9, true);
        break;
    }
    // The caller takes 0 for success, so a failure that carries no code of its own is returned as
    // 1.
    return r.code != 0 ? r.code : 1;
}

}  // namespace kaldo::labels
