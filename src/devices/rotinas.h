// Peripheral routines of a workstation: its scale and reader parameters
// from the plant database, the configuration, opening and closing of its
// serial ports and sockets, "PORT.INI", the serial port existence test and
// the detection of the port on which the scale really sends.
//
// Threads: free routines without state of their own. The configuration
// routines and the detection run on the main thread (the device objects
// live there); the warnings they show are modal boxes on the main thread.
#pragma once

#include "db/variant.h"
#include "devices/texto.h"

#include <QString>
#include <cstdint>
#include <functional>

class QObject;
class QSerialPort;
class QTcpServer;
class QTcpSocket;

namespace kaldo::devices {

class TComDataPacket;

enum class TParidadePeriferico { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };
enum class TControleFluxo { cfNenhum, cfHardware, cfSoftware };

// The database texts that select each value (compared in upper case).
TParidadePeriferico ParidadeDoTexto(const QString &texto);
TControleFluxo ControleFluxoDoTexto(const QString &texto);

// The workstation's scale and reader parameters (a value record).
struct TParametrizacaoPeriferico {
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    QString Balanca;
    QString TipoRotinaBalanca;
    QString PortaComunicacao;
    int32_t TempoEspera = 0;
    QString CaracterEstab;
    QString CaracterOsc;
    QString MascaraStringPeso;
    int32_t UtilizaEstabilizacaoBalanca = 1;
    int32_t UtilizaEstabilizacaoBalancao = 1;
    int32_t TamanhoBuffer = 0;
    int32_t TamanhoString = 0;
    int32_t NumeroDecimais = 0;
    int32_t CaracterInicio = 0;
    int32_t CaracterFim = 0;
    int32_t PosicoesInicioPeso = 0;
    int32_t PosicoesInicioEstab = 0;
    int32_t QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    int32_t BitsSegundos = 0;
    int32_t BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxo = TControleFluxo::cfNenhum;
    int32_t IntervaloPeso = 0;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    int32_t BitsSegundosLeitor = 0;
    int32_t BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitor = TControleFluxo::cfNenhum;
    int32_t EnviarFeedBackLeitorSerial = 0;
    int32_t FormaEnvioPeso = 0;
    int32_t PosicaoInicioIndicadorPesagem = 0;
    int32_t TamanhoIndicadorPesagem = 0;
    int32_t AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    int32_t BitsSegundosLeitor2 = 0;
    int32_t BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = TControleFluxo::cfNenhum;
    int32_t EnviarFeedBackLeitorSerial2 = 0;
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    int32_t BitsSegundosLeitorPH = 0;
    int32_t BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = TControleFluxo::cfNenhum;
    int32_t TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    int32_t TamanhoMedicaoPH = 0;
    int32_t PosicaoInicioMedicaoPH = 0;
    int32_t NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    int32_t TerminalSemPortaSerial = 0;
    int32_t utilizaRFID = 0;
    bool EquipClasConfirmacaoAuto = false;
    QString EquipClasCarcIniStr;
    QString EquipClasCarcFimStr;
    QString EquipClasPortaComunicacao;
    int32_t EquipClasBitsSegundos = 0;
    int32_t EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = TParidadePeriferico::ppNenhum;
    TControleFluxo EquipClasControleFluxo = TControleFluxo::cfNenhum;
    int16_t PosicaoInicialToucinho = 0;
    int16_t TamanhoToucinho = 0;
    int16_t PosicaoInicialLombo = 0;
    int16_t TamanhoLombo = 0;
    int16_t PosicaoCarneMagra = 0;
    int16_t TamanhoCarneMagra = 0;
    int16_t ComandoLeituraPrix = 0;
    int16_t protocoloBalancaPrix = 0;
    int16_t trocarProdBalancaZerada = 0;
    int16_t protocoloCapturaPeso = 0;
    QString portaImpressora1;
    QString portaImpressora2;
    QString balancaComunicacao;
    QString balancaIP;
    int32_t balancaIpPorta = 0;   // 1-65535
    int16_t terminalDIF = 0;
    int16_t detectar_porta_serial = 0;
    db::Variant id_parametro_balanca_item = db::Variant::fromInteger(0);
    db::Variant id_parametro_balanca = db::Variant::fromInteger(0);
};

// The statement of BuscaParametrizacaoPeriferico (item key 0: the default
// item; any other: that item).
QString SqlParametrizacaoPeriferico(bool itemInformado);

// Loads the parameter set of a workstation. Database errors reach the caller.
TParametrizacaoPeriferico BuscaParametrizacaoPeriferico(int32_t codigoEmpresa, const QString &nomeEstacao,
                                                        int32_t itemBalanca);

// Configure and open the scale device (a serial port or a TCP client).
// True only when a serial port was opened.
bool ConfiguraDispositivoBalanca(QObject *dispositivo, TParametrizacaoPeriferico parametro);
// Configure and open the label reader with its packet splitter.
bool ConfiguraDispositivoLeitor(QObject *dispositivo, TComDataPacket *pacote, TParametrizacaoPeriferico parametro);
// Closes a serial port (its settings go to "PORT.INI"), a TCP client or a
// TCP server. Anything else, or a device that is not open: nothing.
void DesconectaDispositivo(QObject *dispositivo);
// Stores / loads the basic settings of a serial port in an INI file, in
// the section named after the port object's name.
void GravaConfiguracaoPorta(QSerialPort *porta, const QString &pasta, const QString &arquivo);
void CarregaConfiguracaoPorta(QSerialPort *porta, const QString &pasta, const QString &arquivo);
inline const QString kArquivoPortas = QStringLiteral("PORT.INI");

// The port exists and nobody holds it (opened exclusively, closed at once).
bool PortaSerialExiste(const QString &nome);
// 600 ms for the client to connect (the event loop runs meanwhile); the
// client warning when it has not.
bool VerificaConexaoCliente(QTcpSocket *cliente);
// Opens the port on `nome` and returns what arrives within about 125 ms
// (empty when nothing does or the port cannot be opened).
QString LerPortaSerial(QSerialPort *porta, const QString &nome);
// Finds the port on which the scale sends (current name, then COM1..COM20)
// and writes a port found elsewhere back to the plant.
void DetectaPortaSerialBalanca(TParametrizacaoPeriferico parametro, QSerialPort *porta);
void GravaPortaSerialBalanca(TParametrizacaoPeriferico parametro, const QString &porta);

// The working folder (created with its parents), ending with a separator.
QString PastaTemporaria();

// Warnings of the device routines (title ".:: Advertência ::."). By default a
// modal warning box on the main thread; tests and headless hosts install
// their own. Returns the previous one.
using TAvisoDispositivo = std::function<void(const QString &texto)>;
TAvisoDispositivo setAvisoDispositivo(TAvisoDispositivo aviso);
void AvisoDispositivo(const QString &texto);
// How many warnings were given so far (any thread): a caller tells whether
// a routine has already warned about its failure.
uint64_t AvisosDados();
inline const QString kTituloAdvertencia = QStringLiteral(".:: Advertência ::.");

// Warning texts.
QString TextoPortaIndisponivel(const QString &porta);
inline const QString kDispositivoDesconhecido =
    QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!");
inline const QString kBalancaNaoLocalizada = QStringLiteral(
    "Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na Estação de Trabalho!!");

}  // namespace kaldo::devices
