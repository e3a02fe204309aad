// The reading string of one box and what the line's controllers send, as
// pure text routines (no device, no database): the Aplipack reply taken
// apart and the reading composed from it, and the framing of the TCP
// streams of the Aplipack and Torfresma controllers.
//
// Reading string (1-based positions): product code 1-9, pre-label key
// 10-19, temperature class 20, line type 21, pieces 23-24, separator 25,
// the weight in grams from 26 followed by "g".
#pragma once

#include "db/variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kaldo::devices {

// Left-pads with "0" up to `tamanho`; a longer text is returned unchanged.
QString CompletaZerosEsquerda(const QString &texto, int32_t tamanho);
// The time of day in milliseconds.
int32_t HoraEmMilissegundos(db::TDateTime momento);

// The reading of a label of the wrong length: 29 zeros and "g".
inline const QString kLeituraZerada = QStringLiteral("00000000000000000000000000000g");
// A label read by the station's own reader is exactly this long.
inline constexpr int kTamanhoEtiqueta = 25;

// Kilograms as the module writes them ("12,345") to grams as text
// ("12345"). Throws EConvertError when the text is not a number.
QString GramasDoPeso(const QString &quilos);

// The Aplipack reply, by position.
inline const QString kNaoLido = QStringLiteral("NO LEIDO");
inline constexpr int kTamanhoRespostaAplipack = 25;
struct TRespostaAplipack {
    QString identificador;   // 3-9, the pre-label's id_alfa
    QString produto;         // 11-16
    QString pecas;           // 17-19
    QString peso;            // 21-25, kilograms with "."
};
TRespostaAplipack PartesRespostaAplipack(const QString &resposta);
// The product code without its leading zeros ("000123" -> "123"); throws
// EConvertError when it is not a number.
QString CodigoProdutoAplipack(const QString &produto);
// The weight field in grams; throws EConvertError when it is not a number.
QString GramasAplipack(const QString &peso);
// Whether the product code / weight field is a number those routines take
// (a reply whose fields fail them is garbled and refused, not a failure).
bool ProdutoAplipackValido(const QString &produto);
bool PesoAplipackValido(const QString &peso);
// The reading composed from an Aplipack reply and the pre-label key its
// identifier leads to. Throws EConvertError for a product code or weight
// that is not a number.
QString LeituraAplipack(const QString &resposta, const QString &preEtiqueta);

// Framing of a controller's TCP stream. TCP keeps the order of the bytes
// but not the boundaries of the controller's messages: one message may
// come in two reads and two messages in one read. A framer takes the reads
// in order and gives back whole messages.
//
// Both controllers: a line end (CR or LF) always ends a message; empty
// lines are skipped. Once a connection has sent a line end, only line ends
// end its messages (a long line split over two reads is not cut). Without
// line ends:
//  - Aplipack: a reply has fixed positions up to 25, so 25 characters make
//    a reply; a "NO LEIDO" ends a reply where the text ends.
//  - Torfresma: a reading ends with its weight's "g", which stands after
//    position 25 (the first 25 characters are the label, which may hold
//    any letter).
// Bounds, so that a device sending nonsense cannot grow memory nor fill the
// line with junk readings:
//  - a message (a line, or a reading framed without line ends) longer than
//    kLimiteMensagem characters is dropped;
//  - a connection that frames by line ends and sends more than kLimite
//    characters without one has its line dropped up to the next line end
//    (the connection goes on);
//  - a connection without line ends that sends more than kLimite characters
//    that form no message has lost its framing: everything pending is
//    dropped and perdeuEnquadramento() tells the caller to make the
//    connection again (a fresh stream starts at a message's beginning).
// Every drop is kept for the caller's log (tomaDescartes).
class TEnquadrador {
public:
    enum class Tipo { Aplipack, Torfresma };
    explicit TEnquadrador(Tipo tipo) : tipo_(tipo) {}

    static constexpr int kLimite = 1024;
    // The log row keeps a reading in STRING_PLC, 200 characters.
    static constexpr int kLimiteMensagem = 200;

    // Text dropped: how many characters and the first of them (for the log).
    struct TDescarte {
        qsizetype tamanho = 0;
        QString inicio;
    };

    // The messages completed by this read, in order (8-bit text widened).
    QStringList adiciona(const QByteArray &dados);
    // What is pending (a partial message).
    const QString &pendente() const { return buffer_; }
    // What was dropped since the last call, oldest first; a line being
    // dropped up to its end is reported once it has ended (or on limpa()).
    std::vector<TDescarte> tomaDescartes();
    // The stream has lost its framing since the last limpa(): the caller
    // should drop the connection and make it again.
    bool perdeuEnquadramento() const { return perdeuEnquadramento_; }
    // A description of a drop for the log (Portuguese, as the log is).
    static QString TextoDescarte(const TDescarte &d);
    // Drops a partial message (the connection ended; a new connection may
    // frame differently).
    void limpa();

private:
    void descarta(const QString &texto);
    void descarta(qsizetype tamanho, const QString &inicio);
    void encerraDescarteDeLinha();

    Tipo tipo_;
    bool porLinhas_ = false;
    bool perdeuEnquadramento_ = false;
    bool descartandoLinha_ = false;   // dropping a line too long, up to its end
    TDescarte linhaDescartada_;
    QString buffer_;
    std::vector<TDescarte> descartes_;
};

}  // namespace kaldo::devices
