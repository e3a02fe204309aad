#include "platform/timer.h"

#include <QObject>
#include <QTimer>

namespace kaldo::platform {

void executaApos(QObject *dono, int ms, std::function<void()> fn)
{
    auto *timer = new QTimer(dono);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, dono, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

}  // namespace kaldo::platform
