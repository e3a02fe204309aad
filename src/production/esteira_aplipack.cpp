// The Aplipack line: the station is the client of the line's controller
// (HOST_AUTOMATIZACAO, PORT_AUTOMATIZACAO); each reply of the controller is
// one box, identified by its pre-label's alphanumeric key (docs/devices.md).
#include "production/esteira.h"

#include "production/thread_leitura.h"
#include "devices/rotinas.h"
#include "platform/timer.h"
#include "production/dispositivos_linha.h"

#include <QPointer>
#include <QTcpSocket>

#include "db/query.h"
#include "devices/leitura.h"
#include "production/error_codes.h"


namespace kaldo::production {

namespace {

class TEsteiraAplipack final : public TEsteira {
public:
    QString nome() const override { return kEsteiraAplipack; }
    void ConfiguraDispositivos(TThreadLeitura &t) override;
    QString AguardaLeitura(TThreadLeitura &t) override;
    void Aguardando(TThreadLeitura &t) override { t.MostraStatus(kStatusAguardandoAplipack); }
    void Sincronizar(TThreadLeitura &t) override { t.MostraStatus(kStatusExecutandoAplipack); }
    // The controller's reply was taken before the database failed: the
    // cycle that runs again has it.
    QString LeituraAposQueda(TThreadLeitura &t) override { return t.janela().caixasPostais().vControleValor.read(); }
};

// The controller's next reply, taken apart and checked: its pre-label by
// the alphanumeric key, and that pre-label's line.
QString TEsteiraAplipack::AguardaLeitura(TThreadLeitura &t)
{
    TCaixasPostais &caixas = t.janela().caixasPostais();
    std::optional<QString> resposta;
    for (;;) {
        const uint64_t geracao = caixas.sinal.generation();
        resposta = caixas.ProximaMensagem(caixas.filaClientAutomatizacao);
        if (resposta || t.paraDeLer())
            break;
        t.esperaEscrita(geracao, t.esperaLeitura);
    }
    const QString r = resposta.value_or(QString());
    if (r.contains(devices::kNaoLido))
        t.rejeita(TRejeicao{23, {}});
    // A reply taken is a box: its cycle completes even when the thread is
    // asked to end meanwhile.
    if (!resposta)
        return {};
    caixas.vControleValor.write(r);
    if (r.isEmpty() || !t.vERRO.isEmpty())
        return r;

    const devices::TRespostaAplipack partes = devices::PartesRespostaAplipack(r);
    QString preEtiqueta;
    if (partes.identificador.trimmed().isEmpty() || partes.identificador == QLatin1String("000000"))
        t.rejeita(TRejeicao{1, {}});
    // A garbled reply is refused like a garbled reading of the other lines:
    // a product code that is no number names no product, a weight that is
    // no number is a weight not read.
    if (t.vERRO.isEmpty() && !devices::ProdutoAplipackValido(partes.produto))
        t.rejeita(TRejeicao{1, {}});
    if (t.vERRO.isEmpty() && !devices::PesoAplipackValido(partes.peso))
        t.rejeita(TRejeicao{2, {}});
    if (t.vERRO.isEmpty()) {
        db::TQuery &aux = *t.Q_Aux;
        aux.close();
        aux.setSQL(QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra "
                                  "from kaldo_pcp.pre_Etiqueta pe where pe.id_alfa = :vIdAlfanumerico"));
        aux.paramByName(QStringLiteral("vIdAlfanumerico"))
            .setAsString(partes.identificador.isEmpty() ? QStringLiteral("0") : partes.identificador);
        aux.open();
        if (aux.isEmpty()) {
            t.rejeita(TRejeicao{4, {}});
        } else {
            preEtiqueta = aux.fieldByName(QStringLiteral("id_pre_etiqueta")).asString();
            t.vLinhaProducao = aux.fieldByName(QStringLiteral("id_linha_producao")).asInteger();
        }
    }
    if (t.vERRO.isEmpty()) {
        if (t.abreLinhaProducao()) {
            t.vImprimiEtiquetaErro = t.Q_LinhaProducao->fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger();
            t.GuardaPreEtiquetaLida(*t.Q_Aux);
        } else
            t.rejeita(TRejeicao{14, {}});
    }
    if (!t.vERRO.isEmpty())
        return r;
    return devices::LeituraAplipack(r, preEtiqueta);
}

// The controller's address; the connection the thread before kept for
//    its successor (a restart), when it goes there.
void TEsteiraAplipack::ConfiguraDispositivos(TThreadLeitura &t)
{
    QObject *casa = t.janela().objetoDispositivos();
    TCaixasPostais *caixas = &t.janela().caixasPostais();
    const QString origem = t.NomeThread();
    const bool todasAplipack = t.todasLinhasAplipack();
    const TLinhaCopiada fonte =
        todasAplipack ? t.parametrosJanela().todasLinhasAplipack : TLinhaCopiada::DaLinhaAtual(t.Q_LinhaProducao);
    const QString host = fonte.temLinha() ? fonte.campo(QStringLiteral("host_automatizacao")).asString() : QString();
    const int porta = fonte.temLinha() ? fonte.campo(QStringLiteral("port_automatizacao")).asInteger() : 0;
    if (QTcpSocket *mantida = TThreadLeitura::ConexaoAplipackMantida(casa, host, porta)) {
        t.ssClientAutomatizacao = mantida;
        return;
    }
    t.ssClientAutomatizacao = new QTcpSocket(casa);
    t.ssClientAutomatizacao->setObjectName(QStringLiteral("ssClientAutomatizacao"));
    LigaEnquadrador(t.ssClientAutomatizacao, devices::TEnquadrador::Tipo::Aplipack,
                    [caixas](const QByteArray &m) { caixas->ssClientAutomatizacaoRead(m); }, origem);
    t.ssClientAutomatizacao->setProperty("hostKaldo", host);
    t.ssClientAutomatizacao->setProperty("portaKaldo", porta);
    // A controller that drops the connection, or cannot be reached (it
    // is starting), is called again a second later.
    QPointer<QTcpSocket> cliente(t.ssClientAutomatizacao);
    auto chamaDeNovo = [cliente, host, porta] {
        if (!cliente)
            return;
        platform::executaApos(cliente, 1000, [cliente, host, porta] {
            if (cliente && cliente->state() == QAbstractSocket::UnconnectedState && !cliente->property("fechado").toBool())
                cliente->connectToHost(host, quint16(porta));
        });
    };
    QObject::connect(t.ssClientAutomatizacao, &QTcpSocket::disconnected, t.ssClientAutomatizacao, chamaDeNovo);
    QObject::connect(t.ssClientAutomatizacao, &QTcpSocket::errorOccurred, t.ssClientAutomatizacao, [cliente, chamaDeNovo] {
        if (cliente && cliente->state() == QAbstractSocket::UnconnectedState)
            chamaDeNovo();
    });
    if (host.trimmed().isEmpty() || porta <= 0 || porta > 65535) {
        devices::AvisoDispositivo(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1:%2").arg(host, QString::number(porta)));
    } else {
        t.ssClientAutomatizacao->connectToHost(host, quint16(porta));
        devices::VerificaConexaoCliente(t.ssClientAutomatizacao);
    }
}

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraAplipack() { return std::make_unique<TEsteiraAplipack>(); }

}  // namespace kaldo::production
