// Lot separation and sample collection (reader thread).
#include "production/thread_leitura.h"

namespace kaldo::production {

// Destinations with lot separation are not applied yet: every box is
// registered without a lot.
void TThreadLeitura::SeparacaoLote() {}

}  // namespace kaldo::production
