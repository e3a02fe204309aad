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

}  // namespace kaldo::production
