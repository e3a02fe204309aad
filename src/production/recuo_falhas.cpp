/*
 * Turns successive failures and successes into waits and outage records. A count above zero marks
 * an outage as open; a success or a different code closes it through encerra, which also resets
 * the pace.
 */
#include "production/recuo_falhas.h"

#include <algorithm>

namespace kaldo::production {

TRecuoFalhas::TFalha TRecuoFalhas::falha(const QString &codigo, Relogio::time_point agora)
{
    TFalha r;
    // Closing the old outage zeroes falhas_, so the test below opens the new one at inicial_.
    if (falhas_ > 0 && codigo != codigo_)
        r.anterior = encerra(agora);
    if (falhas_ == 0) {
        codigo_ = codigo;
        inicio_ = agora;
        espera_ = inicial_;
        r.inicio = true;
    } else {
        // With inicial_ 500 ms and maximo_ 3000 ms, the waits run 500, 1000, 2000, 3000, 3000.
        espera_ = std::min(espera_ * 2, maximo_);
    }
    ++falhas_;
    r.espera = espera_;
    return r;
}

std::optional<TRecuoFalhas::TFimInterrupcao> TRecuoFalhas::sucesso(Relogio::time_point agora)
{
    if (falhas_ == 0)
        return std::nullopt;
    return encerra(agora);
}

TRecuoFalhas::TFimInterrupcao TRecuoFalhas::encerra(Relogio::time_point agora)
{
    // Taken before the resets below, which would erase the code and count.
    TFimInterrupcao fim{codigo_, std::chrono::duration_cast<std::chrono::milliseconds>(agora - inicio_), falhas_};
    falhas_ = 0;
    codigo_.clear();
    espera_ = std::chrono::milliseconds(0);
    return fim;
}

QString TRecuoFalhas::TextoInicio(const QString &codigo, const QString &motivo)
{
    return QStringLiteral("Início de interrupção na comunicação com o controlador: %1 (%2)").arg(codigo, motivo);
}

QString TRecuoFalhas::TextoEspera(std::chrono::milliseconds espera)
{
    return QStringLiteral("Próxima tentativa em %1 s").arg(double(espera.count()) / 1000.0);
}

QString TRecuoFalhas::TextoFim(const TFimInterrupcao &fim)
{
    // The duration is rounded to one decimal: 2340 ms prints as 2.3.
    return QStringLiteral("Fim de interrupção na comunicação com o controlador: %1, duração %2 s, %3 falha(s)")
        .arg(fim.falha)
        .arg(double(fim.duracao.count()) / 1000.0, 0, 'f', 1)
        .arg(fim.falhas);
}

}  // namespace kaldo::production
