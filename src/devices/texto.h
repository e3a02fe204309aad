// Small text routines of the device layer, shared by the parameter
// routines, the scale parser and the reader thread. Pure functions.
#pragma once

#include <QString>

namespace kaldo::devices {

// The characters "0" to "9" of the text, in order.
QString SomenteNumeros(const QString &texto);

// The number in a text written with the module's format: when the format's
// decimal separator is ",", every "." (thousands) is dropped first; with
// any other separator nothing converts. A text that does not convert gives
// `padrao`.
double TextoParaNumero(const QString &texto, double padrao);

// `s` from the 1-based position `inicio`, at most `tamanho` characters, as
// the plant's routines count positions: a start before 1 counts from 1, a
// start past the end or a negative length gives an empty text.
QString Copia(const QString &s, int inicio, int tamanho);

// The text without carriage returns and line feeds.
QString SemQuebras(const QString &s);

// Removes the first occurrence of `c` (when there is one).
QString SemPrimeiro(const QString &s, QChar c);

}  // namespace kaldo::devices
