// Piece control of the raw material: where the destination asks for it, a
// box may not hold more pieces of a product than the raw material its
// order received can still give (Q_ValidarEtiqueta). Reader thread.
#include "production/thread_leitura.h"

#include "db/query.h"
#include "platform/log.h"
#include "production/campos_query.h"
#include "production/error_codes.h"
#include "production/regras_producao.h"

namespace kaldo::production {

void TThreadLeitura::VerificaControlePecas()
{
    if (!vERRO.isEmpty() || FCodigoProduto.trimmed().isEmpty())
        return;
    // Whether the destination controls pieces could not be read: the box
    // is refused by this step, the reason in the log.
    if (!falhaControlePC_.isEmpty()) {
        const QString motivo = QStringLiteral("Caixa recusada pelo controle de peças: ") + falhaControlePC_;
        Monitoragem(motivo);
        platform::logError(NomeThread(), motivo);
        vERRO = ERROR_0017;
        return;
    }
    if (!utilizaControlePC)
        return;
    db::TQuery &validar = *Q_ValidarEtiqueta;
    validar.close();
    validar.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(FCodigoProduto.trimmed());
    validar.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
        .setAsFloat(lerReal(Q_DetalhesProduto, QStringLiteral("ID_ITEM_TABELA_PCP")));
    validar.open();
    // No row (the item is gone) leaves nothing to box.
    if (PecasDaLeitura(FPecas) > lerReal(&validar, QStringLiteral("QUANTIDADE_PC_RESTANTE")))
        vERRO = ERROR_0017;
}

}  // namespace kaldo::production
