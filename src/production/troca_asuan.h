// The exchange with an Asuan conveyor controller: a PLC behind an OPC UA
// server, reached through libWTClient.so (docs/opc.md). The Asuan line's
// supplier (esteira_asuan.cpp) owns one per reader thread; nothing else of
// the station knows the exchange's handles.
//
// The station writes its ready flag (channel 98), the controller raises
// the box flag (channel 99) once the data channels (0..31) spell the box's
// reading, one character code per channel; the station reads them,
// answers by putting both flags to "0", processes the box and raises its
// ready flag again.
//
// Threads: Prepara runs on the main thread while the reader thread is
// made; the writes of the flags (the supplier's Aguardando, Sincronizar,
// Desconecta) on the main thread; AguardaLeitura on the reader thread. Every
// call into the library is made under one lock shared by every exchange,
// which also guards each exchange's handles.
#pragma once

#include "db/variant.h"
#include "production/recuo_falhas.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace kaldo::production {

class TThreadLeitura;
class TEsteira;
struct TFuncoesOpc;

class TTrocaAsuan {
public:
    // The last of the data channels a reading spans on an Asuan line (31:
    // channels 0..31).
    static constexpr int kCanaisLeituraAsuan = 31;
    static constexpr int kCanaisDados = 32;

    explicit TTrocaAsuan(TThreadLeitura &t);
    // A connection still open (the thread ended without the stop routine)
    // is torn down, its ready flag put to "0" first.
    ~TTrocaAsuan();
    TTrocaAsuan(const TTrocaAsuan &) = delete;
    TTrocaAsuan &operator=(const TTrocaAsuan &) = delete;

    // The library, the workstation's tags, the server and the items (main
    // thread, while the thread is made). A failure is recorded (vERRO, the
    // window's flags, its row) and kept in erro(); the exchange is then
    // left unconnected.
    void PreparaOpc(int qtdeTagLeitura);
    // Waits for the controller's next box and returns its reading (empty
    // when the thread is asked to end, or a read failed: vERRO then holds
    // the failure and the next try waits as TRecuoFalhas says).
    QString LeituraAsuan();
    // Writes a channel's item (the ready flag 98, the box flag 99); a
    // failure is logged, the line goes on.
    void EscreveItemOPC(const QString &item, int16_t canal, const QString &valor);
    // The teardown; `baixaPronto`: the ready flag goes to "0" first.
    void DesconectaOpc(bool baixaPronto = false);

    // The workstation's tags (kaldo_pcp.parametro_balanca).
    QString TagServer, TagIdent, TagRead, TagWrite;

    // What the preparation recorded: the coded text of its failure, empty
    // when none.
    QString erro() const { return erroOpc; }
    // The server connection's handle, -1 when not connected.
    int32_t handleConexao() const;
    // Items added and not yet removed.
    int16_t itensAdicionados() const;
    int qtdeTagLeitura() const { return QtdeTagLeitura; }

private:
    void ConectaServidorOPC(const QString &servidor);
    void AdicionaItemOPC(const QString &item, int16_t canal);
    // The handle stored for a channel (0 when the channel has none).
    int32_t HandleCanal(int16_t canal) const;
    void FalhaPreparacaoOpc(const QString &erro, bool gravaLinha);
    void GravaErroOpc();
    void EsperaAposFalhaOpc(const QString &codigo, const QString &motivo);

    TThreadLeitura &t_;
    int QtdeTagLeitura = 0;
    QString erroOpc;
    int32_t myconnectionhandle = -1;   // -1: not connected
    int32_t mygrouphandle = 0;
    int16_t mynumselecteditems = 0;
    // The handle of each item added, by its channel: 0..31 the reading's
    // data channels, 98 the ready flag, 99 the box flag.
    std::map<int16_t, int32_t> handlesCanal;
    // The library's functions as this exchange's preparation loaded them.
    std::shared_ptr<const TFuncoesOpc> funcoesOpc;
    std::array<QString, kCanaisDados> myitemdata;   // last value read per data channel, as text
    QString myitemdata99;
    int32_t myquality = 0;
    db::TDateTime mytimestamp = 0;
    QByteArray mysvrname, mymachinename, mygroupname, myitemname;
    bool myenablebuf = true;
    int16_t mybuffer = 100;
    int32_t myrate = 0;
    float mydeadband = 0.0f;
    QStringList myitemlist;   // the names of the items the server offers (at most 100)
    // Pause between two looks at the box flag while no box waits
    // (setting OPC_POLL_MS).
    std::chrono::milliseconds intervaloLeituraOpc{50};
    // Repeated read failures (ERROR_9996, ERROR_9997): each failure is
    // recorded (its row); the next attempt waits 1 s, doubled at each
    // repeat of the same failure up to 60 s, so a controller that is away
    // writes a few rows an hour, not one a second; the first good read ends
    // the outage and the normal pace comes back.
    TRecuoFalhas recuoOpc_{std::chrono::seconds(1), std::chrono::seconds(60)};
};

// The exchange of an Asuan line's supplier; nullptr for any other.
TTrocaAsuan *TrocaAsuan(TEsteira &esteira);

// The library the Asuan exchange loads (a file name or a path).
void setBibliotecaOpc(const QString &caminho);   // empty: the default
QString bibliotecaOpc();

}  // namespace kaldo::production
