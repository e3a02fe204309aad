// A line without a controller of its own: the station's label reader gives
// the box's pre-label and the workstation's scale its weight
// (docs/devices.md).
#include "production/esteira.h"

#include "production/thread_leitura.h"
#include "production/mailbox.h"
#include "production/leitura_caixa.h"
#include "production/error_codes.h"
#include "devices/leitura.h"
#include "db/formats.h"
#include "devices/balanca.h"
#include "devices/com_data_packet.h"
#include "devices/rotinas.h"
#include "production/campos_query.h"
#include "production/ciclo_interno.h"
#include "production/dispositivos_linha.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>


namespace kaldo::production {

namespace {

class TEsteiraEstacao final : public TEsteira {
public:
    QString nome() const override { return {}; }
    void ConfiguraDispositivos(TThreadLeitura &t) override;
    // The label the reader gives, then the weighing window of the
    // workstation's scale: the reading of one box.
    QString AguardaLeitura(TThreadLeitura &t) override;
    void InicioCiclo(TThreadLeitura &t) override { marcaInicioCiclo_ = t.janela().caixasPostais().filaComPortLeitor.marca(); }

private:
    QString etiquetaAnterior_;       // the label the reader gave the last cycle
    uint64_t marcaInicioCiclo_ = 0;  // the reader's queue when this cycle began
};

// The station's own reader and scale.
void TEsteiraEstacao::ConfiguraDispositivos(TThreadLeitura &t)
{
    QObject *casa = t.janela().objetoDispositivos();
    TCaixasPostais *caixas = &t.janela().caixasPostais();
    const int32_t codigoEmpresa = t.parametrosJanela().empresa.campo(QStringLiteral("codigo_empresa")).asInteger();
    t.ComPortLeitor = new QSerialPort(casa);
    t.DataPacketLeitor = new devices::TComDataPacket(casa);
    QObject::connect(t.DataPacketLeitor, &devices::TComDataPacket::packet, casa,
                     [caixas](const QString &p) { caixas->DataPacketLeitorPacket(p); });
    db::TQuery &balanca = *t.Q_Balanca;
    balanca.close();
    defineParametro(balanca, QStringLiteral("NOME_ESTACAO"), db::Variant::fromWideString(t.nomeEstacao));
    defineParametro(balanca, QStringLiteral("CODIGO_EMPRESA"), db::Variant::fromInteger(codigoEmpresa));
    balanca.open();
    if (balanca.isEmpty()) {
        const uint64_t avisos = devices::AvisosDados();
        devices::AvisoDispositivo(kSemBalancas);
        t.FalhaDispositivo(kSemBalancas + QStringLiteral(" (estação \"%1\" em KALDO_PCP.PARAMETRO_BALANCA)").arg(t.nomeEstacao),
                         avisos);
    }
    t.ComPortBalanca = new QSerialPort(casa);
    t.DataPacketBalanca = new devices::TComDataPacket(casa);
    QObject::connect(t.DataPacketBalanca, &devices::TComDataPacket::packet, casa,
                     [caixas](const QString &p) { caixas->DataPacketBalancaPacket(p); });
    t.ssClientBalanca = new QTcpSocket(casa);
    QObject::connect(t.ssClientBalanca, &QTcpSocket::readyRead, t.ssClientBalanca,
                     [s = t.ssClientBalanca, caixas] { caixas->ssClientBalancaRead(s->readAll()); });
    t.objBalanca = std::make_unique<devices::TBalanca>();
    t.parametrizado = true;
    t.parametroPeriferico = devices::BuscaParametrizacaoPeriferico(
        codigoEmpresa, t.nomeEstacao, balanca.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger());
    t.CriaListaBalanca();
    uint64_t avisos = devices::AvisosDados();
    if (!t.SetarConfiguracaoLeitor())
        t.FalhaDispositivo(QStringLiteral("Leitor de etiquetas da estação \"%1\": a porta \"%2\" não abriu%3. Verifique "
                                        "PORTA_LEITOR da estação, se o leitor está conectado e se outro programa usa a porta.")
                             .arg(t.nomeEstacao,
                                  t.parametroPeriferico.PortaComunicacaoLeitor.isEmpty() ? t.ComPortLeitor->portName()
                                                                                       : t.parametroPeriferico.PortaComunicacaoLeitor,
                                  MotivoPorta(t.ComPortLeitor)),
                         avisos);
    if (t.parametroPeriferico.TipoRotinaBalanca == QLatin1String("G"))
        t.SetarConfiguracaoBalancaGenerica();
    t.pesagemAtiva.store(false);
    avisos = devices::AvisosDados();
    if (!t.SetarConfiguracaoBalanca())
        t.FalhaDispositivo(t.FalhaBalanca(), avisos);
}

QString TEsteiraEstacao::AguardaLeitura(TThreadLeitura &t)
{
    TCaixasPostais &caixas = t.janela().caixasPostais();
    TMailboxSignal &sinal = caixas.sinal;
    QString resultado;

    // 1. The label: the next one the reader read, also while the box before
    //    was being handled. The same label read again during the cycle
    //    that took it (before this cycle began) is the same box: it is
    //    taken once. Read again after that, it is a box of its own (the
    //    rules then say what it is, a used box).
    if (!etiquetaAnterior_.isEmpty()) {
        if (const int repetidas = caixas.filaComPortLeitor.removeIguaisAntesDe(etiquetaAnterior_, marcaInicioCiclo_);
            repetidas > 0)
            t.Monitoragem(QStringLiteral("Etiqueta lida novamente durante o ciclo descartada (%1x): %2")
                            .arg(QString::number(repetidas), etiquetaAnterior_));
    }
    QString etiqueta;
    for (;;) {
        const uint64_t geracao = sinal.generation();
        if (std::optional<QString> lida = caixas.filaComPortLeitor.pop()) {
            etiqueta = lida->trimmed();
            if (!etiqueta.isEmpty())
                break;
            continue;
        }
        if (t.paraDeLer())
            return {};
        t.esperaEscrita(geracao, t.esperaLeitura);
    }
    etiquetaAnterior_ = etiqueta;

    // 2. Exactly 25 characters (the log shows at most the length of a
    //    controller's message of a longer one).
    if (etiqueta.size() != devices::kTamanhoEtiqueta) {
        const int limite = devices::TEnquadrador::kLimiteMensagem;
        t.rejeita(TRejeicao{19, etiqueta.size() > limite ? etiqueta.left(limite) + QStringLiteral("...") : etiqueta});
        t.limpaPortas();
        return devices::kLeituraZerada;
    }
    resultado = etiqueta;

    // 3.-5. The pre-label and its line.
    const QString chave = ChavePreEtiqueta(etiqueta);
    if (chave.trimmed().isEmpty() || chave == QLatin1String("0000000000"))
        t.rejeita(TRejeicao{1, {}});
    if (t.vERRO.isEmpty()) {
        double id = 0;
        bool achou = false;
        // A key that is no number names no pre-label.
        if (db::tryStrToFloat(chave, id)) {
            db::TQuery &aux = *t.Q_Aux;
            aux.close();
            aux.setSQL(QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra "
                                      "from kaldo_pcp.pre_Etiqueta pe where pe.id_pre_etiqueta = :id_pre_etiqueta"));
            aux.paramByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(id);
            aux.open();
            achou = !aux.isEmpty();
            if (achou)
                t.vLinhaProducao = aux.fieldByName(QStringLiteral("id_linha_producao")).asInteger();
        }
        if (!achou)
            t.rejeita(TRejeicao{4, {}});
    }
    if (t.vERRO.isEmpty()) {
        if (t.abreLinhaProducao()) {
            t.vLimite = t.Q_LinhaProducao->fieldByName(QStringLiteral("timeout_pesagem")).asInteger();
            t.vImprimiEtiquetaErro = t.Q_LinhaProducao->fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger();
            t.GuardaPreEtiquetaLida(*t.Q_Aux);
        } else {
            t.rejeita(TRejeicao{14, {}});
        }
    }

    // 6. The weighing window: the newest scale text until it ends. What the
    //    scale sent before the window opened belongs to the box before.
    if (t.vERRO.isEmpty()) {
        caixas.vRetornoComPortBalanca.clear();
        caixas.fluxossClientBalanca.clear();
        t.pesagemAtiva.store(true);
        t.QueueSincronizar();
        const bool rede = t.parametroPeriferico.balancaComunicacao == QLatin1String("I");
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(t.vLimite, 0));
        QString pesoTexto, frame;
        for (;;) {
            const auto agora = std::chrono::steady_clock::now();
            if (agora >= fim || t.Terminated())
                break;
            const uint64_t geracao = sinal.generation();
            QString texto;
            if (!rede) {
                texto = caixas.vRetornoComPortBalanca.read().trimmed();
            } else if (t.objBalanca) {
                t.objBalanca->setUltimaLeituraBalanca(db::nowLocal());
                // Every character goes through the framer once; the newest
                // complete frame is the scale's text.
                QString novo = caixas.fluxossClientBalanca.take();
                for (;;) {
                    const QString f = t.objBalanca->geraStringLeitura(novo, frame);
                    novo.clear();
                    if (f == frame || f.isEmpty())
                        break;
                    frame = f;
                }
                texto = frame;
            }
            if (!texto.isEmpty())
                pesoTexto = t.LeituraGenerica(texto);
            if (t.parametroPeriferico.TempoEspera <= 0 || texto.isEmpty()) {
                const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - agora);
                // Only Terminate cuts a weighing short: a hand-over to the
                // next thread waits for the box being weighed.
                sinal.waitForWrite(geracao, std::max(std::chrono::milliseconds(1), std::min(resta, t.esperaLeitura)),
                                   [&t] { return t.Terminated(); });
            }
        }
        t.pesagemAtiva.store(false);
        if (t.Terminated()) {
            t.limpaPortas();
            return {};
        }
        if (pesoTexto.isEmpty())
            t.rejeita(TRejeicao{2, {}});
        else
            resultado += devices::GramasDoPeso(pesoTexto) + QLatin1Char('g');
    }

    // 7.
    t.limpaPortas();
    return resultado;
}

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraEstacao() { return std::make_unique<TEsteiraEstacao>(); }

}  // namespace kaldo::production
