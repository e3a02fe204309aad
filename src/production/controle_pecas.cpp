// Piece control of the raw material: where the destination asks for it, a
// box may not hold more pieces of a product than the raw material its
// order received can still give (Q_ValidarEtiqueta). Reader thread.
#include "production/thread_leitura.h"

#include "db/query.h"
#include "production/campos_query.h"
#include "production/error_codes.h"
#include "production/regras_producao.h"

namespace kaldo::production {

void TThreadLeitura::VerificaControlePecas()
{
    if (!vERRO.isEmpty() || FCodigoProduto.trimmed().isEmpty() || !utilizaControlePC)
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
