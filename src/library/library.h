// The module's life in its host: start-up at load, session
// synchronisation, opening the station window, and exit.
#pragma once

#include "db/variant.h"
#include "kaldo/host_session.h"

#include <QWidget>
#include <functional>

namespace kaldo::production {
class TF_ProducaoAutomatizada;
}

namespace kaldo::library {

// Runs once when the library is loaded.
void LibInit();
void DBSync(void *ignored1, const kaldo_host_session *session, void *ignored3);
void Ex_F_ProducaoAutomatizada(void *ignored, uint8_t showModal);
void ExibirProducaoAutomatizada(production::TF_ProducaoAutomatizada *window, uint8_t showModal);
void LibExit();

// The server clock may differ from the station's by three hours at most,
// bounds included.
bool serverClockAcceptable(db::TDateTime server, db::TDateTime local);

// The module's state as text, for diagnostics: "language=N", "connected=0|1",
// "attached=0|1" and one "param=NAME=value" line per connection parameter
// (the PASSWORD value masked).
QString moduleStatus();

// The clock of the workstation, replaceable by tests.
void setLocalClock(std::function<db::TDateTime()> clock);
db::TDateTime localNow();

// The module application object's hidden main window (made by DBSync);
// nullptr before.
QWidget *moduleMainWindow();

extern const char *const kClockWarning;

}  // namespace kaldo::library
