// Sounds for the operator: a sound file, or the system's beep.
#pragma once

#include <QString>

namespace kaldo::platform {

// Starts playing a WAV file without waiting for it (through the system's
// sound player, paplay or aplay). False when the file does not exist or no
// player is installed.
bool playSoundFile(const QString &path);
// The system's default beep.
void beep();

}  // namespace kaldo::platform
