#pragma once
// What a message of the run is: a notice ("Convertierung beendet") or an
// error (kCantReadFile). The window shows each kind with its caption and
// icon; the dialogs' seam (qtglue/dialogs.h) takes it without the run.

namespace rastelo {

enum class MessageKind { Notice, Error };

}  // namespace rastelo
