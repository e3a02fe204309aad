// The pace of a failure that repeats, such as a conveyor controller that is
// away: every failure still counts (its rejection row is written), but the
// wait before the next attempt starts at `inicial` and doubles with each
// repeat of the same failure, up to `maximo`. The first success ends the
// outage and the normal pace comes back; a different failure starts a new
// outage. The outage's start and end (with its length and number of
// failures) are what the log tells. One thread (the reader thread).
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace kaldo::production {

class TRecuoFalhas {
public:
    using Relogio = std::chrono::steady_clock;

    TRecuoFalhas(std::chrono::milliseconds inicial, std::chrono::milliseconds maximo)
        : inicial_(inicial), maximo_(maximo)
    {
    }

    // An outage that ended (by a success or by a different failure).
    struct TFimInterrupcao {
        QString falha;
        std::chrono::milliseconds duracao{0};
        int falhas = 0;
    };
    // One failure: the wait before the next attempt, whether it starts an
    // outage (and the outage it ends, when the failure is a different one).
    struct TFalha {
        std::chrono::milliseconds espera{0};
        bool inicio = false;
        std::optional<TFimInterrupcao> anterior;
    };

    TFalha falha(const QString &codigo, Relogio::time_point agora = Relogio::now());
    // A success: the outage it ends, if any.
    std::optional<TFimInterrupcao> sucesso(Relogio::time_point agora = Relogio::now());
    bool emInterrupcao() const { return falhas_ > 0; }

    // The log's texts (Portuguese, as the monitoring log is).
    static QString TextoInicio(const QString &codigo, const QString &motivo);
    static QString TextoEspera(std::chrono::milliseconds espera);
    static QString TextoFim(const TFimInterrupcao &fim);

private:
    TFimInterrupcao encerra(Relogio::time_point agora);

    std::chrono::milliseconds inicial_, maximo_;
    QString codigo_;
    int falhas_ = 0;
    std::chrono::milliseconds espera_{0};
    Relogio::time_point inicio_{};
};

}  // namespace kaldo::production
