#include "devices/balanca.h"

#include "db/formats.h"
#include "devices/texto.h"

#include <cmath>
#include <exception>

namespace kaldo::devices {

namespace {

// A number in the module's format; a "." is only a decimal point when the
// format says so (a scale's "12.5" does not convert under ",").
bool converte(const QString &texto, double &valor)
{
    if (db::formatSettings().decimalSeparator != QLatin1Char('.') && texto.contains(QLatin1Char('.')))
        return false;
    return db::tryStrToFloat(texto, valor);
}

// Steps 3 and 4 of a weight field: the first "," and the first "." go; what
// remains is valid when it holds only digits, blanks and at most one ".".
bool campoValido(QString &w)
{
    w = SemPrimeiro(SemPrimeiro(w, QLatin1Char(',')), QLatin1Char('.'));
    QString v = SemPrimeiro(w, QLatin1Char('.'));
    v.remove(QLatin1Char(' '));
    return SomenteNumeros(w) == v;
}

}  // namespace

TBalanca::TBalanca()
{
    FProtocoloCapturaPeso = 0;
    FPesoAnterior = 0;
    FPesoAnteriorChecagem = 0;
    FTamanhoBuffer = 0;
    FStringProcessada = false;
    vSeqPesagemAnterior = 0;
}

void TBalanca::MantemPesoAnterior()
{
    FPeso = FPesoAnterior;
    FPesoEstavel = FPesoEstavelAnterior;
}

QString TBalanca::CaracterEstabilizacao(const QString &s) const
{
    const QString t = SemQuebras(s);
    if (FPosicaoCaracterEstabilizacao < 1 || FPosicaoCaracterEstabilizacao > t.size())
        return {};
    return t.mid(FPosicaoCaracterEstabilizacao - 1, 1);
}

double TBalanca::FatorDecimais() const
{
    return std::pow(10.0, FCasasDecimaisPeso);
}

double TBalanca::ExtraiPeso(const QString &s) const
{
    QString w = Copia(SemQuebras(s), FPosicaoInicioPeso, FTamanhoPeso);
    if (!campoValido(w))
        return FPesoAnterior;
    double valor = 0;
    if (!converte(w, valor))
        return FPesoAnterior;
    return valor / FatorDecimais();
}

double TBalanca::ExtraiSequenciaPesagem(const QString &s)
{
    const QString t = SemQuebras(s);
    const QString cauda = Copia(t, FPosicaoInicioIndicadorPesagem, t.size());
    FTamanhoIndicadorPesagem = int16_t(cauda.indexOf(QLatin1Char(' ')) + 1);
    FPosicaoInicioPeso = int16_t(FPosicaoInicioIndicadorPesagem + FTamanhoIndicadorPesagem);
    QString q = Copia(t, FPosicaoInicioIndicadorPesagem, FTamanhoIndicadorPesagem);
    double valor = 0;
    if (!campoValido(q) || !converte(q, valor))
        return vSeqPesagemAnterior;
    return valor;
}

double TBalanca::ExtraiPesoProtocolo2(const QString &s)
{
    QString t = SemPrimeiro(SemPrimeiro(SemQuebras(s), QLatin1Char('[')), QLatin1Char(']'));
    t.replace(QLatin1Char('.'), db::formatSettings().decimalSeparator);
    const QChar primeiro = t.isEmpty() ? QChar() : t.at(0);
    const bool estavel = primeiro == QLatin1Char('-') || primeiro.isDigit();
    if (primeiro == QLatin1Char('U'))
        t.remove(0, 1);
    double valor = 0;
    if (!db::tryStrToFloat(t, valor))
        return FPesoAnterior;
    FPesoEstavel = estavel;
    if (valor == FPesoAnterior)
        ++QuantidadeVezesPesoVerificado;
    else
        QuantidadeVezesPesoVerificado = 0;
    if (FUtilizaEstabilizacaoBalanca == 0 && QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
        FPesoEstavel = false;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = false;
    FPesoAnterior = FPeso;
    return valor;
}

void TBalanca::processarString(const QString &stringBalanca)
{
    // 1.
    FStringProcessada = false;
    QString s = stringBalanca;

    // 2. Frame length.
    if (FTamanhoBuffer > 0) {
        if (s.size() > FTamanhoBuffer) {
            s.truncate(FTamanhoBuffer);
        } else if (s.size() < FTamanhoBuffer) {
            MantemPesoAnterior();
            return;
        }
    }

    // 3. Scales that number their weighings: a new number starts a new
    //    weighing at 0.
    if (FFormaEnvioPeso == 1) {
        const double seq = ExtraiSequenciaPesagem(s);
        if (seq != vSeqPesagemAnterior) {
            FPesoAnterior = FPeso;
            FPesoEstavel = true;
            FPeso = 0;
            QuantidadeVezesPesoVerificado = 0;
            FStringProcessada = true;
            vSeqPesagemAnterior = seq;
            return;
        }
    }

    // 4. Protocol 2 accepts at most one "[", one "]", one "." and a "U"
    //    only in front.
    const bool protocolo2 = FProtocoloCapturaPeso == 2;
    if (protocolo2) {
        QString t = SemPrimeiro(SemPrimeiro(s, QLatin1Char('[')), QLatin1Char(']'));
        if (t.contains(QLatin1Char('[')) || t.contains(QLatin1Char(']'))) {
            MantemPesoAnterior();
            return;
        }
        t = SemPrimeiro(t, QLatin1Char('.'));
        if (t.contains(QLatin1Char('.'))) {
            MantemPesoAnterior();
            return;
        }
        if (t.indexOf(QLatin1Char('U')) > 0) {
            MantemPesoAnterior();
            return;
        }
        t = SemPrimeiro(t, QLatin1Char('U'));
        if (t.contains(QLatin1Char('U'))) {
            MantemPesoAnterior();
            return;
        }
        FStringProcessada = true;
    }

    try {
        if (protocolo2) {
            // 5. (protocol 2)
            FPeso = ExtraiPesoProtocolo2(s);
        } else {
            // 5. Weight and the repetition count.
            FPeso = ExtraiPeso(s);
            if (FPeso == FPesoAnterior)
                ++QuantidadeVezesPesoVerificado;
            else
                QuantidadeVezesPesoVerificado = 0;

            // 6. Stability: the first rule that applies, then the overrides.
            if (FFormaEnvioPeso == 1)
                FPesoEstavel = true;
            else if (FUtilizaEstabilizacaoBalanca == 1 && CaracterEstabilizacao(s) == FCaracterPesoEstavel)
                FPesoEstavel = true;
            else if (FUtilizaEstabilizacaoBalanca != 0)
                FPesoEstavel = false;
            else if (QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
                FPesoEstavel = false;
            else
                FPesoEstavel = true;
            if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
                FPesoEstavel = false;
            if (FUtilizaProtocoloPrt1)
                FPesoEstavel = true;
            FPesoAnterior = FPeso;
            FPesoEstavelAnterior = FPesoEstavel;
        }

        // 7. Confirmation: protocol 2 takes a weight seen three times in a row.
        if (protocolo2) {
            if (FPeso == FPesoAnteriorChecagem)
                ++QuantidadeChecagemPeso;
            else
                QuantidadeChecagemPeso = 0;
            FPesoAnteriorChecagem = FPeso;
            if (QuantidadeChecagemPeso >= 2) {
                FStringProcessada = true;
            } else {
                FPeso = FPesoAnterior;
                FPesoEstavelAnterior = FPesoEstavel;
                FStringProcessada = false;
            }
        } else {
            FStringProcessada = true;
        }
    } catch (const std::exception &) {
        MantemPesoAnterior();
    }
}

QString TBalanca::geraStringLeitura(const QString &str, const QString &anterior)
{
    QString resultado = anterior;
    try {
        FStringSerial += str;
        const int b = FTamanhoBuffer > 0 ? FTamanhoBuffer : kTamanhoFramePadrao;
        if (FStringSerial.size() < b)
            return resultado;
        qsizetype inicio = -1;
        for (qsizetype i = 0; i < FStringSerial.size(); ++i) {
            if (int32_t(FStringSerial.at(i).unicode()) == FCaracterInicioString) {
                inicio = i;
                break;
            }
        }
        if (inicio < 0) {
            resultado.clear();
        } else if (FStringSerial.size() - inicio - 1 < b) {
            FStringSerial.remove(0, inicio);
            resultado.clear();
        } else {
            resultado = FStringSerial.mid(inicio + 1, b);
            FStringSerial.remove(0, inicio + 1 + b);
        }
        if (FStringSerial.size() > kLimiteBuffer)
            FStringSerial.remove(0, FStringSerial.size() - kLimiteBuffer);
    } catch (...) {
        FStringSerial.clear();
        resultado.clear();
    }
    return resultado;
}

}  // namespace kaldo::devices
