#pragma once

#include <functional>

class QObject;

namespace kaldo::platform {

// Runs `fn` once on `dono`'s thread after `ms` milliseconds, unless `dono`
// is destroyed first. Call it on `dono`'s thread.
//
// The timer is a child of `dono`, so it goes (with the code it would run)
// when `dono` goes. A QTimer::singleShot timer instead belongs to the event
// dispatcher until it fires: one still pending when the module is unloaded
// holds a function of the unloaded code, which the dispatcher calls to
// destroy it at the application's end, and the host crashes on its way out.
void executaApos(QObject *dono, int ms, std::function<void()> fn);

}  // namespace kaldo::platform
