#include "production/mailbox.h"

namespace kaldo::production {

uint64_t TMailboxSignal::generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

uint64_t TMailboxSignal::waitForWrite(uint64_t seen, std::chrono::milliseconds timeout,
                                      const std::function<bool()> &parar)
{
    std::unique_lock lock(mutex_);
    const uint64_t wakes = wakes_;
    const auto novidade = [&] { return generation_ != seen || wakes_ != wakes || (parar && parar()); };
    if (timeout == kSemLimite)
        changed_.wait(lock, novidade);
    else
        changed_.wait_for(lock, timeout, novidade);
    return generation_;
}

void TMailboxSignal::wake()
{
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    changed_.notify_all();
}

void TMailbox::write(const QString &text)
{
    {
        std::lock_guard lock(signal_.mutex_);
        text_ = text;
        ++signal_.generation_;
    }
    signal_.changed_.notify_all();
}

QString TMailbox::read() const
{
    std::lock_guard lock(signal_.mutex_);
    return text_;
}

QString TMailbox::take()
{
    std::lock_guard lock(signal_.mutex_);
    return std::exchange(text_, QString());
}

void TMailbox::append(const QString &text, qsizetype limite)
{
    {
        std::lock_guard lock(signal_.mutex_);
        text_ += text;
        if (text_.size() > limite)
            text_.remove(0, text_.size() - limite);
        ++signal_.generation_;
    }
    signal_.changed_.notify_all();
}

void TMailbox::clear()
{
    std::lock_guard lock(signal_.mutex_);
    text_.clear();
}

bool TMailbox::isEmpty() const
{
    std::lock_guard lock(signal_.mutex_);
    return text_.isEmpty();
}

std::optional<QString> TomaSeNovo(const TMailbox &caixa, TMailbox &vControleValor)
{
    const QString texto = caixa.read();
    if (texto.isEmpty() || texto == vControleValor.read())
        return std::nullopt;
    vControleValor.write(texto);
    return texto;
}

void TFilaMensagens::push(const QString &text)
{
    {
        std::lock_guard lock(signal_.mutex_);
        itens_.emplace_back(chegadas_++, text);
        while (itens_.size() > kLimite)
            itens_.pop_front();
        ++signal_.generation_;
    }
    signal_.changed_.notify_all();
}

std::optional<QString> TFilaMensagens::pop()
{
    std::lock_guard lock(signal_.mutex_);
    if (itens_.empty())
        return std::nullopt;
    QString t = std::move(itens_.front().second);
    itens_.pop_front();
    return t;
}

uint64_t TFilaMensagens::marca() const
{
    std::lock_guard lock(signal_.mutex_);
    return chegadas_;
}

int TFilaMensagens::removeIguaisAntesDe(const QString &text, uint64_t marca)
{
    std::lock_guard lock(signal_.mutex_);
    return int(std::erase_if(itens_, [&](const auto &item) { return item.first < marca && item.second == text; }));
}

void TFilaMensagens::clear()
{
    std::lock_guard lock(signal_.mutex_);
    itens_.clear();
}

namespace {

// A device's text as the station keeps it: character code 0 is never part
// of a reading, and the plant database cannot store it in a text (the row
// of the rejection would fail), so it stands as "?".
QString semNulos(QString texto)
{
    texto.replace(QChar(0), QLatin1Char('?'));
    return texto;
}

}  // namespace

void TCaixasPostais::DataPacketLeitorPacket(const QString &packet)
{
    const QString t = semNulos(packet).trimmed();
    vRetornoComPortLeitor.write(t);
    if (!t.isEmpty())
        filaComPortLeitor.push(t);
}

void TCaixasPostais::DataPacketBalancaPacket(const QString &packet)
{
    vRetornoComPortBalanca.write(packet.trimmed());
}

void TCaixasPostais::ssClientBalancaRead(const QByteArray &text)
{
    const QString t = QString::fromLatin1(text);
    vRetornossClientBalanca.write(t);
    fluxossClientBalanca.append(t, kLimiteFluxoBalanca);
}

void TCaixasPostais::ssClientAutomatizacaoRead(const QByteArray &text)
{
    const QString t = semNulos(QString::fromLatin1(text)).trimmed();
    vRetornossClientAutomatizacao.write(t);
    filaClientAutomatizacao.push(t);
}

void TCaixasPostais::ssServerAutomatizacaoClientRead(const QByteArray &text)
{
    const QString t = semNulos(QString::fromLatin1(text));
    vRetornossServerAutomatizacao.write(t);
    filaServerAutomatizacao.push(t);
}

std::optional<QString> TCaixasPostais::ProximaMensagem(TFilaMensagens &fila, int *repeticoes)
{
    while (std::optional<QString> m = fila.pop()) {
        const QString t = m->trimmed();
        if (t.isEmpty())
            continue;
        if (t != vControleValor.read())
            return t;
        if (repeticoes)
            ++*repeticoes;
    }
    return std::nullopt;
}

}  // namespace kaldo::production
