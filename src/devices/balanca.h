// TBalanca: turns what a scale sends into a weight.
//
// It holds the scale's string layout (where the weight and the stability
// character stand, implied decimals, frame length), the last accepted
// weight and the counters of the stabilisation rules. processarString reads
// one scale string; geraStringLeitura cuts fixed-length frames out of the
// characters a network scale streams. No input or output of its own and
// nothing thrown to the caller: a string it cannot read leaves the previous
// weight in place.
//
// Threads: one instance per reader thread, used only by that thread.
// Weight state carries over from one string and one box to the next.
#pragma once

#include "db/variant.h"

#include <QString>
#include <cstdint>

namespace kaldo::devices {

class TBalanca {
public:
    TBalanca();

    // One string received from the scale.
    void processarString(const QString &stringBalanca);
    // Appends `str` to the network buffer and returns the next complete
    // frame (the frame length of characters after the start character),
    // or an empty text. While fewer characters than one frame are
    // buffered it returns `anterior` unchanged.
    QString geraStringLeitura(const QString &str, const QString &anterior = QString());

    // Network frames longer than this are never buffered: the oldest
    // characters go first.
    static constexpr int kLimiteBuffer = 200;
    // Frame length when none is configured.
    static constexpr int kTamanhoFramePadrao = 25;

    int16_t PosicaoCaracterEstabilizacao() const { return FPosicaoCaracterEstabilizacao; }
    void setPosicaoCaracterEstabilizacao(int16_t v) { FPosicaoCaracterEstabilizacao = v; }
    QString CaracterPesoEstavel() const { return FCaracterPesoEstavel; }
    void setCaracterPesoEstavel(const QString &v) { FCaracterPesoEstavel = v; }
    int16_t PosicaoInicioPeso() const { return FPosicaoInicioPeso; }
    void setPosicaoInicioPeso(int16_t v) { FPosicaoInicioPeso = v; }
    int16_t TamanhoPeso() const { return FTamanhoPeso; }
    void setTamanhoPeso(int16_t v) { FTamanhoPeso = v; }
    int16_t CasasDecimaisPeso() const { return FCasasDecimaisPeso; }
    void setCasasDecimaisPeso(int16_t v) { FCasasDecimaisPeso = v; }
    int16_t UtilizaEstabilizacaoBalanca() const { return FUtilizaEstabilizacaoBalanca; }
    void setUtilizaEstabilizacaoBalanca(int16_t v) { FUtilizaEstabilizacaoBalanca = v; }
    int16_t QuantidadeVerificacoesPeso() const { return FQuantidadeVerificacoesPeso; }
    void setQuantidadeVerificacoesPeso(int16_t v) { FQuantidadeVerificacoesPeso = v; }
    double Peso() const { return FPeso; }
    bool PesoEstavel() const { return FPesoEstavel; }
    bool StringProcessada() const { return FStringProcessada; }
    void setStringProcessada(bool v) { FStringProcessada = v; }
    bool UtilizaProtocoloPrt1() const { return FUtilizaProtocoloPrt1; }
    void setUtilizaProtocoloPrt1(bool v) { FUtilizaProtocoloPrt1 = v; }
    int16_t ProtocoloCapturaPeso() const { return FProtocoloCapturaPeso; }
    void setProtocoloCapturaPeso(int16_t v) { FProtocoloCapturaPeso = v; }
    int32_t CaracterInicioString() const { return FCaracterInicioString; }
    void setCaracterInicioString(int32_t v) { FCaracterInicioString = v; }
    db::TDateTime UltimaLeituraBalanca() const { return FUltimaLeituraBalanca; }
    void setUltimaLeituraBalanca(db::TDateTime v) { FUltimaLeituraBalanca = v; }
    int16_t TamanhoBuffer() const { return FTamanhoBuffer; }
    void setTamanhoBuffer(int16_t v) { FTamanhoBuffer = v; }
    int16_t FormaEnvioPeso() const { return FFormaEnvioPeso; }
    void setFormaEnvioPeso(int16_t v) { FFormaEnvioPeso = v; }
    int16_t PosicaoInicioIndicadorPesagem() const { return FPosicaoInicioIndicadorPesagem; }
    void setPosicaoInicioIndicadorPesagem(int16_t v) { FPosicaoInicioIndicadorPesagem = v; }
    int16_t TamanhoIndicadorPesagem() const { return FTamanhoIndicadorPesagem; }
    void setTamanhoIndicadorPesagem(int16_t v) { FTamanhoIndicadorPesagem = v; }

    // The characters received from a network scale and not yet framed.
    const QString &bufferRede() const { return FStringSerial; }

private:
    QString CaracterEstabilizacao(const QString &s) const;
    double FatorDecimais() const;
    double ExtraiPeso(const QString &s) const;
    double ExtraiSequenciaPesagem(const QString &s);
    double ExtraiPesoProtocolo2(const QString &s);
    void MantemPesoAnterior();

    int16_t FPosicaoCaracterEstabilizacao = 0;
    QString FCaracterPesoEstavel;
    int16_t FPosicaoInicioPeso = 0;
    int16_t FTamanhoPeso = 0;
    int16_t FCasasDecimaisPeso = 0;
    int16_t FUtilizaEstabilizacaoBalanca = 0;
    int16_t FQuantidadeVerificacoesPeso = 0;
    double FPesoAnterior = 0;
    double FPesoAnteriorChecagem = 0;
    double FPeso = 0;
    bool FPesoEstavel = false;
    bool FStringProcessada = false;
    bool FPesoEstavelAnterior = false;
    bool FUtilizaProtocoloPrt1 = false;
    int16_t FProtocoloCapturaPeso = 0;
    QString FStringSerial;
    int32_t FCaracterInicioString = 0;
    db::TDateTime FUltimaLeituraBalanca = 0;
    int16_t FTamanhoBuffer = 0;
    int16_t FFormaEnvioPeso = 0;
    int16_t FPosicaoInicioIndicadorPesagem = 0;
    int16_t FTamanhoIndicadorPesagem = 0;
    int32_t QuantidadeVezesPesoVerificado = 0;
    int32_t QuantidadeChecagemPeso = 0;
    double vSeqPesagemAnterior = 0;
};

}  // namespace kaldo::devices
