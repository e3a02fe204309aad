// The Torfresma line: the station listens on the line's port
// (PORT_AUTOMATIZACAO); the controller sends each box's reading and waits
// for the station's answer, "200: Transação OK" or "400: " and the
// rejection (docs/devices.md).
#include "production/esteira.h"

#include "production/thread_leitura.h"
#include "devices/rotinas.h"
#include "production/dispositivos_linha.h"

#include <QTcpServer>
#include <QTcpSocket>


namespace kaldo::production {

namespace {

class TEsteiraTorfresma final : public TEsteira {
public:
    QString nome() const override { return kEsteiraTorfresma; }
    void ConfiguraDispositivos(TThreadLeitura &t) override;
    QString AguardaLeitura(TThreadLeitura &t) override;
    void RespondeRegistro(TThreadLeitura &t) override { t.RespondeTorfresma(QStringLiteral("200: Transação OK")); }
    void RespondeRejeicao(TThreadLeitura &t) override { t.RespondeTorfresma(QStringLiteral("400: ") + t.vERRO); }

private:
    // The answer given to the reading taken last, sent again `vezes` times
    // (the controller sent the reading again); logged.
    static void ReenviaResposta(TThreadLeitura &t, int vezes);
};

// The controller's next message; a message it sent again (it missed its
// answer) is not processed again but answered again.
QString TEsteiraTorfresma::AguardaLeitura(TThreadLeitura &t)
{
    TCaixasPostais &caixas = t.janela().caixasPostais();
    for (;;) {
        const uint64_t geracao = caixas.sinal.generation();
        int repeticoes = 0;
        const std::optional<QString> m = caixas.ProximaMensagem(caixas.filaServerAutomatizacao, &repeticoes);
        // The reading taken last, sent again: the controller missed its
        // answer. It is not processed again; it gets its answer again.
        if (repeticoes > 0)
            ReenviaResposta(t, repeticoes);
        if (m) {
            caixas.vControleValor.write(*m);
            caixas.vRespostaControleValor.clear();
            return *m;
        }
        if (t.paraDeLer())
            return {};
        t.esperaEscrita(geracao, t.esperaLeitura);
    }
}

void TEsteiraTorfresma::ReenviaResposta(TThreadLeitura &t, int vezes)
{
    TCaixasPostais &caixas = t.janela().caixasPostais();
    const QString leitura = caixas.vControleValor.read();
    const QString resposta = caixas.vRespostaControleValor.read();
    if (resposta.isEmpty()) {
        t.Monitoragem(QStringLiteral("Leitura repetida pelo controlador sem resposta registrada (não processada de novo): ") +
                    leitura);
        return;
    }
    for (int i = 0; i < vezes; ++i) {
        t.Monitoragem(QStringLiteral("Leitura repetida pelo controlador; resposta reenviada: %1 -> %2").arg(leitura, resposta));
        t.RespondeTorfresma(resposta);
    }
}

// The station listens for the line's controller.
void TEsteiraTorfresma::ConfiguraDispositivos(TThreadLeitura &t)
{
    QObject *casa = t.janela().objetoDispositivos();
    TCaixasPostais *caixas = &t.janela().caixasPostais();
    const QString origem = t.NomeThread();
    t.ssServerAutomatizacao = new QTcpServer(casa);
    t.ssServerAutomatizacao->setObjectName(QStringLiteral("ssServerAutomatizacao"));
    QTcpServer *servidor = t.ssServerAutomatizacao;
    QObject::connect(servidor, &QTcpServer::newConnection, servidor, [servidor, caixas, origem] {
        while (QTcpSocket *conexao = servidor->nextPendingConnection()) {
            LigaEnquadrador(conexao, devices::TEnquadrador::Tipo::Torfresma,
                            [caixas](const QByteArray &m) { caixas->ssServerAutomatizacaoClientRead(m); }, origem);
            QObject::connect(conexao, &QTcpSocket::disconnected, conexao, &QObject::deleteLater);
        }
    });
    const int porta = t.Q_LinhaProducao->isEmpty() ? 0 : t.Q_LinhaProducao->fieldByName(QStringLiteral("port_automatizacao")).asInteger();
    if (porta < 0 || porta > 65535 || !servidor->listen(QHostAddress::Any, quint16(porta))) {
        const QString motivo = porta < 0 || porta > 65535 ? QStringLiteral("porta fora de 0 a 65535") : servidor->errorString();
        const uint64_t avisos = devices::AvisosDados();
        devices::AvisoDispositivo(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1").arg(motivo));
        t.FalhaDispositivo(QStringLiteral("Controlador Torfresma da linha %1: a estação não pode esperar o controlador na porta %2 "
                                        "(%3). Verifique PORT_AUTOMATIZACAO da linha e se outro programa já usa a porta.")
                             .arg(t.vLinhaProducao)
                             .arg(porta)
                             .arg(motivo),
                         avisos);
    }
}

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraTorfresma() { return std::make_unique<TEsteiraTorfresma>(); }

}  // namespace kaldo::production
