// Production error codes: the texts a rejection places in vERRO (code,
// ": ", description), the code read back from a message for the station
// grid's row colour, and the fixed code list behind the error-code report.
#pragma once

#include "db/variant.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace kaldo::production {

inline const QString ERROR_0001 = QStringLiteral("ERROR_0001: Não leitura de pré-etiqueta na balança");
inline const QString ERROR_0002 = QStringLiteral("ERROR_0002: Não leitura de peso na balança");
inline const QString ERROR_0003 = QStringLiteral("ERROR_0003: Peso fora do range ou diferente com o primário");
inline const QString ERROR_0004 = QStringLiteral("ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)");
inline const QString ERROR_0005 = QStringLiteral("ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)");
inline const QString ERROR_0006 = QStringLiteral("ERROR_0006: Código sem ordem de produção");
inline const QString ERROR_0007 = QStringLiteral("ERROR_0007: Peso médio não coincide com pesagem");
inline const QString ERROR_0008 = QStringLiteral("ERROR_0008: Peso abaixo do permitido");
inline const QString ERROR_0009 = QStringLiteral("ERROR_0009: Peso acima do permitido");
inline const QString ERROR_0010 = QStringLiteral("ERROR_0010: Não leitura de quantidade de peças");
inline const QString ERROR_0011 = QStringLiteral("ERROR_0011: Quantidade de peças abaixo do permitido");
inline const QString ERROR_0012 = QStringLiteral("ERROR_0012: Quantidade de peças acima do permitido");
inline const QString ERROR_0013 = QStringLiteral("ERROR_0013: Quantidade de OP acima do permitido");
inline const QString ERROR_0014 =
    QStringLiteral("ERROR_0014: Linha de produção não está ativa ou não pertence a linha automática");
inline const QString ERROR_0015 =
    QStringLiteral("ERROR_0015: Utilização de peso padrão fora do limite mínimo e máximo permitidos");
inline const QString ERROR_0016 = QStringLiteral("ERROR_0016: Item já concluído!");
inline const QString ERROR_0017 =
    QStringLiteral("ERROR_0017: Quantidade de peça informada ultrapassou a quantidade restante possível em relação "
                   "a matéria prima que entrou na produção!");
inline const QString ERROR_0018 = QStringLiteral("ERROR_0018: Coleta de amostra não realizada!");
inline const QString ERROR_0019 =
    QStringLiteral("ERROR_0019: Layout de etiqueta com diferença no tamanho de caracteres permitidos.");
inline const QString ERROR_0020 = QStringLiteral("ERROR_0020: Caixa selecionada para amostra.");
inline const QString ERROR_0021 =
    QStringLiteral("ERROR_0021: Esta O.P já atingiu a quantidade de peso programada para este produto!");
// The text raised is composed: this beginning, then the order's details.
inline const QString ERROR_0022_INICIO = QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( ");
// A shorter text, defined but not raised.
inline const QString ERROR_0022 = QStringLiteral("ERROR_0022: Falta pesar o restante da O.P");
inline const QString ERROR_0023 = QStringLiteral("ERROR_0023: Não leitura de pré-etiqueta na Aplipack");
// The database unavailable (server away, connection lost, disk full) past
// DB_OUTAGE_ANSWER_S with a box waiting for its answer: the box is not
// registered and the line diverts it.
inline const QString ERROR_9991 =
    QStringLiteral("ERROR_9991: Base de dados indisponível, caixa não registrada (servidor fora do ar ou disco cheio)");
inline const QString ERROR_9992 = QStringLiteral("ERROR_9992: Erro na impressão da etiqueta testeira");
inline const QString ERROR_9993 =
    QStringLiteral("ERROR_9993: Erro ao montar estrutura de leitura: Quantidade de tag's divergente");
inline const QString ERROR_9994 = QStringLiteral("ERROR_9994: Erro ao buscar nomes da tag's na tabela de parâmetros");
inline const QString ERROR_9995 = QStringLiteral("ERROR_9995: Tag referente ao servidor divergente ou não parametrizada");
inline const QString ERROR_9996 =
    QStringLiteral("ERROR_9996: Tag referente ao identificador de leitura divergente ou não parametrizada");
inline const QString ERROR_9997 =
    QStringLiteral("ERROR_9997: Tag referente aos dados da balança divergente ou não parametrizada");
inline const QString ERROR_9998 =
    QStringLiteral("ERROR_9998: Tag referente a confirmação de leitura divergente ou não parametrizada");
inline const QString ERROR_9999 = QStringLiteral("ERROR_9999: Erro geral");

// The message of a registered box (it carries no code).
inline const QString kMensagemLoteGerado = QStringLiteral("Gerado Lote Entrada");

// A rejection of a box as the rules give it: the code of the catalogue
// above and, for the texts that carry more (ERROR_0019 the label as read,
// ERROR_0022 the order and what is left of it), what follows the code's
// text. The text itself is looked up where the rejection is recorded, for
// the row, the log and the line's answer.
struct TRejeicao {
    int16_t codigo = 0;
    QString complemento;

    // The catalogue's text of the code, with the complement after it; an
    // unknown code reads as ERROR_9999 with the code in the complement.
    QString texto() const;
    bool operator==(const TRejeicao &) const = default;
};
// The catalogue's text of a code (ERROR_nnnn: ...), empty for a code the
// catalogue does not have.
QString TextoDoCodigo(int16_t codigo);

// The code of a message: when the trimmed text contains "ERROR", the
// number at its characters 7 to 10 (1-based), 0 when they are no number;
// 0 for any other text.
int16_t CodigoDoErro(const QString &mensagem);

// Row colour of the station grid by the row's message.
enum class TCorLinha {
    Normal,        // no code, or a code outside 1..9999; also a Null message
    Amarela,       // code 5: "Caixa já utilizada"
    Vermelha,      // codes 1..4 and 6..9999: "Erros gerais"
};
TCorLinha CorDaLinha(const db::Variant &mensagem);
TCorLinha CorDoCodigo(int16_t codigo);

// One row of Q_ListError.
struct TLinhaListaErro {
    QString CODIGO;
    QString DESCRICAO;
    QString LABEL1;   // the controller's reading string as logged
    QString LABEL2;   // the same in the label's compact form
};

// Q_ListError: every listed code in order (there is no row for ERROR_0023).
const std::vector<TLinhaListaErro> &Q_ListError();

}  // namespace kaldo::production
