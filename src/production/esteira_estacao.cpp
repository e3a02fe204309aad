// A line without a controller of its own: the station's label reader gives
// the box's pre-label and the workstation's scale its weight
// (docs/devices.md).
#include "production/esteira.h"

#include "production/thread_leitura.h"
#include "devices/balanca.h"
#include "devices/com_data_packet.h"
#include "devices/rotinas.h"
#include "production/campos_query.h"
#include "production/ciclo_interno.h"
#include "production/dispositivos_linha.h"

#include <QSerialPort>
#include <QTcpSocket>


namespace kaldo::production {

namespace {

class TEsteiraEstacao final : public TEsteira {
public:
    QString nome() const override { return {}; }
    void ConfiguraDispositivos(TThreadLeitura &t) override;
    QString AguardaLeitura(TThreadLeitura &t) override { return t.LeituraEstacao(); }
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

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraEstacao() { return std::make_unique<TEsteiraEstacao>(); }

}  // namespace kaldo::production
